/*
 * Opens, counts and closes the till's cash shifts and records money put into or taken out of the
 * drawer. The commands take the state's lock and call ensure_shifts_schema first, then work
 * through helpers that take the locked Db. One summary routine adds up a shift's orders, returns
 * and drawer movements; the summary command, the limit on cash taken out and the closing figures
 * use it, so they share one idea of what the drawer should hold. Movements need an open shift, and
 * closing stores the totals and ties untagged orders and returns to the shift.
 */
#include "sales/shifts.h"

#include <algorithm>
#include <cmath>

#include "db/db_state.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/uuid.h"
#include "sales/sales_util.h"

namespace vesko {

namespace {

// The order of these names is a contract with read_shift, which reads by position 0 to 23. A
// column added in the middle shifts the numbers after it, so both must change together.
constexpr const char* kShiftColumns =
    "id, pid, status, opened_at, closed_at, cashier_name, opening_cash, closing_cash_counted, "
    "closing_cash_expected, difference, cash_sales_total, card_sales_total, other_sales_total, total_sales, "
    "cash_refunds_total, card_refunds_total, total_refunds, cash_in_total, cash_out_total, card_terminal_total, "
    "transaction_count, notes, created_at, updated_at";

std::optional<std::string> opt_text_strict(const Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.req_text(col);
}
// NULL stays an empty optional, so a drawer that has not been counted yet is not mistaken for one
// counted at 0.
std::optional<double> opt_real_strict(const Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.req_real(col);
}

CashRegisterShift read_shift(const Stmt& st) {
  CashRegisterShift s;
  s.id = st.req_int64(0);
  s.pid = st.req_text(1);
  s.status = st.req_text(2);
  s.opened_at = st.req_text(3);
  s.closed_at = opt_text_strict(st, 4);
  s.cashier_name = opt_text_strict(st, 5);
  s.opening_cash = st.req_real(6);
  s.closing_cash_counted = opt_real_strict(st, 7);
  s.closing_cash_expected = opt_real_strict(st, 8);
  s.difference = opt_real_strict(st, 9);
  s.cash_sales_total = st.req_real(10);
  s.card_sales_total = st.req_real(11);
  s.other_sales_total = st.req_real(12);
  s.total_sales = st.req_real(13);
  s.cash_refunds_total = st.req_real(14);
  s.card_refunds_total = st.req_real(15);
  s.total_refunds = st.req_real(16);
  s.cash_in_total = st.req_real(17);
  s.cash_out_total = st.req_real(18);
  s.card_terminal_total = opt_real_strict(st, 19);
  s.transaction_count = st.req_int64(20);
  s.notes = opt_text_strict(st, 21);
  s.created_at = st.req_text(22);
  s.updated_at = st.req_text(23);
  return s;
}

// Expects the columns in the order of the movement query at the end of get_shift_summary_internal.
CashDrawerMovement read_movement(const Stmt& st) {
  CashDrawerMovement m;
  m.id = st.req_int64(0);
  m.pid = st.req_text(1);
  m.shift_id = st.req_int64(2);
  m.movement_type = st.req_text(3);
  m.amount = st.req_real(4);
  m.reason = st.req_text(5);
  m.performed_by = opt_text_strict(st, 6);
  m.created_at = st.req_text(7);
  return m;
}

// Picks the shift by the same rule as open_shift_id, the highest id among the open ones, so the
// pid and the id found under one lock belong to the same shift. A failed lookup gives none.
std::optional<std::string> open_shift_pid(const Db& db) {
  try {
    auto st = db.prepare("SELECT pid FROM cash_register_shifts WHERE status = 'open' ORDER BY id DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return st.req_text(0);
  } catch (const DbError&) {
    return std::nullopt;
  }
}

// Binds the shift window (?1 id, ?2 opened_at, ?3 closed_at or NULL).
void bind_window(Stmt& st, const CashRegisterShift& s) {
  // A shift that is still open has no closed_at; ?3 is then NULL and the window has no upper end.
  st.bind(1, s.id).bind(2, s.opened_at).bind(3, s.closed_at);
}

// A row that carries a shift's id belongs to that shift alone; only a row
// without one (a web-order import) is placed by its time. Time texts cannot
// decide for the others: once the clock has been set back, two shifts' times
// overlap, and the next shift would count the sales of the one before.
constexpr const char* kWindow =
    "(shift_id = ?1 OR (shift_id IS NULL AND created_at >= ?2 AND (?3 IS NULL OR created_at <= ?3)))";

// A running sum with its row count, used both for the result of a bucket query and for the payment
// buckets filled row by row in the summary.
struct SumCount {
  double sum = 0;
  std::int64_t count = 0;
};

// One bucket of the summary; a failing query counts as nothing.
SumCount bucket(const Db& db, const std::string& sql, const CashRegisterShift& s, bool with_window) {
  try {
    auto st = db.prepare(sql);
    // The drawer movement queries select by shift id alone and have no ?2 or ?3 to bind.
    if (with_window)
      bind_window(st, s);
    else
      st.bind(1, s.id);
    if (!st.step()) return {};
    SumCount r;
    r.sum = st.real(0);
    // Those queries also return a sum without a count, so the second column is read only if there
    // is one; otherwise the count stays 0.
    if (sqlite3_column_count(st.raw()) > 1) r.count = st.int64(1);
    return r;
  } catch (const DbError&) {
    return {};
  }
}

}  // namespace

// Values that are not set go out as null and keep their key, so an open shift and a closed one
// have the same set of keys.
OJson CashRegisterShift::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["status"] = status;
  j["opened_at"] = opened_at;
  j["closed_at"] = opt_json(closed_at);
  j["cashier_name"] = opt_json(cashier_name);
  j["opening_cash"] = opening_cash;
  j["closing_cash_counted"] = opt_json(closing_cash_counted);
  j["closing_cash_expected"] = opt_json(closing_cash_expected);
  j["difference"] = opt_json(difference);
  j["cash_sales_total"] = cash_sales_total;
  j["card_sales_total"] = card_sales_total;
  j["other_sales_total"] = other_sales_total;
  j["total_sales"] = total_sales;
  j["cash_refunds_total"] = cash_refunds_total;
  j["card_refunds_total"] = card_refunds_total;
  j["total_refunds"] = total_refunds;
  j["cash_in_total"] = cash_in_total;
  j["cash_out_total"] = cash_out_total;
  j["card_terminal_total"] = opt_json(card_terminal_total);
  j["transaction_count"] = transaction_count;
  j["notes"] = opt_json(notes);
  j["created_at"] = created_at;
  j["updated_at"] = updated_at;
  return j;
}

OJson CashDrawerMovement::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["shift_id"] = shift_id;
  j["movement_type"] = movement_type;
  j["amount"] = amount;
  j["reason"] = reason;
  j["performed_by"] = opt_json(performed_by);
  j["created_at"] = created_at;
  return j;
}

OJson ShiftSummary::to_json() const {
  OJson j;
  j["shift"] = shift.to_json();
  j["opening_cash"] = opening_cash;
  j["cash_sales_sum"] = cash_sales_sum;
  j["cash_sales_count"] = cash_sales_count;
  j["card_sales_sum"] = card_sales_sum;
  j["card_sales_count"] = card_sales_count;
  j["szep_sales_sum"] = szep_sales_sum;
  j["szep_sales_count"] = szep_sales_count;
  j["internal_account_sales_sum"] = internal_account_sales_sum;
  j["internal_account_sales_count"] = internal_account_sales_count;
  j["other_sales_sum"] = other_sales_sum;
  j["other_sales_count"] = other_sales_count;
  j["total_sales_sum"] = total_sales_sum;
  j["total_sales_count"] = total_sales_count;
  j["cash_refunds_sum"] = cash_refunds_sum;
  j["cash_refunds_count"] = cash_refunds_count;
  j["card_refunds_sum"] = card_refunds_sum;
  j["card_refunds_count"] = card_refunds_count;
  j["total_refunds_sum"] = total_refunds_sum;
  j["total_refunds_count"] = total_refunds_count;
  j["net_sales_sum"] = net_sales_sum;
  j["cash_in_sum"] = cash_in_sum;
  j["cash_out_sum"] = cash_out_sum;
  j["expected_cash_in_drawer"] = expected_cash_in_drawer;
  j["expected_card_total"] = expected_card_total;
  j["vat_5_net"] = vat_5_net;
  j["vat_5_tax"] = vat_5_tax;
  j["vat_5_gross"] = vat_5_gross;
  j["vat_27_net"] = vat_27_net;
  j["vat_27_tax"] = vat_27_tax;
  j["vat_27_gross"] = vat_27_gross;
  j["vat_aam_gross"] = vat_aam_gross;
  // Started as an array so that a shift without movements gives an empty list and not null.
  OJson list = OJson::array();
  for (const auto& m : movements) list.push_back(m.to_json());
  j["movements"] = std::move(list);
  return j;
}

// Works on a Db that the caller has already locked, which lets close_shift use it inside its
// transaction. An unknown pid and a failed read both become a CommandError that the commands pass
// on.
CashRegisterShift get_shift_by_pid_internal(const Db& db, const std::string& pid) {
  try {
    auto st = db.prepare(std::string("SELECT ") + kShiftColumns + " FROM cash_register_shifts WHERE pid = ?1");
    st.bind_all(pid);
    step_one(st);
    return read_shift(st);
  } catch (const DbError& e) {
    throw CommandError(std::string("Műszak nem található: ") + e.what());
  }
}

// Sorts one order into the 5%, 27% or exempt group and splits its total into net and tax. The
// arguments are the stored tax rate, subtotal, tax amount and total, in that order; the rate may
// be a fraction (0.27) or a percentage (27). The 5% test has to come first, because the 27% branch
// takes in an order with a positive tax whatever its rate says.
VatShare classify_vat(double r, double s, double t, double g, const std::optional<std::string>& order_type) {
  // An order without a type is treated as eaten in, which opens the 5% guess below to it.
  const bool dine_in = !order_type || *order_type == "dine_in";
  VatShare v;
  double factor = 0;
  // The last condition covers a dine-in order stored with rate 0 whose tax fits 5% included in the
  // total, to within one forint: for a total of 1050, 1050 - 1050 / 1.05 = 50, so a stored tax of
  // 50 makes it a 5% order. The same figures on another order type fall to the 27% branch.
  if (std::abs(r - 0.05) < 0.005 || std::abs(r - 5) < 0.1 ||
      (dine_in && r == 0 && t > 0 && std::abs(t - (g - g / 1.05)) < 1.0)) {
    v.rate = VatShare::Rate::Five;
    factor = 1.05;
  } else if (std::abs(r - 0.27) < 0.005 || t > 0 || std::abs(r - 27) < 0.1) {
    v.rate = VatShare::Rate::TwentySeven;
    factor = 1.27;
  } else {
    // An exempt order gets no split: the summary adds up just its gross.
    v.rate = VatShare::Rate::Exempt;
    v.gross = g;
    return v;
  }
  // A stored tax wins; without one it is taken out of the gross. A total of 1270 at 27% gives 1270
  // - 1270 / 1.27 = 270. If the subtotal is 1270 as well, 1270 + 270 misses the total by 270, so
  // the net below becomes 1270 - 270 = 1000.
  v.tax = t > 0 ? t : g - g / factor;
  // A till sale stores its gross amount as subtotal, so the subtotal is the
  // net only when it and the VAT make up the total.
  v.net = std::abs(s + v.tax - g) < 1.0 ? s : g - v.tax;
  v.gross = g;
  return v;
}

// Builds the figures afresh from the stored rows, not from the totals kept on the shift row.
// Refunds and drawer movements come from small queries, orders from a single pass, and the
// expected cash combines them: opening 20000 + cash sales 15000 - cash refunds 1000 + paid in 5000
// - taken out 3000 = 36000. The shift's closed_at sets where the time window ends, so a caller can
// pass a copy with another end.
ShiftSummary get_shift_summary_internal(const Db& db, const CashRegisterShift& shift) {
  ShiftSummary m;
  m.shift = shift;
  m.opening_cash = shift.opening_cash;

  // Pending returns count as well as completed ones, so a refund lowers the expected cash as soon
  // as create_return records it. Completing it changes the status of the same row, which is
  // therefore not counted twice.
  const std::string refunds = std::string("SELECT COALESCE(SUM(refund_amount), 0.0), COUNT(id) FROM returns WHERE ") +
                              kWindow + " AND status IN ('pending', 'completed') AND ";
  auto cash_ref = bucket(db, refunds + "refund_method = 'cash'", shift, true);
  auto card_ref = bucket(db, refunds + "refund_method = 'card'", shift, true);
  // Movements are stored with their shift's id, so they need no time window.
  auto cash_in = bucket(
      db, "SELECT COALESCE(SUM(amount), 0.0) FROM cash_drawer_movements WHERE shift_id = ?1 AND movement_type = 'cash_in'",
      shift, false);
  auto cash_out = bucket(
      db, "SELECT COALESCE(SUM(amount), 0.0) FROM cash_drawer_movements WHERE shift_id = ?1 AND movement_type = 'cash_out'",
      shift, false);

  // Refunds are paid in whole forints; rows an older till stored with
  // fractions are taken as the forints that actually left the drawer.
  m.cash_refunds_sum = std::round(cash_ref.sum);
  m.cash_refunds_count = cash_ref.count;
  m.card_refunds_sum = std::round(card_ref.sum);
  m.card_refunds_count = card_ref.count;
  m.total_refunds_sum = m.cash_refunds_sum + m.card_refunds_sum;
  m.total_refunds_count = cash_ref.count + card_ref.count;
  m.cash_in_sum = cash_in.sum;
  m.cash_out_sum = cash_out.sum;

  // One pass over the window's orders gives both the payment buckets and the
  // VAT split; the table has no index for the window, so every extra pass
  // would be another full scan.
  {
    // The total is read twice on purpose: column 1 keeps a NULL visible for the payment buckets,
    // while column 5 turns it into 0 for the VAT split. The status test also leaves out an order
    // whose status is NULL, since SQL does not count that comparison as true.
    auto st = db.prepare(std::string("SELECT payment_method, total, COALESCE(tax_rate, 0.0), COALESCE(subtotal, 0.0), "
                                     "COALESCE(tax_amount, 0.0), COALESCE(total, 0.0), order_type FROM orders WHERE ") +
                         kWindow + " AND status != 'cancelled'");
    bind_window(st, shift);
    SumCount cash, card, szep, internal, other;
    while (st.step()) {
      // The buckets follow SQL's sums: a NULL total adds nothing but the row
      // is counted; an order without payment method is in no bucket.
      if (!st.is_null(0)) {
        const std::string method = st.text(0);
        // Two of the buckets accept two spellings of their method. A text that matches none of the
        // names, an empty one included, goes to other, so an order with a payment method is in
        // exactly one bucket.
        SumCount& b = method == "cash"                                  ? cash
                      : method == "card"                                ? card
                      : method == "szep_card" || method == "szep"       ? szep
                      : method == "internal_account" || method == "internal" ? internal
                                                                        : other;
        if (!st.is_null(1)) b.sum += st.real(1);
        ++b.count;
      }
      VatShare v;
      // The payment bucket has been filled by now, so a row skipped here still counts as a sale.
      // An order without a payment method gets this far too, which means the VAT gross figures can
      // add up to more than the sales total.
      try {
        std::optional<std::string> type;
        if (!st.is_null(6)) type = st.req_text(6);
        v = classify_vat(st.req_real(2), st.req_real(3), st.req_real(4), st.req_real(5), type);
      } catch (const DbError&) {
        continue;  // an unreadable row adds nothing to the VAT split
      }
      switch (v.rate) {
        case VatShare::Rate::Five:
          m.vat_5_net += v.net;
          m.vat_5_tax += v.tax;
          m.vat_5_gross += v.gross;
          break;
        case VatShare::Rate::TwentySeven:
          m.vat_27_net += v.net;
          m.vat_27_tax += v.tax;
          m.vat_27_gross += v.gross;
          break;
        case VatShare::Rate::Exempt:
          m.vat_aam_gross += v.gross;
          break;
      }
    }
    m.cash_sales_sum = cash.sum;
    m.cash_sales_count = cash.count;
    m.card_sales_sum = card.sum;
    m.card_sales_count = card.count;
    m.szep_sales_sum = szep.sum;
    m.szep_sales_count = szep.count;
    m.internal_account_sales_sum = internal.sum;
    m.internal_account_sales_count = internal.count;
    m.other_sales_sum = other.sum;
    m.other_sales_count = other.count;
    m.total_sales_sum = cash.sum + card.sum + szep.sum + internal.sum + other.sum;
    m.total_sales_count = cash.count + card.count + szep.count + internal.count + other.count;
    m.net_sales_sum = m.total_sales_sum - m.total_refunds_sum;
    // The drawer holds whole forints: what it should hold is compared with a
    // count of notes and coins, so it is a whole number too.
    m.expected_cash_in_drawer =
        std::round(shift.opening_cash + m.cash_sales_sum - m.cash_refunds_sum + m.cash_in_sum - m.cash_out_sum);
    // Card refunds larger than the card sales give 0 and not a negative total: 3000 sold and 5000
    // refunded shows 0.
    m.expected_card_total = std::round(std::max(m.card_sales_sum - m.card_refunds_sum, 0.0));
  }

  // Neither this query nor the orders pass has a catch of its own around prepare, so a DbError
  // there ends the whole summary, while bucket would turn it into zeros.
  auto st = db.prepare(
      "SELECT id, pid, shift_id, movement_type, amount, reason, performed_by, created_at FROM cash_drawer_movements "
      "WHERE shift_id = ?1 ORDER BY id ASC");
  st.bind_all(shift.id);
  while (st.step()) m.movements.push_back(read_movement(st));
  return m;
}

// Starts a shift if none is open. The check and the insert run under one lock, so another command
// using this state cannot open a second shift between them.
OJson open_shift(DbState& state, const Services& services, double opening_cash, const std::string& cashier_name,
                 const std::optional<std::string>& notes) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  if (auto open = open_shift_pid(*db))
    throw CommandError("Már van egy aktív nyitott kasszaműszak (" + *open +
                       "). Kérjük, először zárja le a jelenlegi műszakot!");
  const std::string pid = generate_uuid();
  const std::string now = now_text(services);
  // ?2 fills opened_at, created_at and updated_at, so a new shift carries one and the same moment
  // in all three.
  db->prepare(
        "INSERT INTO cash_register_shifts (pid, status, opened_at, cashier_name, opening_cash, notes, created_at, "
        "updated_at) VALUES (?1, 'open', ?2, ?3, ?4, ?5, ?2, ?2)")
      .bind_all(pid, now, cashier_name, opening_cash, notes)
      .run();
  // Reading the row back lets the reply include the columns that the insert does not name.
  return get_shift_by_pid_internal(*db, pid).to_json();
}

// No open shift is a normal answer here and gives null, whereas get_shift_summary without a pid
// treats it as an error.
OJson get_active_shift(DbState& state) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  auto pid = open_shift_pid(*db);
  if (!pid) return nullptr;
  return get_shift_by_pid_internal(*db, *pid).to_json();
}

OJson get_shift_by_pid(DbState& state, const std::string& pid) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  return get_shift_by_pid_internal(*db, pid).to_json();
}

// Books cash into or out of the open shift and returns the stored movement. The shift is found
// here and not passed in, so a closed shift cannot receive one.
OJson record_drawer_movement(DbState& state, const Services& services, const std::string& movement_type, double amount,
                             const std::string& reason, const std::optional<std::string>& performed_by) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  auto shift_id = open_shift_id(*db);
  if (!shift_id) throw CommandError("Nincs aktív nyitott kasszaműszak készpénzmozgás rögzítéséhez!");
  // Written as a negated test so that NaN is refused too; amount <= 0 would let it through.
  if (!(amount > 0)) throw CommandError("Az összegnek pozitívnak kell lennie");
  if (movement_type == "cash_out") {
    // Money that is not in the drawer cannot be taken out of it; the figure
    // tells the cashier what the drawer should hold.
    if (auto pid = open_shift_pid(*db)) {
      // The shift is still open, so this sums everything up to now, earlier movements included.
      const double expected = get_shift_summary_internal(*db, get_shift_by_pid_internal(*db, *pid)).expected_cash_in_drawer;
      // Equal amounts pass, so the drawer can be emptied: with 12000 expected, 12000 may be taken
      // out and 12001 may not.
      if (amount > expected)
        throw CommandError("A kivét nem lehet több a fiókban várható készpénznél (" + format_forints(expected) + ").");
    }
  }
  CashDrawerMovement m;
  m.pid = generate_uuid();
  m.shift_id = *shift_id;
  m.movement_type = movement_type;
  m.amount = amount;
  m.reason = reason;
  m.performed_by = performed_by;
  m.created_at = now_text(services);
  db->prepare(
        "INSERT INTO cash_drawer_movements (pid, shift_id, movement_type, amount, reason, performed_by, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind_all(m.pid, m.shift_id, m.movement_type, m.amount, m.reason, m.performed_by, m.created_at)
      .run();
  // Has to be read before another insert runs on this connection, or it would name that other row.
  m.id = db->last_insert_rowid();
  return m.to_json();
}

// Closes a shift in a fixed order: sum it up to now, store the totals, stamp the rows without a
// shift id, then read everything back for the reply. One time text serves as the end of the
// summary, as closed_at and as the stamping limit, so the three cover the same span.
OJson close_shift(DbState& state, const Services& services, const std::string& pid, double counted,
                  std::optional<double> card_terminal_total, const std::optional<std::string>& notes) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  const std::string now = now_text(services);
  // Closing, stamping and the read-back stand or fall together.
  return with_transaction(*db, [&]() -> OJson {
    CashRegisterShift shift = get_shift_by_pid_internal(*db, pid);
    // A second close would overwrite the counted cash and the difference of the first, so it is
    // refused before anything is written.
    if (shift.status != "open") throw CommandError("Ez a kasszaműszak már le van zárva");
    // The stored row has no closing time yet, so a copy gets one. The totals are then taken over
    // the window that the closed shift will have.
    CashRegisterShift until_now = shift;
    until_now.closed_at = now;
    ShiftSummary s = get_shift_summary_internal(*db, until_now);
    // Negative when cash is missing and positive when there is too much: 35500 counted against
    // 36000 expected gives -500.
    const double difference = counted - s.expected_cash_in_drawer;
    // The shift row has one column for sales that are neither cash nor card, so the szep, internal
    // account and other buckets are added together for it. The split between them can still be had
    // from the summary.
    db->prepare(
          "UPDATE cash_register_shifts SET status = 'closed', closed_at = ?1, closing_cash_counted = ?2, "
          "closing_cash_expected = ?3, difference = ?4, cash_sales_total = ?5, card_sales_total = ?6, "
          "other_sales_total = ?7, total_sales = ?8, cash_refunds_total = ?9, card_refunds_total = ?10, "
          "total_refunds = ?11, cash_in_total = ?12, cash_out_total = ?13, card_terminal_total = ?14, "
          "transaction_count = ?15, notes = ?16, updated_at = ?1 WHERE pid = ?17")
        .bind_all(now, counted, s.expected_cash_in_drawer, difference, s.cash_sales_sum, s.card_sales_sum,
                  s.szep_sales_sum + s.internal_account_sales_sum + s.other_sales_sum, s.total_sales_sum,
                  s.cash_refunds_sum, s.card_refunds_sum, s.total_refunds_sum, s.cash_in_sum, s.cash_out_sum,
                  card_terminal_total, s.total_sales_count, notes, pid)
        .run();
    // Gives the rows placed by time alone this shift's id, so that from now on they belong to it
    // by id and no other shift's window can claim them. Rows that already carry an id are left as
    // they are.
    for (const char* table : {"orders", "returns"}) {
      // The try is inside the loop, so a failure on orders does not keep returns from being
      // stamped, nor does it undo the closing.
      try {
        db->prepare(std::string("UPDATE ") + table +
                    " SET shift_id = ?1 WHERE shift_id IS NULL AND created_at >= ?2 AND created_at <= ?3")
            .bind_all(shift.id, shift.opened_at, now)
            .run();
      } catch (const DbError&) {
        // a row left unstamped still counts through the time window
      }
    }
    // Read again so that the reply shows the row as stored, and the summary is worked out from its
    // saved closing time.
    CashRegisterShift closed = get_shift_by_pid_internal(*db, pid);
    ShiftSummary after = get_shift_summary_internal(*db, closed);
    OJson out;
    out["shift"] = closed.to_json();
    out["summary"] = after.to_json();
    return out;
  });
}

// Lists shifts newest first, 20 unless a limit is given. The totals are those saved at closing and
// are not added up again, so an open shift's row does not show its sales so far. In SQLite a
// negative limit means no limit.
OJson get_shift_history(DbState& state, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  auto st = db->prepare(std::string("SELECT ") + kShiftColumns +
                        " FROM cash_register_shifts ORDER BY id DESC LIMIT ?1 OFFSET ?2");
  st.bind_all(limit.value_or(20), offset.value_or(0));
  OJson out = OJson::array();
  while (st.step()) out.push_back(read_shift(st).to_json());
  return out;
}

// Without a pid this reports on the open shift while it runs; with one it also works for a closed
// shift, summed again from its rows.
OJson get_shift_summary(DbState& state, const std::optional<std::string>& pid) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  std::optional<std::string> target = pid;
  if (!target) target = open_shift_pid(*db);
  if (!target) throw CommandError("Nincs aktív nyitott kasszaműszak!");
  CashRegisterShift shift = get_shift_by_pid_internal(*db, *target);
  return get_shift_summary_internal(*db, shift).to_json();
}

}  // namespace vesko
