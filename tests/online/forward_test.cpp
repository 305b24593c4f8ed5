// The frame every bearer command shares: credential, URL, limits, and how an
// answer becomes a result or an error text.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include "online/forward.h"

#include "online/online_fixture.h"

namespace vesko {
namespace {

using test::OnlineTest;

// One answer of the back office and what the command must make of it. Each row sets either error
// or result, and the test takes its branch by whether error is set.
struct FrameCase {
  const char* name;
  int status;                        // the back office's answer
  std::optional<std::string> body;   // raw; none: the route's own answer
  const char* command;
  Json args;
  std::optional<std::string> error;  // expected error text (prefix when it ends in "…")
  std::optional<std::string> result; // expected result, as JSON text
};

// Compares exactly, unless expected ends in "…", which then stands for any rest. "error decoding
// response body: …" accepts each text that begins with the part before the ellipsis.
bool matches(const std::string& text, const std::string& expected) {
  const std::string ellipsis = "…";
  // The size check comes first because a shorter expected text would make the unsigned subtraction
  // wrap around.
  if (expected.size() >= ellipsis.size() && expected.compare(expected.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
    return text.rfind(expected.substr(0, expected.size() - ellipsis.size()), 0) == 0;
  return text == expected;
}

// The first row shows the sorting: z, a becomes a, z, and d, c inside the nested list becomes c,
// d. The error rows pin the prefix of each command, some of which name the status while others
// give only the body.
const FrameCase kFrameCases[] = {
    {"2xx with JSON: the answer, keys sorted at every depth", 200, R"({"z":1,"a":{"y":[{"d":1,"c":2}],"b":null}})",
     "fetch_web_returns", Json::object(), std::nullopt, R"({"a":{"b":null,"y":[{"c":2,"d":1}]},"z":1})"},
    {"2xx with a bare JSON value", 200, "\"kész\"", "mark_all_notifications_read", Json::object(), std::nullopt, "\"kész\""},
    {"2xx with an empty body is a decoding error", 200, "", "fetch_web_returns", Json::object(),
     "error decoding response body: …", std::nullopt},
    {"2xx with a non-JSON body is a decoding error", 200, "<html>ok</html>", "fetch_repairs", Json::object(),
     "error decoding response body: …", std::nullopt},
    {"tested non-2xx: the template with the body text", 409, R"({"error":"már lezárva"})", "process_web_return",
     Json{{"returnPid", "r1"}, {"action", "approve"}}, R"(Visszaküldés művelet sikertelen: {"error":"már lezárva"})",
     std::nullopt},
    {"tested non-2xx naming its status", 503, "karbantartás", "fetch_notifications", Json::object(),
     "Értesítések lekérdezése sikertelen (503 Service Unavailable): karbantartás", std::nullopt},
    {"tested non-2xx with an empty body", 500, "", "create_repair", Json{{"payload", Json::object()}},
     "Nem sikerült létrehozni a javítási jegyet: ", std::nullopt},
    // These five once handed an error object to the screen as if it were the answer.
    {"a list's refusal is an error, not a list", 401, R"({"error":"unauthorized"})", "fetch_web_orders", Json::object(),
     R"(Web rendelések lekérdezése sikertelen: {"error":"unauthorized"})", std::nullopt},
    {"a status change's refusal is not a success", 404, R"({"error":"order not found"})", "update_web_order_status",
     Json{{"orderPid", "nincs"}, {"status", "shipped"}}, R"(Rendelés állapotának frissítése sikertelen: {"error":"order not found"})",
     std::nullopt},
    {"returns list refused", 500, "x", "fetch_web_returns", Json::object(), "Visszaküldési kérelmek lekérdezése sikertelen: x",
     std::nullopt},
    {"repairs list refused", 403, "tiltva", "fetch_repairs", Json::object(), "Javítási jegyek lekérdezése sikertelen: tiltva",
     std::nullopt},
    {"history refused with HTML", 404, "<h1>404</h1>", "fetch_repair_history", Json{{"repairPid", "r1"}},
     "Javítási előzmények lekérdezése sikertelen: <h1>404</h1>", std::nullopt},
};

class FrameRules : public OnlineTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameRules, AnswerBecomesResultOrError) {
  const FrameCase& c = GetParam();
  provision();
  // Every path of the frame cases: the override answers whatever the command asks.
  for (const char* m : {"GET", "POST", "PATCH"})
    for (const char* p : {"/api/returns", "/api/returns/r1/approve", "/api/notifications", "/api/notifications/read-all",
                          "/api/repair-notes", "/api/orders", "/api/orders/nincs/status", "/api/repair-notes/r1/history"}) {
      // The loops set the same answer for 3 methods on 8 paths, 24 overrides in all, so a row need
      // not say which route its command uses. The paths carry no query, though some of the
      // commands send one.
      auto o = answer(c.status, c.body);
      // Even the JSON answers are labelled as plain text, so a result must come from parsing the
      // body, whatever the header says.
      o.content_type = "text/plain";
      server.set_override(m, p, o);
    }
  auto r = run(c.command, c.args);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << r.value().dump();
    EXPECT_TRUE(matches(r.error(), *c.error)) << r.error();
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().dump(), *c.result);
  }
  // One request whether the row ends in a result or an error: a 503 is not tried again.
  EXPECT_EQ(http.sent().size(), 1u);
}

// The rows are named by index because gtest accepts only letters, digits and underscores in these
// names, and the descriptions contain spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Online, FrameRules, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(OnlineTest, NoCredentialNoRequest) {
  set("pos_api_url", server.base_url());
  // The address is set, so the missing credential is the only reason to stop. Both logs stay
  // empty: the command gives up before it reaches the transport.
  EXPECT_EQ(fails("fetch_web_orders"), "Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító");
  EXPECT_TRUE(http.sent().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OnlineTest, ConnectionRefusedGivesTheClientsText) {
  // Provisioned first, so that the commands get past the credential check and fail at the
  // connection.
  provision();
  set("pos_api_url", dead_url());
  for (const char* command : {"fetch_web_returns", "mark_all_notifications_read", "fetch_notifications"})
    EXPECT_EQ(fails(command).rfind("error sending request for url (" + dead_url() + "/api/", 0), 0u) << command;
  // No retries: one attempt each.
  EXPECT_EQ(http.sent().size(), 3u);
}

TEST_F(OnlineTest, EveryRequestHasAWholeRequestLimitAndTheBearer) {
  const auto tokens = provision();
  ok("fetch_notifications");
  const HttpRequest req = last_sent();
  ASSERT_TRUE(req.timeout.has_value());
  EXPECT_EQ(*req.timeout, online::kForwardTimeout);
  // Bounds the constant itself, as the comparison above would still hold if someone raised it.
  EXPECT_LE(online::kForwardTimeout.count(), 30000);
  EXPECT_EQ(header_of(req, "Authorization"), "Bearer " + tokens.access);
  // No body, no content type.
  EXPECT_EQ(header_of(req, "Content-Type"), "");
  EXPECT_EQ(req.body, "");
}

TEST_F(OnlineTest, AStalledBackOfficeEndsAtTheLimit) {
  // The frame's own limit is 30 s; the transport honours whatever limit a
  // request carries, shown here with the scanner's short one.
  provision();
  dev::Override slow = answer(200, "[]");
  // The delay must stay longer than the scanner's limit. If the client waited it out, it would
  // receive a valid empty list and the command would succeed.
  slow.delay = std::chrono::milliseconds(6000);
  server.set_override("GET", "/api/pos/companion/events", slow);
  const auto started = std::chrono::steady_clock::now();
  const std::string error = fails("pos_companion_events", {{"sessionId", "s"}});
  const auto took = std::chrono::steady_clock::now() - started;
  // Without its first letter, the word matches both "Timed out" and "timed out".
  EXPECT_NE(error.find("imed out"), std::string::npos) << error;
  EXPECT_LT(took, std::chrono::milliseconds(6500));
}

TEST_F(OnlineTest, ABaseEndingInSlashKeepsTheDoubleSlash) {
  provision();
  set("pos_api_url", server.base_url() + "/");
  (void)run("fetch_web_returns");
  // The base is used as it stands, unlike in the companion commands, which drop trailing slashes
  // before adding the path.
  EXPECT_EQ(last_sent().url, server.base_url() + "//api/returns");
}

struct SegmentCase {
  const char* value;
  const char* encoded;  // nullptr: refused
};

TEST(PathSegment, EncodesOneSegmentAndRefusesDotSegments) {
  // "á" is two bytes in UTF-8 and gives two escapes, %C3%A1. Three dots are an ordinary name and
  // pass unchanged; only one dot, two dots and the empty text are refused.
  const SegmentCase cases[] = {
      {"0b6f7a44-7d1e-4c57", "0b6f7a44-7d1e-4c57"},
      {"a b/c?d#e&f", "a%20b%2Fc%3Fd%23e%26f"},
      {"árvíz", "%C3%A1rv%C3%ADz"},
      {"...", "..."},
      {".", nullptr},
      {"..", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = online::path_segment(c.value);
    if (c.encoded) {
      ASSERT_TRUE(r.ok()) << c.value;
      EXPECT_EQ(*r, c.encoded);
    } else {
      ASSERT_FALSE(r.ok()) << c.value;
      // The refusal quotes the value as it was given, so an empty one shows as a pair of quotes.
      EXPECT_EQ(r.error(), std::string("Érvénytelen azonosító: \"") + c.value + "\"");
    }
  }
}

// Percent-encoding does not help with dots, which are allowed as they are. Once a client resolves
// the path, /api/orders/../status becomes /api/status, a different route, so such a value has to
// be refused.
TEST_F(OnlineTest, DotSegmentsAreRefusedBeforeAnyRequest) {
  provision();
  // Each value that goes into a path is covered, the action of process_web_return included, not
  // only the ids.
  const std::pair<const char*, Json> calls[] = {
      {"update_web_order_status", {{"orderPid", ".."}, {"status", "shipped"}}},
      {"process_web_return", {{"returnPid", "r1"}, {"action", ".."}}},
      {"process_web_return", {{"returnPid", "."}, {"action", "approve"}}},
      {"foxpost_create_parcel", {{"orderPid", ".."}}},
      {"foxpost_download_label", {{"orderPid", "."}}},
      {"fetch_repair_history", {{"repairPid", ".."}}},
      {"mark_notification_read", {{"pid", ""}}},
  };
  for (const auto& [command, args] : calls) EXPECT_EQ(fails(command, args).rfind("Érvénytelen azonosító: ", 0), 0u) << command;
  // With a credential in place, an empty log shows that the refusal comes from the value and
  // happens before anything is sent.
  EXPECT_TRUE(http.sent().empty());
}

}  // namespace
}  // namespace vesko
#endif
