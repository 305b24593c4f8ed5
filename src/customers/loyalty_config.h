#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "lib/json.h"

namespace vesko {

struct LoyaltyTierDto {
  std::string name;
  std::string display_name;
  std::int64_t min_points = 0;
  double discount_percent = 0;
  OJson to_json() const;
};

struct LoyaltyConfigDto {
  bool enabled = true;
  double currency_per_point = 10;
  double min_order_amount = 0;
  double point_redemption_value = 1;
  double max_redemption_percent = 50;
  std::int64_t min_redemption_points = 100;
  std::vector<LoyaltyTierDto> tiers;
  OJson to_json() const;
};

// The loyalty rules from the settings, each key falling back to its default;
// never fails. The caller holds the DbState lock.
LoyaltyConfigDto read_loyalty_config(const Db& db);
std::vector<LoyaltyTierDto> read_loyalty_tiers(const Json& values);
std::string determine_loyalty_tier(const std::vector<LoyaltyTierDto>& tiers, std::int64_t lifetime_points);

// bronze, silver, gold, platinum: the tiers used until the back office sends its own.
std::vector<LoyaltyTierDto> default_loyalty_tiers();
// The readers of the stored rule texts. A decimal number takes an optional
// sign, a fraction and an exponent (and inf/nan); the integer takes an optional
// sign and digits only. Nothing else, not even surrounding blanks.
std::optional<double> parse_decimal_double(std::string_view text);
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace vesko
