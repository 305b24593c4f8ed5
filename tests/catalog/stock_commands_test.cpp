/*
 * Drives the commands that change and list stock, and compares their answers with the tables
 * behind them. Changing a product's stock can touch three tables: a default variant may be
 * created, its stock row is set, and a movement is logged. Several tests therefore count rows
 * afterwards to show that a refused or failed change leaves nothing behind. The helpers from
 * stock.h are called directly to seed movements and to read the stock back.
 */
#include <gtest/gtest.h>

#include <climits>

#include "catalog/catalog_calls.h"
#include "catalog/stock.h"

namespace vesko {
namespace {

using test::add_product;
using test::add_stock_row;
using test::add_variant;
using test::count_rows;
using test::scalar;

using StockCommands = test::CatalogCommands;

// With no reason the key is left out altogether rather than sent as null, so the command sees a
// missing argument.
std::string adjust(std::int64_t product, std::int64_t change, std::optional<std::string> reason = std::nullopt) {
  OJson a{{"productId", product}, {"quantityChange", change}};
  if (reason) a["reason"] = *reason;
  return a.dump();
}

TEST_F(StockCommands, AdjustInventoryCreatesTheDefaultVariantWhenMissing) {
  const auto p = add_product(db, "Töltő", "CH-1", 4990.0);
  // The answer is the new quantity, not the change: nothing in stock plus 5 gives 5.
  EXPECT_EQ(ok("adjust_inventory", adjust(p, 5, "Beérkezés")), 5);

  auto v = db.prepare("SELECT id, name, sku, price, stock_quantity, is_active FROM product_variants WHERE product_id = ?1");
  v.bind_all(p);
  ASSERT_TRUE(v.step());
  EXPECT_EQ(v.text(1), "Töltő");
  EXPECT_EQ(v.text(2), "CH-1");
  EXPECT_DOUBLE_EQ(v.real(3), 4990.0);
  // The variant row's own stock_quantity stays 0; the 5 pieces go to stock_levels only.
  EXPECT_EQ(v.int64(4), 0);
  EXPECT_EQ(v.int64(5), 1);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", v.int64(0)), 5);
  EXPECT_EQ(count_rows(db, "stock_levels"), 1);

  const auto moves = ok("list_stock_movements", OJson{{"productId", p}}.dump());
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["movement_type"], "adjustment");
  EXPECT_EQ(moves[0]["quantity_change"], 5);
  EXPECT_EQ(moves[0]["reason"], "Beérkezés");
  EXPECT_EQ(moves[0]["product_name"], "Töltő");
}

TEST_F(StockCommands, AdjustInventoryChangesTheRowTheStockListShowsNeverAHiddenVariant) {
  const auto p = add_product(db, "Tok", "VAR-T", 2990.0);
  // The hidden variant is created first and so has the lowest id. A choice by id alone would book
  // on its 5 pieces instead of the 7 that are shown.
  const auto hidden = add_variant(db, p, {.name = "v-old", .sku = "VAR-T-OLD", .is_active = 0});
  add_stock_row(db, hidden, 5);
  const auto shown = add_variant(db, p, {.name = "Tok A", .sku = "VAR-T-A"});
  add_stock_row(db, shown, 7);
  const auto other = add_variant(db, p, {.name = "Tok B", .sku = "VAR-T-B"});
  add_stock_row(db, other, 2);

  const auto rows = ok("get_inventory", "{}");
  std::int64_t listed = -1;
  for (const auto& r : rows)
    if (r["sku"] == "VAR-T-A") listed = r["quantity"].get<std::int64_t>();
  EXPECT_EQ(listed, 7);

  EXPECT_EQ(ok("adjust_inventory", adjust(p, 3)), 10);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", shown), 10);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", hidden), 5);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", other), 2);
  // The refusal is judged on the shown stock too: 10 pieces, not the hidden 5.
  EXPECT_EQ(ok("adjust_inventory", adjust(p, -8)), 2);
}

TEST_F(StockCommands, AdjustInventoryRefusesWhatWouldGoBelowZero) {
  const auto p = add_product(db, "Tok");
  add_stock_row(db, add_variant(db, p), 3);
  // The variant row's own figure does not count as stock.
  const auto q = add_product(db, "Fólia");
  add_variant(db, q, {.stock_quantity = 10});

  struct Case {
    std::int64_t product;
    std::int64_t change;
    std::optional<std::int64_t> answer;  // none = refused
  };
  // The cases run in order and build on each other. Product p starts at 3: -4 is refused, -3
  // leaves exactly 0, which is allowed, a change of 0 is booked as well, and 2 gives 2. Product q
  // has no stock row, so taking 1 is refused despite the 10 on its variant row.
  const Case cases[] = {{p, -4, std::nullopt}, {q, -1, std::nullopt}, {p, -3, 0}, {p, 0, 0}, {p, 2, 2}};
  // Counts the accepted changes only. Comparing it with the table after each case shows that a
  // refusal writes no movement and that a change of 0 still writes one.
  std::int64_t movements = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto stock_before = stock_qty_for_product(db, c.product);
    if (c.answer) {
      EXPECT_EQ(ok("adjust_inventory", adjust(c.product, c.change)), *c.answer);
      ++movements;
    } else {
      EXPECT_EQ(error("adjust_inventory", adjust(c.product, c.change)), "Nincs elegendő készlet");
      EXPECT_EQ(stock_qty_for_product(db, c.product), stock_before);
    }
    EXPECT_EQ(count_rows(db, "stock_movements"), movements);
  }
  EXPECT_EQ(count_rows(db, "stock_levels"), 1);  // the refused product got no row
  const auto moves = ok("list_stock_movements", OJson{{"productId", p}}.dump());
  // Only the three booked changes are logged, newest first. They may share one second, in which
  // case the higher id comes first.
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0]["quantity_change"], 2);
  EXPECT_EQ(moves[1]["quantity_change"], 0);
  EXPECT_EQ(moves[2]["quantity_change"], -3);
  EXPECT_TRUE(moves[2]["reason"].is_null());
}

TEST_F(StockCommands, AdjustInventoryRefusesAnUnknownProduct) {
  // The product has to be checked by the command, because ensure_default_variant would create a
  // variant even for an id that has no product.
  EXPECT_EQ(error("adjust_inventory", adjust(777, 5)), "Termék nem található");
  EXPECT_EQ(count_rows(db, "product_variants"), 0);
  EXPECT_EQ(count_rows(db, "stock_levels"), 0);
  EXPECT_EQ(count_rows(db, "stock_movements"), 0);
}

TEST_F(StockCommands, AdjustInventoryIsAllOrNothing) {
  const auto p = add_product(db, "Tok");
  // Makes the insert into the movement log fail, so whatever the command wrote before it has to be
  // undone.
  test::fail_inserts_into(db, "stock_movements", "movement log full");
  EXPECT_EQ(error("adjust_inventory", adjust(p, 5)), "movement log full");
  // Neither the new default variant nor its stock survives the failed log.
  EXPECT_EQ(count_rows(db, "product_variants"), 0);
  EXPECT_EQ(count_rows(db, "stock_levels"), 0);
  // The failed command must also close its transaction, since SQLite refuses a BEGIN inside an
  // open one and later commands on this connection would fail.
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(StockCommands, AdjustmentsRefuseAQuantityThatDoesNotFit) {
  const auto p = add_product(db, "Tok");
  add_stock_row(db, add_variant(db, p), 1);
  // 1 + LLONG_MAX does not fit in 64 bits. Signed overflow is undefined in C++, so it has to be
  // detected without first computing the sum.
  EXPECT_EQ(error("adjust_inventory", adjust(p, LLONG_MAX)), "Érvénytelen mennyiség");
  EXPECT_EQ(stock_qty_for_product(db, p), 1);
  const auto v = add_variant(db, p);
  // The stock has to be negative to reach the lower limit: 0 + LLONG_MIN still fits, while -1 +
  // LLONG_MIN does not.
  add_stock_row(db, v, -1);
  EXPECT_EQ(error("adjust_stock", OJson{{"variantId", v}, {"quantity", LLONG_MIN}, {"reason", "x"}}.dump()),
            "Érvénytelen mennyiség");
}

TEST_F(StockCommands, AdjustStockWorksOnOneVariantAndLogsItsMovement) {
  const auto p = add_product(db, "Tok");
  const auto v = add_variant(db, p, {.stock_quantity = 9});
  auto adj = [&](std::int64_t variant, std::int64_t q) {
    return OJson{{"variantId", variant}, {"quantity", q}, {"reason", "kézi"}}.dump();
  };
  // Without a stock row the variant counts as having 0, whatever its own row says (9 here), so
  // taking 1 is refused. The refusal also leaves no empty stock row.
  EXPECT_EQ(error("adjust_stock", adj(v, -1)), "Insufficient stock");
  EXPECT_EQ(count_rows(db, "stock_levels"), 0);
  EXPECT_TRUE(ok("adjust_stock", adj(v, 2)).is_null());
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", v), 2);

  add_stock_row(db, v, 100);  // a stray second row follows the first
  // The new quantity is worked out from the first row, 2 + 3 = 5, and then written to both rows,
  // so the stray 100 is overwritten.
  EXPECT_TRUE(ok("adjust_stock", adj(v, 3)).is_null());
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id = ?1 AND quantity = 5", v), 2);
  // Each booked change is logged against the variant's product; the refused one is not.
  EXPECT_EQ(count_rows(db, "stock_movements"), 2);
  EXPECT_EQ(scalar(db, "SELECT SUM(quantity_change) FROM stock_movements WHERE product_id = ?1 AND "
                       "movement_type = 'adjustment' AND reason = 'kézi'", p),
            5);

  // Unlike adjust_inventory, this command insists on a reason, and its error names the missing
  // key.
  EXPECT_NE(error("adjust_stock", OJson{{"variantId", v}, {"quantity", 1}}.dump()).find("reason"), std::string::npos);
}

TEST_F(StockCommands, StockLevelsByVariant) {
  const auto p = add_product(db, "Tok");
  const auto a = add_variant(db, p);
  const auto b = add_variant(db, p);
  add_stock_row(db, a, 1);
  add_stock_row(db, b, 2);
  add_stock_row(db, b, 3);

  EXPECT_EQ(ok("get_stock_levels").size(), 3u);
  // null means the same as leaving the argument out: no filter. An empty list is a filter that
  // matches nothing.
  EXPECT_EQ(ok("get_stock_levels", R"({"variantIds": null})").size(), 3u);
  EXPECT_EQ(ok("get_stock_levels", R"({"variantIds": []})"), OJson::array());

  // Naming b twice does not repeat its rows, and the unknown id 999 is passed over without an
  // error, so exactly b's two rows come back.
  const auto bs = ok("get_stock_levels", OJson{{"variantIds", {b, b, 999}}}.dump());
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(test::keys_of(bs[0]), (std::vector<std::string>{"id", "variant_id", "quantity", "reserved"}));
  for (const auto& row : bs) EXPECT_EQ(row["variant_id"], b);
  EXPECT_EQ(bs[0]["quantity"].get<int>() + bs[1]["quantity"].get<int>(), 5);
  EXPECT_EQ(bs[0]["reserved"], 0);
}

TEST_F(StockCommands, MovementsAreNewestFirstWithLimitAndFilter) {
  const auto p = add_product(db, "Tok");
  const auto q = add_product(db, "Fólia");
  // 104 rows exceed the default limit of 100, so the cut can be seen in the list below.
  for (int i = 0; i < 104; ++i) log_movement(db, p, "sale", -1, "Rendelés");
  log_movement(db, q, "adjustment", 1, std::nullopt);
  log_movement(db, 4040, "adjustment", 1, std::nullopt);  // its product is gone: not listed
  // An older timestamp sorts last even with a higher id.
  db.exec("UPDATE stock_movements SET created_at = '2000-01-01 00:00:00' WHERE id = 1");

  const auto all = ok("list_stock_movements");
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(test::keys_of(all[0]), (std::vector<std::string>{"id", "pid", "product_id", "product_name",
                                                             "movement_type", "quantity_change", "reason",
                                                             "created_at"}));
  EXPECT_EQ(all[0]["product_name"], "Fólia");  // same second: higher id first
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i - 1]["id"], all[i]["id"]);

  // A limit of -1 lifts the limit: 104 sales and one adjustment give 105, with the movement of
  // product 4040 left out. Row 1, moved back to the year 2000, now shows up at the very end.
  const auto unlimited = ok("list_stock_movements", R"({"limit": -1})");
  ASSERT_EQ(unlimited.size(), 105u);
  EXPECT_EQ(unlimited.back()["id"], 1);

  const auto only_q = ok("list_stock_movements", OJson{{"productId", q}, {"limit", 10}}.dump());
  ASSERT_EQ(only_q.size(), 1u);
  EXPECT_TRUE(only_q[0]["reason"].is_null());
  EXPECT_EQ(ok("list_stock_movements", OJson{{"productId", p}, {"limit", 3}}.dump()).size(), 3u);
}

}  // namespace
}  // namespace vesko
