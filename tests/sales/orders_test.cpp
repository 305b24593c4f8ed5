/*
 * Runs the order commands by name through ok() and fails(), then compares both the reply and the
 * rows left in the database. Creating an order needs an open shift, so tests that sell call
 * open_shift() first, while tests of listing, search, daily totals and returnable lines write
 * their rows directly with the fixture helpers. Number generation, request decoding and path
 * segments are also called as plain functions, without a command. The last test goes through the
 * command dispatcher and a worker pool to check in which order waiting commands get the database.
 */
#include "sales/orders.h"

#include <future>

#include "sales/sales_fixture.h"
#include "shell/dispatcher.h"
#include "shell/worker_pool.h"
#include "support/lock_order.h"

namespace vesko {
namespace {

using test::add_customer;
using test::add_order;
using test::add_order_item;
using test::add_product;
using test::add_stock_row;
using test::add_variant;
using test::OrderRow;
using test::stock_of_variant;

// Compared with the whole error text, so any change of wording in the command has to be repeated
// here.
const std::string kClosed =
    "A vásárlás nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő készpénz (váltópénz) "
    "megadásával.";

// The variant is passed as Json rather than a number so that a test can send null, zero or a
// negative id. The line total is derived, so 5 pieces at 1000 give 5000.0.
Json line(std::int64_t product, Json variant, const std::string& name, std::int64_t qty, double price) {
  return {{"product_id", product}, {"variant_id", variant}, {"product_name", name},
          {"quantity", qty},       {"unit_price", price},   {"total_price", price * static_cast<double>(qty)}};
}

// Builds a complete, valid request that tests then alter. The total is taken as gross and the tax
// is the part contained in it: 5000 * 0.27 / 1.27 is about 1062.99. The total is not added up from
// the items, so a test that cares about the amount must pass one that fits its lines.
Json order_args(Json items, Json customer = nullptr, const std::string& method = "cash", double total = 5000) {
  return {{"order",
           {{"customer_id", customer},
            {"subtotal", total},
            {"tax_amount", total * 0.27 / 1.27},
            {"total", total},
            {"payment_method", method},
            {"items", std::move(items)}}}};
}

struct Orders : test::SalesTest {};

// The refusal is checked in both closed states: before any shift was opened, and after one was
// opened and closed again.
TEST_F(Orders, NoOpenShiftWritesNothing) {
  const auto p = add_product(db, "Tok");
  const auto v = add_variant(db, p);
  add_stock_row(db, v, 4);
  EXPECT_EQ(fails("create_order", order_args({line(p, v, "Tok", 1, 5000)})), kClosed);
  // open_shift() runs while the arguments are being built, so this one statement opens a shift and
  // closes it.
  ok("close_shift", {{"shiftPid", open_shift()}, {"closingCashCounted", 10000}});
  EXPECT_EQ(fails("create_order", order_args({line(p, v, "Tok", 1, 5000)})), kClosed);
  // Two sales were refused by now, and neither may leave a row in any of the tables a sale writes.
  for (const char* table : {"orders", "order_items", "sync_queue", "stock_movements"}) EXPECT_EQ(count(table), 0) << table;
  EXPECT_EQ(stock_of_variant(db, v), 4);
}

TEST_F(Orders, SaleWritesOrderLinesQueueAndStock) {
  open_shift();
  const auto shift_id = ok("get_active_shift")["id"].get<std::int64_t>();
  const auto customer = add_customer(db, "Nagy Péter", "+36301112222", "peter@example.hu");
  const auto p = add_product(db, "iPhone tok");
  const auto red = add_variant(db, p, {.name = "piros"});
  const auto blue = add_variant(db, p, {.name = "kék"});
  // Fewer pieces than the 5 sold below, so that the stock has to stop at zero instead of going to
  // -2.
  add_stock_row(db, red, 3);
  add_stock_row(db, blue, 10);
  const auto cable = add_product(db, "Kábel");
  const auto no_row = add_variant(db, cable);

  // The total matches the lines: 5 * 1000 + 2 * 1000 + 0 = 7000. The three lines cover too little
  // stock, enough stock, and a variant with no stock row.
  OJson o = ok("create_order", order_args({line(p, red, "Tok piros", 5, 1000), line(p, blue, "Tok kék", 2, 1000),
                                           line(cable, no_row, "Kábel", 1, 0)},
                                          customer, "card", 7000));
  // Collected in iteration order, so the comparison pins the order of the fields as well as their
  // names.
  std::vector<std::string> keys;
  for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pid", "order_number", "customer_id", "customer_name",
                                            "customer_phone", "status", "subtotal", "tax_amount", "total",
                                            "payment_method", "synced", "created_at", "invoice_number",
                                            "items_summary"}));
  EXPECT_EQ(o["order_number"], "ORD-000001");
  EXPECT_EQ(o["customer_name"], "Nagy Péter");
  EXPECT_EQ(o["customer_phone"], "+36301112222");
  EXPECT_EQ(o["status"], "completed");
  EXPECT_EQ(o["synced"], false);
  EXPECT_TRUE(o["invoice_number"].is_null());
  // A fixed time can be expected because the fixture supplies the clock.
  EXPECT_EQ(o["created_at"], "2025-12-06T05:46:40+00:00");
  EXPECT_EQ(o["items_summary"], "Tok piros (5 db), Tok kék (2 db), Kábel (1 db)");

  // Stock never below zero; each variant lowered by its own line; no row stays no row.
  EXPECT_EQ(stock_of_variant(db, red), 0);
  EXPECT_EQ(stock_of_variant(db, blue), 8);
  EXPECT_EQ(stock_of_variant(db, no_row), std::nullopt);
  // Sorted by id, so the movements come back in the order they were inserted, which must be the
  // order of the lines.
  auto mv = db.prepare("SELECT product_id, movement_type, quantity_change, reason FROM stock_movements ORDER BY id");
  std::vector<std::int64_t> changes;
  while (mv.step()) {
    EXPECT_EQ(mv.text(1), "sale");
    EXPECT_EQ(mv.text(3), "Rendelés ORD-000001");
    changes.push_back(mv.int64(2));
  }
  // A movement records the pieces sold, not the change the stock row could take: -5 for the
  // variant that had only 3, and -1 for the one without a stock row.
  EXPECT_EQ(changes, (std::vector<std::int64_t>{-5, -2, -1}));

  EXPECT_EQ(int_of("SELECT shift_id FROM orders WHERE pid = ?1", o["pid"]), shift_id);
  // The whole sale is queued as one entry. The first step() reads it, and the last check of this
  // test finds no second row although the order has three lines.
  auto q = db.prepare("SELECT action, entity_type, entity_id, data, created_at FROM sync_queue");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "create");
  EXPECT_EQ(q.text(1), "order");
  EXPECT_EQ(q.int64(2), o["id"].get<std::int64_t>());
  EXPECT_EQ(q.text(4), "2025-12-06T05:46:40+00:00");
  Json payload = Json::parse(q.text(3));
  // Checked on the raw text, since the parsed object no longer tells in which order the keys were
  // written.
  EXPECT_EQ(q.text(3).substr(0, 14), "{\"created_at\":");
  EXPECT_EQ(payload["pid"], o["pid"]);
  EXPECT_EQ(payload["status"], "completed");
  // The request has no shipping cost; the payload carries the field all the same, as zero.
  EXPECT_EQ(payload["shipping_cost"], 0.0);
  EXPECT_EQ(payload["customer"]["name"], "Nagy Péter");
  EXPECT_EQ(payload["customer"]["email"], "peter@example.hu");
  ASSERT_EQ(payload["items"].size(), 3u);
  // Compared as a whole object, so an added or missing key in a queued line fails here too.
  EXPECT_EQ(payload["items"][0], Json({{"product_id", p}, {"product_name", "Tok piros"}, {"quantity", 5},
                                       {"total_price", 5000.0}, {"unit_price", 1000.0}, {"variant_id", red}}));
  EXPECT_FALSE(q.step());
}

// Null, zero and a negative id all mean that the line names no variant. The product gets none from
// this test, yet after the sale one exists, the order line points to it, and it has a stock row at
// 0. A named variant without a stock row is treated differently: it stays without one.
TEST_F(Orders, LinesWithoutVariantUseTheDefaultVariant) {
  open_shift();
  for (Json variant : {Json(nullptr), Json(0), Json(-3)}) {
    // A new product in each round keeps the look-ups by product id down to a single variant and a
    // single order line.
    const auto p = add_product(db, "Fólia");
    ok("create_order", order_args({line(p, variant, "Fólia", 1, 100)}));
    const auto v = int_of("SELECT id FROM product_variants WHERE product_id = ?1", std::to_string(p));
    EXPECT_EQ(int_of("SELECT variant_id FROM order_items WHERE product_id = ?1", std::to_string(p)), v) << variant;
    EXPECT_EQ(stock_of_variant(db, v), 0);
  }
  // An absent key means the same.
  const auto p = add_product(db, "Töltő");
  Json l = line(p, nullptr, "Töltő", 1, 100);
  // line() always writes the key, so it has to be removed to test its absence.
  l.erase("variant_id");
  ok("create_order", order_args({l}));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_variants WHERE product_id = ?1", std::to_string(p)), 1);
}

// Neither an empty cart nor an unknown customer id stops a sale. The order keeps the id 999 as
// given, while the name in the reply and the customer in the queued payload are null.
TEST_F(Orders, EmptyCartAndUnknownCustomer) {
  open_shift();
  OJson o = ok("create_order", order_args(Json::array(), 999));
  EXPECT_TRUE(o["items_summary"].is_null());
  EXPECT_EQ(o["customer_id"], 999);
  EXPECT_TRUE(o["customer_name"].is_null());
  auto st = db.prepare("SELECT data FROM sync_queue");
  ASSERT_TRUE(st.step());
  Json payload = Json::parse(st.text(0));
  EXPECT_TRUE(payload["customer"].is_null());
  EXPECT_TRUE(payload["items"].is_array() && payload["items"].empty());
  // A later read shows the stored empty invoice number.
  EXPECT_EQ(ok("get_order", {{"pid", o["pid"]}})["invoice_number"], "");
}

// The number is first derived from the count of rows plus one. Only when that number is already in
// use does it follow the highest till number instead.
TEST_F(Orders, OrderNumbers) {
  Db& d = db;
  EXPECT_EQ(generate_order_number(d), "ORD-000001");
  // These rows are named ORD-100000 to ORD-100040. The result is still 42, because 41 rows make
  // ORD-000042 the candidate and nobody uses it.
  for (int i = 0; i < 41; ++i) add_order(d, {.order_number = "ORD-" + std::to_string(100000 + i)});
  EXPECT_EQ(generate_order_number(d), "ORD-000042");

  // Taken by an import: one above the highest till number in use.
  add_order(d, {.order_number = "ORD-000045"});  // with the two below: 44 rows, and 45 is taken
  add_order(d, {.order_number = "ORD-000050-2"});
  add_order(d, {.order_number = "WEB-99999999"});
  // 44 rows point to ORD-000045, which is taken, so the number follows the highest in use,
  // ORD-100040. WEB-99999999 is larger but has another prefix and does not count.
  EXPECT_EQ(generate_order_number(d), "ORD-100041");
}

// Both sales meet a taken number. With one row the count names ORD-000002, which is taken, so the
// highest plus one gives 3. With two rows the count names ORD-000003, just used by the first sale,
// so the second gets 4.
TEST_F(Orders, TakenNumberDoesNotBlockSales) {
  open_shift();
  add_order(db, {.order_number = "ORD-000002"});  // one row; the next count-based number is taken
  OJson first = ok("create_order", order_args(Json::array()));
  OJson second = ok("create_order", order_args(Json::array()));
  EXPECT_EQ(first["order_number"], "ORD-000003");
  EXPECT_EQ(second["order_number"], "ORD-000004");
}

TEST_F(Orders, WidthGrowsPastSixDigits) {
  // Two rows: the count names ORD-000003, which is taken, so the next number
  // follows the highest in use, 999999, and needs a seventh digit.
  add_order(db, {.order_number = "ORD-000003"});
  add_order(db, {.order_number = "ORD-999999"});
  EXPECT_EQ(generate_order_number(db), "ORD-1000000");
}

// The next number follows the rows as they come and go (a sale rolled back,
// an order removed, rows written by other statements on the same connection),
// and finding it does not read the whole table.
TEST_F(Orders, NextNumberFollowsTheRowsWithoutReadingThemAll) {
  open_shift();
  EXPECT_EQ(ok("create_order", order_args(Json::array()))["order_number"], "ORD-000001");
  add_order(db, {.order_number = "WEB-1"});
  // The count includes every row, whatever its order number looks like: one sale and WEB-1 make
  // two rows, so the next is 3.
  EXPECT_EQ(generate_order_number(db), "ORD-000003");
  db.exec("BEGIN");
  add_order(db, {.order_number = "WEB-2"});
  // A row that is not committed yet counts on its own connection, and the rollback below must take
  // it out again. A count remembered outside the database would still say 4 there.
  EXPECT_EQ(generate_order_number(db), "ORD-000004");
  db.exec("ROLLBACK");
  EXPECT_EQ(generate_order_number(db), "ORD-000003");
  db.exec("DELETE FROM orders WHERE order_number = 'WEB-1'");
  // One row is left after the delete, so ORD-000002 is free and is used.
  EXPECT_EQ(ok("create_order", order_args(Json::array()))["order_number"], "ORD-000002");
  db.exec("DELETE FROM orders");
  EXPECT_EQ(generate_order_number(db), "ORD-000001");

  // One transaction around all the inserts; otherwise SQLite would commit each of the 50,000 on
  // its own, which is far slower.
  db.exec("BEGIN");
  auto st = db.prepare("INSERT INTO orders (pid, order_number) VALUES (?1, ?2)");
  for (int i = 1; i <= 50000; ++i) {
    // SQLite refuses to bind new values to a statement that has been stepped until it is reset.
    st.reset();
    st.bind_all(std::to_string(i), "X" + std::to_string(i)).run();
  }
  db.exec("COMMIT");
  // Also a warm-up: work that only the first call after the inserts needs stays out of the
  // measurement below.
  EXPECT_EQ(generate_order_number(db), "ORD-050001");
  // Pages the connection touches for the next number: a count of 50,000 rows
  // walks hundreds of them.
  auto pages_touched = [&] {
    // Hits and misses are added because a page read from the cache is still a page visited. The
    // last argument 0 leaves the counters running, so only the difference between two calls means
    // something.
    int hit = 0, miss = 0, high = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hit, &high, 0);
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &miss, &high, 0);
    return hit + miss;
  };
  const int before = pages_touched();
  EXPECT_EQ(generate_order_number(db), "ORD-050001");
  EXPECT_LT(pages_touched() - before, 20);
}

// The insert of the stock movement is made to fail, and everything else the sale writes has to
// disappear with it. With 2 of 5 pieces sold, a stock of 3 would show a sale rolled back only in
// part.
TEST_F(Orders, FailureLeavesNothingBehind) {
  open_shift();
  const auto p = add_product(db, "Tok");
  const auto v = add_variant(db, p);
  add_stock_row(db, v, 5);
  test::fail_inserts_into(db, "stock_movements", "movement refused");
  EXPECT_EQ(fails("create_order", order_args({line(p, v, "Tok", 2, 100)})), "movement refused");
  for (const char* table : {"orders", "order_items", "sync_queue"}) EXPECT_EQ(count(table), 0) << table;
  EXPECT_EQ(stock_of_variant(db, v), 5);
}

TEST_F(Orders, DecodingErrors) {
  // With a shift open, a refusal can only come from the request itself and not from the closed
  // till.
  open_shift();
  const std::string prefix = "invalid args `order` for command `create_order`: ";
  Json args = order_args({line(1, nullptr, "x", 1, 1)});
  // Each case changes its own copy of a valid request in one place, so the error can have only one
  // cause. The cause is the text that follows the common prefix.
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string cause;
  };
  // The huge product id is the largest unsigned 64-bit number. It must be reported as out of
  // range, not wrapped to -1 and looked up as a product.
  const Case cases[] = {
      {"missing total", [](Json& a) { a["order"].erase("total"); }, "missing field `total`"},
      {"text total", [](Json& a) { a["order"]["total"] = "sok"; }, "invalid type: string \"sok\", expected f64"},
      {"fractional quantity", [](Json& a) { a["order"]["items"][0]["quantity"] = 1.5; },
       "invalid type: floating point `1.5`, expected i64"},
      {"huge product id", [](Json& a) { a["order"]["items"][0]["product_id"] = 18446744073709551615ull; },
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"line not a record", [](Json& a) { a["order"]["items"][0] = "x"; },
       "invalid type: string \"x\", expected struct CreateOrderItem"},
      {"missing product name", [](Json& a) { a["order"]["items"][0].erase("product_name"); },
       "missing field `product_name`"},
  };
  for (const auto& c : cases) {
    Json a = args;
    c.change(a);
    EXPECT_EQ(fails("create_order", a), prefix + c.cause) << c.what;
  }
  EXPECT_EQ(count("orders"), 0);
}

// The request and its lines may also arrive as arrays, where the position stands in for the field
// name: the customer comes first and the list of lines last. Whole numbers are accepted as
// amounts, so 1000 is read as 1000.0.
TEST(OrderDecoding, ArrayFormAndIntegerAmounts) {
  CreateOrderRequest r = decode_create_order(
      Json::parse(R"([null, 1000, 213, 1000, "cash", [[7, null, "Tok", 2, 500, 1000]]])"));
  EXPECT_FALSE(r.customer_id);
  EXPECT_EQ(r.total, 1000.0);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].product_id, 7);
  EXPECT_EQ(r.items[0].quantity, 2);
  EXPECT_EQ(r.items[0].product_name, "Tok");
}

TEST_F(Orders, ListAndRead) {
  const auto c = add_customer(db, "Kovács Éva");
  const auto a = add_order(db, {.order_number = "ORD-000001", .customer_id = c, .created_at = "2025-12-01T10:00:00+00:00"});
  add_order_item(db, a, "Tok", 2, 500);
  add_order_item(db, a, "Fólia", 1, 300);
  // The dates deliberately disagree with the numbers: by time the order is 2, 3, 1. Sorting by id
  // or by order number would therefore fail the checks below.
  add_order(db, {.order_number = "ORD-000002", .created_at = "2025-12-03T10:00:00+00:00"});
  add_order(db, {.order_number = "ORD-000003", .created_at = "2025-12-02T10:00:00+00:00"});

  OJson all = ok("get_orders");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["order_number"], "ORD-000002");
  EXPECT_EQ(all[2]["customer_name"], "Kovács Éva");
  EXPECT_EQ(all[2]["items_summary"], "Tok (2 db), Fólia (1 db)");
  EXPECT_TRUE(all[0]["items_summary"].is_null());
  // Offset 1 skips the newest order, so the page holds the second newest.
  OJson page = ok("get_orders", {{"limit", 1}, {"offset", 1}});
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["order_number"], "ORD-000003");

  EXPECT_EQ(fails("get_order", {{"pid", "nincs"}}), "Query returned no rows");
  // A row that cannot be read as an order fails the command.
  add_order(db, {.payment_method = std::nullopt, .created_at = "2025-12-04T00:00:00+00:00"});
  // One such row fails the whole list instead of being left out. The index is the zero-based
  // column position and matches the place of payment_method in the reply, so moving columns in the
  // query changes this text.
  EXPECT_EQ(fails("get_orders"), "Invalid column type Null at index: 10, name: payment_method");
}

TEST_F(Orders, InvoiceNumberIsTrimmed) {
  const std::string pid = generate_uuid();
  add_order(db, {.pid = pid});
  EXPECT_TRUE(ok("update_order_invoice_number", {{"orderPid", "  " + pid + " "}, {"invoiceNumber", " SZ-2025/12 \n"}}).is_null());
  EXPECT_EQ(ok("get_order", {{"pid", pid}})["invoice_number"], "SZ-2025/12");
  // Pasted numbers carry other white space: non-breaking, ideographic, line separators.
  EXPECT_TRUE(ok("update_order_invoice_number",
                 {{"orderPid", "\u00a0" + pid + "\u2003"}, {"invoiceNumber", "\u3000SZ-2025/13\u00a0\u2028"}})
                  .is_null());
  EXPECT_EQ(ok("get_order", {{"pid", pid}})["invoice_number"], "SZ-2025/13");
  // An unknown order is not an error here: the command answers null, just as it does after a real
  // update.
  EXPECT_TRUE(ok("update_order_invoice_number", {{"orderPid", "nincs"}, {"invoiceNumber", "x"}}).is_null());
}

TEST_F(Orders, DailySales) {
  add_order(db, {.total = 1000, .payment_method = "cash", .created_at = "2025-12-06T01:00:00+00:00"});
  add_order(db, {.total = 2500, .payment_method = "cash", .created_at = "2025-12-06T23:59:59+00:00"});
  add_order(db, {.status = "cancelled", .total = 4000, .payment_method = "card", .created_at = "2025-12-06T12:00:00+00:00"});
  add_order(db, {.total = 999, .payment_method = "card", .created_at = "2025-12-05T23:59:59+00:00"});

  // The day runs up to 23:59:59 and leaves out the 999 from one second before its start. The
  // cancelled order does count: 1000 + 2500 + 4000 = 7500.
  OJson day = ok("get_daily_sales", {{"date", "2025-12-06"}});
  EXPECT_EQ(day["total"], 7500.0);
  EXPECT_EQ(day["count"], 3);
  EXPECT_EQ(day["by_payment_method"], OJson::parse(R"({"card": 4000.0, "cash": 3500.0})"));
  std::vector<std::string> keys;
  for (auto it = day.begin(); it != day.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "count", "by_payment_method"}));

  OJson empty = ok("get_daily_sales", {{"date", "2024-01-01"}});
  EXPECT_EQ(empty["total"], 0.0);
  EXPECT_EQ(empty["count"], 0);
  EXPECT_TRUE(empty["by_payment_method"].empty());
  EXPECT_EQ(ok("get_daily_sales", {{"date", ""}})["count"], 4);

  // An order without a payment method is counted under a row of its own, not a failure.
  add_order(db, {.total = 300, .payment_method = std::nullopt, .created_at = "2025-12-06T13:00:00+00:00"});
  // A second order without a method shows that they are summed under one key: 300 + 200 = 500,
  // which lifts the day from 7500 to 8000.
  add_order(db, {.total = 200, .payment_method = std::nullopt, .created_at = "2025-12-06T14:00:00+00:00"});
  OJson with_unknown = ok("get_daily_sales", {{"date", "2025-12-06"}});
  EXPECT_EQ(with_unknown["total"], 8000.0);
  EXPECT_EQ(with_unknown["count"], 5);
  // The key order of this object is not defined.
  EXPECT_EQ(Json::parse(with_unknown["by_payment_method"].dump()),
            Json::parse(R"({"card": 4000.0, "cash": 3500.0, "unknown": 500.0})"));
}

TEST_F(Orders, LocalSearch) {
  const auto c = add_customer(db, "Árpád Kovács", "+36 30 555 1234", "arpad@example.hu");
  const auto a = add_order(db, {.order_number = "ORD-000001", .customer_id = c, .total = 1500, .created_at = "2025-12-01T00:00:00+00:00"});
  add_order_item(db, a, "Samsung töltő", 1, 1500);
  add_order(db, {.order_number = "ORD-000002", .total = 11500, .created_at = "2025-12-02T00:00:00+00:00"});
  add_order(db, {.order_number = "ORD-000003", .total = 990, .created_at = "2025-12-03T00:00:00+00:00"});
  // Keeps the order of the reply, so each expected list also checks that the newest match comes
  // first.
  auto numbers = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const auto& o : ok("search_orders", {{"query", q}})) out.push_back(o["order_number"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(numbers("   "), (V{"ORD-000003", "ORD-000002", "ORD-000001"}));
  // The space is dropped and the digits are looked for anywhere in the total, so 1500 is found in
  // both 1500 and 11500.
  EXPECT_EQ(numbers("1 500"), (V{"ORD-000002", "ORD-000001"}));
  EXPECT_EQ(numbers("samsung"), (V{"ORD-000001"}));
  EXPECT_EQ(numbers("KOVÁCS"), (V{}));  // only ASCII letters fold
  // Here the accented letter is already lower case as in the stored name, and the remaining
  // letters are ASCII and match in either case.
  EXPECT_EQ(numbers("KOVáCS"), (V{"ORD-000001"}));
  EXPECT_EQ(numbers("arpad@"), (V{"ORD-000001"}));
  EXPECT_EQ(numbers("ord-000003"), (V{"ORD-000003"}));
  EXPECT_EQ(numbers("Kábel"), (V{}));  // no digits: totals are not searched
}

TEST_F(Orders, ReturnableLinesOfALocalOrder) {
  const std::string pid = generate_uuid();
  const auto o = add_order(db, {.pid = pid, .order_number = "ORD-000007"});
  const auto l1 = add_order_item(db, o, "Tok", 3, 1000);
  const auto l2 = add_order_item(db, o, "Fólia", 1, 500);
  // Written straight into the table because create_return refuses more pieces than are left, and
  // one case below needs exactly that.
  auto ret = [&](std::int64_t item, std::int64_t qty, const char* status) {
    db.prepare("INSERT INTO returns (pid, order_id, order_item_id, quantity, reason, status) VALUES (?1, ?2, ?3, ?4, 'x', ?5)")
        .bind_all(generate_uuid(), o, item, qty, status)
        .run();
  };
  ret(l1, 1, "pending");
  ret(l1, 1, "completed");
  ret(l1, 1, "rejected");
  // Two pieces returned of one bought would leave -1; the command must show 0. On the other line
  // the pending and the completed return count and the rejected one does not, so 3 - 2 = 1 piece
  // is left.
  ret(l2, 2, "completed");
  // The command takes either the pid or the order number and must give the same answer for both.
  for (const std::string ref : {pid, std::string("ORD-000007")}) {
    OJson items = ok("get_order_items", {{"orderPid", ref}});
    ASSERT_EQ(items.size(), 2u);
    // Comparing the dumped text pins the order of the keys and the number format too: a price
    // written as 1000 instead of 1000.0 would differ.
    EXPECT_EQ(items[0].dump(), OJson({{"order_item_id", l1},
                                      {"product_name", "Tok"},
                                      {"purchased_quantity", 3},
                                      {"already_returned", 2},
                                      {"returnable_quantity", 1},
                                      {"unit_price", 1000.0}})
                                   .dump());
    EXPECT_EQ(items[1]["returnable_quantity"], 0);
  }
}

// A single or double dot alone is a step within a path and not a name, so it is refused. Elsewhere
// the separators are encoded, which keeps the reference in one segment: the slash becomes %2F, the
// question mark %3F and the hash sign %23. Three dots have no special meaning and pass unchanged.
TEST(OrderPathSegment, RefusesReferencesThatNameAnotherResource) {
  EXPECT_EQ(order_path_segment("."), std::nullopt);
  EXPECT_EQ(order_path_segment(".."), std::nullopt);
  EXPECT_EQ(order_path_segment(""), std::nullopt);
  EXPECT_EQ(order_path_segment("../admin"), "..%2Fadmin");
  EXPECT_EQ(order_path_segment("WEB 12/3?x#"), "WEB%2012%2F3%3Fx%23");
  EXPECT_EQ(order_path_segment("..."), "...");
}

// A hundred order look-ups are sent at once, and the cashier's own command
// right behind them: it waits for the one holding the database at most, not
// for the hundred searches of orders that are on their way to the back office.
TEST_F(Orders, ALocalCommandGoesBeforeTheLookUpsSentJustAhead) {
  for (int i = 0; i < 200; ++i) add_order(db, {.order_number = "ORD-" + std::to_string(i)});
  test::StatementLog log;
  WorkerPool pool;
  // Atomic because the replies may arrive on several worker threads. It is captured by reference,
  // so the test must not end before the pool is idle.
  std::atomic<int> answered{0};
  std::promise<void> setting_answered;
  {
    // Holding the database makes all 101 commands wait at the same time, so what runs first
    // depends on how waiters are served and not on how fast the threads start. The lock is
    // released at the end of this block.
    auto held = t.state->lock();  // whoever holds the database now
    log.follow(held->handle());
    for (int i = 0; i < 100; ++i) {
      CommandCall c;
      c.name = "search_orders";
      c.args = {{"query", "WEB-" + std::to_string(i)}};
      c.respond = [&](CommandResult r) {
        EXPECT_TRUE(r.ok());
        ++answered;
      };
      command_dispatcher(table, t.context(), pool, std::move(c));
    }
    while (t.state->lock_waiters() < 100) std::this_thread::yield();
    // The hundred look-ups are all waiting by now, so the setting read is certain to be the last
    // to arrive.
    CommandCall local = test::local_setting_read(setting_answered);
    command_dispatcher(table, t.context(), pool, std::move(local));
    while (t.state->lock_waiters() < 101) std::this_thread::yield();
  }
  // This wait has to come after the block: the setting read needs the database, so waiting while
  // the lock is held would never end.
  setting_answered.get_future().wait();
  pool.wait_idle();
  // Ends the statement trace before the log it writes to goes out of scope, since the connection
  // belongs to the fixture and lives longer.
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  EXPECT_EQ(answered, 100);
  EXPECT_EQ(log.count("LIKE '%WEB-"), 100u);
  // The setting read arrived last, yet its statement must be logged before the first search.
  EXPECT_LT(log.first("'currency'"), log.first("LIKE '%WEB-"));
}

}  // namespace
}  // namespace vesko
