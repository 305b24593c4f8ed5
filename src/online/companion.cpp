/*
 * Opens a pairing session for the phone companion and fetches its waiting scans, each with one
 * request to the stored back-office address. The session call reports every failure as an error
 * text. The events call is polled, so it turns most refusals into an empty list and lets the
 * polling go on.
 */
#include "online/companion.h"

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "backoffice/http_util.h"
#include "db/db_state.h"

namespace vesko::online {

namespace {

// The lock only for reading the address; no credential is read.
std::string companion_base(DbState& state) {
  // Declared outside the inner block so that the lock is released before the caller starts its
  // network request.
  std::string base;
  {
    auto db = state.lock();
    base = current_api_url(*db);
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The callers append paths that begin with "/", so the base must end without one.
  return base;
}

}  // namespace

CommandResult pos_companion_session(DbState& state, const Services& services, const std::optional<std::string>& session_id,
                                    const std::optional<std::string>& device_name) {
  HttpRequest req;
  req.method = "POST";
  req.url = companion_base(state) + "/api/pos/companion/session";
  req.headers.push_back(json_content_type());
  Json body = Json::object();
  body["device_name"] = device_name ? *device_name : std::string("Kassza 1");
  // A missing id is sent as an explicit null, so the key is present either way.
  body["session_id"] = session_id ? Json(*session_id) : Json(nullptr);
  req.body = body.dump();
  req.timeout = kSessionTimeout;

  auto resp = services.http->send(req);
  if (!resp.ok()) return err("Kapcsolódási hiba (" + req.url + "): " + resp.error());
  if (!resp->ok()) return err("Szerver hiba (" + status_line(resp->status) + "): " + resp->body);
  auto decoded = parse_json_body(*resp);
  if (!decoded.ok()) return err("JSON hiba: " + decoded.error());
  return OJson(*decoded);
}

CommandResult pos_companion_events(DbState& state, const Services& services, const std::string& session_id) {
  HttpRequest req;
  req.method = "GET";
  req.url = companion_base(state) + "/api/pos/companion/events?session_id=" + url_encode(session_id);
  req.timeout = kEventsTimeout;

  auto resp = services.http->send(req);
  if (!resp.ok()) return err(resp.error());
  // This test must come before the general one below, which would turn a lost session into an
  // empty list.
  if (resp->status == 404) return err("SESSION_NOT_FOUND");
  // Any other refusal is a passing hiccup: the scanner asks again a second later.
  if (!resp->ok()) return OJson::array();
  auto decoded = parse_json_body(*resp);
  if (!decoded.ok()) return err(decoded.error());
  return OJson(*decoded);
}

}  // namespace vesko::online
