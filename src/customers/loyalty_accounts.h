#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "customers/customers.h"
#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/json.h"

namespace vesko {

struct LoyaltyAccount {
  std::int64_t id = 0;
  std::string pid;
  std::optional<std::int64_t> customer_id;
  std::int64_t points_balance = 0;
  std::int64_t total_points_earned = 0;
  std::int64_t total_points_redeemed = 0;
  std::string tier = "bronze";
  std::string created_at;
  std::string updated_at;
  OJson to_json() const;
};

struct LoyaltyTransaction {
  std::int64_t id = 0;
  std::string pid;
  std::int64_t loyalty_account_id = 0;
  std::optional<std::int64_t> order_id;
  std::string type;
  std::int64_t points = 0;
  std::optional<std::string> description;
  std::string created_at;
  OJson to_json() const;
};

struct RegisterLoyaltyResult {
  Customer customer;
  LoyaltyAccount account;
  OJson to_json() const;
};

// Command bodies; the caller holds the DbState lock. Database failures throw
// DbError, refusals throw CommandError with the text the cashier sees.
RegisterLoyaltyResult register_loyalty_customer(const Db& db, const Clock& clock, std::string_view name,
                                                std::string_view phone, std::string_view email);
std::optional<LoyaltyAccount> get_loyalty_account(const Db& db, const Clock& clock, std::string_view customer_pid);
std::int64_t get_loyalty_balance(const Db& db, std::string_view customer_pid);
LoyaltyAccount earn_loyalty_points(const Db& db, const Clock& clock, std::int64_t order_id,
                                   std::string_view customer_pid, double total);
LoyaltyAccount redeem_loyalty_points(const Db& db, const Clock& clock, std::string_view customer_pid,
                                     std::int64_t points);
std::vector<LoyaltyTransaction> get_loyalty_transactions(const Db& db, std::string_view customer_pid);

// The points an order total earns under the rules: floor(total / currency per
// point), 0 when the programme is off, below the minimum order or not a number.
struct LoyaltyConfigDto;
std::int64_t points_for_total(const LoyaltyConfigDto& config, double total);

}  // namespace vesko
