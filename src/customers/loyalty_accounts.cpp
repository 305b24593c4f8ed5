/*
 * Opens loyalty accounts, adds points for orders, spends them and reads back balances and history.
 * Earning and redeeming take the same path: the customer's pid is resolved to an id, then one
 * transaction finds or opens the account, changes its figures, adds a history row and queues a
 * customer snapshot. An account is opened on demand, so several calls that look like reads or
 * refusals can still leave a new row. The functions expect the caller to hold the database lock.
 */
#include "customers/loyalty_accounts.h"

#include <cmath>
#include <limits>

#include "customers/loyalty_config.h"
#include "customers/loyalty_number.h"
#include "db/transaction.h"
#include "lib/logging.h"
#include "lib/uuid.h"

namespace vesko {

OJson LoyaltyAccount::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["customer_id"] = customer_id ? OJson(*customer_id) : OJson(nullptr);
  j["points_balance"] = points_balance;
  j["total_points_earned"] = total_points_earned;
  j["total_points_redeemed"] = total_points_redeemed;
  j["tier"] = tier;
  j["created_at"] = created_at;
  j["updated_at"] = updated_at;
  return j;
}

OJson LoyaltyTransaction::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["loyalty_account_id"] = loyalty_account_id;
  // Null for redemptions, which are stored without an order, and for points earned with an order
  // id below 1.
  j["order_id"] = order_id ? OJson(*order_id) : OJson(nullptr);
  j["type"] = type;
  j["points"] = points;
  j["description"] = description ? OJson(*description) : OJson(nullptr);
  j["created_at"] = created_at;
  return j;
}

OJson RegisterLoyaltyResult::to_json() const {
  OJson j;
  j["customer"] = customer.to_json();
  j["account"] = account.to_json();
  return j;
}

namespace {

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

// Points totals never wrap round: an absurd order total stops at the limit.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum can overflow only when both values have the same sign, so the sign of b tells which
  // limit was passed: the maximum plus 5 stays at the maximum.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxI64 : kMinI64;
  return r;
}

// Gives nothing for an unknown pid but throws DbError when the read fails. Callers treat that
// failure differently: earning passes it on, while redeeming reports the customer as not found.
std::optional<std::int64_t> customer_id_by_pid(const Db& db, std::string_view pid) {
  Stmt st = db.prepare("SELECT id FROM customers WHERE pid = ?1");
  st.bind(1, pid);
  if (!st.step()) return std::nullopt;
  return st.req_int64(0);
}

// A new empty account; `time` empty leaves both times to the column default.
LoyaltyAccount insert_account(const Db& db, std::int64_t customer_id, const std::string& time) {
  LoyaltyAccount a;
  a.pid = generate_uuid();
  a.customer_id = customer_id;
  // With no time given, the returned record has no times of its own either. Redeeming, which uses
  // this form, fills them in afterwards.
  if (time.empty()) {
    db.prepare(
          "INSERT INTO loyalty_accounts (pid, customer_id, points_balance, total_points_earned, "
          "total_points_redeemed, tier) VALUES (?1, ?2, 0, 0, 0, 'bronze')")
        .bind_all(a.pid, customer_id)
        .run();
  } else {
    db.prepare(
          "INSERT INTO loyalty_accounts (pid, customer_id, points_balance, total_points_earned, "
          "total_points_redeemed, tier, created_at, updated_at) VALUES (?1, ?2, 0, 0, 0, 'bronze', ?3, ?3)")
        .bind_all(a.pid, customer_id, time)
        .run();
    a.created_at = time;
    a.updated_at = time;
  }
  // Has to follow the insert directly, since any later insert on this connection would change the
  // value.
  a.id = db.last_insert_rowid();
  return a;
}

// The two columns that earn and redeem do not read themselves, taken from the
// stored row; an unreadable value leaves the record's own.
void fill_from_stored(const Db& db, LoyaltyAccount& a) {
  // Errors are swallowed because this runs inside the points transaction: a throw would undo a
  // change already written, just to complete the returned record.
  try {
    Stmt st = db.prepare("SELECT total_points_redeemed, created_at FROM loyalty_accounts WHERE id = ?1");
    st.bind(1, a.id);
    if (!st.step()) return;
    if (st.type(0) == SQLITE_INTEGER) a.total_points_redeemed = st.int64(0);
    if (st.type(1) == SQLITE_TEXT) a.created_at = st.text(1);
  } catch (const DbError&) {
  }
}

// Leaves a failed upload snapshot at a warning, so the points change still commits. Registration
// is stricter and throws in the same case.
void ignore_queue_failure(const Result<int>& r, std::int64_t customer_id) {
  if (!r.ok()) logger("customers")->warn("Customer {} snapshot not queued: {}", customer_id, r.error());
}

// The customer's first account with the figures a points change starts from;
// an account that cannot be read counts as missing (a new one is made).
std::optional<LoyaltyAccount> find_account_for_points(const Db& db, std::int64_t customer_id) {
  // Neither customer_id nor created_at is read here; the callers set the first and get the second
  // from fill_from_stored.
  try {
    Stmt st = db.prepare(
        "SELECT id, pid, points_balance, total_points_earned, total_points_redeemed, tier FROM loyalty_accounts "
        "WHERE customer_id = ?1");
    st.bind(1, customer_id);
    if (!st.step()) return std::nullopt;
    LoyaltyAccount a;
    a.id = st.req_int64(0);
    a.pid = st.req_text(1);
    a.points_balance = st.req_int64(2);
    a.total_points_earned = st.req_int64(3);
    a.total_points_redeemed = st.req_int64(4);
    a.tier = st.req_text(5);
    return a;
  } catch (const DbError&) {
    return std::nullopt;
  }
}

}  // namespace

// Whole points only, rounded down: at 100 per point a total of 1250 gives floor(12.5) = 12. A
// total exactly equal to the minimum order amount does count.
std::int64_t points_for_total(const LoyaltyConfigDto& config, double total) {
  if (!config.enabled || total < config.min_order_amount) return 0;
  double q = std::floor(total / config.currency_per_point);
  // NaN and out-of-range values must be caught before the cast, because converting them to an
  // integer is undefined in C++.
  if (std::isnan(q)) return 0;
  // As a double this literal is rounded up to 2^63, one more than the largest integer, so >= also
  // stops the first value that no longer fits. An infinite quotient ends here too.
  if (q >= 9223372036854775807.0) return kMaxI64;
  if (q <= -9223372036854775808.0) return kMinI64;
  return static_cast<std::int64_t>(q);
}

// Finds or creates the customer by phone, finds or opens the account, then queues the snapshot,
// all in one transaction. It can be repeated for the same phone without adding a second customer
// as long as the stored rows can be read.
RegisterLoyaltyResult register_loyalty_customer(const Db& db, const Clock& clock, std::string_view name,
                                                std::string_view phone, std::string_view email) {
  const std::string now = rfc3339(clock.now());
  return with_transaction(db, [&] {
    RegisterLoyaltyResult r;
    std::optional<Customer> found;
    try {
      found = lookup_customer_by_phone(db, phone);
    } catch (const DbError&) {
      // An unreadable match counts as none: the customer is registered anew.
    }
    if (found) {
      // A known customer is returned as stored; the name and email passed in are not written over
      // the old ones.
      r.customer = *found;
    } else {
      Customer& c = r.customer;
      c.pid = generate_uuid();
      auto number = generate_loyalty_number(db);
      if (!number.ok()) throw CommandError(number.error());
      c.loyalty_number = *number;
      db.prepare("INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, '', ?5)")
          .bind_all(c.pid, name, email, phone, c.loyalty_number)
          .run();
      // Read before insert_account adds its own row and changes the last row id.
      c.id = db.last_insert_rowid();
      c.name = name;
      c.email = email;
      c.phone = phone;
    }

    std::optional<LoyaltyAccount> account;
    try {
      Stmt st = db.prepare(
          "SELECT id, pid, points_balance, total_points_earned, total_points_redeemed, tier, created_at, updated_at "
          "FROM loyalty_accounts WHERE customer_id = ?1");
      st.bind(1, r.customer.id);
      if (st.step()) {
        LoyaltyAccount a;
        a.id = st.req_int64(0);
        a.pid = st.req_text(1);
        a.customer_id = r.customer.id;
        a.points_balance = st.req_int64(2);
        a.total_points_earned = st.req_int64(3);
        a.total_points_redeemed = st.req_int64(4);
        a.tier = st.req_text(5);
        a.created_at = st.req_text(6);
        a.updated_at = st.req_text(7);
        // Assigned only once every column has been read, so a failure halfway leaves the account
        // empty and the insert below runs.
        account = std::move(a);
      }
    } catch (const DbError&) {
      // An unreadable account is replaced by a fresh one, as when there is none.
    }
    r.account = account ? std::move(*account) : insert_account(db, r.customer.id, now);

    // Comes after both rows are in place because the snapshot is read from them. A failure undoes
    // the registration.
    auto queued = enqueue_customer_sync(db, clock, r.customer.id);
    if (!queued.ok()) throw CommandError(queued.error());
    return r;
  });
}

// Returns the stored account, or opens one for a known customer who has none. An unknown customer
// gives nothing. A stored account that cannot be read throws DbError here instead of being
// replaced.
std::optional<LoyaltyAccount> get_loyalty_account(const Db& db, const Clock& clock, std::string_view customer_pid) {
  const std::string now = rfc3339(clock.now());
  Stmt st = db.prepare(
      "SELECT la.id, la.pid, la.customer_id, la.points_balance, la.total_points_earned, la.total_points_redeemed, "
      "la.tier, la.created_at, la.updated_at FROM loyalty_accounts la JOIN customers c ON la.customer_id = c.id "
      "WHERE c.pid = ?1");
  st.bind(1, customer_pid);
  if (st.step()) {
    LoyaltyAccount a;
    a.id = st.req_int64(0);
    a.pid = st.req_text(1);
    if (!st.is_null(2)) a.customer_id = st.req_int64(2);
    a.points_balance = st.req_int64(3);
    a.total_points_earned = st.req_int64(4);
    a.total_points_redeemed = st.req_int64(5);
    a.tier = st.req_text(6);
    a.created_at = st.req_text(7);
    a.updated_at = st.req_text(8);
    return a;
  }
  // The join finds nothing both for an unknown customer and for one without an account; this
  // second query tells the two apart.
  std::optional<std::int64_t> customer_id;
  try {
    customer_id = customer_id_by_pid(db, customer_pid);
  } catch (const DbError&) {
    return std::nullopt;
  }
  if (!customer_id) return std::nullopt;
  return insert_account(db, *customer_id, now);
}

// Opens no account, and answers 0 for an unknown customer, a missing account and a failed read
// alike.
std::int64_t get_loyalty_balance(const Db& db, std::string_view customer_pid) {
  try {
    Stmt st = db.prepare(
        "SELECT la.points_balance FROM loyalty_accounts la JOIN customers c ON la.customer_id = c.id WHERE c.pid = ?1");
    st.bind(1, customer_pid);
    if (!st.step()) return 0;
    return st.req_int64(0);
  } catch (const DbError&) {
    return 0;
  }
}

LoyaltyAccount earn_loyalty_points(const Db& db, const Clock& clock, std::int64_t order_id,
                                   std::string_view customer_pid, double total) {
  const std::string now = rfc3339(clock.now());
  auto customer_id = customer_id_by_pid(db, customer_pid);
  // Checked before the transaction starts, so an unknown customer leaves no account behind.
  if (!customer_id) throw DbError("Query returned no rows");

  return with_transaction(db, [&] {
    std::optional<LoyaltyAccount> account = find_account_for_points(db, *customer_id);
    LoyaltyAccount a = account ? std::move(*account) : insert_account(db, *customer_id, now);
    a.customer_id = *customer_id;

    const LoyaltyConfigDto config = read_loyalty_config(db);
    const std::int64_t points = points_for_total(config, total);
    // A total worth less than one point changes no figures and adds no history row, but an account
    // opened just above is still kept.
    if (points >= 1) {
      a.points_balance = saturating_add(a.points_balance, points);
      a.total_points_earned = saturating_add(a.total_points_earned, points);
      // The tier follows the points ever earned, not the balance. With a balance of 40 and 500
      // earned, 12 new points give 52 and 512, and 512 decides the tier. Spending points therefore
      // does not lower it.
      a.tier = determine_loyalty_tier(config.tiers, a.total_points_earned);
      db.prepare(
            "UPDATE loyalty_accounts SET points_balance = ?1, total_points_earned = ?2, tier = ?3, updated_at = ?4 "
            "WHERE id = ?5")
          .bind_all(a.points_balance, a.total_points_earned, a.tier, now, a.id)
          .run();
      // An order id below 1 stands for no order and is stored as NULL.
      std::optional<std::int64_t> order = order_id >= 1 ? std::optional<std::int64_t>(order_id) : std::nullopt;
      db.prepare(
            "INSERT INTO loyalty_transactions (pid, loyalty_account_id, order_id, type, points, description, "
            "created_at) VALUES (?1, ?2, ?3, 'earn', ?4, ?5, ?6)")
          .bind_all(generate_uuid(), a.id, order, points, "Vásárlás után jóváírás", now)
          .run();
      // Runs after the update so that the snapshot carries the new balance and tier.
      ignore_queue_failure(enqueue_customer_sync(db, clock, *customer_id), *customer_id);
    }
    fill_from_stored(db, a);
    a.updated_at = now;
    return a;
  });
}

LoyaltyAccount redeem_loyalty_points(const Db& db, const Clock& clock, std::string_view customer_pid,
                                     std::int64_t points) {
  const std::string now = rfc3339(clock.now());
  std::optional<std::int64_t> customer_id;
  // A failed read leaves the id empty and so ends in the same refusal as an unknown customer.
  try {
    customer_id = customer_id_by_pid(db, customer_pid);
  } catch (const DbError&) {
  }
  if (!customer_id) throw CommandError("Vevő nem található");

  struct Outcome {
    std::optional<std::string> refusal;
    LoyaltyAccount account;
  };
  // A refusal still commits the account made on demand; only a failed write
  // undoes the whole redemption.
  Outcome o = with_transaction(db, [&] {
    Outcome out;
    std::optional<LoyaltyAccount> account = find_account_for_points(db, *customer_id);
    LoyaltyAccount& a = out.account;
    a = account ? std::move(*account) : insert_account(db, *customer_id, "");
    a.customer_id = *customer_id;

    // A count below 1 has to stop here: subtracting -50 would raise the balance by 50.
    if (points < 1) {
      out.refusal = "Legalább 1 pontot adjon meg";
      return out;
    }
    // Together with the check above this keeps the subtraction from going below zero: from a
    // balance of 120, redeeming 50 leaves 70, while 121 is refused.
    if (a.points_balance < points) {
      out.refusal = "Nincs elegendő pont (egyenleg: " + std::to_string(a.points_balance) + ")";
      return out;
    }
    a.points_balance -= points;
    a.total_points_redeemed = saturating_add(a.total_points_redeemed, points);
    db.prepare(
          "UPDATE loyalty_accounts SET points_balance = ?1, total_points_redeemed = ?2, updated_at = ?3 WHERE id = ?4")
        .bind_all(a.points_balance, a.total_points_redeemed, now, a.id)
        .run();
    // Stored as a negative number, so redeeming 50 appears as -50 in the history while earned
    // points are positive. The time is left to the column's default.
    db.prepare(
          "INSERT INTO loyalty_transactions (pid, loyalty_account_id, type, points, description) "
          "VALUES (?1, ?2, 'redeem', ?3, ?4)")
        .bind_all(generate_uuid(), a.id, -points, "Pontok beváltása kedvezményre")
        .run();
    ignore_queue_failure(enqueue_customer_sync(db, clock, *customer_id), *customer_id);
    // fill_from_stored overwrites this total with the stored one, so the figure worked out here is
    // kept aside and put back.
    const std::int64_t redeemed = a.total_points_redeemed;
    fill_from_stored(db, a);
    a.total_points_redeemed = redeemed;
    a.updated_at = now;
    return out;
  });
  // Thrown only after the transaction has ended; thrown inside, it would also undo an account
  // opened by this call.
  if (o.refusal) throw CommandError(*o.refusal);
  return o.account;
}

// An unknown customer, a missing account or a failed account lookup gives an empty list. Failures
// while reading the history itself are thrown as DbError.
std::vector<LoyaltyTransaction> get_loyalty_transactions(const Db& db, std::string_view customer_pid) {
  std::int64_t account_id = 0;
  try {
    Stmt st = db.prepare(
        "SELECT la.id FROM loyalty_accounts la JOIN customers c ON la.customer_id = c.id WHERE c.pid = ?1");
    st.bind(1, customer_pid);
    if (!st.step()) return {};
    account_id = st.req_int64(0);
  } catch (const DbError&) {
    return {};
  }
  // Newest first and at most 200 rows; the id decides between rows with the same time, so the
  // order stays stable.
  Stmt st = db.prepare(
      "SELECT id, pid, loyalty_account_id, order_id, type, points, description, created_at FROM loyalty_transactions "
      "WHERE loyalty_account_id = ?1 ORDER BY created_at DESC, id DESC LIMIT 200");
  st.bind(1, account_id);
  std::vector<LoyaltyTransaction> out;
  while (st.step()) {
    LoyaltyTransaction t;
    t.id = st.req_int64(0);
    t.pid = st.req_text(1);
    t.loyalty_account_id = st.req_int64(2);
    // NULL is a normal value for the order and the description, so both are tested first. The
    // other columns are required, and one unreadable row fails the whole list.
    if (!st.is_null(3)) t.order_id = st.req_int64(3);
    t.type = st.req_text(4);
    t.points = st.req_int64(5);
    if (!st.is_null(6)) t.description = st.req_text(6);
    t.created_at = st.req_text(7);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace vesko
