/*
 * Exercises a cash register shift through the command table, from opening through drawer movements
 * to closing, summaries and history. Time comes from the fixture's clock, which stands at 05:46:40
 * until a test advances it, so stamps can be compared exactly. Orders are mostly written straight
 * to the database with chosen times and shift ids, and closing then has to decide which of them
 * belong to the shift. Expected cash is the thread between the tests: it limits what may be taken
 * out and is what the counted cash is compared with at close.
 */
#include "sales/shifts.h"

#include <chrono>

#include "sales/sales_fixture.h"

namespace vesko {
namespace {

using namespace std::chrono_literals;
using test::add_order;
using test::OrderRow;

struct Shifts : test::SalesTest {};

TEST_F(Shifts, OpenShiftAnswersTheFullRecord) {
  OJson s = ok("open_shift", {{"openingCash", 25000}, {"cashierName", "Kiss Anna"}});
  // Collects the keys in the order they are answered, so the comparison pins their sequence as
  // well as their names.
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "pid", "status", "opened_at", "closed_at", "cashier_name", "opening_cash",
                      "closing_cash_counted", "closing_cash_expected", "difference", "cash_sales_total",
                      "card_sales_total", "other_sales_total", "total_sales", "cash_refunds_total",
                      "card_refunds_total", "total_refunds", "cash_in_total", "cash_out_total", "card_terminal_total",
                      "transaction_count", "notes", "created_at", "updated_at"}));
  EXPECT_EQ(s["status"], "open");
  EXPECT_EQ(s["opened_at"], "2025-12-06T05:46:40+00:00");
  EXPECT_EQ(s["created_at"], s["opened_at"]);
  EXPECT_EQ(s["updated_at"], s["opened_at"]);
  EXPECT_TRUE(s["closed_at"].is_null());
  EXPECT_TRUE(s["notes"].is_null());
  EXPECT_EQ(s["cashier_name"], "Kiss Anna");
  EXPECT_EQ(s["opening_cash"], 25000.0);
  EXPECT_EQ(s["total_sales"], 0.0);
  EXPECT_EQ(s["transaction_count"], 0);
  // The text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(s["pid"].get<std::string>().size(), 36u);

  EXPECT_EQ(ok("get_active_shift")["pid"], s["pid"]);
  EXPECT_EQ(ok("get_shift_by_pid", {{"shiftPid", s["pid"]}})["id"], s["id"]);
}

TEST_F(Shifts, OnlyOneShiftIsOpenAtATime) {
  EXPECT_TRUE(ok("get_active_shift").is_null());
  const std::string pid = open_shift();
  // The refusal names the pid of the shift that is still open, not one for the attempted shift.
  EXPECT_EQ(fails("open_shift", {{"openingCash", 0}, {"cashierName", "Béla"}, {"notes", "második"}}),
            "Már van egy aktív nyitott kasszaműszak (" + pid + "). Kérjük, először zárja le a jelenlegi műszakot!");
  // The refused call must not leave a second row behind.
  EXPECT_EQ(count("cash_register_shifts"), 1);

  ok("close_shift", {{"shiftPid", pid}, {"closingCashCounted", 10000}});
  EXPECT_TRUE(ok("get_active_shift").is_null());
  // A new day's shift can be opened after the close.
  EXPECT_NE(open_shift(), pid);
}

// The three commands share one message, whose tail is the text for a query without rows, so a
// change to that wording shows up here.
TEST_F(Shifts, UnknownShiftPid) {
  const std::string text = "Műszak nem található: Query returned no rows";
  EXPECT_EQ(fails("get_shift_by_pid", {{"shiftPid", "nincs"}}), text);
  EXPECT_EQ(fails("close_shift", {{"shiftPid", "nincs"}, {"closingCashCounted", 0}}), text);
  EXPECT_EQ(fails("get_shift_summary", {{"shiftPid", "nincs"}}), text);
}

TEST_F(Shifts, DrawerMovementChecks) {
  const std::string no_shift = "Nincs aktív nyitott kasszaműszak készpénzmozgás rögzítéséhez!";
  const std::string not_positive = "Az összegnek pozitívnak kell lennie";
  // The shift test comes before the amount test.
  EXPECT_EQ(fails("record_drawer_movement", {{"movementType", "cash_in"}, {"amount", 0}, {"reason", "x"}}), no_shift);
  open_shift();
  // Zero is refused just like a negative amount.
  for (double amount : {0.0, -5.0})
    EXPECT_EQ(fails("record_drawer_movement", {{"movementType", "cash_in"}, {"amount", amount}, {"reason", "x"}}),
              not_positive);
  EXPECT_EQ(count("cash_drawer_movements"), 0);

  OJson m = ok("record_drawer_movement",
               {{"movementType", "cash_out"}, {"amount", 2000}, {"reason", "Posta"}, {"performedBy", "Anna"}});
  // Comparing the dumped text also checks key order and that 2000 comes back as 2000.0. The id and
  // pid are copied from the answer itself, so their values are not tested here.
  EXPECT_EQ(m.dump(), OJson({{"id", m["id"]},
                             {"pid", m["pid"]},
                             {"shift_id", ok("get_active_shift")["id"]},
                             {"movement_type", "cash_out"},
                             {"amount", 2000.0},
                             {"reason", "Posta"},
                             {"performed_by", "Anna"},
                             {"created_at", "2025-12-06T05:46:40+00:00"}})
                          .dump());
  // Any type and an empty reason are stored as given.
  OJson odd = ok("record_drawer_movement", {{"movementType", "tip"}, {"amount", 50}, {"reason", ""}});
  EXPECT_EQ(odd["movement_type"], "tip");
  EXPECT_TRUE(odd["performed_by"].is_null());
}

TEST_F(Shifts, CashOutIsRefusedBeyondWhatTheDrawerShouldHold) {
  open_shift(20000);
  // The amount is written with no-break spaces, both between the thousands and before Ft, so
  // ordinary spaces would not match.
  const std::string refused = "A kivét nem lehet több a fiókban várható készpénznél (20\u00a0000\u00a0Ft).";
  EXPECT_EQ(fails("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 999999}, {"reason", "x"}}), refused);
  // Half a unit over the limit is enough, so the amount may not be rounded down before the
  // comparison.
  EXPECT_EQ(fails("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 20000.5}, {"reason", "x"}}),
            refused);
  EXPECT_EQ(count("cash_drawer_movements"), 0);
  // Cash sales, cash put in and earlier cash taken out all move the limit.
  add_order(db, {.total = 1500, .payment_method = "cash", .created_at = "2025-12-06T06:00:00+00:00"});
  // The order above is stamped 06:00 while the clock still stands at 05:46:40, and it has no shift
  // id, yet the open shift has to count it.
  ok("record_drawer_movement", {{"movementType", "cash_in"}, {"amount", 5000}, {"reason", "váltó"}});
  // Takes out exactly what came in: 20000 + 1500 + 5000 - 6500 brings the limit back to 20000,
  // which is why 20001 fails next and 20000 passes.
  ok("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 6500}, {"reason", "posta"}});
  EXPECT_EQ(fails("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 20001}, {"reason", "x"}}),
            "A kivét nem lehet több a fiókban várható készpénznél (20\u00a0000\u00a0Ft).");
  // All of it may go.
  ok("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 20000}, {"reason", "széf"}});
  // Without a pid the summary is that of the open shift.
  OJson s = ok("get_shift_summary");
  EXPECT_EQ(s["expected_cash_in_drawer"], 0.0);
  EXPECT_EQ(fails("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 5}, {"reason", "x"}}),
            "A kivét nem lehet több a fiókban várható készpénznél (0\u00a0Ft).");
}

// Stores orders on both sides of each rule for belonging to a shift, then checks the totals and
// which rows were stamped. The shift runs from 05:46:40 to 07:46:40.
TEST_F(Shifts, CloseFreezesTheFiguresAndStampsTheWindow) {
  const std::string pid = open_shift(10000);
  const std::int64_t id = ok("get_active_shift")["id"];
  ok("record_drawer_movement", {{"movementType", "cash_in"}, {"amount", 3000}, {"reason", "váltó"}});
  ok("record_drawer_movement", {{"movementType", "cash_out"}, {"amount", 500}, {"reason", "posta"}});
  // Has no shift id, so only its time can place it in the shift.
  const auto in_window = add_order(db, {.total = 4000, .payment_method = "cash", .created_at = "2025-12-06T06:00:00+00:00"});
  add_order(db, {.total = 2500, .payment_method = "card", .created_at = "2025-12-06T06:10:00+00:00", .shift_id = id});
  add_order(db, {.total = 700, .payment_method = "szep_card", .created_at = "2025-12-06T06:20:00+00:00", .shift_id = id});
  add_order(db, {.total = 300, .payment_method = "web", .created_at = "2025-12-06T06:30:00+00:00"});
  // Its time fits the shift but it already carries another id, which closing must neither count
  // nor overwrite.
  const auto other_shift = add_order(db, {.total = 9999, .payment_method = "cash", .created_at = "2025-12-06T06:40:00+00:00", .shift_id = 77});
  // One order before the opening and one after the close, both without a shift id, so they must
  // stay unclaimed.
  const auto before = add_order(db, {.total = 100, .payment_method = "cash", .created_at = "2025-12-06T05:00:00+00:00"});
  const auto after = add_order(db, {.total = 100, .payment_method = "cash", .created_at = "2025-12-06T09:00:00+00:00"});
  t.clock.advance(2h);  // closes at 07:46:40

  OJson r = ok("close_shift", {{"shiftPid", pid},
                               {"closingCashCounted", 17500},
                               {"cardTerminalTotal", 2500},
                               {"notes", "rendben"}});
  const OJson& s = r["shift"];
  EXPECT_EQ(s["status"], "closed");
  EXPECT_EQ(s["closed_at"], "2025-12-06T07:46:40+00:00");
  EXPECT_EQ(s["updated_at"], s["closed_at"]);
  // Cash: 10000 + 4000 + 3000 - 500; the 9999 of another shift is in the
  // window by its time but not this shift's.
  EXPECT_DOUBLE_EQ(s["closing_cash_expected"].get<double>(), 16500.0);
  // Counted minus expected, 17500 - 16500, so a surplus is positive and a shortage negative.
  EXPECT_DOUBLE_EQ(s["difference"].get<double>(), 1000.0);
  EXPECT_EQ(s["cash_sales_total"], 4000.0);
  EXPECT_EQ(s["card_sales_total"], 2500.0);
  // Methods other than cash and card are summed together: 700 for szep_card and 300 for web.
  EXPECT_EQ(s["other_sales_total"], 1000.0);
  EXPECT_EQ(s["total_sales"], 7500.0);
  EXPECT_EQ(s["cash_in_total"], 3000.0);
  EXPECT_EQ(s["cash_out_total"], 500.0);
  EXPECT_EQ(s["card_terminal_total"], 2500.0);
  // The four orders that belong to the shift. The two drawer movements are not transactions.
  EXPECT_EQ(s["transaction_count"], 4);
  EXPECT_EQ(s["notes"], "rendben");
  // The summary in the same answer must already show the closed state, not the shift as it was
  // before.
  EXPECT_EQ(r["summary"]["shift"]["status"], "closed");
  EXPECT_EQ(r["summary"]["total_sales_sum"], 7500.0);
  EXPECT_EQ(r["summary"]["movements"].size(), 2u);

  // Reads the stamp as an optional, so an unclaimed order gives nullopt rather than 0. The ids
  // come from add_order, so the row exists.
  auto shift_of = [&](std::int64_t order) {
    auto st = db.prepare("SELECT shift_id FROM orders WHERE id = ?1");
    st.bind_all(order);
    st.step();
    return st.opt_int64(0);
  };
  EXPECT_EQ(shift_of(in_window), id);
  EXPECT_EQ(shift_of(other_shift), 77);
  EXPECT_EQ(shift_of(before), std::nullopt);
  EXPECT_EQ(shift_of(after), std::nullopt);

  // A second close is refused, and the first count of 17500 must survive the attempt to replace it
  // with 1.
  EXPECT_EQ(fails("close_shift", {{"shiftPid", pid}, {"closingCashCounted", 1}}), "Ez a kasszaműszak már le van zárva");
  EXPECT_EQ(ok("get_shift_by_pid", {{"shiftPid", pid}})["closing_cash_counted"], 17500.0);
}

TEST_F(Shifts, CloseDifferenceAndNotes) {
  struct Case {
    double counted;
    double difference;
  };
  // The three shifts share one database, so each has to be closed before the next round can open
  // its own.
  for (Case c : {Case{10000, 0}, Case{11000, 1000}, Case{9500, -500}}) {
    const std::string pid = ok("open_shift", {{"openingCash", 10000}, {"cashierName", "A"}, {"notes", "nyitó"}})["pid"];
    OJson s = ok("close_shift", {{"shiftPid", pid}, {"closingCashCounted", c.counted}})["shift"];
    EXPECT_EQ(s["difference"], c.difference);
    // Closing without a note clears the opening one.
    EXPECT_TRUE(s["notes"].is_null());
    // An omitted terminal total stays null, which differs from a terminal that reported 0.
    EXPECT_TRUE(s["card_terminal_total"].is_null());
  }
}

TEST_F(Shifts, CloseStampsReturnsToo) {
  const std::string pid = open_shift();
  const std::int64_t id = ok("get_active_shift")["id"];
  // The order dates from before the shift, so the return can only be claimed by its own time of
  // 06:00.
  const auto order = add_order(db, {.created_at = "2025-12-06T04:00:00+00:00"});
  db.prepare("INSERT INTO returns (pid, order_id, quantity, reason, status, refund_amount, refund_method, created_at, updated_at) "
             "VALUES ('r1', ?1, 1, 'x', 'pending', 100, 'cash', '2025-12-06T06:00:00+00:00', '2025-12-06T06:00:00+00:00')")
      .bind_all(order)
      .run();
  // Moves the close to 06:46:40. Without this the shift would end at 05:46:40, before the return
  // was made.
  t.clock.advance(1h);
  ok("close_shift", {{"shiftPid", pid}, {"closingCashCounted", 9900}});
  EXPECT_EQ(int_of("SELECT shift_id FROM returns WHERE pid = ?1", "r1"), id);
}

// The till's clock is set back two hours between two shifts: the second
// shift's times then fall inside the first one's, and only the shift id on
// each row can tell whose sale or refund it was.
TEST_F(Shifts, ClockSetBackEachShiftCountsItsOwnRows) {
  const auto product = test::add_product(db, "Tok");
  const auto variant = test::add_variant(db, product);
  test::add_stock_row(db, variant, 100);
  // Sells one piece through create_order instead of add_order, so the stored row is what the
  // command itself writes. With a quantity of 1 the line total equals the order total. Gives back
  // the order's pid.
  auto sale = [&](double total) {
    const Json line = {{"product_id", product}, {"variant_id", variant}, {"product_name", "Tok"},
                       {"quantity", 1},         {"unit_price", total},   {"total_price", total}};
    return ok("create_order", {{"order",
                                {{"subtotal", total},
                                 {"tax_amount", 0},
                                 {"total", total},
                                 {"payment_method", "cash"},
                                 {"items", Json::array({line})}}}})["pid"]
        .get<std::string>();
  };

  const std::string first = open_shift(10000);
  t.clock.advance(30min);
  const std::string sold = sale(50000);
  t.clock.advance(30min);
  sale(20000);
  t.clock.advance(30min);
  // The return needs the id of the order line, which is looked up from the order's pid; each sale
  // here has a single line. No amount is passed, and the refund comes to the line's full 50000.
  ok("create_return", {{"orderPid", sold},
                       {"orderItemId", int_of("SELECT oi.id FROM order_items oi JOIN orders o ON o.id = oi.order_id "
                                              "WHERE o.pid = ?1",
                                              sold)},
                       {"quantity", 1},
                       {"reason", "hibás"},
                       {"refundMethod", "cash"}});
  t.clock.advance(30min);
  // 10000 + 50000 + 20000 - 50000 leaves 30000 expected, so the count matches.
  OJson closed = ok("close_shift", {{"shiftPid", first}, {"closingCashCounted", 30000}});
  EXPECT_EQ(closed["shift"]["difference"], 0.0);

  // Back to 05:46:40, the very moment the first shift opened. The next sale, at 05:56:40,
  // therefore lies inside the first shift's hours.
  t.clock.advance(-2h);
  const std::string second = open_shift(5000);
  t.clock.advance(10min);
  sale(3000);

  // Checked while the second shift is open, since live figures and the ones stored at close must
  // both keep the shifts apart. Expected cash is 5000 + 3000.
  OJson live = ok("get_shift_summary");
  EXPECT_EQ(live["cash_sales_sum"], 3000.0);
  EXPECT_EQ(live["cash_sales_count"], 1);
  EXPECT_EQ(live["cash_refunds_sum"], 0.0);
  EXPECT_EQ(live["expected_cash_in_drawer"], 8000.0);

  t.clock.advance(10min);
  OJson r = ok("close_shift", {{"shiftPid", second}, {"closingCashCounted", 8000}});
  EXPECT_EQ(r["shift"]["total_sales"], 3000.0);
  EXPECT_EQ(r["shift"]["transaction_count"], 1);
  EXPECT_EQ(r["shift"]["difference"], 0.0);

  // The first shift, summed again, still holds only its own rows.
  OJson again = ok("get_shift_summary", {{"shiftPid", first}});
  // Sales stay gross at 50000 + 20000; the refund is reported on its own and only lowers the
  // expected cash.
  EXPECT_EQ(again["cash_sales_sum"], 70000.0);
  EXPECT_EQ(again["cash_refunds_sum"], 50000.0);
  EXPECT_EQ(again["expected_cash_in_drawer"], 30000.0);
}

TEST_F(Shifts, CloseIsAllOrNothing) {
  const std::string pid = open_shift();
  add_order(db, {.created_at = "2025-12-06T06:00:00+00:00"});
  t.clock.advance(1h);
  // Makes the update of the shift row fail during the close. The order stored at 06:00 lies within
  // the shift and would otherwise be stamped with its id.
  test::fail_updates_of(db, "cash_register_shifts", "disk full");
  EXPECT_EQ(fails("close_shift", {{"shiftPid", pid}, {"closingCashCounted", 0}}), "disk full");
  EXPECT_EQ(ok("get_shift_by_pid", {{"shiftPid", pid}})["status"], "open");
  // The order must still be unclaimed, so a stamp made before the failure has to be rolled back.
  // The condition on ?1 is always true here and only gives int_of a parameter to bind.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM orders WHERE shift_id IS NULL AND ?1 = ?1", "x"), 1);
}

TEST_F(Shifts, HistoryIsNewestFirstWithPaging) {
  // Creates ids 1 to 31 and leaves the last one open. The clock is not moved, so the shifts share
  // one opening time and the newest must still come first.
  for (int i = 0; i < 31; ++i) {
    const std::string pid = open_shift(i);
    if (i < 30) ok("close_shift", {{"shiftPid", pid}, {"closingCashCounted", i}});
  }
  OJson all = ok("get_shift_history");
  // The default page holds 20 rows, ids 31 down to 12. ASSERT stops the test on a wrong size,
  // before the rows are indexed.
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all[0]["status"], "open");
  EXPECT_EQ(all[0]["id"], 31);
  EXPECT_EQ(all[19]["id"], 12);
  // Skips ids 31 to 17, so the page runs from 16 down to 2.
  OJson page = ok("get_shift_history", {{"limit", 15}, {"offset", 15}});
  ASSERT_EQ(page.size(), 15u);
  EXPECT_EQ(page[0]["id"], 16);
  EXPECT_EQ(page[14]["id"], 2);
  // A null limit is accepted, and an offset of 30 leaves only the oldest shift.
  EXPECT_EQ(ok("get_shift_history", {{"limit", nullptr}, {"offset", 30}}).size(), 1u);
}

}  // namespace
}  // namespace vesko
