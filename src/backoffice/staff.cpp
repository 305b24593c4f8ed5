/*
 * Carries the cashier's sign-in calls to the back office over HTTP. Listing the staff and checking
 * a PIN run on the device token, while setting a new PIN runs on the cashier token. Each call
 * obtains its credential first, sends one request of its own and turns a transport failure or a
 * refusing status into an error. Logout is purely local: it deletes stored settings and sends
 * nothing.
 */
#include "backoffice/staff.h"

#include "backoffice/credentials.h"
#include "backoffice/http_util.h"
#include "db/settings.h"

namespace vesko {

namespace {
constexpr std::chrono::milliseconds kSignInTimeout{10000};
}

Result<OJson> fetch_staff(DbState& state, const Services& services) {
  auto cred = ensure_device_token(state, services);
  if (!cred.ok()) return err(cred.error());
  HttpRequest req;
  req.method = "GET";
  req.url = cred->base_url + "/api/auth/staff";
  req.headers.push_back(bearer_header(cred->token));
  req.timeout = kSignInTimeout;
  auto resp = services.http->send(req);
  // Two levels of failure: the outer result fails when no answer came at all, while resp->ok()
  // judges the status of an answer that did arrive.
  if (!resp.ok()) return err("Kapcsolódási hiba: " + resp.error());
  if (!resp->ok()) return err("Nem sikerült betölteni a dolgozókat");
  return parse_json_body_ordered(*resp);
}

Result<OJson> pin_login(DbState& state, const Services& services, const std::string& user_pid, const std::string& pin) {
  auto cred = ensure_device_token(state, services);
  if (!cred.ok()) return err(cred.error());
  HttpRequest req;
  req.method = "POST";
  req.url = cred->base_url + "/api/auth/pin-login";
  req.headers.push_back(bearer_header(cred->token));
  req.headers.push_back(json_content_type());
  req.body = Json{{"pin", pin}, {"user_pid", user_pid}}.dump();
  req.timeout = kSignInTimeout;
  auto resp = services.http->send(req);
  if (!resp.ok()) return err("Kapcsolódási hiba: " + resp.error());
  if (!resp->ok()) return err("Hibás PIN-kód");
  auto answer = parse_json_body_ordered(*resp);
  if (!answer.ok()) return answer;
  // Lookups through a const reference cannot add a missing key, so each one stands behind its own
  // contains test.
  const OJson& j = *answer;
  // A success answer without a token would sign the cashier in with an empty
  // bearer; refuse it before anything is stored.
  if (!j.is_object() || !j.contains("token") || !j["token"].is_string()) return err("Érvénytelen token válasz");
  const std::string token = j["token"].get<std::string>();
  // A missing or non-text refresh token is passed on as absent, not as an empty string, so the
  // storing helper can tell the two apart.
  std::optional<std::string> refresh;
  if (j.contains("refresh_token") && j["refresh_token"].is_string()) refresh = j["refresh_token"].get<std::string>();
  std::string name;
  if (j.contains("user") && j["user"].is_object() && j["user"].contains("name") && j["user"]["name"].is_string())
    name = j["user"]["name"].get<std::string>();
  {
    // Locked only now, after the answer has been checked, so that other users of the database do
    // not wait on this request. An answer without a name leaves the stored cashier_name as it was.
    auto db = state.lock();
    if (auto r = store_cashier_tokens(*db, *services.clock, token, refresh); !r.ok()) return err(r.error());
    if (!name.empty())
      if (auto r = store_setting(*db, "cashier_name", name); !r.ok()) return err(r.error());
  }
  return answer;
}

Result<OJson> set_cashier_pin(DbState& state, const Services& services, const std::string& pin) {
  auto cred = ensure_cashier_token(state, services);
  if (!cred.ok()) return err(cred.error());
  HttpRequest req;
  req.method = "POST";
  req.url = cred->base_url + "/api/auth/set-pin";
  req.headers.push_back(bearer_header(cred->token));
  req.headers.push_back(json_content_type());
  req.body = Json{{"pin", pin}}.dump();
  req.timeout = kRefreshTimeout;
  auto resp = services.http->send(req);
  if (!resp.ok()) return err(resp.error());
  if (!resp->ok()) return err("PIN mentése sikertelen: " + resp->body);
  return parse_json_body_ordered(*resp);
}

// Removes the access token, the refresh token and the expiry in one call; cashier_name is not
// among the deleted keys.
Result<void> cashier_logout(DbState& state) {
  auto db = state.lock();
  return delete_settings(*db, {"backend_token", "backend_refresh_token", "backend_token_expires"});
}

}  // namespace vesko
