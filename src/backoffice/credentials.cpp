/*
 * Finds the base URL and bearer token for back-office calls in the stored settings and renews
 * tokens that are near expiry. A lookup copies its settings under the lock and releases it before
 * any network call, then takes the lock again to store renewed tokens. The cashier lookup falls
 * back to the device lookup when it has no usable token and cannot renew one. The two credentials
 * have separate token keys but share the base URL.
 */
#include "backoffice/credentials.h"

#include <charconv>

#include "backoffice/http_util.h"
#include "build_config.h"
#include "db/settings.h"

namespace vesko {

namespace {

// Length of the Unicode white-space character that starts at s[i] (UTF-8), or 0.
size_t white_space_at(std::string_view s, size_t i) {
  // Bytes are read as unsigned because char may be signed, and then 0xc2 and the other lead bytes
  // would never compare equal.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
  // The remaining characters take three bytes, so this check keeps c1 and c2 inside the text; the
  // shorter forms are handled above it.
  if (i + 2 >= s.size()) return 0;
  const unsigned c1 = b(i + 1), c2 = b(i + 2);
  if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;                   // U+1680
  if (c == 0xe2 && c1 == 0x80 && (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) return 3;  // U+2000-200A, 2028, 2029, 202F
  if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;                   // U+205F
  if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;                   // U+3000
  return 0;
}

// Sets len only when it returns true. A match must reach exactly to the end: for a text ending in
// the bytes c2 a0, n = 1 sees a0 alone and finds nothing, while n = 2 finds a character of length
// 2.
bool ends_with_white_space(std::string_view s, size_t& len) {
  // Try every possible start of the last character.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    size_t w = white_space_at(s, s.size() - n);
    if (w == n) {
      len = n;
      return true;
    }
  }
  return false;
}

std::string trim(std::string_view s) {
  size_t w;
  while (!s.empty() && (w = white_space_at(s, 0)) > 0) s.remove_prefix(w);
  while (!s.empty() && ends_with_white_space(s, w)) s.remove_suffix(w);
  return std::string(s);
}

// A missing or blank setting, or one that equals the development or retired address after
// trimming, counts as not set, so the caller moves on to its next choice.
std::optional<std::string> usable_url(const Db& db, std::string_view key) {
  auto v = read_setting(db, key);
  if (!v) return std::nullopt;
  std::string t = trim(*v);
  if (t.empty() || t == build::dev_api_url || t == build::retired_api_url) return std::nullopt;
  return t;
}

std::int64_t now_seconds(const Services& s) { return unix_seconds(s.clock->now()); }

struct StoredCredential {
  std::string base_url;
  std::optional<std::string> token;
  std::optional<std::string> refresh;
  std::int64_t expires = 0;
};

// The values are copied under a single lock, so URL, token and expiry belong to the same moment.
// The lock ends with this function, which leaves the callers free to use the network.
StoredCredential read_credential(DbState& state, const char* token_key, const char* refresh_key,
                                 const char* expires_key) {
  // Read on the way to the back office: a hundred look-ups sent at once let
  // the till's own commands asked meanwhile go first.
  auto db = state.lock_behind();
  StoredCredential c;
  c.base_url = current_api_url(*db);
  c.token = read_setting(*db, token_key);
  c.refresh = read_setting(*db, refresh_key);
  // A missing or unreadable expiry becomes 0, which the callers' check sees as long past, so the
  // stored token is not used.
  c.expires = parse_expiry(read_setting(*db, expires_key));
  return c;
}

}  // namespace

std::int64_t parse_expiry(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view s = *text;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  for (char ch : s)
    if (ch < '0' || ch > '9') return 0;
  // Accumulate towards the sign so that the most negative value still fits.
  std::int64_t v = 0;
  for (char ch : s) {
    const int d = ch - '0';
    if (negative) {
      // The limit is tested before multiplying, since signed overflow is undefined. In the
      // positive branch, with v = 922337203685477580, a next digit 7 gives exactly INT64_MAX,
      // while 8 lowers the limit to 922337203685477579 and the result is 0.
      if (v < (INT64_MIN + d) / 10) return 0;
      v = v * 10 - d;
    } else {
      if (v > (INT64_MAX - d) / 10) return 0;
      v = v * 10 + d;
    }
  }
  return v;
}

// The first usable setting wins, pos_api_url before api_url, and the built-in default guarantees
// that there is always an answer.
std::string current_api_url(const Db& db) {
  if (auto u = usable_url(db, "pos_api_url")) return *u;
  if (auto u = usable_url(db, "api_url")) return *u;
  return std::string(build::default_api_url);
}

Result<RenewedTokens> refresh_tokens(HttpTransport& http, const std::string& base_url, const std::string& refresh_token) {
  HttpRequest req;
  req.method = "POST";
  req.url = base_url + "/api/auth/refresh";
  req.headers.push_back(json_content_type());
  req.body = Json{{"refresh_token", refresh_token}}.dump();
  req.timeout = kRefreshTimeout;
  auto resp = http.send(req);
  if (!resp.ok()) return err("Token frissítési hiba: " + resp.error());
  if (!resp->ok()) return err("A bejelentkezés lejárt");
  auto body = parse_json_body(*resp);
  if (!body.ok()) return err(body.error());
  const Json& j = *body;
  // The key must be known to exist before j["token"] is read, because operator[] on a const JSON
  // object does not insert a missing key and has undefined behaviour there.
  if (!j.is_object() || !j.contains("token") || !j["token"].is_string()) return err("Érvénytelen token válasz");
  RenewedTokens out;
  out.token = j["token"].get<std::string>();
  if (j.contains("refresh_token") && j["refresh_token"].is_string()) out.refresh_token = j["refresh_token"].get<std::string>();
  return out;
}

Result<void> store_cashier_tokens(const Db& db, const Clock& clock, std::string_view token,
                                  const std::optional<std::string>& refresh_token) {
  if (auto r = store_setting(db, "backend_token", token); !r.ok()) return r;
  const std::string expires = std::to_string(unix_seconds(clock.now()) + kTokenLifetimeSeconds);
  if (auto r = store_setting(db, "backend_token_expires", expires); !r.ok()) return r;
  // When the answer brought no new refresh token, the stored one is left in place for the next
  // renewal.
  if (refresh_token)
    if (auto r = store_setting(db, "backend_refresh_token", *refresh_token); !r.ok()) return r;
  return {};
}

Result<void> store_device_tokens(const Db& db, const Clock& clock, std::string_view base_url, std::string_view token,
                                 const std::optional<std::string>& refresh_token) {
  // Both URL keys get the address that was used, so current_api_url finds it whichever key it
  // reads.
  if (auto r = store_setting(db, "pos_api_url", base_url); !r.ok()) return r;
  if (auto r = store_setting(db, "api_url", base_url); !r.ok()) return r;
  if (auto r = store_setting(db, "pos_token", token); !r.ok()) return r;
  const std::string expires = std::to_string(unix_seconds(clock.now()) + kTokenLifetimeSeconds);
  if (auto r = store_setting(db, "pos_token_expires", expires); !r.ok()) return r;
  if (refresh_token)
    if (auto r = store_setting(db, "pos_refresh_token", *refresh_token); !r.ok()) return r;
  return {};
}

Result<TokenPair> ensure_cashier_token(DbState& state, const Services& services) {
  StoredCredential c = read_credential(state, "backend_token", "backend_refresh_token", "backend_token_expires");
  const std::int64_t now = now_seconds(services);
  // With a lifetime of 82800 and a margin of 60, a token stored at second 1000 expires at 83800
  // and is used up to second 83739.
  if (c.token && c.expires > now + kTokenExpiryMarginSeconds) return TokenPair{c.base_url, *c.token};
  if (c.refresh) {
    auto renewed = refresh_tokens(*services.http, c.base_url, *c.refresh);
    if (renewed.ok()) {
      {
        auto db = state.lock();
        // The new token is good even when it could not be kept.
        (void)store_cashier_tokens(*db, *services.clock, renewed->token, renewed->refresh_token);
      }
      return TokenPair{c.base_url, renewed->token};
    }
  }
  // Reached without a refresh token or after any failed renewal, so the call can still go out
  // under the till's own credential.
  return ensure_device_token(state, services);
}

Result<TokenPair> ensure_device_token(DbState& state, const Services& services) {
  StoredCredential c = read_credential(state, "pos_token", "pos_refresh_token", "pos_token_expires");
  const std::int64_t now = now_seconds(services);
  if (c.token && c.expires > now + kTokenExpiryMarginSeconds) return TokenPair{c.base_url, *c.token};
  if (!c.refresh) return err("Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító");
  auto renewed = refresh_tokens(*services.http, c.base_url, *c.refresh);
  if (!renewed.ok()) return err("A kassza eszköz-azonosítójának megújítása sikertelen");
  {
    auto db = state.lock();
    // Unlike in the cashier lookup, a failed write ends the call with an error, although the
    // renewal itself succeeded.
    if (auto r = store_device_tokens(*db, *services.clock, c.base_url, renewed->token, renewed->refresh_token); !r.ok())
      return err(r.error());
  }
  return TokenPair{c.base_url, renewed->token};
}

}  // namespace vesko
