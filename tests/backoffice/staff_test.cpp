/*
 * Exercises the staff calls against the development back office: listing staff, signing a cashier
 * in by PIN, changing that PIN and signing out. Commands go through the command table as JSON
 * text, or straight to the functions where only the stored result matters. Sign-in puts the
 * cashier's token into the settings, and later calls prefer it to the device credential that
 * provision() supplies, so the order of provision, login and logout decides which token a request
 * carries.
 */
#include "backoffice/staff.h"

#include "backoffice_fixture.h"
#include "shell/command_table.h"

using namespace vesko;
using namespace vesko::test;

namespace {

class StaffTest : public BackOfficeTest {
 protected:
  // Looks the record up afresh on each call, so a test also sees a PIN the server has changed in
  // the meantime.
  const Json& staff(size_t i) { return server.data()["staff"][i]; }
  CommandTable table = build_command_table();
};

TEST_F(StaffTest, FetchStaffForwardsTheListWithTheDeviceCredential) {
  auto device = provision();
  auto r = call(table, t.context(), "fetch_staff", "{}");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0]["name"], staff(0)["name"]);
  // The server's own records do hold a `pin`, as the login tests read it from there; the list it
  // hands out must not.
  EXPECT_FALSE((*r)[0].contains("pin"));
  auto sent = server.requests_to("/api/auth/staff");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + device.access);

  // The keys are deliberately out of alphabetical order: a JSON type that sorts them would give
  // `a` before `z` and fail the comparison.
  server.set_override("GET", "/api/auth/staff", answer(200, R"({"z": 1, "a": 2})"));
  r = call(table, t.context(), "fetch_staff", "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), R"({"z":1,"a":2})");  // unchanged, in the server's order
  server.set_override("GET", "/api/auth/staff", answer(500, "{}"));
  EXPECT_EQ(call(table, t.context(), "fetch_staff", "{}").error(), "Nem sikerült betölteni a dolgozókat");
}

TEST_F(StaffTest, PinLoginStoresTheCashierCredential) {
  provision();
  const std::string pid = staff(1)["pid"], pin = staff(1)["pin"], name = staff(1)["name"];
  auto r = call(table, t.context(), "pin_login", Json{{"userPid", pid}, {"pin", pin}}.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["user"]["name"], name);
  EXPECT_EQ(setting("backend_token"), (*r)["token"].get<std::string>());
  EXPECT_EQ(setting("backend_refresh_token"), (*r)["refresh_token"].get<std::string>());
  EXPECT_EQ(setting("backend_token_expires"), std::to_string(now() + 82800));
  EXPECT_EQ(setting("cashier_name"), name);
  auto sent = server.requests_to("/api/auth/pin-login");
  ASSERT_EQ(sent.size(), 1u);
  // The command takes `userPid`, while the request to the server spells it `user_pid`.
  EXPECT_EQ(sent[0].body, (Json{{"pin", pin}, {"user_pid", pid}}.dump()));
  // back() is the login only as long as nothing else has been sent, so this check stays ahead of
  // the ensure_cashier_token call.
  EXPECT_EQ(http.sent().back().timeout, std::chrono::milliseconds(10000));
  // The cashier's token is what the other calls now use.
  auto cred = ensure_cashier_token(*t.state, t.services);
  EXPECT_EQ(server.check_access(cred->token)->kind, dev::TokenKind::Cashier);
}

TEST_F(StaffTest, PinLoginFailuresStoreNothing) {
  provision();
  const std::string pid = staff(0)["pid"];
  struct Case {
    const char* name;
    std::string user_pid, pin;
    std::optional<dev::Override> o;
    std::string error;
  };
  // Each refusal status gives the same wrong-PIN text, even a 500. A 200 answer gets further and
  // fails on its content: a missing or non-string token, or a body that is not JSON. The check
  // after the loop takes request number 2 as the empty PIN, so the order of these cases matters.
  const Case cases[] = {
      {"wrong PIN", pid, "0000", std::nullopt, "Hibás PIN-kód"},
      {"unknown staff member", "no-such-pid", "1234", std::nullopt, "Hibás PIN-kód"},
      {"empty PIN", pid, "", std::nullopt, "Hibás PIN-kód"},
      {"server error", pid, "1234", answer(500, "oops"), "Hibás PIN-kód"},
      {"success without token", pid, "1234", answer(200, R"({"user": {"name": "X"}})"), "Érvénytelen token válasz"},
      {"success with a number token", pid, "1234", answer(200, R"({"token": 7})"), "Érvénytelen token válasz"},
      {"not JSON", pid, "1234", answer(200, "ok"), "error decoding response body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's answer; cases without an override are judged by the server's own
    // PIN check.
    server.clear_overrides();
    if (c.o) server.set_override("POST", "/api/auth/pin-login", *c.o);
    auto r = call(table, t.context(), "pin_login", Json{{"userPid", c.user_pid}, {"pin", c.pin}}.dump());
    ASSERT_FALSE(r.ok());
    // Compares only the beginning, because the decoding error continues with details after the
    // colon.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    EXPECT_FALSE(setting("backend_token"));
    EXPECT_FALSE(setting("backend_token_expires"));
    // The name shown before any sign-in has to survive a failed one.
    EXPECT_EQ(setting("cashier_name"), "Pénztáros");
  }
  // The PIN goes out as typed, whatever its length.
  EXPECT_EQ(Json::parse(server.requests_to("/api/auth/pin-login")[2].body)["pin"], "");
}

TEST_F(StaffTest, PinLoginKeepsNameAndRefreshTokenTheAnswerLacks) {
  provision();
  set("cashier_name", "Előző");
  set("backend_refresh_token", "earlier-refresh");
  // The answer has no refresh token and an empty name, so only the access token may be replaced.
  server.set_override("POST", "/api/auth/pin-login", answer(200, R"({"token": "t1", "user": {"name": ""}})"));
  auto r = pin_login(*t.state, t.services, "p", "1");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(setting("backend_token"), "t1");
  EXPECT_EQ(setting("backend_refresh_token"), "earlier-refresh");
  EXPECT_EQ(setting("cashier_name"), "Előző");
}

TEST_F(StaffTest, NoConnectionAndNoCredential) {
  EXPECT_FALSE(fetch_staff(*t.state, t.services).ok());  // no device credential: its own text
  // The missing credential is noticed before anything is sent.
  EXPECT_TRUE(server.requests().empty());
  provision();
  set("pos_api_url", "http://127.0.0.1:1");
  auto r = fetch_staff(*t.state, t.services);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Kapcsolódási hiba: ", 0), 0u) << r.error();
  auto p = pin_login(*t.state, t.services, "x", "1");
  EXPECT_EQ(p.error().rfind("Kapcsolódási hiba: ", 0), 0u) << p.error();
  auto s = set_cashier_pin(*t.state, t.services, "1234");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().find("Kapcsolódási"), std::string::npos);  // the client's text alone
}

TEST_F(StaffTest, SetCashierPin) {
  provision();
  // Not signed in: the device credential goes out and the server refuses it.
  auto refused = call(table, t.context(), "set_cashier_pin", R"({"pin": "4321"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), R"(PIN mentése sikertelen: {"error":"a signed-in cashier is required"})");

  // Copied before the change, since the server's record holds "4321" afterwards.
  const std::string pid = staff(2)["pid"], pin = staff(2)["pin"];
  ASSERT_TRUE(pin_login(*t.state, t.services, pid, pin).ok());
  auto r = call(table, t.context(), "set_cashier_pin", R"({"pin": "4321"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["success"], true);
  EXPECT_EQ(staff(2)["pin"], "4321");
  // The body names no staff member; the server finds the record to change from the cashier's
  // token.
  EXPECT_EQ(server.requests_to("/api/auth/set-pin").back().body, R"({"pin":"4321"})");
  EXPECT_EQ(http.sent().back().timeout, std::chrono::milliseconds(15000));

  // The server's body is appended as it came, so an empty one leaves the prefix with its trailing
  // space.
  server.set_override("POST", "/api/auth/set-pin", answer(422, ""));
  EXPECT_EQ(call(table, t.context(), "set_cashier_pin", R"({"pin": "1"})").error(), "PIN mentése sikertelen: ");
  server.set_override("POST", "/api/auth/set-pin", answer(400, "PIN too short"));
  EXPECT_EQ(call(table, t.context(), "set_cashier_pin", R"({"pin": "1"})").error(),
            "PIN mentése sikertelen: PIN too short");
}

TEST_F(StaffTest, LogoutForgetsTheCashierButNotTheName) {
  auto device = provision();
  ASSERT_TRUE(call(table, t.context(), "cashier_logout", "{}").ok());  // nobody signed in: fine
  ASSERT_TRUE(pin_login(*t.state, t.services, staff(0)["pid"], staff(0)["pin"]).ok());
  auto r = call(table, t.context(), "cashier_logout", "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(setting("backend_token"));
  EXPECT_FALSE(setting("backend_refresh_token"));
  EXPECT_FALSE(setting("backend_token_expires"));
  EXPECT_EQ(setting("cashier_name"), staff(0)["name"].get<std::string>());
  // Forgets the login and earlier requests, so the empty list below shows that falling back to the
  // device token needs no call to the server.
  server.clear_requests();
  auto cred = ensure_cashier_token(*t.state, t.services);
  ASSERT_TRUE(cred.ok());
  EXPECT_EQ(cred->token, device.access);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
