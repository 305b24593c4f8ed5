/*
 * Refreshes the stored loyalty rules over HTTP in three steps: read the base address under the
 * lock, fetch settings and tiers without it, then lock again to store and re-read. The two answers
 * are independent, so one can be stored when the other failed. The result comes from
 * read_loyalty_config, not from the answers, so callers get the rules with its defaults and limits
 * applied.
 */
#include "customers/loyalty_sync.h"

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "lib/logging.h"

namespace vesko {

namespace {

// The answer's body as JSON, only for a 2xx answer whose body parses.
std::optional<Json> fetch_json(HttpTransport& http, const std::string& url) {
  HttpRequest req;
  req.method = "GET";
  req.url = url;
  auto res = http.send(req);
  if (!res.ok()) {
    logger("customers")->warn("Loyalty rules request failed: {}", res.error());
    return std::nullopt;
  }
  if (!res->ok()) {
    logger("customers")->warn("Loyalty rules request answered {}", res->status);
    return std::nullopt;
  }
  Json body = Json::parse(res->body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

void store_ignoring_failure(const Db& db, const char* key, const std::string& value) {
  try {
    // Each key is written on its own, so one failed write is logged and the others still go ahead.
    db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, value).run();
  } catch (const DbError& e) {
    logger("customers")->warn("Loyalty setting {} not stored: {}", key, e.what());
  }
}

}  // namespace

LoyaltyConfigDto sync_loyalty_config(DbState& state, const Services& services) {
  std::string base;
  {
    // The inner block releases the lock as soon as the address is copied out, before the requests
    // start.
    auto db = state.lock();
    base = current_api_url(*db);
  }

  // The rules are public: neither request carries the bearer.
  std::optional<Json> settings;
  std::optional<Json> tiers;
  if (services.http) {
    settings = fetch_json(*services.http, base + "/api/loyalty/settings");
    tiers = fetch_json(*services.http, base + "/api/loyalty/tiers");
  }

  auto db = state.lock();
  if (settings && settings->is_object()) {
    static const char* const keys[] = {"enabled", "currency_per_point", "min_order_amount",
                                       "point_redemption_value", "max_redemption_percent", "min_redemption_points"};
    for (const char* key : keys) {
      auto it = settings->find(key);
      // A key the answer leaves out keeps its stored value.
      if (it == settings->end()) continue;
      store_ignoring_failure(*db, (std::string("loyalty_") + key).c_str(), it->dump());
    }
  }
  if (tiers && tiers->is_array()) {
    auto normalised = read_loyalty_tiers(*tiers);
    // An empty list would replace the stored tiers with none, so it is not written.
    if (!normalised.empty()) {
      OJson list = OJson::array();
      for (const auto& t : normalised) list.push_back(t.to_json());
      store_ignoring_failure(*db, "loyalty_tiers_json", list.dump());
    }
  }
  return read_loyalty_config(*db);
}

}  // namespace vesko
