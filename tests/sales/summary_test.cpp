/*
 * Checks the figures that get_shift_summary reports for a till shift, and the VAT split behind
 * them. The Summary tests start from a shift opened with 20000 in the drawer, put orders, returns
 * and drawer movements into the database directly or through commands, then compare the summary
 * field by field. Time decides what belongs to the shift: rows stamped 06:00 on 2025-12-06 fall
 * inside it, and an order from 05:00 does not unless it carries the shift's id. Two tests also
 * close the shift with the expected cash and read it back, so summary and closing must agree. The
 * classification test calls classify_vat directly and needs no database.
 */
#include <chrono>
#include <cmath>

#include "sales/sales_fixture.h"
#include "sales/shifts.h"

namespace vesko {
namespace {

using test::add_order;
using test::OrderRow;

// SetUp leaves one open shift whose id the tests use to tie rows to it, so expected drawer amounts
// below start from 20000.
struct Summary : test::SalesTest {
  std::int64_t shift_id = 0;
  void SetUp() override {
    open_shift(20000);
    shift_id = ok("get_active_shift")["id"];
  }
  // Writes the return straight into the table, so a test can pick a status and amount without the
  // checks or rounding of create_return. It also adds an order of the same amount under the shift,
  // so every call raises the shift's sales as well as its returns.
  void add_return(double amount, const std::string& method, const std::optional<std::string>& status = "pending") {
    const auto order = add_order(db, {.total = amount, .created_at = "2025-12-06T06:00:00+00:00", .shift_id = shift_id});
    db.prepare("INSERT INTO returns (pid, order_id, quantity, reason, status, refund_amount, refund_method, created_at, "
               "updated_at, shift_id) VALUES (?1, ?2, 1, 'x', ?3, ?4, ?5, '2025-12-06T06:00:00+00:00', "
               "'2025-12-06T06:00:00+00:00', ?6)")
        .bind_all(generate_uuid(), order, status, amount, method, shift_id)
        .run();
  }
};

TEST_F(Summary, EmptyShift) {
  OJson s = ok("get_shift_summary");
  EXPECT_EQ(s["shift"]["id"], shift_id);
  EXPECT_EQ(s["opening_cash"], 20000.0);
  EXPECT_EQ(s["expected_cash_in_drawer"], 20000.0);
  // With no rows to add up, the sums must come out as 0.0 and not as null.
  for (const char* k : {"cash_sales_sum", "total_sales_sum", "total_refunds_sum", "net_sales_sum", "cash_in_sum",
                        "expected_card_total", "vat_5_net", "vat_27_gross", "vat_aam_gross"})
    EXPECT_EQ(s[k], 0.0) << k;
  EXPECT_EQ(s["total_sales_count"], 0);
  EXPECT_TRUE(s["movements"].empty());
  // Pins the number of top-level fields, so adding or dropping one in the summary has to be
  // matched here.
  EXPECT_EQ(s.size(), 33u);
}

TEST_F(Summary, NoOpenShiftAndNoPid) {
  // The pid has to be fetched while the shift is still open, as get_active_shift is what supplies
  // it. After the close, a null shiftPid means falling back to the open shift, and with none left
  // the command fails.
  ok("close_shift", {{"shiftPid", ok("get_active_shift")["pid"]}, {"closingCashCounted", 20000}});
  EXPECT_EQ(fails("get_shift_summary", {{"shiftPid", nullptr}}), "Nincs aktív nyitott kasszaműszak!");
}

// Each payment method lands in one bucket: szep_card and szep share one, internal_account and
// internal share another, and web goes to the other sales. Orders stamped with the time in "in"
// name no shift and count by time alone.
TEST_F(Summary, SalesBucketsAndStatuses) {
  const std::string in = "2025-12-06T06:00:00+00:00";
  add_order(db, {.total = 1000, .payment_method = "cash", .created_at = in});
  add_order(db, {.total = 2000, .payment_method = "card", .created_at = in});
  add_order(db, {.total = 300, .payment_method = "szep_card", .created_at = in});
  add_order(db, {.total = 400, .payment_method = "szep", .created_at = in});
  add_order(db, {.total = 500, .payment_method = "internal_account", .created_at = in});
  add_order(db, {.total = 600, .payment_method = "internal", .created_at = in});
  add_order(db, {.total = 700, .payment_method = "web", .created_at = in});
  // A refunded order remains a sale: cash is 1000 + 50 = 1050 over two orders. The refund itself
  // would come from the returns table, which this test leaves empty.
  add_order(db, {.status = "refunded", .total = 50, .payment_method = "cash", .created_at = in});
  // None of these count: cancelled, null status, null payment method, before the shift.
  add_order(db, {.status = "cancelled", .total = 9000, .payment_method = "cash", .created_at = in});
  add_order(db, {.status = std::nullopt, .total = 9000, .payment_method = "cash", .created_at = in});
  add_order(db, {.total = 9000, .payment_method = std::nullopt, .created_at = in});
  add_order(db, {.total = 9000, .payment_method = "cash", .created_at = "2025-12-06T05:00:00+00:00"});
  // Its shift id counts even outside the window.
  add_order(db, {.total = 25, .payment_method = "card", .created_at = "2020-01-01T00:00:00+00:00", .shift_id = shift_id});

  // A missing total adds nothing, but the sale is still counted.
  const auto no_total = add_order(db, {.payment_method = "card", .created_at = in});
  // The total is set to null afterwards by SQL. The card bucket therefore holds 2000 + 25 +
  // nothing = 2025, yet counts three sales.
  db.prepare("UPDATE orders SET total = NULL WHERE id = ?1").bind_all(no_total).run();

  OJson s = ok("get_shift_summary");
  EXPECT_EQ(s["cash_sales_sum"], 1050.0);
  EXPECT_EQ(s["cash_sales_count"], 2);
  EXPECT_EQ(s["card_sales_sum"], 2025.0);
  EXPECT_EQ(s["card_sales_count"], 3);
  EXPECT_EQ(s["szep_sales_sum"], 700.0);
  EXPECT_EQ(s["szep_sales_count"], 2);
  EXPECT_EQ(s["internal_account_sales_sum"], 1100.0);
  EXPECT_EQ(s["other_sales_sum"], 700.0);
  EXPECT_EQ(s["other_sales_count"], 1);
  // The five buckets together: 1050 + 2025 + 700 + 1100 + 700 = 5575, from 2 + 3 + 2 + 2 + 1 = 10
  // orders. The 9000 orders are absent from the total too, not just from the buckets.
  EXPECT_EQ(s["total_sales_sum"], 5575.0);
  EXPECT_EQ(s["total_sales_count"], 10);
}

// Pending and completed returns both count as refunds, while a rejected one does not. A voucher
// refund enters neither the cash nor the card figure nor the total, so the total is 3000 + 5000 =
// 8000 from two returns.
TEST_F(Summary, RefundsDrawerAndExpectedAmounts) {
  add_order(db, {.total = 2000, .payment_method = "card", .created_at = "2025-12-06T06:00:00+00:00"});
  add_order(db, {.total = 10000, .payment_method = "cash", .created_at = "2025-12-06T06:00:00+00:00"});
  add_return(3000, "cash");
  add_return(5000, "card", "completed");
  add_return(700, "voucher");
  add_return(900, "cash", "rejected");
  ok("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 2000}, {"reason", "posta"}});
  ok("record_drawer_movement", {{"movementType", "cash_in"}, {"amount", 1000}, {"reason", "váltó"}});
  // A tip is listed among the movements but leaves the expected cash alone; only cash_in and
  // cash_out change it.
  ok("record_drawer_movement", {{"movementType", "tip"}, {"amount", 400}, {"reason", "borravaló"}});

  OJson s = ok("get_shift_summary", {{"shiftPid", ok("get_active_shift")["pid"]}});
  EXPECT_EQ(s["cash_refunds_sum"], 3000.0);
  EXPECT_EQ(s["cash_refunds_count"], 1);
  EXPECT_EQ(s["card_refunds_sum"], 5000.0);
  EXPECT_EQ(s["total_refunds_sum"], 8000.0);
  EXPECT_EQ(s["total_refunds_count"], 2);
  EXPECT_EQ(s["cash_in_sum"], 1000.0);
  EXPECT_EQ(s["cash_out_sum"], 2000.0);
  // The return orders are cash orders of the shift too (3000+5000+700+900).
  const double cash_sales = 10000 + 3000 + 5000 + 700 + 900;
  EXPECT_EQ(s["cash_sales_sum"], cash_sales);
  // Sales in cash are 19600, so the drawer should hold 20000 + 19600 - 3000 + 1000 - 2000 = 35600.
  EXPECT_EQ(s["expected_cash_in_drawer"], 20000 + cash_sales - 3000 + 1000 - 2000);
  // Card refunds above card sales: nothing expected on the card, net still lowered.
  EXPECT_EQ(s["expected_card_total"], 0.0);
  // The card side would be 2000 - 5000 = -3000 and is held at zero, but the net figure takes off
  // the full refunds: 21600 - 8000 = 13600.
  EXPECT_EQ(s["net_sales_sum"], s["total_sales_sum"].get<double>() - 8000);
  ASSERT_EQ(s["movements"].size(), 3u);
  // Movements come back in the order they were recorded, so the tip is last.
  EXPECT_EQ(s["movements"][2]["movement_type"], "tip");
}

TEST_F(Summary, DrawerFiguresAreWholeForints) {
  // A cash refund an older till stored with a fraction of a forint.
  const auto order = add_order(
      db, {.total = 2545, .payment_method = "cash", .created_at = "2025-12-06T06:00:00+00:00", .shift_id = shift_id});
  // Inserted by SQL because the fractions must reach the table unrounded.
  for (const auto& [amount, method] : {std::pair{848.33, "cash"}, std::pair{151.4, "card"}})
    db.prepare("INSERT INTO returns (pid, order_id, quantity, reason, status, refund_amount, refund_method, created_at, "
               "updated_at, shift_id) VALUES (?1, ?2, 1, 'x', 'completed', ?3, ?4, '2025-12-06T06:00:00+00:00', "
               "'2025-12-06T06:00:00+00:00', ?5)")
        .bind_all(generate_uuid(), order, amount, std::string(method), shift_id)
        .run();
  OJson s = ok("get_shift_summary");
  EXPECT_EQ(s["cash_refunds_sum"], 848.0);
  EXPECT_EQ(s["card_refunds_sum"], 151.0);
  // Each part is rounded before adding: 848 + 151 = 999. Rounding the raw sum of 999.73 would give
  // 1000, and the total would no longer match its two parts.
  EXPECT_EQ(s["total_refunds_sum"], 848.0 + 151);
  EXPECT_EQ(s["expected_cash_in_drawer"], 20000.0 + 2545 - 848);
  // Counting exactly that closes the shift with no difference.
  ok("close_shift", {{"shiftPid", s["shift"]["pid"]}, {"closingCashCounted", 21697}});
  OJson closed = ok("get_shift_by_pid", {{"shiftPid", s["shift"]["pid"]}});
  EXPECT_EQ(closed["difference"], 0.0);
  EXPECT_EQ(closed["closing_cash_expected"], 21697.0);
}

// Runs refunds through the real commands, where cash amounts are payable in steps of 5 and card
// amounts stay exact. The summary has to follow how the money was paid back, not how the sale was
// paid.
TEST_F(Summary, CashRefundsLeaveTheDrawerAtWhatWasPaidOutAndCardRefundsStayExact) {
  const std::string in = "2025-12-06T06:00:00+00:00";
  // A cash sale of three 1 000 Ft pieces for 2 545, and two card sales.
  const std::string cash_pid = generate_uuid();
  const auto cash_order =
      add_order(db, {.pid = cash_pid, .total = 2545, .payment_method = "cash", .created_at = in, .shift_id = shift_id});
  // The line is worth 3000 at list price but only 2545 was paid, so one piece is worth 2545 / 3,
  // about 848, which becomes 850 in cash.
  const auto cash_line = test::add_order_item(db, cash_order, "Kábel", 3, 1000);
  const std::string card_pid = generate_uuid();
  const auto card_order =
      add_order(db, {.pid = card_pid, .total = 2519, .payment_method = "card", .created_at = in, .shift_id = shift_id});
  const auto card_line = test::add_order_item(db, card_order, "Tok", 1, 2519);
  // A further card sale keeps the expected card total well above zero, so the floor at zero cannot
  // hide a wrong subtraction.
  add_order(db, {.total = 5000, .payment_method = "card", .created_at = in, .shift_id = shift_id});
  // Makes a return of one piece and pays it out at once. The amount handed back is the one
  // create_return settled on, before process_refund ran.
  auto refund = [&](const std::string& order_pid, std::int64_t line, const char* method) {
    OJson r = ok("create_return", {{"orderPid", order_pid},
                                   {"orderItemId", line},
                                   {"quantity", 1},
                                   {"reason", "x"},
                                   {"refundMethod", method}});
    ok("process_refund", {{"returnPid", r["pid"]}});
    return r["refund_amount"].get<double>();
  };
  // A card sale of 1 004 whose 1 003 Ft piece comes back in cash: 1 005 would
  // be more than the card paid, so the drawer pays 1 000.
  const std::string odd_pid = generate_uuid();
  const auto odd_order =
      add_order(db, {.pid = odd_pid, .total = 1004, .payment_method = "card", .created_at = in, .shift_id = shift_id});
  const auto odd_line = test::add_order_item(db, odd_order, "Fólia", 1, 1003);
  // This 1 Ft line brings the lines to the 1004 that was paid, so the share of the other piece is
  // its full 1003.
  test::add_order_item(db, odd_order, "Matrica", 1, 1);
  EXPECT_EQ(refund(cash_pid, cash_line, "cash"), 850.0);  // its share is 848
  EXPECT_EQ(refund(card_pid, card_line, "card"), 2519.0);
  EXPECT_EQ(refund(odd_pid, odd_line, "cash"), 1000.0);

  OJson s = ok("get_shift_summary");
  EXPECT_EQ(s["cash_refunds_sum"], 850.0 + 1000);
  EXPECT_EQ(s["card_refunds_sum"], 2519.0);
  EXPECT_EQ(s["card_refunds_count"], 1);
  EXPECT_EQ(s["total_refunds_sum"], 850.0 + 1000 + 2519);
  // Comes to 6004. The 1004 sale stays in full on the card side although its piece was refunded,
  // because that money left the drawer.
  EXPECT_EQ(s["expected_card_total"], 5000.0 + 2519 + 1004 - 2519);
  // Comes to 20695: both cash refunds lower the drawer, including the 1000 for a sale paid by
  // card.
  EXPECT_EQ(s["expected_cash_in_drawer"], 20000.0 + 2545 - 850 - 1000);
  // A drawer counted to the forint, in coins of 5, closes with no difference.
  ok("close_shift", {{"shiftPid", s["shift"]["pid"]}, {"closingCashCounted", 20695}});
  OJson closed = ok("get_shift_by_pid", {{"shiftPid", s["shift"]["pid"]}});
  EXPECT_EQ(closed["difference"], 0.0);
  EXPECT_EQ(closed["card_refunds_total"], 2519.0);
}

TEST(SummaryVat, Classification) {
  using R = VatShare::Rate;
  // The rate may be written as a percentage (27) or a fraction (0.27), and 0 means it must be
  // worked out from the amounts. For exempt rows net and vat are not compared.
  struct Case {
    const char* what;
    double rate, subtotal, tax, total;
    std::optional<std::string> type;
    R expected;
    double net, vat;
  };
  // With rate 0 and subtotal equal to the total, the net is total less tax: 12700 - 2700 = 10000,
  // and 2700 / 10000 gives 27 %. A subtotal is kept as the net only if it is less than a forint
  // off, so 10000.5 stays and 10001 is replaced by 10000. With a rate but no tax, the net is
  // divided out: 1050 / 1.05 = 1000.
  const Case cases[] = {
      {"till sale at 27 %, subtotal holds the gross", 0, 12700, 2700, 12700, "dine_in", R::TwentySeven, 10000, 2700},
      {"subtotal that is the net", 0, 10000, 2700, 12700, "dine_in", R::TwentySeven, 10000, 2700},
      {"subtotal a whole forint off the net", 0, 10001, 2700, 12700, "dine_in", R::TwentySeven, 10000, 2700},
      {"subtotal less than a forint off the net", 0, 10000.5, 2700, 12700, "dine_in", R::TwentySeven, 10000.5, 2700},
      {"till sale at 5 %, no type", 0, 10500, 500, 10500, std::nullopt, R::Five, 10000, 500},
      {"the same taken away is 27 %", 0, 10500, 500, 10500, "takeaway", R::TwentySeven, 10000, 500},
      {"no VAT, no rate", 0, 3000, 0, 3000, "dine_in", R::Exempt, 0, 0},
      {"rate 5 whatever the VAT", 5, 0, 0, 1050, "takeaway", R::Five, 1000, 50},
      {"rate 0.05, subtotal 0", 0.05, 0, 0, 1050, "dine_in", R::Five, 1000, 50},
      {"rate 27", 27, 0, 0, 1270, "dine_in", R::TwentySeven, 1000, 270},
      {"rate 0.27", 0.27, 1000, 270, 1270, "dine_in", R::TwentySeven, 1000, 270},
      {"rate 0.18 without VAT", 0.18, 1000, 0, 1000, "dine_in", R::Exempt, 0, 0},
      {"rate 0.18 with VAT", 0.18, 1000, 180, 1180, "dine_in", R::TwentySeven, 1000, 180},
  };
  for (const auto& c : cases) {
    VatShare v = classify_vat(c.rate, c.subtotal, c.tax, c.total, c.type);
    EXPECT_EQ(v.rate, c.expected) << c.what;
    EXPECT_NEAR(v.gross, c.total, 1e-9) << c.what;
    // An exempt sale has only its gross checked, since it has no net and tax to split.
    if (c.expected == R::Exempt) continue;
    EXPECT_NEAR(v.net, c.net, 1e-6) << c.what;
    EXPECT_NEAR(v.tax, c.vat, 1e-6) << c.what;
    // The tolerance is a whole forint because a slightly-off subtotal is kept as it is: 10000.5 +
    // 2700 is 0.5 above the gross of 12700.
    EXPECT_NEAR(v.net + v.tax, v.gross, 1.0) << c.what;
  }
}

TEST_F(Summary, VatRowsAddUp) {
  const std::string in = "2025-12-06T06:00:00+00:00";
  add_order(db, {.subtotal = 12700, .tax_amount = 2700, .total = 12700, .created_at = in});
  // The type is left null on purpose: with the same amounts, a takeaway order would move to the 27
  // % rows.
  add_order(db, {.subtotal = 10500, .tax_amount = 500, .total = 10500, .created_at = in, .order_type = std::nullopt});
  add_order(db, {.subtotal = 3000, .tax_amount = 0, .total = 3000, .created_at = in});
  // A cancelled order must not reach any VAT row; its 99 would show up in the gross figures.
  add_order(db, {.status = "cancelled", .subtotal = 99, .tax_amount = 9, .total = 99, .created_at = in});
  OJson s = ok("get_shift_summary");
  EXPECT_EQ(s["vat_27_gross"], 12700.0);
  EXPECT_EQ(s["vat_27_tax"], 2700.0);
  EXPECT_EQ(s["vat_27_net"], 10000.0);
  EXPECT_EQ(s["vat_5_gross"], 10500.0);
  EXPECT_EQ(s["vat_5_net"], 10000.0);
  EXPECT_EQ(s["vat_aam_gross"], 3000.0);
}

// SQLite lets the text 'sok' into the amount column, so the insert succeeds and the error appears
// only when the row is read. The whole command must then fail with that error, not return a
// summary whose movement list is short.
TEST_F(Summary, FailingMovementListFailsTheSummary) {
  db.exec("INSERT INTO cash_drawer_movements (pid, shift_id, movement_type, amount, reason, created_at) "
          "VALUES ('m1', " + std::to_string(shift_id) + ", 'cash_in', 'sok', 'x', '')");
  const std::string text = fails("get_shift_summary");
  EXPECT_EQ(text, "Invalid column type Text at index: 4, name: amount");
}

}  // namespace
}  // namespace vesko
