// Sign-in: token renewal, the staff list, PIN sign-in and PIN change.
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {
// With exceptions turned off, malformed JSON gives a discarded value instead of throwing. It is
// not an object, so the is_object() test in each handler turns it into a 400.
Json parse_body(const httplib::Request& req) { return Json::parse(req.body, nullptr, false); }

// Returns a pointer into the live data, so a change made through it is kept. It stays valid only
// until the staff array is altered. Null means there is no staff list or no such pid.
Json* find_staff(Json& data, const std::string& pid) {
  if (!data.contains("staff")) return nullptr;
  for (auto& s : data["staff"])
    if (s.value("pid", "") == pid) return &s;
  return nullptr;
}

// A staff member as the till sees it: never the PIN.
Json public_staff(const Json& s) {
  // Fields are picked by name, so one added to the staff data stays out of replies until it is
  // listed here.
  return Json{{"pid", s.value("pid", "")}, {"name", s.value("name", "")}, {"role", s.value("role", "")}};
}

// The PIN is handled as text, so leading zeros count: "0412" passes, while "123" is too short and
// "12a4" has a letter.
bool valid_pin(const std::string& pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

void register_auth_routes(DevBackOffice& s) {
  // No bearer token is asked for, since the refresh token in the body is what gets checked. The
  // reply carries a new pair, and a token that rotate does not accept gives 401.
  s.route("POST", "/api/auth/refresh", Auth::None, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    Json body = parse_body(req);
    // The order matters: contains() comes before the [] access, which would add a null member to
    // the object for a missing key, and is_string() comes before get, which would throw on another
    // type.
    if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string())
      return DevBackOffice::reply_json(res, 400, Json{{"error", "refresh_token required"}});
    auto pair = s.rotate(body["refresh_token"].get<std::string>());
    if (!pair) return DevBackOffice::reply_json(res, 401, Json{{"error", "invalid refresh token"}});
    DevBackOffice::reply_json(res, 200, Json{{"token", pair->access}, {"refresh_token", pair->refresh}});
  });

  s.route("GET", "/api/auth/staff", Auth::Device, [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
    Json out = Json::array();
    // Checked first because [] on the mutable data would insert a null "staff" member. A missing
    // list is answered with an empty array.
    if (s.data().contains("staff"))
      for (const auto& m : s.data()["staff"])
        if (m.value("active", true)) out.push_back(public_staff(m));
    DevBackOffice::reply_json(res, 200, out);
  });

  s.route("POST", "/api/auth/pin-login", Auth::Device,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = parse_body(req);
            if (!body.is_object() || !body.contains("user_pid") || !body["user_pid"].is_string() ||
                !body.contains("pin") || !body["pin"].is_string())
              return DevBackOffice::reply_json(res, 400, Json{{"error", "user_pid and pin required"}});
            Json* member = find_staff(s.data(), body["user_pid"].get<std::string>());
            // An unknown pid, an inactive member and a wrong PIN share one reply, so the caller
            // cannot tell which it was. A member without an "active" field counts as active, as in
            // the staff list.
            if (!member || !member->value("active", true) || member->value("pin", "") != body["pin"].get<std::string>())
              return DevBackOffice::reply_json(res, 401, Json{{"error", "invalid credentials"}});
            auto pair = s.issue_tokens(TokenKind::Cashier, member->value("pid", ""));
            DevBackOffice::reply_json(
                res, 200, Json{{"token", pair.access}, {"refresh_token", pair.refresh}, {"user", public_staff(*member)}});
          });

  // Every request so far with whose token it carried (never the token itself):
  // a test sees that a till called with this server's credentials only.
  s.route("GET", "/api/dev/requests", Auth::None, [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
    // Starts as an array so that an empty log is sent as [] and not as null.
    Json out = Json::array();
    for (const auto& r : s.requests())
      out.push_back(Json{{"method", r.method}, {"path", r.path}, {"bearer", r.bearer}});
    DevBackOffice::reply_json(res, 200, out);
  });

  s.route("POST", "/api/auth/set-pin", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo* who) {
            // Auth::Any lets in more than cashiers, so the handler narrows it itself. The null
            // test must come before the kind is read.
            if (!who || who->kind != TokenKind::Cashier)
              return DevBackOffice::reply_json(res, 403, Json{{"error", "a signed-in cashier is required"}});
            Json body = parse_body(req);
            if (!body.is_object() || !body.contains("pin") || !body["pin"].is_string())
              return DevBackOffice::reply_json(res, 400, Json{{"error", "pin required"}});
            const std::string pin = body["pin"].get<std::string>();
            if (!valid_pin(pin)) return DevBackOffice::reply_json(res, 422, Json{{"error", "PIN must be 4 to 8 digits"}});
            // The member comes from the token's subject, not from the body, so a cashier can
            // change only their own PIN. The new PIN is written into the live data, and the next
            // pin-login compares against it.
            Json* member = find_staff(s.data(), who->subject);
            if (!member) return DevBackOffice::reply_json(res, 404, Json{{"error", "unknown staff member"}});
            (*member)["pin"] = pin;
            DevBackOffice::reply_json(res, 200, Json{{"success", true}});
          });
}

}  // namespace vesko::dev
