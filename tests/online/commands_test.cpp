// One row per command: what it sends and what it gives back, against the
// development back office's demo data.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include <functional>

#include "devbackoffice/online_data.h"
#include "online/online_fixture.h"

namespace vesko {
namespace {

using test::OnlineTest;

// The table changes this order's status and creates its parcel; AParcelThenItsLabel uses it again
// as order WEB-2026-0141.
constexpr const char* kOrderPid = "0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a01";
constexpr const char* kParcelOrderPid = "0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a03";  // has a Foxpost barcode
constexpr const char* kNoPhoneOrderPid = "0b6f7a44-7d1e-4c57-9a57-1f4f2b8e0a07";
constexpr const char* kReturnPid = "5a0c2f10-3f7e-4f43-8f55-6d2a8c1e0b01";
constexpr const char* kRepairPid = "9e3d1c55-0a4b-4c1e-b7a8-3c2f1d0e9f01";
constexpr const char* kNotificationPid = "c71e0d2a-61f4-4b8e-9d3a-0f5e2a7b1c01";

// One command with the single exchange it must cause. The args go in, method, path and body are
// compared with the request that left, and check receives the answer the command returned.
struct CommandCase {
  const char* command;
  Json args;
  const char* method;
  std::string path;                   // after the base URL, with its query
  std::optional<std::string> body;    // the exact body sent, none: no body
  // An ASSERT inside the lambda returns only from the lambda, so a failed row does not stop the
  // rows after it.
  std::function<void(const OJson&)> check;
};

// The rows run in order against one server that keeps its state, so moving or adding a row can
// change the counts expected further down. For example, create_repair raises a notification, which
// leaves 3 unread; marking one read leaves 2, and the last row therefore expects "updated" to be
// 2.
std::vector<CommandCase> command_cases() {
  // An argument left out gets its default: a limit of 100 for orders and repairs, 20 for
  // notifications. An empty status and a false unreadOnly stay out of the query, while a limit of
  // 0 or -1 is passed on as given.
  return {
      {"fetch_web_orders", Json::object(), "GET", "/api/orders?limit=100", std::nullopt,
       [](const OJson& r) {
         // Stops here if the answer is not a list, before the size and the first element are read.
         ASSERT_TRUE(r.is_array());
         EXPECT_EQ(r.size(), 7u);
         EXPECT_EQ(r[0]["order_number"], "WEB-2026-0141");
       }},
      {"fetch_web_orders", {{"status", ""}, {"limit", 0}}, "GET", "/api/orders?limit=0", std::nullopt,
       [](const OJson& r) { EXPECT_EQ(r, OJson::array()); }},
      {"fetch_web_orders", {{"status", "confirmed"}, {"limit", 5}}, "GET", "/api/orders?limit=5&status=confirmed", std::nullopt,
       [](const OJson& r) {
         ASSERT_EQ(r.size(), 2u);
         for (const auto& o : r) EXPECT_EQ(o["status"], "confirmed");
       }},
      {"update_web_order_status", {{"orderPid", kOrderPid}, {"status", "processing"}}, "PATCH",
       std::string("/api/orders/") + kOrderPid + "/status", R"({"status":"processing"})",
       [](const OJson& r) {
         EXPECT_EQ(r["pid"], kOrderPid);
         EXPECT_EQ(r["status"], "processing");
       }},
      {"fetch_web_returns", Json::object(), "GET", "/api/returns", std::nullopt,
       [](const OJson& r) {
         ASSERT_EQ(r.size(), 2u);
         // The amount is a string in the answer and must stay one; a number 15980 would not
         // compare equal.
         EXPECT_EQ(r[1]["refund_amount"], "15980");
       }},
      {"process_web_return", {{"returnPid", kReturnPid}, {"action", "approve"}}, "PATCH",
       std::string("/api/returns/") + kReturnPid + "/approve", "{}", [](const OJson& r) { EXPECT_EQ(r["status"], "approved"); }},
      {"foxpost_create_parcel", {{"orderPid", kOrderPid}}, "POST", std::string("/api/orders/") + kOrderPid + "/foxpost/parcel",
       std::nullopt,
       [](const OJson& r) {
         EXPECT_EQ(r["barcode"], "CLFOX0000000001");
         // The barcode stands twice in the answer, on its own and inside the updated order, and
         // both must agree.
         EXPECT_EQ(r["order"]["foxpost_barcode"], "CLFOX0000000001");
       }},
      {"foxpost_download_label", {{"orderPid", kParcelOrderPid}}, "GET",
       std::string("/api/orders/") + kParcelOrderPid + "/foxpost/label", std::nullopt,
       [](const OJson& r) {
         // The label arrives as a JSON list with one number per byte. The expected bytes come from
         // the development back office's own generator, given the barcode and order number of this
         // parcel.
         const std::string pdf = dev::foxpost_label_pdf("CLFOX0000139001", "WEB-2026-0139");
         ASSERT_EQ(r.size(), pdf.size());
         // The cast to unsigned char matters for bytes above 127: where char is signed, 0xE2 would
         // compare as -30 instead of 226.
         for (size_t i = 0; i < pdf.size(); ++i) ASSERT_EQ(r[i].get<int>(), static_cast<unsigned char>(pdf[i])) << i;
       }},
      {"fetch_repairs", Json::object(), "GET", "/api/repair-notes?limit=100", std::nullopt,
       [](const OJson& r) {
         // Three tickets, here and in the row with limit -1, because both run before create_repair
         // adds a fourth.
         ASSERT_EQ(r.size(), 3u);
         EXPECT_EQ(r[0]["ticket_number"], "JAV-2026-0088");
       }},
      {"fetch_repairs", {{"limit", -1}}, "GET", "/api/repair-notes?limit=-1", std::nullopt,
       [](const OJson& r) { EXPECT_EQ(r.size(), 3u); }},
      {"create_repair",
       {{"payload",
         {{"customer_name", "Kiss Anna"},
          {"customer_phone", "+36 30 111 2222"},
          {"device_type", "smartphone"},
          {"device_brand", "Apple"},
          {"device_model", "iPhone 12"},
          {"issue_description", "Nem tölt"},
          {"client_uuid", "7f1d2c3b-0000-4000-8000-000000000001"},
          {"x_unknown", {{"z", 1}, {"a", 2}}}}}},
       "POST", "/api/repair-notes",
       R"({"client_uuid":"7f1d2c3b-0000-4000-8000-000000000001","customer_name":"Kiss Anna","customer_phone":"+36 30 111 2222","device_brand":"Apple","device_model":"iPhone 12","device_type":"smartphone","issue_description":"Nem tölt","x_unknown":{"a":2,"z":1}})",
       [](const OJson& r) {
         // The new ticket takes the number after JAV-2026-0088, the first one in the list fetched
         // above.
         EXPECT_EQ(r["ticket_number"], "JAV-2026-0089");
         EXPECT_EQ(r["status"], "received");
         // A field the till does not know travels to the server and back. Its keys are given as z,
         // a and leave sorted as a, z, as the expected body shows.
         EXPECT_EQ(r["x_unknown"], (OJson{{"a", 2}, {"z", 1}}));
       }},
      {"fetch_repair_history", {{"repairPid", kRepairPid}}, "GET", std::string("/api/repair-notes/") + kRepairPid + "/history",
       std::nullopt,
       [](const OJson& r) {
         ASSERT_EQ(r.size(), 4u);
         EXPECT_EQ(r[3]["status"], "in_repair");
       }},
      {"lookup_imei", {{"imei", "356938035643809"}}, "POST", "/api/imei/lookup", R"({"imei":"356938035643809"})",
       [](const OJson& r) {
         EXPECT_EQ(r["is_valid"], true);
         EXPECT_EQ(r["status"], "found");
         EXPECT_EQ(r["device_make"], "Apple");
       }},
      // Only the screen holds back short numbers.
      {"lookup_imei", {{"imei", "35693803564380"}}, "POST", "/api/imei/lookup", R"({"imei":"35693803564380"})",
       [](const OJson& r) { EXPECT_EQ(r["is_valid"], false); }},
      {"fetch_notifications", Json::object(), "GET", "/api/notifications?limit=20", std::nullopt,
       // The ticket created above raised one more.
       [](const OJson& r) {
         // Four notifications in all, of which three are unread; the unread_only row below must
         // therefore return three.
         EXPECT_EQ(r["unread_count"], 3);
         EXPECT_EQ(r["notifications"].size(), 4u);
         EXPECT_EQ(r["notifications"][0]["notification_type"], "new_repair");
       }},
      {"fetch_notifications", {{"unreadOnly", true}}, "GET", "/api/notifications?limit=20&unread_only=true", std::nullopt,
       [](const OJson& r) { EXPECT_EQ(r["notifications"].size(), 3u); }},
      {"fetch_notifications", {{"unreadOnly", false}, {"limit", 1}}, "GET", "/api/notifications?limit=1", std::nullopt,
       [](const OJson& r) { EXPECT_EQ(r["notifications"].size(), 1u); }},
      {"mark_notification_read", {{"pid", kNotificationPid}}, "POST", std::string("/api/notifications/") + kNotificationPid + "/read",
       std::nullopt, [](const OJson& r) { EXPECT_EQ(r["is_read"], true); }},
      {"mark_all_notifications_read", Json::object(), "POST", "/api/notifications/read-all", std::nullopt,
       [](const OJson& r) { EXPECT_EQ(r, (OJson{{"updated", 2}})); }},
  };
}

TEST_F(OnlineTest, EachCommandSendsItsRequestAndGivesTheAnswer) {
  const auto tokens = provision();
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // The server's log is emptied for each row, so it must hold exactly one request afterwards.
    // The client's log keeps growing, which is why its length is noted first and compared as a
    // difference.
    server.clear_requests();
    const size_t before = http.sent().size();
    OJson result = ok(c.command, c.args);
    // Exactly one request per command: a retry or an extra call on the side would fail here.
    ASSERT_EQ(http.sent().size(), before + 1);
    const HttpRequest req = last_sent();
    EXPECT_EQ(req.method, c.method);
    // The URL is compared as one string, so the order of the query parameters counts too: limit
    // comes before status.
    EXPECT_EQ(req.url, server.base_url() + c.path);
    EXPECT_EQ(header_of(req, "Authorization"), "Bearer " + tokens.access);
    if (c.body) {
      EXPECT_EQ(req.body, *c.body);
      EXPECT_EQ(header_of(req, "Content-Type"), "application/json");
    } else {
      EXPECT_EQ(req.body, "");
    }
    // The server saw what was sent.
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Compares the body on arrival with the body handed to the transport, so a loss on the way
    // shows up even when the command built it correctly.
    EXPECT_EQ(seen[0].body, req.body);
    c.check(result);
  }
}

// There is no credential and no argument here, so a command may well fail. Only the "Még nem
// elérhető" text counts as a failure of this test; any other error, or a success, passes.
TEST_F(OnlineTest, EveryCommandIsBuilt) {
  for (const char* name : {"fetch_web_orders", "update_web_order_status", "fetch_web_returns", "process_web_return",
                           "foxpost_create_parcel", "foxpost_download_label", "fetch_repairs", "create_repair",
                           "fetch_repair_history", "lookup_imei", "fetch_notifications", "mark_notification_read",
                           "mark_all_notifications_read", "pos_companion_session", "pos_companion_events"}) {
    auto r = run(name, Json::object());
    if (!r.ok()) {
      EXPECT_EQ(r.error().find("Még nem elérhető"), std::string::npos) << name;
    }
  }
}

// The answers are ignored because these ids belong to no record; only the URL that was sent
// matters.
TEST_F(OnlineTest, PathValuesTravelAsOneEncodedSegment) {
  provision();
  (void)run("update_web_order_status", {{"orderPid", "a b/c?d"}, {"status", "x"}});
  // A raw "/" would make "b" and "c" separate segments, and a raw "?" would start the query and
  // cut off "/status".
  EXPECT_EQ(last_sent().url, server.base_url() + "/api/orders/a%20b%2Fc%3Fd/status");
  (void)run("fetch_web_orders", {{"status", "a&b=c"}});
  EXPECT_EQ(last_sent().url, server.base_url() + "/api/orders?limit=100&status=a%26b%3Dc");
  (void)run("mark_notification_read", {{"pid", "../read-all"}});
  // Only the slash needs encoding here: "..%2Fread-all" is one segment with an odd name, not a
  // step up the path.
  EXPECT_EQ(last_sent().url, server.base_url() + "/api/notifications/..%2Fread-all/read");
  // Nothing was marked read by the odd pid.
  for (const auto& n : data("notifications")) EXPECT_EQ(n["is_read"], n["pid"] == "c71e0d2a-61f4-4b8e-9d3a-0f5e2a7b1c03");
}

TEST_F(OnlineTest, ParcelRefusedForAMissingPhoneKeepsTheBodyText) {
  provision();
  // The server's body follows the prefix unchanged, JSON punctuation included; no message is
  // picked out of it.
  EXPECT_EQ(fails("foxpost_create_parcel", {{"orderPid", kNoPhoneOrderPid}}),
            R"(Foxpost csomag létrehozása sikertelen: {"error":"Missing recipient name/phone","message":"A címzett telefonszáma hiányzik"})");
}

TEST_F(OnlineTest, TheLabelMustBeAPdf) {
  provision();
  const std::string path = std::string("/api/orders/") + kParcelOrderPid + "/foxpost/label";
  // Each body comes with status 200 and fails in its own way: nothing at all, another format, and
  // a PDF header without its leading "%".
  const std::pair<std::string, std::string> answers[] = {{"", "üres"}, {"<html>címke</html>", "HTML"}, {"PDF-1.4", "no %"}};
  for (const auto& [body, what] : answers) {
    auto o = answer(200, body);
    // The header claims a PDF in all three cases, so only the bytes themselves can give the answer
    // away.
    o.content_type = "application/pdf";
    server.set_override("GET", path, o);
    EXPECT_EQ(fails("foxpost_download_label", {{"orderPid", kParcelOrderPid}}),
              "Foxpost címke letöltése sikertelen: a válasz nem PDF dokumentum")
        << what;
  }
  // A refusal takes the other path: its body text is reported, not the complaint about the format.
  server.set_override("GET", path, answer(404, R"({"error":"no parcel for this order"})"));
  EXPECT_EQ(fails("foxpost_download_label", {{"orderPid", kParcelOrderPid}}),
            R"(Foxpost címke letöltése sikertelen: {"error":"no parcel for this order"})");
}

TEST_F(OnlineTest, AParcelThenItsLabel) {
  provision();
  OJson parcel = ok("foxpost_create_parcel", {{"orderPid", kOrderPid}});
  const std::string barcode = parcel["barcode"];
  OJson label = ok("foxpost_download_label", {{"orderPid", kOrderPid}});
  std::string bytes;
  // Turns the list of numbers back into raw bytes, so that it can be compared with the generated
  // document.
  for (const auto& b : label) bytes.push_back(static_cast<char>(b.get<int>()));
  // The second call is given only the order, yet the label must carry the barcode that the first
  // call returned.
  EXPECT_EQ(bytes, dev::foxpost_label_pdf(barcode, "WEB-2026-0141"));
}

TEST_F(OnlineTest, AMarkOfAnUnknownNotificationNamesTheStatus) {
  provision();
  // Unlike the parcel and label errors, the two marking commands put the status code and its
  // reason before the body.
  EXPECT_EQ(fails("mark_notification_read", {{"pid", "nincs-ilyen"}}),
            R"(Olvasottnak jelölés sikertelen (404 Not Found): {"error":"notification not found"})");
  server.set_override("POST", "/api/notifications/read-all", answer(401, "lejárt"));
  EXPECT_EQ(fails("mark_all_notifications_read"), "Összes olvasottnak jelölése sikertelen (401 Unauthorized): lejárt");
}

TEST_F(OnlineTest, ALostRepairHistoryIsAnErrorNotAList) {
  provision();
  // The server's error object must come back as an error text; returned as a result, it would look
  // like a history to the caller.
  EXPECT_EQ(fails("fetch_repair_history", {{"repairPid", "nincs"}}),
            R"(Javítási előzmények lekérdezése sikertelen: {"error":"repair ticket not found"})");
}

}  // namespace
}  // namespace vesko
#endif
