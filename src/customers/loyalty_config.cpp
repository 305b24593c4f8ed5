/*
 * Turns settings rows, stored as text, into a usable rule set. read_loyalty_config goes key by
 * key: stored_value fetches the text, the two decimal parsers read the numbers, and an absent or
 * refused value leaves the default standing. Tier lists have two readers: read_loyalty_tiers is
 * lenient and fills the gaps of a JSON list, while parse_stored_tiers drops the whole list for one
 * bad element. determine_loyalty_tier picks a tier name from such a list. No state is kept between
 * calls, so each read reflects the table at that moment.
 */
#include "customers/loyalty_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace vesko {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char holds for non-ASCII bytes;
    // hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_decimal_double(std::string_view s) {
  bool negative = false;
  // The sign comes off first because from_chars refuses a plus, and is applied at the end, so
  // "-inf" works too. A second sign, as in "+-5", then fails for want of a mantissa digit.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  if (iequals(s, "inf") || iequals(s, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (iequals(s, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    // digits [. digits] [e [sign] digits], with at least one mantissa digit;
    // checked here because from_chars would also take hex floats and "nan(...)".
    size_t i = 0, mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." does not.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      size_t exp_digits = 0;
      while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
      if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // On a range error from_chars leaves v unset, so the sign of the exponent picks the result:
    // "1e999" gives infinity, "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range) {
      // Too large rounds to infinity, too small to zero, as a decimal reader does.
      bool tiny = false;
      size_t e = s.find_first_of("eE");
      if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') tiny = true;
      v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
      return std::nullopt;
    }
  }
  return negative ? -v : v;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view s) {
  std::string_view digits = s;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);  // from_chars takes a minus itself, but no plus
    digits = s;
  } else if (!s.empty() && s[0] == '-') {
    digits = s.substr(1);
  }
  // Checked after the sign is set aside, so "", "+", "-" and "+-5" are refused before from_chars
  // sees them.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Digits beyond the 64-bit range end here as nullopt; they are not clamped.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

OJson LoyaltyTierDto::to_json() const {
  OJson j;
  j["name"] = name;
  j["display_name"] = display_name;
  j["min_points"] = min_points;
  j["discount_percent"] = discount_percent;
  return j;
}

OJson LoyaltyConfigDto::to_json() const {
  OJson j;
  j["enabled"] = enabled;
  j["currency_per_point"] = currency_per_point;
  j["min_order_amount"] = min_order_amount;
  j["point_redemption_value"] = point_redemption_value;
  j["max_redemption_percent"] = max_redemption_percent;
  j["min_redemption_points"] = min_redemption_points;
  OJson tiers_json = OJson::array();
  for (const auto& t : tiers) tiers_json.push_back(t.to_json());
  j["tiers"] = std::move(tiers_json);
  return j;
}

std::vector<LoyaltyTierDto> default_loyalty_tiers() {
  return {
      {"bronze", "Bronz", 0, 0},
      {"silver", "Ezüst", 2000, 5},
      {"gold", "Arany", 5000, 10},
      {"platinum", "Platina", 10000, 15},
  };
}

namespace {

// The stored value of one key; a failed read, a missing row and NULL all
// count as absent.
std::optional<std::string> stored_value(const Db& db, const char* key) {
  try {
    Stmt st = db.prepare("SELECT value FROM settings WHERE key = ?1");
    st.bind(1, key);
    if (!st.step() || st.is_null(0)) return std::nullopt;
    return st.text(0);
  } catch (const DbError&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> json_i64(const Json& v) {
  // is_number_integer is also true for unsigned values, and the JSON parser stores non-negative
  // integers as unsigned, so 5000 takes the second branch and -1 this one. A float such as 2000.0
  // matches neither and gives nullopt.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// The stored tier list as it must be: an array of objects that each carry the
// four keys with their exact JSON types. Anything else is refused as a whole.
std::optional<std::vector<LoyaltyTierDto>> parse_stored_tiers(const std::string& text) {
  // With exceptions off, malformed text yields a discarded value, tested on the next line, instead
  // of a throw.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<LoyaltyTierDto> tiers;
  tiers.reserve(parsed.size());
  for (const auto& o : parsed) {
    if (!o.is_object()) return std::nullopt;
    auto name = o.find("name");
    auto display = o.find("display_name");
    auto min_points = o.find("min_points");
    auto discount = o.find("discount_percent");
    // Must come before the type checks, which dereference these iterators.
    if (name == o.end() || display == o.end() || min_points == o.end() || discount == o.end()) return std::nullopt;
    if (!name->is_string() || !display->is_string() || !discount->is_number()) return std::nullopt;
    auto mp = json_i64(*min_points);
    if (!mp) return std::nullopt;
    tiers.push_back({name->get<std::string>(), display->get<std::string>(), *mp, discount->get<double>()});
  }
  return tiers;
}

}  // namespace

LoyaltyConfigDto read_loyalty_config(const Db& db) {
  LoyaltyConfigDto c;

  // Once a value is stored, only "1" and "true" switch the programme on; without one the struct's
  // default, on, remains.
  if (auto v = stored_value(db, "loyalty_enabled")) c.enabled = (*v == "1" || *v == "true");

  c.currency_per_point = 10;
  if (auto v = stored_value(db, "loyalty_currency_per_point")) {
    // Kept at 0.01 or more because order totals are divided by it: a stored "0" or "-5" becomes
    // 0.01. NaN needs its own case, since std::max compares it as not less and would return it.
    if (auto d = parse_decimal_double(*v)) c.currency_per_point = std::isnan(*d) ? 0.01 : std::max(*d, 0.01);
  }

  if (auto v = stored_value(db, "loyalty_min_order_amount")) {
    if (auto d = parse_decimal_double(*v)) c.min_order_amount = *d;
  }
  if (auto v = stored_value(db, "loyalty_point_redemption_value")) {
    if (auto d = parse_decimal_double(*v)) c.point_redemption_value = *d;
  }
  if (auto v = stored_value(db, "loyalty_max_redemption_percent")) {
    if (auto d = parse_decimal_double(*v)) c.max_redemption_percent = *d;
  }
  if (auto v = stored_value(db, "loyalty_min_redemption_points")) {
    if (auto n = parse_decimal_i64(*v)) c.min_redemption_points = *n;
  }

  // Set first, so that a missing or refused stored list leaves the defaults in place. A stored
  // "[]" is a valid list and does replace them, with no tiers.
  c.tiers = default_loyalty_tiers();
  if (auto v = stored_value(db, "loyalty_tiers_json")) {
    if (auto tiers = parse_stored_tiers(*v)) c.tiers = std::move(*tiers);
  }
  return c;
}

std::vector<LoyaltyTierDto> read_loyalty_tiers(const Json& values) {
  std::vector<LoyaltyTierDto> out;
  if (!values.is_array()) return out;
  out.reserve(values.size());
  for (const auto& v : values) {
    LoyaltyTierDto t;
    t.name = "bronze";
    // An element that is not an object still yields an entry, bronze with zero values, so the
    // result has as many entries as the array.
    if (!v.is_object()) {
      out.push_back(std::move(t));
      continue;
    }
    if (auto it = v.find("name"); it != v.end() && it->is_string()) t.name = it->get<std::string>();
    if (auto it = v.find("display_name"); it != v.end() && it->is_string()) t.display_name = it->get<std::string>();
    if (auto it = v.find("min_points"); it != v.end()) t.min_points = json_i64(*it).value_or(0);
    if (auto it = v.find("discount_percent"); it != v.end()) {
      // The discount may arrive as a number or as text: 5 and "5" both give 5.0, and unreadable
      // text gives 0.
      if (it->is_number()) t.discount_percent = it->get<double>();
      else if (it->is_string()) t.discount_percent = parse_decimal_double(it->get<std::string>()).value_or(0.0);
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string determine_loyalty_tier(const std::vector<LoyaltyTierDto>& tiers, std::int64_t lifetime_points) {
  std::vector<LoyaltyTierDto> sorted = tiers;
  // With the highest threshold first, the first tier that fits is the best one reached: under the
  // default tiers 5200 points pass over platinum (10000) and stop at gold (5000). The sort is
  // stable, so of two tiers with equal thresholds the earlier in the list wins.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const LoyaltyTierDto& a, const LoyaltyTierDto& b) { return a.min_points > b.min_points; });
  for (const auto& t : sorted) {
    if (t.min_points <= lifetime_points) return t.name;
  }
  // Reached when the list is empty or each threshold lies above the points.
  return "bronze";
}

}  // namespace vesko
