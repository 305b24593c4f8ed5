// Loyalty rules and customer uploads of the development back office.
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// Serves the loyalty rules from the shared store, filling in defaults at registration, and
// separately checks the shape of an uploaded customer record. The check touches no store and
// reports the first problem it meets as text.
Json default_loyalty_settings() {
  return Json{{"enabled", true},
              {"currency_per_point", 10},
              {"min_order_amount", 0},
              {"point_redemption_value", 1},
              {"max_redemption_percent", 50},
              {"min_redemption_points", 100}};
}

Json default_loyalty_tiers() {
  auto tier = [](const char* name, const char* display, int min_points, double discount) {
    return Json{{"name", name}, {"display_name", display}, {"min_points", min_points}, {"discount_percent", discount}};
  };
  return Json::array({tier("bronze", "Bronz", 0, 0), tier("silver", "Ezüst", 2000, 5), tier("gold", "Arany", 5000, 10),
                      tier("platinum", "Platina", 10000, 15)});
}

// The library counts unsigned values as integers too, so they are split off and capped at
// INT64_MAX: 9223372036854775807 passes, 9223372036854775808 does not. A value parsed as floating
// point, such as 5.0, fails.
bool is_int64(const Json& v) {
  return (v.is_number_integer() && !v.is_number_unsigned()) ||
         (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
}

}  // namespace

// The rules live in data()["loyalty"]["settings"] and ["tiers"]; tests change
// them there. The till asks for them without a bearer (they are the shop's
// public programme rules), so the routes need none.
void register_loyalty_routes(DevBackOffice& s) {
  {
    std::lock_guard<std::recursive_mutex> l(s.mutex());
    Json& loyalty = s.data()["loyalty"];
    // Settings and tiers are filled separately, so a store that already has one keeps it and gains
    // only the other.
    if (!loyalty.contains("settings")) loyalty["settings"] = default_loyalty_settings();
    if (!loyalty.contains("tiers")) loyalty["tiers"] = default_loyalty_tiers();
  }
  s.route("GET", "/api/loyalty/settings", Auth::None,
          [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(res, 200, s.data()["loyalty"]["settings"]);
          });
  s.route("GET", "/api/loyalty/tiers", Auth::None,
          [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(res, 200, s.data()["loyalty"]["tiers"]);
          });
}

// Returns nullopt for an acceptable record. Missing fields and wrong types are reported in table
// order, before unknown fields and an empty pid.
std::optional<std::string> check_customer_upload(const Json& body) {
  if (!body.is_object()) return "customer payload must be an object";
  struct Field {
    const char* key;
    bool integer;
  };
  static const Field fields[] = {
      {"email", false},        {"loyalty_number", false}, {"loyalty_points", true}, {"loyalty_tier", false},
      {"loyalty_total_earned", true}, {"name", false},    {"phone", false},         {"pid", false},
  };
  for (const auto& f : fields) {
    auto it = body.find(f.key);
    if (it == body.end()) return std::string("missing field ") + f.key;
    if (f.integer ? !is_int64(*it) : !it->is_string())
      return std::string("field ") + f.key + (f.integer ? " must be an integer" : " must be a string");
  }
  // All listed fields are present by now, so this pass looks only for extra keys; one is enough to
  // refuse the record.
  for (auto it = body.begin(); it != body.end(); ++it) {
    bool known = false;
    for (const auto& f : fields) known = known || it.key() == f.key;
    if (!known) return "unknown field " + it.key();
  }
  // Reading pid by reference needs it to exist and be a string, which the first loop has
  // established.
  if (body["pid"].get_ref<const std::string&>().empty()) return "pid must not be empty";
  return std::nullopt;
}

}  // namespace vesko::dev
