/*
 * Runs the sync_loyalty_config command over HTTP against a local development back office and
 * checks both the stored settings rows and the returned config. The fixture starts the server and
 * stores its address; tests shape the answers by editing the server's data or through serve().
 * Settings values are stored as the JSON text that was sent, while tiers are normalised before
 * storing, and the returned config follows the reading rules for those rows. A failed request or
 * unusable answer leaves the existing rules in force. The last test covers the opposite direction,
 * the upload of queued customer snapshots.
 */
#include "customers/loyalty_sync.h"

#include <gtest/gtest.h>

#include "backoffice/http.h"
#include "backoffice/sync_uploader.h"
#include "customers/customer_fixture.h"
#include "db/settings.h"
#include "devbackoffice/server.h"

namespace vesko {
namespace {

class LoyaltySyncTest : public test::CustomerFixture {
 protected:
  dev::DevBackOffice server{false};
  // The services receive only the address of this member, so they may use it no longer than the
  // fixture object lives.
  CurlTransport http;

  // The server is started before its address is read and written to api_url.
  void SetUp() override {
    server.start();
    t.services.http = &http;
    set("api_url", server.base_url());
  }
  // Gives the raw text of the row, before any parsing. A stored JSON null comes back as the text
  // "null", whereas a missing row is nullopt.
  std::optional<std::string> stored(const std::string& key) {
    Json v = scalar("SELECT value FROM settings WHERE key = '" + key + "'");
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
  }
  // Fixes the GET answer for one path. Calling it again for the same path replaces the answer,
  // which the loop over unusable answers relies on.
  void serve(const std::string& path, int status, const std::string& body) {
    dev::Override o;
    o.status = status;
    o.body = body;
    server.set_override("GET", path, o);
  }
};

TEST_F(LoyaltySyncTest, PullsBothWithoutBearerAndStoresTheValuesAsSent) {
  {
    // The block releases the mutex before the sync starts; holding it across the request could
    // keep the server from reaching its own data.
    std::lock_guard<std::recursive_mutex> l(server.mutex());
    server.data()["loyalty"]["settings"] = Json::parse(
        R"({"enabled": true, "currency_per_point": 20, "min_order_amount": 1500.5, "max_redemption_percent": 30,
            "min_redemption_points": 250, "unknown": 1})");
  }
  // Removes the seeded loyalty rows, so that the values checked later come from this sync, apart
  // from the redemption value set next.
  t.db().exec("DELETE FROM settings WHERE key LIKE 'loyalty_%'");
  set("loyalty_point_redemption_value", "2");
  // A token is stored on purpose: the empty Authorization headers checked below then prove it is
  // left out, not merely unavailable.
  ASSERT_TRUE(store_setting(t.db(), "backend_token", "csh-secret").ok());

  OJson c = ok("sync_loyalty_config");
  EXPECT_EQ(c["currency_per_point"], 20.0);
  EXPECT_EQ(c["min_order_amount"], 1500.5);
  EXPECT_EQ(c["point_redemption_value"], 2.0);  // absent from the answer: kept
  EXPECT_EQ(c["max_redemption_percent"], 30.0);
  EXPECT_EQ(c["min_redemption_points"], 250);
  EXPECT_EQ(c["tiers"].size(), 4u);

  EXPECT_EQ(stored("loyalty_enabled"), "true");
  EXPECT_EQ(stored("loyalty_currency_per_point"), "20");
  EXPECT_EQ(stored("loyalty_min_order_amount"), "1500.5");
  EXPECT_EQ(stored("loyalty_point_redemption_value"), "2");
  // A key the program does not know is dropped and gets no row.
  EXPECT_EQ(stored("loyalty_unknown"), std::nullopt);
  // The stored form has all four fields with matching types, which the strict reader of stored
  // lists requires.
  EXPECT_EQ(stored("loyalty_tiers_json"),
            R"([{"name":"bronze","display_name":"Bronz","min_points":0,"discount_percent":0.0},)"
            R"({"name":"silver","display_name":"Ezüst","min_points":2000,"discount_percent":5.0},)"
            R"({"name":"gold","display_name":"Arany","min_points":5000,"discount_percent":10.0},)"
            R"({"name":"platinum","display_name":"Platina","min_points":10000,"discount_percent":15.0}])");

  // The count rules out repeats, and the indexes fix the order: settings first, then tiers.
  auto reqs = server.requests_to("/api/loyalty/");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/loyalty/settings");
  EXPECT_EQ(reqs[1].path, "/api/loyalty/tiers");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("Authorization"), "");
    EXPECT_EQ(r.body, "");
  }
}

// JSON strings are stored with their quotes, so "true" is neither of the accepted texts and reads
// as false, and the quoted 20 falls back to 10. 100.5 is no integer and gives 100.
TEST_F(LoyaltySyncTest, ValuesInTheWrongFormAreStoredAsSentAndReadAsDefaults) {
  serve("/api/loyalty/settings", 200,
        R"({"enabled": "true", "currency_per_point": "20", "min_redemption_points": 100.5, "min_order_amount": null})");
  serve("/api/loyalty/tiers", 200,
        R"([{"name": "vip", "min_points": 3000.0, "discount_percent": "7.5"}])");
  OJson c = ok("sync_loyalty_config");
  EXPECT_EQ(stored("loyalty_enabled"), "\"true\"");
  EXPECT_EQ(stored("loyalty_currency_per_point"), "\"20\"");
  EXPECT_EQ(stored("loyalty_min_redemption_points"), "100.5");
  EXPECT_EQ(stored("loyalty_min_order_amount"), "null");
  EXPECT_EQ(c["enabled"], false);
  EXPECT_EQ(c["currency_per_point"], 10.0);
  EXPECT_EQ(c["min_redemption_points"], 100);
  EXPECT_EQ(c["min_order_amount"], 0.0);
  ASSERT_EQ(c["tiers"].size(), 1u);
  // Repair happens before storing: 3000.0 becomes 0 and the text "7.5" a number. Otherwise the
  // strict reader would refuse the list and return the four built-in tiers.
  EXPECT_EQ(c["tiers"][0].dump(), R"({"name":"vip","display_name":"","min_points":0,"discount_percent":7.5})");
}

// The 500 and 404 cases carry well-formed bodies, so the status alone has to reject them. An empty
// tier array also counts as unusable here, although a stored "[]" would read as no tiers.
TEST_F(LoyaltySyncTest, UnusableAnswersChangeNothing) {
  set("loyalty_currency_per_point", "25");
  set("loyalty_tiers_json", R"([{"name":"tag","display_name":"Tag","min_points":0,"discount_percent":1}])");
  // Compared as raw text, so even rewriting the same list would show: the discount is stored as 1,
  // and normalising would write 1.0.
  const std::string tiers_before = *stored("loyalty_tiers_json");
  struct Case {
    int status;
    std::string settings, tiers;
  };
  const Case cases[] = {
      {500, R"({"currency_per_point": 1})", R"([{"name":"x"}])"},
      {404, R"({"currency_per_point": 1})", R"([{"name":"x"}])"},
      {200, "not json", "not json"},
      {200, R"([1, 2])", R"({"name": "x"})"},
      {200, R"({})", R"([])"},
      {200, R"("text")", R"(null)"},
  };
  for (const auto& c : cases) {
    serve("/api/loyalty/settings", c.status, c.settings);
    serve("/api/loyalty/tiers", c.status, c.tiers);
    OJson r = ok("sync_loyalty_config");
    EXPECT_EQ(r["currency_per_point"], 25.0) << c.status << " " << c.settings;
    EXPECT_EQ(stored("loyalty_tiers_json"), tiers_before) << c.status << " " << c.tiers;
  }
}

TEST_F(LoyaltySyncTest, AnUnreachableBackOfficeGivesTheStoredRules) {
  set("loyalty_min_order_amount", "3000");
  server.stop();
  OJson c = ok("sync_loyalty_config");
  EXPECT_EQ(c["min_order_amount"], 3000.0);
  // No tier list was pulled or stored, so the four built-in tiers apply.
  EXPECT_EQ(c["tiers"].size(), 4u);
}

TEST_F(LoyaltySyncTest, OneRequestFailingStillTakesTheOther) {
  serve("/api/loyalty/settings", 503, "{}");
  serve("/api/loyalty/tiers", 200,
        R"([{"name":"a","display_name":"A","min_points":100,"discount_percent":1},)"
        R"({"name":"b","display_name":"B","min_points":100,"discount_percent":2}])");
  OJson c = ok("sync_loyalty_config");
  ASSERT_EQ(c["tiers"].size(), 2u);
  // Earning now uses the pulled tiers: with equal thresholds the first wins.
  add_customer("p-1", "Anna");
  set("loyalty_currency_per_point", "1");
  // At 1 per point a total of 150 earns 150 points, which passes both thresholds of 100.
  EXPECT_EQ(ok("earn_loyalty_points", R"({"orderId": 1, "customerPid": "p-1", "total": 150})")["tier"], "a");
}

// The snapshot a points change queues reaches the back office and passes its checks.
TEST_F(LoyaltySyncTest, QueuedCustomerSnapshotIsAcceptedByTheServer) {
  auto tokens = server.issue_tokens(dev::TokenKind::Device, "device");
  ASSERT_TRUE(store_setting(t.db(), "pos_token", tokens.access).ok());
  // The expiry is set an hour ahead of the test clock, so the device token counts as current
  // during the upload.
  ASSERT_TRUE(store_setting(t.db(), "pos_token_expires", std::to_string(unix_seconds(t.clock.now()) + 3600)).ok());
  OJson c = ok("create_customer", R"({"customer": {"name": "Anna", "email": "a@b.hu", "phone": "1", "address": "Pécs"}})");
  // At the default 10 per point, 25000 earns 2500 points, which is past the silver threshold of
  // 2000.
  ok("earn_loyalty_points", Json{{"orderId", 1}, {"customerPid", c["pid"]}, {"total", 25000}}.dump());
  // One entry comes from creating the customer and one from the points change.
  ASSERT_EQ(count("sync_queue"), 2);

  auto r = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->synced, 2);
  EXPECT_EQ(r->failed, 0);
  // Held to the end of the test, because uploaded is a reference into the server's data and not a
  // copy.
  std::lock_guard<std::recursive_mutex> l(server.mutex());
  const Json& uploaded = server.data()["sync"]["customer"][c["pid"].get<std::string>()];
  EXPECT_EQ(uploaded["loyalty_points"], 2500);
  EXPECT_EQ(uploaded["loyalty_tier"], "silver");
  EXPECT_EQ(uploaded["name"], "Anna");
}

}  // namespace
}  // namespace vesko
