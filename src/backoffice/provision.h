#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/result.h"

namespace vesko {

// The till's set-up: where its back office is and its device credential.
struct ProvisionOptions {
  std::string api_url;
  std::string device_token;
  std::string refresh_token;
  std::int64_t lifetime_seconds = 82800;
  bool help = false;
};

extern const char* const kProvisionUsage;

// The arguments after the program name (the "--provision" flag itself is
// skipped); an error names the first bad argument.
Result<ProvisionOptions> parse_provision_args(const std::vector<std::string>& args);

// Writes the base URL (both keys) and the device credential through the
// settings helpers, so the tokens land in the credential store. Under the lock.
Result<void> provision_till(const Db& db, const Clock& clock, const ProvisionOptions& o);

}  // namespace vesko
