#include "sales/returns.h"

#include "sales/sales_fixture.h"

namespace vesko {
namespace {

using test::add_customer;
using test::add_order;
using test::add_order_item;
using test::add_product;
using test::add_stock_row;
using test::add_variant;
using test::stock_of_variant;

struct Returns : test::SalesTest {
  std::string order_pid = generate_uuid();
  std::int64_t order_id = 0;
  std::int64_t product = 0, default_variant = 0, sold_variant = 0;
  std::int64_t line = 0;

  std::string shift_pid;

  void SetUp() override {
    // Cash goes back only while a shift counts the drawer.
    shift_pid = open_shift();
    product = add_product(db, "Tok");
    default_variant = add_variant(db, product, {.name = "alap"});
    sold_variant = add_variant(db, product, {.name = "piros"});
    add_stock_row(db, default_variant, 10);
    add_stock_row(db, sold_variant, 1);
    order_id = add_order(db, {.pid = order_pid, .order_number = "ORD-000001", .total = 3000});
    line = add_order_item(db, order_id, "Tok piros", 3, 1000, product, sold_variant);
  }

  Json args(std::int64_t qty, const std::string& ref = "", std::optional<std::int64_t> item = std::nullopt) {
    return {{"orderPid", ref.empty() ? order_pid : ref},
            {"orderItemId", item.value_or(line)},
            {"quantity", qty},
            {"reason", "hibás"},
            {"refundMethod", "cash"}};
  }
  double real_of(const std::string& sql, const std::string& arg) {
    auto st = db.prepare(sql);
    st.bind_all(arg);
    if (!st.step()) throw DbError("no row");
    return st.real(0);
  }
  // A return row written directly, as an older till or a hand-made fix would leave it.
  std::string add_return_row(std::int64_t order, std::int64_t item, const std::string& status, double amount) {
    const std::string pid = generate_uuid();
    db.prepare("INSERT INTO returns (pid, order_id, order_item_id, quantity, reason, status, refund_amount, created_at, "
               "updated_at) VALUES (?1, ?2, ?3, 1, 'r', ?4, ?5, '', '')")
        .bind_all(pid, order, item, status, amount)
        .run();
    return pid;
  }
  std::string status_of_order() {
    auto st = db.prepare("SELECT status FROM orders WHERE id = ?1");
    st.bind_all(order_id);
    st.step();
    return st.text(0);
  }
};

TEST_F(Returns, CreateAnswersThePendingReturnAndQueuesIt) {
  const auto shift_id = ok("get_active_shift")["id"].get<std::int64_t>();
  OJson r = ok("create_return", args(2, "ORD-000001"));
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pid", "order_id", "order_item_id", "quantity", "reason", "type",
                                            "status", "refund_amount", "refund_method", "notes", "order_number",
                                            "product_name", "customer_name", "created_at", "updated_at"}));
  EXPECT_EQ(r["status"], "pending");
  EXPECT_EQ(r["type"], "refund");
  EXPECT_EQ(r["refund_amount"], 2000.0);
  EXPECT_EQ(r["order_number"], "ORD-000001");
  EXPECT_EQ(r["product_name"], "Tok piros");
  EXPECT_TRUE(r["customer_name"].is_null());
  EXPECT_TRUE(r["notes"].is_null());
  EXPECT_EQ(int_of("SELECT shift_id FROM returns WHERE pid = ?1", r["pid"]), shift_id);

  auto q = db.prepare("SELECT entity_type, entity_id, data FROM sync_queue");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "return");
  EXPECT_EQ(q.int64(1), r["id"].get<std::int64_t>());
  // The reference is queued as the cashier gave it (here the order number).
  EXPECT_EQ(Json::parse(q.text(2)), Json({{"order_pid", "ORD-000001"}, {"pid", r["pid"]}, {"product_name", "Tok piros"},
                                          {"quantity", 2}, {"reason", "hibás"}, {"refund_amount", 2000.0},
                                          {"refund_method", "cash"}, {"status", "pending"}}));
  // Nothing else changes until the refund is processed.
  EXPECT_EQ(stock_of_variant(db, sold_variant), 1);
  EXPECT_EQ(status_of_order(), "completed");
}

TEST_F(Returns, ChecksAndTexts) {
  const std::string other_pid = generate_uuid();
  const auto other_order = add_order(db, {.pid = other_pid});
  const auto foreign_line = add_order_item(db, other_order, "Más", 1, 10);
  ok("create_return", args(1));
  db.prepare("UPDATE returns SET status = 'completed'").run();
  ok("create_return", args(1));  // one pending, one completed: 1 of 3 left
  struct Case {
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {args(1, "nincs"), "Rendelés nem található: Query returned no rows"},
      {args(1, "", foreign_line), "Tétel nem található: Query returned no rows"},
      {args(0), "A visszaküldendő mennyiségnek pozitívnak kell lennie"},
      {args(-1), "A visszaküldendő mennyiségnek pozitívnak kell lennie"},
      {args(2), "Túl sok darab visszaküldése (max: 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails("create_return", c.args), c.text) << c.args.dump();
  EXPECT_EQ(count("returns"), 2);
  ok("create_return", args(1));
  EXPECT_EQ(fails("create_return", args(1)), "Túl sok darab visszaküldése (max: 0)");
  // Any reason is accepted, an empty one too; without an open shift the shift
  // id stays empty (a card refund: cash needs an open shift).
  ok("close_shift", {{"shiftPid", shift_pid}, {"closingCashCounted", 10000}});
  Json empty_reason = args(1, other_pid, foreign_line);
  empty_reason["reason"] = "";
  empty_reason["refundMethod"] = "card";
  OJson r = ok("create_return", empty_reason);
  EXPECT_EQ(int_of("SELECT shift_id IS NULL FROM returns WHERE pid = ?1", r["pid"]), 1);
}

// Cash paid out while no shift is open would be counted in no shift: the
// return is refused before anything is written. A card refund moves no cash.
TEST_F(Returns, ACashRefundNeedsAnOpenShiftWhileACardRefundIsRecordedWithTheTillClosed) {
  const std::string closed =
      "A készpénzes visszatérítés nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő "
      "készpénz (váltópénz) megadásával.";
  Json by_card = args(1);
  by_card["refundMethod"] = "card";
  const auto first_shift = ok("get_active_shift")["id"].get<std::int64_t>();
  OJson during = ok("create_return", args(1));
  EXPECT_EQ(int_of("SELECT shift_id FROM returns WHERE pid = ?1", during["pid"]), first_shift);
  ok("close_shift", {{"shiftPid", shift_pid}, {"closingCashCounted", 9000}});

  // After the day's close: no cash, and nothing written or queued for it.
  EXPECT_EQ(fails("create_return", args(1)), closed);
  EXPECT_EQ(count("returns"), 1);
  OJson card = ok("create_return", by_card);
  EXPECT_EQ(int_of("SELECT shift_id IS NULL FROM returns WHERE pid = ?1", card["pid"]), 1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sync_queue WHERE entity_type = ?1", "return"), 2);

  // The next shift takes cash refunds again.
  open_shift();
  const auto next_shift = ok("get_active_shift")["id"].get<std::int64_t>();
  OJson next = ok("create_return", args(1));
  EXPECT_EQ(int_of("SELECT shift_id FROM returns WHERE pid = ?1", next["pid"]), next_shift);
}

TEST_F(Returns, RefundRestocksTheSoldVariantAndSetsTheOrderStatus) {
  OJson first = ok("create_return", args(1));
  OJson rest = ok("create_return", args(2));
  EXPECT_TRUE(ok("process_refund", {{"returnPid", first["pid"]}}).is_null());
  EXPECT_EQ(status_of_order(), "partially_refunded");
  EXPECT_EQ(stock_of_variant(db, sold_variant), 2);
  EXPECT_EQ(stock_of_variant(db, default_variant), 10);
  auto mv = db.prepare("SELECT product_id, movement_type, quantity_change, reason FROM stock_movements");
  ASSERT_TRUE(mv.step());
  EXPECT_EQ(mv.int64(0), product);
  EXPECT_EQ(mv.text(1), "return");
  EXPECT_EQ(mv.int64(2), 1);
  EXPECT_EQ(mv.text(3), "Visszaküldés feldolgozva: " + first["pid"].get<std::string>());

  ok("process_refund", {{"returnPid", rest["pid"]}});
  EXPECT_EQ(status_of_order(), "refunded");
  EXPECT_EQ(stock_of_variant(db, sold_variant), 4);
  EXPECT_EQ(fails("process_refund", {{"returnPid", rest["pid"]}}), "A visszatérítés már feldolgozásra került");
  EXPECT_EQ(stock_of_variant(db, sold_variant), 4);
  EXPECT_EQ(fails("process_refund", {{"returnPid", "nincs"}}), "Query returned no rows");

  auto q = db.prepare("SELECT data FROM sync_queue WHERE entity_type = 'return' ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(Json::parse(q.text(0)), Json({{"order_pid", order_pid}, {"pid", rest["pid"]}, {"product_name", "Tok piros"},
                                          {"quantity", 2}, {"refund_amount", 2000.0}, {"status", "completed"}}));
}

TEST_F(Returns, LineWithoutVariantRestocksTheDefaultVariant) {
  const auto l = add_order_item(db, order_id, "Tok", 1, 1000, product, std::nullopt);
  OJson r = ok("create_return", args(1, "", l));
  ok("process_refund", {{"returnPid", r["pid"]}});
  EXPECT_EQ(stock_of_variant(db, default_variant), 11);
  EXPECT_EQ(stock_of_variant(db, sold_variant), 1);
}

TEST_F(Returns, SoldVariantWithoutStockRowGetsOne) {
  const auto bare = add_variant(db, product, {.name = "kék"});
  const auto l = add_order_item(db, order_id, "Tok kék", 1, 1000, product, bare);
  ok("process_refund", {{"returnPid", ok("create_return", args(1, "", l))["pid"]}});
  EXPECT_EQ(stock_of_variant(db, bare), 1);
}

TEST_F(Returns, OrderStatusThresholds) {
  // Returns written directly, as an older till or a hand-made fix leaves them.
  // An order counts as refunded when every piece is back, whatever the amounts;
  // one whose returns name none of its lines, when they reach what was paid.
  struct Case {
    bool lines;
    double earlier;  // one piece already completed at this amount, before the last 500
    std::string status;
  };
  for (Case c : {Case{true, 499.98, "refunded"}, Case{true, 0, "partially_refunded"}, Case{false, 499.995, "refunded"},
                 Case{false, 499.98, "partially_refunded"}, Case{false, 0, "partially_refunded"}}) {
    const auto o = add_order(db, {.total = 1000});
    const std::int64_t l = c.lines ? add_order_item(db, o, "X", 2, 500) : 0;
    if (c.earlier > 0) add_return_row(o, l, "completed", c.earlier);
    const std::string rp = add_return_row(o, l, "pending", 500);
    ok("process_refund", {{"returnPid", rp}});
    EXPECT_EQ(int_of("SELECT status = '" + c.status + "' FROM orders WHERE id = ?1", std::to_string(o)), 1)
        << c.lines << " " << c.earlier;
  }
  // A single return of the whole order refunds it at once.
  OJson all = ok("create_return", args(3));
  ok("process_refund", {{"returnPid", all["pid"]}});
  EXPECT_EQ(status_of_order(), "refunded");
  // An unreadable total counts as 0: nothing is paid back and the order counts as refunded.
  const auto o = add_order(db, {});
  db.prepare("UPDATE orders SET total = NULL WHERE id = ?1").bind_all(o).run();
  const auto l = add_order_item(db, o, "X", 1, 1);
  auto st = db.prepare("SELECT pid FROM orders WHERE id = ?1");
  st.bind_all(o);
  st.step();
  OJson r = ok("create_return", args(1, st.text(0), l));
  EXPECT_EQ(r["refund_amount"], 0.0);
  ok("process_refund", {{"returnPid", r["pid"]}});
  EXPECT_EQ(int_of("SELECT status = 'refunded' FROM orders WHERE id = ?1", std::to_string(o)), 1);
}

TEST_F(Returns, RefundIsTheLinesShareOfWhatWasPaid) {
  // A gold member paid 85 000 for a 100 000 phone and a 20 000 case (15 % off the whole order).
  const std::string pid = generate_uuid();
  const auto o = add_order(db, {.pid = pid, .total = 102000});
  const auto phone = add_order_item(db, o, "Telefon", 1, 100000);
  const auto cases = add_order_item(db, o, "Tok", 2, 10000);
  Json a = args(1, pid, phone);
  OJson r = ok("create_return", a);
  EXPECT_DOUBLE_EQ(r["refund_amount"].get<double>(), 85000.0);
  ok("process_refund", {{"returnPid", r["pid"]}});
  EXPECT_DOUBLE_EQ(real_of("SELECT refund_amount FROM returns WHERE pid = ?1", r["pid"]), 85000.0);
  OJson c1 = ok("create_return", args(1, pid, cases));
  EXPECT_DOUBLE_EQ(c1["refund_amount"].get<double>(), 8500.0);
  OJson c2 = ok("create_return", args(1, pid, cases));
  EXPECT_DOUBLE_EQ(c2["refund_amount"].get<double>(), 8500.0);
  ok("process_refund", {{"returnPid", c2["pid"]}});
  ok("process_refund", {{"returnPid", c1["pid"]}});
  EXPECT_EQ(int_of("SELECT status = 'refunded' FROM orders WHERE pid = ?1", pid), 1);
  EXPECT_DOUBLE_EQ(real_of("SELECT SUM(refund_amount) FROM returns WHERE order_id = (SELECT id FROM orders "
                                     "WHERE pid = ?1)", pid),
                   102000.0);
}

TEST_F(Returns, RefundsOfAnOrderNeverExceedItsTotal) {
  // 1200 of list prices sold for 1000; one line's return was recorded at its
  // list price of 400 (as an older till did) and is still pending.
  const std::string pid = generate_uuid();
  const auto o = add_order(db, {.pid = pid, .total = 1000});
  const auto l1 = add_order_item(db, o, "A", 1, 400);
  const auto l2 = add_order_item(db, o, "B", 1, 400);
  const auto l3 = add_order_item(db, o, "C", 1, 400);
  add_return_row(o, l1, "pending", 400);
  // In cash: its share of 333 is paid as 335.
  OJson b = ok("create_return", args(1, pid, l2));
  EXPECT_EQ(b["refund_amount"].get<double>(), 335.0);
  // Its share would be 333, but only 265 of the order is left.
  OJson c = ok("create_return", args(1, pid, l3));
  EXPECT_EQ(c["refund_amount"].get<double>(), 265.0);
  EXPECT_NEAR(real_of("SELECT SUM(refund_amount) FROM returns WHERE order_id = ?1", std::to_string(o)), 1000.0, 1e-9);
}

TEST_F(Returns, RefundsAreWholeForintsAndAFullReturnPaysBackExactlyThePaidTotal) {
  struct Case {
    double total;
    std::vector<std::pair<std::int64_t, double>> lines;  // pieces, unit price
    std::vector<std::pair<std::size_t, std::int64_t>> returns;  // line index, pieces, in the order made
  };
  const std::vector<Case> cases = {
      // Three 1 000 Ft lines sold for 2 545 after a discount and the cash rounding.
      {2545, {{1, 1000}, {1, 1000}, {1, 1000}}, {{0, 1}, {1, 1}, {2, 1}}},
      {2545, {{1, 1000}, {1, 1000}, {1, 1000}}, {{2, 1}, {0, 1}, {1, 1}}},
      // Pieces of one line returned one at a time, then the rest of the order.
      {9995, {{3, 2990}, {1, 1990}}, {{0, 1}, {0, 1}, {1, 1}, {0, 1}}},
      // A total the lines do not split evenly, returned in one go per line.
      {4990, {{2, 1333}, {1, 2332}}, {{0, 2}, {1, 1}}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::string pid = generate_uuid();
    const auto o = add_order(db, {.pid = pid, .total = c.total});
    std::vector<std::int64_t> ids;
    for (const auto& [pieces, price] : c.lines) ids.push_back(add_order_item(db, o, "Cikk", pieces, price));
    double paid_back = 0;
    for (const auto& [index, pieces] : c.returns) {
      OJson r = ok("create_return", args(pieces, pid, ids[index]));
      const double amount = r["refund_amount"].get<double>();
      EXPECT_EQ(amount, std::round(amount)) << "case " << k;
      ok("process_refund", {{"returnPid", r["pid"]}});
      EXPECT_EQ(real_of("SELECT refund_amount FROM returns WHERE pid = ?1", r["pid"]), amount) << "case " << k;
      paid_back += amount;
    }
    EXPECT_EQ(paid_back, c.total) << "case " << k;
    EXPECT_EQ(int_of("SELECT status = 'refunded' FROM orders WHERE id = ?1", std::to_string(o)), 1) << "case " << k;
  }
  // One line of the 2 545 order alone is its whole-forint share, paid back by card.
  const std::string pid = generate_uuid();
  const auto o = add_order(db, {.pid = pid, .total = 2545});
  const auto first = add_order_item(db, o, "A", 1, 1000);
  add_order_item(db, o, "B", 2, 1000);
  Json by_card = args(1, pid, first);
  by_card["refundMethod"] = "card";
  EXPECT_EQ(ok("create_return", by_card)["refund_amount"].get<double>(), 848.0);
}

TEST_F(Returns, CashRefundsAreRoundedTo5ForintsAndCardRefundsStayExact) {
  struct Case {
    const char* what;
    double total;
    std::vector<std::pair<std::int64_t, double>> lines;  // pieces, unit price
    std::int64_t line_index, pieces;
    const char* method;
    double amount;
    const char* status;
  };
  const std::vector<Case> cases = {
      // One of three 1 000 Ft lines of a 2 545 Ft sale: its share is 848.
      {"share in cash", 2545, {{1, 1000}, {2, 1000}}, 0, 1, "cash", 850, "partially_refunded"},
      {"share by card", 2545, {{1, 1000}, {2, 1000}}, 0, 1, "card", 848, "partially_refunded"},
      // 2 520 would be more than the card paid: the 5 Ft step below.
      {"whole card sale in cash", 2519, {{1, 2519}}, 0, 1, "cash", 2515, "refunded"},
      {"whole card sale by card", 2519, {{1, 2519}}, 0, 1, "card", 2519, "refunded"},
      // Rounded down, the cash still settles the whole order.
      {"whole card sale rounded down", 2517, {{1, 2517}}, 0, 1, "cash", 2515, "refunded"},
  };
  for (const Case& c : cases) {
    const std::string pid = generate_uuid();
    const auto o = add_order(db, {.pid = pid, .total = c.total, .payment_method = "card"});
    std::vector<std::int64_t> ids;
    for (const auto& [pieces, price] : c.lines) ids.push_back(add_order_item(db, o, "Cikk", pieces, price));
    Json a = args(c.pieces, pid, ids[c.line_index]);
    a["refundMethod"] = c.method;
    OJson r = ok("create_return", a);
    EXPECT_EQ(r["refund_amount"].get<double>(), c.amount) << c.what;
    ok("process_refund", {{"returnPid", r["pid"]}});
    EXPECT_EQ(real_of("SELECT refund_amount FROM returns WHERE pid = ?1", r["pid"]), c.amount) << c.what;
    EXPECT_EQ(int_of("SELECT status = '" + std::string(c.status) + "' FROM orders WHERE id = ?1", std::to_string(o)), 1)
        << c.what;
  }
}

TEST_F(Returns, CashRefundsNeverPayBackMoreThanWasPaid) {
  struct Step {
    std::size_t line_index;
    std::int64_t pieces;
    const char* method;
    double amount;       // what the return records and completes at
    const char* status;  // the order's status after it is completed
  };
  struct Case {
    const char* what;
    const char* sale_method;
    double total;  // as the order stores it
    double paid;   // what the customer handed over
    std::vector<std::pair<std::int64_t, double>> lines;  // pieces, unit price
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      // 1 003 in cash would be 1 005, more than the card paid: the drawer pays the 5 Ft step below.
      {"card sale of 1 004, the 1 003 piece in cash, then the 1 Ft piece by card", "card", 1004, 1004,
       {{1, 1003}, {1, 1}},
       {{0, 1, "cash", 1000, "partially_refunded"}, {1, 1, "card", 4, "refunded"}}},
      {"the same, the 1 Ft piece in cash too", "card", 1004, 1004, {{1, 1003}, {1, 1}},
       {{0, 1, "cash", 1000, "partially_refunded"}, {1, 1, "cash", 0, "refunded"}}},
      {"the 1 Ft piece first, both in cash", "card", 1004, 1004, {{1, 1}, {1, 1003}},
       {{0, 1, "cash", 0, "partially_refunded"}, {1, 1, "cash", 1000, "refunded"}}},
      {"whole card sale of 2 519 in cash", "card", 2519, 2519, {{1, 2519}}, {{0, 1, "cash", 2515, "refunded"}}},
      {"whole card sale of 2 517 in cash", "card", 2517, 2517, {{1, 2517}}, {{0, 1, "cash", 2515, "refunded"}}},
      {"rounding up that stays within the card sale", "card", 2545, 2545, {{1, 1000}, {2, 1000}},
       {{0, 1, "cash", 850, "partially_refunded"}, {1, 2, "cash", 1695, "refunded"}}},
      // The drawer took 1 005 for 1 004 of goods: that is what can go back.
      {"cash sale rounded up at the till", "cash", 1005, 1005, {{1, 1003}, {1, 1}},
       {{0, 1, "cash", 1005, "partially_refunded"}, {1, 1, "cash", 0, "refunded"}}},
      {"cash sale stored before its rounding", "cash", 1003, 1005, {{1, 1003}}, {{0, 1, "cash", 1005, "refunded"}}},
      // Every forint is back while a free piece is still out.
      {"a free piece still out", "card", 1000, 1000, {{1, 1000}, {1, 0}},
       {{0, 1, "card", 1000, "partially_refunded"}, {1, 1, "cash", 0, "refunded"}}},
  };
  for (const Case& c : cases) {
    const std::string pid = generate_uuid();
    const auto o = add_order(db, {.pid = pid, .total = c.total, .payment_method = c.sale_method});
    std::vector<std::int64_t> ids;
    for (const auto& [pieces, price] : c.lines) ids.push_back(add_order_item(db, o, "Cikk", pieces, price));
    double paid_back = 0;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& step = c.steps[k];
      Json a = args(step.pieces, pid, ids[step.line_index]);
      a["refundMethod"] = step.method;
      OJson r = ok("create_return", a);
      EXPECT_EQ(r["refund_amount"].get<double>(), step.amount) << c.what << ", step " << k;
      ok("process_refund", {{"returnPid", r["pid"]}});
      const double completed = real_of("SELECT refund_amount FROM returns WHERE pid = ?1", r["pid"]);
      EXPECT_EQ(completed, step.amount) << c.what << ", step " << k;
      paid_back += completed;
      EXPECT_LE(paid_back, c.paid) << c.what << ", step " << k;
      EXPECT_EQ(int_of("SELECT status = '" + std::string(step.status) + "' FROM orders WHERE id = ?1", std::to_string(o)),
                1)
          << c.what << ", step " << k;
    }
  }
}

TEST_F(Returns, CompletionPaysWholeForintsAndCashIn5s) {
  // Pending returns an older till recorded with odd amounts; completing one
  // pays what can really be handed over, and the back office learns that.
  struct Case {
    double recorded;
    const char* method;
    double paid;
  };
  for (const Case& c : {Case{848.33, "cash", 850}, Case{2519, "cash", 2520}, Case{1002.5, "cash", 1005}, Case{2517.4, "cash", 2515},
                        Case{848.6, "card", 849}, Case{848.4, "card", 848}}) {
    const auto o = add_order(db, {.total = 3000});
    const auto l = add_order_item(db, o, "A", 1, 3000);
    const std::string rp = add_return_row(o, l, "pending", c.recorded);
    db.prepare("UPDATE returns SET refund_method = ?1 WHERE pid = ?2").bind_all(std::string(c.method), rp).run();
    ok("process_refund", {{"returnPid", rp}});
    EXPECT_EQ(real_of("SELECT refund_amount FROM returns WHERE pid = ?1", rp), c.paid) << c.recorded << c.method;
    auto q = db.prepare("SELECT data FROM sync_queue WHERE entity_type = 'return' ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(Json::parse(q.text(0))["refund_amount"], c.paid) << c.recorded << c.method;
  }
}

TEST_F(Returns, CompletionPaysNoMoreThanTheOrderHasLeft) {
  // Two returns recorded at list price by an older till, together above the total.
  const auto o = add_order(db, {.total = 1000});
  const auto l1 = add_order_item(db, o, "A", 1, 600);
  const auto l2 = add_order_item(db, o, "B", 1, 600);
  const std::string first = add_return_row(o, l1, "pending", 600);
  const std::string second = add_return_row(o, l2, "pending", 600);
  ok("process_refund", {{"returnPid", first}});
  EXPECT_EQ(real_of("SELECT refund_amount FROM returns WHERE pid = ?1", first), 600.0);
  ok("process_refund", {{"returnPid", second}});
  EXPECT_EQ(real_of("SELECT refund_amount FROM returns WHERE pid = ?1", second), 400.0);
  EXPECT_EQ(int_of("SELECT status = 'refunded' FROM orders WHERE id = ?1", std::to_string(o)), 1);
  // The back office learns the amount actually paid.
  auto q = db.prepare("SELECT data FROM sync_queue WHERE entity_type = 'return' ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(Json::parse(q.text(0))["refund_amount"], 400.0);
}

TEST_F(Returns, PointsAreTakenBack) {
  struct Case {
    double unit_price;
    std::int64_t balance;
    std::int64_t new_balance;
    std::optional<std::int64_t> history;
  };
  // currency_per_point defaults to 10.
  for (Case c : {Case{95, 50, 41, -9}, Case{95, 5, 0, -9}, Case{9, 50, 50, std::nullopt}}) {
    const auto customer = add_customer(db, "Vevő");
    db.prepare("INSERT INTO loyalty_accounts (pid, customer_id, points_balance, total_points_earned) VALUES (?1, ?2, ?3, 500)")
        .bind_all(generate_uuid(), customer, c.balance)
        .run();
    const std::string pid = generate_uuid();
    // A card sale refunded by card, so the 9 Ft stay 9 Ft (in cash the drawer
    // would have taken 10 for them and paid back 10).
    const auto o = add_order(db, {.pid = pid, .customer_id = customer, .total = c.unit_price, .payment_method = "card"});
    const auto l = add_order_item(db, o, "X", 1, c.unit_price);
    Json a = args(1, pid, l);
    a["refundMethod"] = "card";
    ok("process_refund", {{"returnPid", ok("create_return", a)["pid"]}});
    auto acc = db.prepare("SELECT points_balance, total_points_earned, tier FROM loyalty_accounts WHERE customer_id = ?1");
    acc.bind_all(customer);
    ASSERT_TRUE(acc.step());
    EXPECT_EQ(acc.int64(0), c.new_balance);
    EXPECT_EQ(acc.int64(1), 500);
    EXPECT_EQ(acc.text(2), "bronze");
    auto h = db.prepare("SELECT points, type, description, order_id FROM loyalty_transactions WHERE order_id = ?1");
    h.bind_all(o);
    if (!c.history) {
      EXPECT_FALSE(h.step());
      continue;
    }
    ASSERT_TRUE(h.step());
    EXPECT_EQ(h.int64(0), *c.history);
    EXPECT_EQ(h.text(1), "refund");
    EXPECT_EQ(h.text(2), "Visszaküldés miatti pontlevonás");
  }
}

TEST_F(Returns, RefundIsAllOrNothing) {
  const auto customer = add_customer(db, "Vevő");
  db.prepare("INSERT INTO loyalty_accounts (pid, customer_id, points_balance) VALUES ('acc', ?1, 100)").bind_all(customer).run();
  db.prepare("UPDATE orders SET customer_id = ?1 WHERE id = ?2").bind_all(customer, order_id).run();
  OJson r = ok("create_return", args(1));
  test::fail_inserts_into(db, "loyalty_transactions", "history refused");
  EXPECT_EQ(fails("process_refund", {{"returnPid", r["pid"]}}), "history refused");
  EXPECT_EQ(int_of("SELECT status = 'pending' FROM returns WHERE pid = ?1", r["pid"]), 1);
  EXPECT_EQ(stock_of_variant(db, sold_variant), 1);
  EXPECT_EQ(status_of_order(), "completed");
  EXPECT_EQ(int_of("SELECT points_balance FROM loyalty_accounts WHERE pid = ?1", "acc"), 100);
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(count("sync_queue"), 1);  // only the creation's
}

TEST_F(Returns, ListNewestFirst) {
  const auto customer = add_customer(db, "Szabó Éva");
  db.prepare("UPDATE orders SET customer_id = ?1").bind_all(customer).run();
  OJson a = ok("create_return", args(1));
  t.clock.advance(std::chrono::seconds(5));
  OJson b = ok("create_return", args(1));
  OJson all = ok("get_returns");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["pid"], b["pid"]);
  EXPECT_EQ(all[1]["pid"], a["pid"]);
  EXPECT_EQ(all[0]["customer_name"], "Szabó Éva");
  EXPECT_EQ(all[0]["order_number"], "ORD-000001");
  EXPECT_EQ(all[0]["product_name"], "Tok piros");
  b.erase("customer_name");
  OJson listed = all[0];
  listed.erase("customer_name");
  EXPECT_EQ(listed, b);
}

}  // namespace
}  // namespace vesko
