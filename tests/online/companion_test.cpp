// The phone-companion commands: no credential, short limits, their own texts.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include "online/companion.h"

#include "devbackoffice/online_data.h"
#include "online/online_fixture.h"

namespace vesko {
namespace {

using test::OnlineTest;

TEST_F(OnlineTest, SessionBodyAndAnswer) {
  provision();
  // Called without arguments, the command still sends both keys: the device name falls back to
  // "Kassza 1" and the session id is an explicit null.
  OJson first = ok("pos_companion_session");
  HttpRequest req = last_sent();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, server.base_url() + "/api/pos/companion/session");
  EXPECT_EQ(req.body, R"({"device_name":"Kassza 1","session_id":null})");
  EXPECT_EQ(header_of(req, "Content-Type"), "application/json");
  // The till's credential never goes to the companion service.
  EXPECT_EQ(header_of(req, "Authorization"), "");
  EXPECT_EQ(req.timeout, online::kSessionTimeout);
  ASSERT_TRUE(first["session_id"].is_string());
  EXPECT_EQ(first["pairing_code"].get<std::string>().size(), 6u);
  EXPECT_EQ(first["device_name"], "Kassza 1");

  // A known session is renewed with its code; an empty device name is sent as it is.
  OJson again = ok("pos_companion_session", {{"sessionId", first["session_id"]}, {"deviceName", ""}});
  EXPECT_EQ(last_sent().body, R"({"device_name":"","session_id":")" + first["session_id"].get<std::string>() + R"("})");
  // Sending the id back continues the same session, so the pairing code must not change.
  EXPECT_EQ(again["pairing_code"], first["pairing_code"]);
}

// Nothing is provisioned here and only api_url is set, where the other tests set pos_api_url, so
// the address must also be found under this key.
TEST_F(OnlineTest, CompanionWorksWithoutAnyCredential) {
  set("api_url", server.base_url() + "//");
  OJson s = ok("pos_companion_session", {{"deviceName", "Pult"}});
  // Every trailing "/" goes before the path is added.
  EXPECT_EQ(last_sent().url, server.base_url() + "/api/pos/companion/session");
  // A new session has no scans yet, and that is an empty list, not an error.
  EXPECT_EQ(ok("pos_companion_events", {{"sessionId", s["session_id"]}}), OJson::array());
  EXPECT_EQ(last_sent().timeout, online::kEventsTimeout);
}

TEST_F(OnlineTest, SessionFailuresHaveTheirOwnTexts) {
  set("pos_api_url", dead_url());
  // rfind with position 0 tests for a prefix. The rest of the text is the transport's own and is
  // left open, here and in the other checks of this form.
  EXPECT_EQ(fails("pos_companion_session").rfind("Kapcsolódási hiba (" + dead_url() + "/api/pos/companion/session): error sending request", 0),
            0u);
  set("pos_api_url", server.base_url());
  server.set_override("POST", "/api/pos/companion/session", answer(503, "karbantartás", 1));
  // A refusal by the server and an answer that cannot be parsed get different texts, although both
  // requests reached the server.
  EXPECT_EQ(fails("pos_companion_session"), "Szerver hiba (503 Service Unavailable): karbantartás");
  server.set_override("POST", "/api/pos/companion/session", answer(200, "<html>", 1));
  EXPECT_EQ(fails("pos_companion_session").rfind("JSON hiba: error decoding response body: ", 0), 0u);
}

TEST_F(OnlineTest, ScansAreCollectedOnceInOrder) {
  set("pos_api_url", server.base_url());
  OJson s = ok("pos_companion_session");
  // Two keys lead to one session: scans are put in under the pairing code and collected under the
  // session id.
  const std::string code = s["pairing_code"];
  ASSERT_TRUE(dev::inject_companion_scan(server, code, {{"barcode", "FOL-004"}, {"scan_type", "sale"}}));
  ASSERT_TRUE(dev::inject_companion_scan(server, code,
                                         {{"barcode", "5999"}, {"scan_type", "audit"}, {"counted_quantity", 4}, {"note", "polc"}}));
  // A code that belongs to no session is refused, so the scan ends up in no list.
  EXPECT_FALSE(dev::inject_companion_scan(server, "000000", {{"barcode", "x"}}));
  OJson events = ok("pos_companion_events", {{"sessionId", s["session_id"]}});
  // The events keep the order in which they were scanned, while the keys inside each one are
  // sorted.
  EXPECT_EQ(events.dump(),
            R"([{"barcode":"FOL-004","scan_type":"sale"},{"barcode":"5999","counted_quantity":4,"note":"polc","scan_type":"audit"}])");
  // Collecting empties the list, so a scan is not handed over twice.
  EXPECT_EQ(ok("pos_companion_events", {{"sessionId", s["session_id"]}}), OJson::array());
}

TEST_F(OnlineTest, EventsAnswers) {
  set("pos_api_url", server.base_url());
  // A session the server no longer knows.
  EXPECT_EQ(fails("pos_companion_events", {{"sessionId", "elveszett"}}), "SESSION_NOT_FOUND");
  // Any other refusal is an empty list for this tick.
  for (int status : {401, 500, 503}) {
    server.set_override("GET", "/api/pos/companion/events", answer(status, R"({"error":"x"})", 1));
    EXPECT_EQ(ok("pos_companion_events", {{"sessionId", "s"}}), OJson::array()) << status;
  }
  // The empty list is only for refusals. A 200 that does not parse, or a server that cannot be
  // reached, is still an error.
  server.set_override("GET", "/api/pos/companion/events", answer(200, "nem json", 1));
  EXPECT_EQ(fails("pos_companion_events", {{"sessionId", "s"}}).rfind("error decoding response body: ", 0), 0u);
  set("pos_api_url", dead_url());
  EXPECT_EQ(fails("pos_companion_events", {{"sessionId", "s"}}).rfind("error sending request for url (", 0), 0u);
}

TEST_F(OnlineTest, ASessionIdReachesTheServerIntact) {
  set("pos_api_url", server.base_url());
  {
    // The session is written straight into the server's data, so its lock is held for the write
    // and released with the block, before the request goes out.
    std::lock_guard<std::recursive_mutex> l(server.mutex());
    server.data()["companion_sessions"]["a&b c+d"] =
        Json{{"pairing_code", "123456"}, {"device_name", "Kassza 1"}, {"events", Json::array({{{"barcode", "ok"}}})}};
  }
  OJson events = ok("pos_companion_events", {{"sessionId", "a&b c+d"}});
  // Unencoded, the "&" would end the value after "a", and servers commonly read a "+" in a query
  // as a space.
  EXPECT_EQ(last_sent().url, server.base_url() + "/api/pos/companion/events?session_id=a%26b%20c%2Bd");
  EXPECT_EQ(events, (OJson::array({{{"barcode", "ok"}}})));
}

}  // namespace
}  // namespace vesko
#endif
