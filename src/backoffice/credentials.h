#pragma once
#include <optional>
#include <string>

#include "db/db_state.h"
#include "lib/result.h"
#include "lib/services.h"

namespace vesko {

// What every back-office call needs: the base URL and a bearer token.
struct TokenPair {
  std::string base_url;
  std::string token;
};

// The base URL from the settings (the caller holds the lock).
std::string current_api_url(const Db& db);
// The signed-in cashier's token while valid, renewed near expiry, else the
// device credential. Takes and releases the DbState lock itself: the caller
// must not hold it.
Result<TokenPair> ensure_cashier_token(DbState& state, const Services& services);
// The till's own credential, renewed near expiry. Locks by itself.
Result<TokenPair> ensure_device_token(DbState& state, const Services& services);

}  // namespace vesko
