/*
 * Pins how loyalty rules are read from the settings table and how a tier follows from a point
 * balance. Most tests write raw text for one key, call read_loyalty_config on the same database
 * and compare the typed result, so the case tables list the accepted spellings and the fallbacks.
 * Text that cannot be used does not raise an error here; the field takes its default. Tier lists
 * have two readers of different strictness: the stored text is taken or refused as a whole, while
 * read_loyalty_tiers repairs single values of parsed JSON. Choosing a tier and writing JSON are
 * tested on plain structs without a database.
 */
#include "customers/loyalty_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_db.h"

namespace vesko {
namespace {

// REPLACE swaps out the row an earlier iteration left, which lets the loops below reuse one
// database. The text is bound, not spliced into the SQL, so quotes and blanks in a case reach the
// table unchanged.
void put(Db& db, const std::string& key, const std::string& value) {
  db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, value).run();
}

// Keeps list order, so one comparison covers both count and order, but thresholds and discounts go
// unchecked.
std::vector<std::string> names(const std::vector<LoyaltyTierDto>& tiers) {
  std::vector<std::string> out;
  for (const auto& t : tiers) out.push_back(t.name);
  return out;
}

// Expected when the stored list is absent or refused; the order is by rising threshold.
const std::vector<std::string> kBuiltIn = {"bronze", "silver", "gold", "platinum"};

TEST(LoyaltyConfigTest, EmptySettingsGiveEveryDefault) {
  test::TestDb t;
  // A new database is seeded with some settings, loyalty_enabled among them, so the table is
  // emptied to make the defaults come from the reader itself.
  t.db().exec("DELETE FROM settings");
  LoyaltyConfigDto c = read_loyalty_config(t.db());
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.currency_per_point, 10);
  EXPECT_EQ(c.min_order_amount, 0);
  EXPECT_EQ(c.point_redemption_value, 1);
  EXPECT_EQ(c.max_redemption_percent, 50);
  EXPECT_EQ(c.min_redemption_points, 100);
  // Stops on a wrong count, because the lines below index up to tiers[3].
  ASSERT_EQ(c.tiers.size(), 4u);
  EXPECT_EQ(names(c.tiers), kBuiltIn);
  EXPECT_EQ(c.tiers[1].display_name, "Ezüst");
  EXPECT_EQ(c.tiers[1].min_points, 2000);
  EXPECT_EQ(c.tiers[1].discount_percent, 5);
  EXPECT_EQ(c.tiers[3].display_name, "Platina");
  EXPECT_EQ(c.tiers[3].min_points, 10000);
  EXPECT_EQ(c.tiers[3].discount_percent, 15);
}

TEST(LoyaltyConfigTest, SeededDatabaseReadsEnabled) {
  test::TestDb t;
  EXPECT_EQ(read_loyalty_config(t.db()).enabled, true);
}

// The match is exact: "true" and "1" enable, while other case, added blanks or JSON quotes
// disable. An empty text therefore gives false, but a NULL value or a missing row gives the
// default, true.
TEST(LoyaltyConfigTest, EnabledTexts) {
  struct Case {
    std::optional<std::string> text;  // nullopt: NULL value
    bool enabled;
  };
  const Case cases[] = {
      {"true", true}, {"1", true},      {"false", false}, {"0", false},   {"TRUE", false},
      {" true", false}, {"true ", false}, {"yes", false}, {"", false},    {"\"true\"", false},
      {std::nullopt, true},
  };
  test::TestDb t;
  for (const auto& c : cases) {
    // Written out instead of using put(), whose std::string parameter cannot carry the nullopt
    // that becomes SQL NULL.
    t.db().prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('loyalty_enabled', ?1)").bind_all(c.text).run();
    EXPECT_EQ(read_loyalty_config(t.db()).enabled, c.enabled) << (c.text ? *c.text : "NULL");
  }
  t.db().exec("DELETE FROM settings WHERE key = 'loyalty_enabled'");
  EXPECT_TRUE(read_loyalty_config(t.db()).enabled);
}

// The whole text has to be a decimal number; blanks, a decimal comma, hex or leftover characters
// give the default 10. A parsed number is then raised to at least 0.01, so "-5" and "0.001" both
// end at 0.01, and "12.5E-1" stays 1.25. "nan" counts as parsed and lands on the floor, not on the
// default.
TEST(LoyaltyConfigTest, CurrencyPerPointTexts) {
  const std::pair<std::string, double> cases[] = {
      {"2.5", 2.5},  {"20", 20},   {"0", 0.01},   {"-5", 0.01},  {"0.001", 0.01}, {"abc", 10},
      {"", 10},      {" 5", 10},   {"5 ", 10},    {"1e2", 100},  {"+3", 3},       {".5", 0.5},
      {"5.", 5},     {"1,5", 10},  {"0x10", 10},  {"nan", 0.01}, {"NaN", 0.01},   {"\"20\"", 10},
      {"1e", 10},    {"e5", 10},   {".", 10},     {"+", 10},     {"--1", 10},     {"12.5E-1", 1.25},
  };
  test::TestDb t;
  for (const auto& [text, expected] : cases) {
    put(t.db(), "loyalty_currency_per_point", text);
    EXPECT_DOUBLE_EQ(read_loyalty_config(t.db()).currency_per_point, expected) << "'" << text << "'";
  }
  // The limit works from below only, so infinity passes through unchanged.
  put(t.db(), "loyalty_currency_per_point", "inf");
  EXPECT_TRUE(std::isinf(read_loyalty_config(t.db()).currency_per_point));
}

// Unlike the currency amount per point, these fields are not clamped: -1 and 150 percent come back
// as stored. Unparsable text gives the field's own default, which is 0, 1 or 50.
TEST(LoyaltyConfigTest, UnboundedAmountTexts) {
  struct Case {
    const char* key;
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"loyalty_min_order_amount", "5000", 5000},
      {"loyalty_min_order_amount", "-1", -1},
      {"loyalty_min_order_amount", "abc", 0},
      {"loyalty_min_order_amount", "", 0},
      {"loyalty_point_redemption_value", "0", 0},
      {"loyalty_point_redemption_value", "-2.5", -2.5},
      {"loyalty_point_redemption_value", "x", 1},
      {"loyalty_max_redemption_percent", "150", 150},
      {"loyalty_max_redemption_percent", "\"30\"", 50},
      {"loyalty_max_redemption_percent", "30.0", 30},
  };
  for (const auto& c : cases) {
    // A new database per case keeps a value stored for one key out of the next case.
    test::TestDb t;
    put(t.db(), c.key, c.text);
    LoyaltyConfigDto cfg = read_loyalty_config(t.db());
    // Keys other than the first two fall through to max_redemption_percent, so a case with a
    // further key needs its own branch here.
    double got = std::string(c.key) == "loyalty_min_order_amount"         ? cfg.min_order_amount
                 : std::string(c.key) == "loyalty_point_redemption_value" ? cfg.point_redemption_value
                                                                          : cfg.max_redemption_percent;
    EXPECT_DOUBLE_EQ(got, c.expected) << c.key << " '" << c.text << "'";
  }
}

// Only whole-number notation with at most one sign is accepted, so "250.0" and "2e2" give the
// default although their values are whole. The 64-bit limits themselves are read, but one above
// the maximum yields 100 and is not clamped.
TEST(LoyaltyConfigTest, MinRedemptionPointsTexts) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"250", 250},
      {"+250", 250},
      {"-7", -7},
      {"250.0", 100},
      {"", 100},
      {"+", 100},
      {"-", 100},
      {"+-5", 100},
      {"2e2", 100},
      {" 250", 100},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 100},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  test::TestDb t;
  for (const auto& [text, expected] : cases) {
    put(t.db(), "loyalty_min_redemption_points", text);
    EXPECT_EQ(read_loyalty_config(t.db()).min_redemption_points, expected) << "'" << text << "'";
  }
}

// One bad element discards the whole list. All four fields must be present with the right JSON
// type: min_points as an integer (3000.0 is refused), discount_percent as any number; extra fields
// are ignored. "[]" is a valid list meaning no tiers, whereas an empty text brings back the
// built-in ones.
TEST(LoyaltyConfigTest, StoredTierListTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"[]", {}},
      {"  [ ]  ", {}},
      {R"([{"name":"vip","display_name":"VIP","min_points":3000,"discount_percent":7.5}])", {"vip"}},
      {R"([{"name":"vip","display_name":"VIP","min_points":3000,"discount_percent":7,"extra":1}])", {"vip"}},
      {R"([{"name":"a","display_name":"","min_points":-5,"discount_percent":0},)"
       R"({"name":"b","display_name":"B","min_points":1,"discount_percent":2}])",
       {"a", "b"}},
      // Refused as a whole: the built-in list applies.
      {R"([{"name":"vip","min_points":3000,"discount_percent":7.5}])", kBuiltIn},
      {R"([{"name":"vip","display_name":"V","min_points":3000.0,"discount_percent":7.5}])", kBuiltIn},
      {R"([{"name":"vip","display_name":"V","min_points":"3000","discount_percent":7.5}])", kBuiltIn},
      {R"([{"name":"vip","display_name":"V","min_points":3000,"discount_percent":"7.5"}])", kBuiltIn},
      {R"([{"name":null,"display_name":"V","min_points":3000,"discount_percent":7.5}])", kBuiltIn},
      {R"([{"name":"vip","display_name":"V","min_points":9223372036854775808,"discount_percent":1}])", kBuiltIn},
      {R"([1])", kBuiltIn},
      {R"({"name":"vip"})", kBuiltIn},
      {"[] x", kBuiltIn},
      {"", kBuiltIn},
      {"not json", kBuiltIn},
  };
  test::TestDb t;
  for (const auto& c : cases) {
    put(t.db(), "loyalty_tiers_json", c.text);
    EXPECT_EQ(names(read_loyalty_config(t.db()).tiers), c.names) << c.text;
  }
}

// The list is not sorted by threshold on reading: gold at 5000 stays ahead of base at 0, so code
// using it cannot assume rising thresholds.
TEST(LoyaltyConfigTest, StoredTiersKeepTheirOrderAndValues) {
  test::TestDb t;
  put(t.db(), "loyalty_tiers_json",
      R"([{"name":"gold","display_name":"Arany","min_points":5000,"discount_percent":10},)"
      R"({"name":"base","display_name":"Alap","min_points":0,"discount_percent":1.5}])");
  auto tiers = read_loyalty_config(t.db()).tiers;
  ASSERT_EQ(tiers.size(), 2u);
  EXPECT_EQ(tiers[0].name, "gold");
  EXPECT_EQ(tiers[0].min_points, 5000);
  EXPECT_EQ(tiers[1].display_name, "Alap");
  EXPECT_DOUBLE_EQ(tiers[1].discount_percent, 1.5);
}

// Every element yields one tier, even 42 and {}. A missing name becomes "bronze", but an empty one
// is kept. Points need an integer that fits 64 signed bits, so 3000.0, "100", 2e3 and
// 18446744073709551615 all become 0, while -20 stays. A discount may also be numeric text: "7.5"
// gives 7.5, "abc" gives 0.
TEST(LoyaltyConfigTest, ReadTiersNormalisesEachValue) {
  Json in = Json::parse(R"([
    {"name":"vip","min_points":3000.0,"discount_percent":"7.5"},
    {"name":"","display_name":"Üres","min_points":-20,"discount_percent":3},
    {"display_name":5,"min_points":"100","discount_percent":"abc"},
    {"name":"big","min_points":2e3,"discount_percent":true},
    {"name":"huge","min_points":18446744073709551615,"discount_percent":null},
    42,
    {}
  ])");
  auto tiers = read_loyalty_tiers(in);
  // The loop below runs to tiers.size() and indexes want, which has seven entries, so a different
  // count must stop the test first.
  ASSERT_EQ(tiers.size(), 7u);
  struct Want {
    std::string name, display;
    std::int64_t min_points;
    double discount;
  };
  const Want want[] = {
      {"vip", "", 0, 7.5}, {"", "Üres", -20, 3}, {"bronze", "", 0, 0}, {"big", "", 0, 0},
      {"huge", "", 0, 0},  {"bronze", "", 0, 0}, {"bronze", "", 0, 0},
  };
  for (size_t i = 0; i < tiers.size(); ++i) {
    EXPECT_EQ(tiers[i].name, want[i].name) << i;
    EXPECT_EQ(tiers[i].display_name, want[i].display) << i;
    EXPECT_EQ(tiers[i].min_points, want[i].min_points) << i;
    EXPECT_DOUBLE_EQ(tiers[i].discount_percent, want[i].discount) << i;
  }
  EXPECT_TRUE(read_loyalty_tiers(Json::array()).empty());
  EXPECT_TRUE(read_loyalty_tiers(Json::object()).empty());
}

// Thresholds are inclusive: 1999 points are still bronze and 2000 are silver. A balance of -1
// reaches no threshold and falls back to bronze.
TEST(LoyaltyConfigTest, DetermineTier) {
  auto builtin = default_loyalty_tiers();
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "bronze"}, {1999, "bronze"}, {2000, "silver"}, {4999, "silver"}, {5000, "gold"},
      {12000, "platinum"}, {-1, "bronze"},
  };
  for (const auto& [points, tier] : cases) EXPECT_EQ(determine_loyalty_tier(builtin, points), tier) << points;

  // Both orders are tried, so the winner of a tie is shown to depend on list position and not on
  // the name.
  std::vector<LoyaltyTierDto> tied = {{"a", "", 100, 0}, {"b", "", 100, 0}};
  EXPECT_EQ(determine_loyalty_tier(tied, 150), "a");
  std::vector<LoyaltyTierDto> tied_reversed = {{"b", "", 100, 0}, {"a", "", 100, 0}};
  EXPECT_EQ(determine_loyalty_tier(tied_reversed, 150), "b");

  std::vector<LoyaltyTierDto> high = {{"member", "", 500, 0}, {"star", "", 900, 0}};
  // With 100 points neither 500 nor 900 is reached, and the answer is "bronze" although this list
  // has no such tier. Callers can get a name that is not configured.
  EXPECT_EQ(determine_loyalty_tier(high, 100), "bronze");
  EXPECT_EQ(determine_loyalty_tier(high, 600), "member");
  EXPECT_EQ(determine_loyalty_tier({}, 1'000'000), "bronze");

  // Unsorted configuration: the highest reached threshold wins, the list is left alone.
  std::vector<LoyaltyTierDto> unsorted = {{"gold", "", 5000, 0}, {"base", "", 0, 0}, {"silver", "", 2000, 0}};
  // 3000 reaches base (0) and silver (2000) but not gold, which comes first; a scan that stopped
  // at the first unreached entry would miss both.
  EXPECT_EQ(determine_loyalty_tier(unsorted, 3000), "silver");
  EXPECT_EQ(unsorted[0].name, "gold");
}

// The order of keys is part of the output, so they are collected by iteration and compared as a
// sequence. Scalar fields come from the struct's own defaults; the tiers are assigned by hand.
TEST(LoyaltyConfigTest, JsonKeysInDeclarationOrder) {
  LoyaltyConfigDto c;
  c.tiers = default_loyalty_tiers();
  OJson j = c.to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "currency_per_point", "min_order_amount",
                                            "point_redemption_value", "max_redemption_percent",
                                            "min_redemption_points", "tiers"}));
  // Comparing the dumped text also fixes the number forms: points as an integer, the discount as
  // 5.0.
  EXPECT_EQ(j["tiers"][1].dump(),
            R"({"name":"silver","display_name":"Ezüst","min_points":2000,"discount_percent":5.0})");
  EXPECT_EQ(j["min_redemption_points"], 100);
  EXPECT_EQ(j["enabled"], true);
}

}  // namespace
}  // namespace vesko
