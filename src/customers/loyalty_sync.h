#pragma once
#include "customers/loyalty_config.h"
#include "db/db_state.h"
#include "lib/services.h"

namespace vesko {

// Pulls the loyalty settings and tiers from the back office and stores what
// arrived; answers the rules as then stored. Never fails: an unreachable or
// misbehaving back office leaves the stored rules as they were. Takes the
// DbState lock itself, and never across a request.
LoyaltyConfigDto sync_loyalty_config(DbState& state, const Services& services);

}  // namespace vesko
