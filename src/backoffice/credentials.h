#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backoffice/http.h"
#include "db/db_state.h"
#include "lib/clock.h"
#include "lib/result.h"
#include "lib/services.h"

namespace vesko {

// What every back-office call needs: the base URL and a bearer token.
struct TokenPair {
  std::string base_url;
  std::string token;
};

// A stored token lives this long from the moment it is stored.
inline constexpr std::int64_t kTokenLifetimeSeconds = 82800;
// A token this close to its expiry is no longer used.
inline constexpr std::int64_t kTokenExpiryMarginSeconds = 60;
// The renewal call and the PIN change have no limit of their own; this keeps
// them from hanging for ever.
inline constexpr std::chrono::milliseconds kRefreshTimeout{15000};

// The base URL from the settings (the caller holds the lock).
std::string current_api_url(const Db& db);
// The signed-in cashier's token while valid, renewed near expiry, else the
// device credential. Takes and releases the DbState lock itself: the caller
// must not hold it.
Result<TokenPair> ensure_cashier_token(DbState& state, const Services& services);
// The till's own credential, renewed near expiry. Locks by itself.
Result<TokenPair> ensure_device_token(DbState& state, const Services& services);

struct RenewedTokens {
  std::string token;
  std::optional<std::string> refresh_token;
};
// The back office's one renewal call. Uses no lock.
Result<RenewedTokens> refresh_tokens(HttpTransport& http, const std::string& base_url, const std::string& refresh_token);

// Both under the lock; each stops at the first failed write.
Result<void> store_cashier_tokens(const Db& db, const Clock& clock, std::string_view token,
                                  const std::optional<std::string>& refresh_token);
Result<void> store_device_tokens(const Db& db, const Clock& clock, std::string_view base_url, std::string_view token,
                                 const std::optional<std::string>& refresh_token);

// A stored expiry: optional sign, then digits only; anything else (or an
// overflow) reads as 0.
std::int64_t parse_expiry(const std::optional<std::string>& text);

}  // namespace vesko
