/*
 * Tests the stock helpers directly, without the commands on top of them. What ties them together
 * is the default variant, the active variant of a product with the lowest id: reading takes its
 * first stock row, while writing sets all of its stock rows and creates the variant if there is
 * none. Logging a movement is a separate step that changes no stock, so a caller has to do both.
 * Database failures surface as DbError and are never read as a quantity of 0.
 */
#include "catalog/stock.h"

#include <gtest/gtest.h>

#include <regex>

#include "catalog/catalog_fixture.h"
#include "support/test_db.h"

namespace vesko {
namespace {

using test::add_product;
using test::add_stock_row;
using test::add_variant;
using test::count_rows;
using test::scalar;

// gtest builds a new fixture object for each test, so each has its own `t`. `db` is a reference
// obtained from `t` and members are initialised in order of declaration, so `t` must stay first.
struct StockHelpers : ::testing::Test {
  test::TestDb t;
  Db& db = t.db();
};

TEST_F(StockHelpers, DefaultVariantIsTheLowestIdActiveOne) {
  const auto p = add_product(db, "Tok");
  EXPECT_EQ(default_variant_id(db, p), std::nullopt);

  // A hidden variant is never the default, however old it is.
  const auto inactive = add_variant(db, p, {.is_active = 0});
  EXPECT_EQ(default_variant_id(db, p), std::nullopt);
  const auto active = add_variant(db, p);
  add_variant(db, p);
  EXPECT_EQ(default_variant_id(db, p), active);
  // Confirms what the test rests on: the hidden variant has the lower id, so a choice that ignored
  // is_active would have returned it.
  EXPECT_LT(inactive, active);
  // Another product's variants are not considered.
  EXPECT_EQ(default_variant_id(db, add_product(db, "Más")), std::nullopt);
}

TEST_F(StockHelpers, AProductWithOnlyHiddenVariantsGetsAShownOneAndTheHiddenStockStays) {
  const auto p = add_product(db, "Tok", "T-1", 990.0);
  const auto hidden = add_variant(db, p, {.is_active = 0});
  add_stock_row(db, hidden, 5);
  // With no active variant the stock reads as 0; the hidden variant's 5 pieces are not counted.
  EXPECT_EQ(stock_qty_for_product(db, p), 0);

  // Creates a new active variant to hold the 2 pieces. The hidden one is neither switched on nor
  // written to.
  set_stock_for_product(db, p, 2);
  const auto shown = default_variant_id(db, p);
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE(*shown, hidden);
  EXPECT_EQ(scalar(db, "SELECT is_active FROM product_variants WHERE id = ?1", *shown), 1);
  EXPECT_EQ(stock_qty_for_product(db, p), 2);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", hidden), 5);
}

TEST_F(StockHelpers, EnsureDefaultVariantCreatesOneFromTheProduct) {
  const auto p = add_product(db, "Üvegfólia", "UF-1", 2490.0);
  const auto v = ensure_default_variant(db, p);

  auto st = db.prepare(
      "SELECT product_id, name, sku, price, stock_quantity, is_active, pid FROM product_variants WHERE id = ?1");
  st.bind_all(v);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), p);
  EXPECT_EQ(st.text(1), "Üvegfólia");
  EXPECT_EQ(st.text(2), "UF-1");
  EXPECT_DOUBLE_EQ(st.real(3), 2490.0);
  EXPECT_EQ(st.int64(4), 0);
  EXPECT_EQ(st.int64(5), 1);
  // The pid is a version 4 UUID in lower case: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(st.text(6), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // A newly created variant gets its stock row at once, with quantity and reserved both 0.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id = ?1 AND quantity = 0 AND reserved = 0", v), 1);

  // Idempotent: the second call finds the same variant and adds nothing.
  EXPECT_EQ(ensure_default_variant(db, p), v);
  EXPECT_EQ(count_rows(db, "product_variants"), 1);
  EXPECT_EQ(count_rows(db, "stock_levels"), 1);
}

TEST_F(StockHelpers, EnsureDefaultVariantKeepsAnExistingVariantWithoutStockRow) {
  const auto p = add_product(db, "Tok");
  const auto v = add_variant(db, p);
  // The stock row is made only together with a new variant. An existing variant without one stays
  // that way, so callers can't count on the row being there after this call.
  EXPECT_EQ(ensure_default_variant(db, p), v);
  EXPECT_EQ(count_rows(db, "stock_levels"), 0);
}

TEST_F(StockHelpers, EnsureDefaultVariantForAMissingProductUsesNeutralValues) {
  // The helper does not refuse an unknown product: it creates a variant with an empty name, a NULL
  // SKU and price 0. A caller that needs a real product has to check that itself.
  const auto v = ensure_default_variant(db, 4242);
  auto st = db.prepare("SELECT name, sku IS NULL, price FROM product_variants WHERE id = ?1");
  st.bind_all(v);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "");
  EXPECT_EQ(st.int64(1), 1);
  EXPECT_DOUBLE_EQ(st.real(2), 0.0);
}

TEST_F(StockHelpers, EnsureDefaultVariantPassesInsertFailuresOn) {
  const auto p = add_product(db, "Tok");
  test::fail_inserts_into(db, "stock_levels");
  EXPECT_THROW(ensure_default_variant(db, p), DbError);
}

TEST_F(StockHelpers, StockQuantityReadsOnlyTheDefaultVariantsFirstStockRow) {
  struct Case {
    const char* what;
    bool variant;
    // The nesting separates a stock row that is absent from one that holds NULL.
    std::optional<std::optional<std::int64_t>> stock_row;  // none = no row; inner none = NULL quantity
    std::int64_t variant_row_qty;
    std::int64_t expected;
  };
  // A bare std::nullopt empties the outer optional, so no row is added.
  // std::optional<std::int64_t>(std::nullopt) fills the outer one with an empty inner one, which
  // adds a row with a NULL quantity.
  const Case cases[] = {
      {"no variant", false, std::nullopt, 0, 0},
      {"variant without stock row ignores the variant row's quantity", true, std::nullopt, 9, 0},
      {"stock row", true, std::optional<std::int64_t>(4), 9, 4},
      {"negative stock row", true, std::optional<std::int64_t>(-2), 0, -2},
      {"NULL quantity", true, std::optional<std::int64_t>(std::nullopt), 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = add_product(db, c.what);
    if (c.variant) {
      const auto v = add_variant(db, p, {.stock_quantity = c.variant_row_qty});
      if (c.stock_row) add_stock_row(db, v, *c.stock_row);
    }
    // Reading must not create a missing default variant, so the number of variants is compared
    // before and after the call.
    const auto variants_before = count_rows(db, "product_variants");
    EXPECT_EQ(stock_qty_for_product(db, p), c.expected);
    EXPECT_EQ(count_rows(db, "product_variants"), variants_before);
  }
}

TEST_F(StockHelpers, StockQuantityIgnoresOtherVariantsAndTakesTheFirstRow) {
  const auto p = add_product(db, "Tok");
  const auto def = add_variant(db, p);
  const auto other = add_variant(db, p);
  // The other variant's row goes in first, so a query that forgot to filter by variant would find
  // 50. The expected 3 also rules out the later row's 8 and the sum of 11.
  add_stock_row(db, other, 50);
  add_stock_row(db, def, 3);
  add_stock_row(db, def, 8);
  EXPECT_EQ(stock_qty_for_product(db, p), 3);
}

TEST_F(StockHelpers, StockQuantityPassesDatabaseErrorsOn) {
  const auto p = add_product(db, "Tok");
  add_stock_row(db, add_variant(db, p), 5);
  // Renaming a table makes the query on it fail. It is renamed back before product_variants is
  // taken away, so each half tests the failure of one table alone.
  db.exec("ALTER TABLE stock_levels RENAME TO stock_levels_gone");
  EXPECT_THROW(stock_qty_for_product(db, p), DbError);
  db.exec("ALTER TABLE stock_levels_gone RENAME TO stock_levels");
  db.exec("ALTER TABLE product_variants RENAME TO product_variants_gone");
  EXPECT_THROW(stock_qty_for_product(db, p), DbError);
}

TEST_F(StockHelpers, SetStockWritesTheDefaultVariant) {
  // Product without a variant: the variant and its row are made, then set.
  const auto bare = add_product(db, "Töltő");
  set_stock_for_product(db, bare, 5);
  EXPECT_EQ(stock_qty_for_product(db, bare), 5);
  EXPECT_EQ(count_rows(db, "stock_levels"), 1);

  // Variant without a stock row: one row is inserted; the variant row stays as it was.
  const auto p = add_product(db, "Kábel");
  const auto v = add_variant(db, p, {.stock_quantity = 7});
  // The helper accepts a negative quantity; refusing to go below zero is left to the commands.
  set_stock_for_product(db, p, -3);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id = ?1", v), 1);
  EXPECT_EQ(stock_qty_for_product(db, p), -3);
  EXPECT_EQ(scalar(db, "SELECT stock_quantity FROM product_variants WHERE id = ?1", v), 7);

  // Two rows of one variant are both set; the other variant is untouched.
  const auto q = add_product(db, "Fólia");
  const auto dv = add_variant(db, q);
  const auto ov = add_variant(db, q);
  add_stock_row(db, dv, 1);
  add_stock_row(db, dv, 2);
  add_stock_row(db, ov, 11);
  // Setting both rows to 6 keeps duplicates in step, so the stock reads the same whichever row
  // comes first.
  set_stock_for_product(db, q, 6);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id = ?1 AND quantity = 6", dv), 2);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", ov), 11);
}

TEST_F(StockHelpers, SetStockPassesWriteFailuresOn) {
  const auto p = add_product(db, "Tok");
  add_stock_row(db, add_variant(db, p), 2);
  // This variant has a stock row, so the write is an update; when it fails, the old quantity of 2
  // must remain.
  test::fail_updates_of(db, "stock_levels");
  EXPECT_THROW(set_stock_for_product(db, p, 9), DbError);
  EXPECT_EQ(stock_qty_for_product(db, p), 2);

  const auto q = add_product(db, "Kábel");
  add_variant(db, q);
  // This variant has no stock row, so the write takes the other path, an insert, and its failure
  // has to reach the caller as well.
  test::fail_inserts_into(db, "stock_levels");
  EXPECT_THROW(set_stock_for_product(db, q, 9), DbError);
  EXPECT_EQ(stock_qty_for_product(db, q), 0);
}

TEST_F(StockHelpers, LogMovementAppendsOneRowAndTouchesNoStock) {
  const auto p = add_product(db, "Tok");
  log_movement(db, p, "adjustment", -2, std::nullopt);
  // Product 999 does not exist and the movement is stored all the same; the log does not check the
  // product.
  log_movement(db, 999, "sale", 3, "Rendelés POS-1");

  auto st = db.prepare(
      "SELECT product_id, movement_type, quantity_change, reason, length(pid), created_at FROM stock_movements ORDER BY id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), p);
  EXPECT_EQ(st.text(1), "adjustment");
  EXPECT_EQ(st.int64(2), -2);
  // A missing reason is stored as NULL, not as empty text.
  EXPECT_TRUE(st.is_null(3));
  EXPECT_EQ(st.int64(4), 36);
  // Date and time are stored from the largest unit to the smallest with fixed widths, so sorting
  // them as text sorts them by time.
  EXPECT_TRUE(std::regex_match(st.text(5), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 999);
  EXPECT_EQ(st.text(3), "Rendelés POS-1");
  EXPECT_FALSE(st.step());
  EXPECT_EQ(count_rows(db, "stock_levels"), 0);
  EXPECT_EQ(count_rows(db, "product_variants"), 0);

  test::fail_inserts_into(db, "stock_movements");
  EXPECT_THROW(log_movement(db, p, "audit", 1, "Leltár korrekció"), DbError);
}

}  // namespace
}  // namespace vesko
