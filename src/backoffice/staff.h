#pragma once
#include <string>

#include "db/db_state.h"
#include "lib/json.h"
#include "lib/result.h"
#include "lib/services.h"

namespace vesko {

// Cashier sign-in against the back office. Each answers the server's JSON
// unchanged or a Hungarian error text; none of them logs.
Result<OJson> fetch_staff(DbState& state, const Services& services);
Result<OJson> pin_login(DbState& state, const Services& services, const std::string& user_pid, const std::string& pin);
Result<OJson> set_cashier_pin(DbState& state, const Services& services, const std::string& pin);
Result<void> cashier_logout(DbState& state);

}  // namespace vesko
