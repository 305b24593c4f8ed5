/*
 * Gives sales tests a fixture that calls commands by name, plus free functions that write or read
 * rows with plain SQL. Commands go through run, which ok and fails wrap with an expectation on the
 * outcome. The add_ functions skip the command layer, so a test can store rows with times,
 * statuses or shift ids of its own choosing and then see how the commands treat them.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "catalog/catalog_fixture.h"
#include "db/sqlite.h"
#include "lib/json.h"
#include "lib/uuid.h"
#include "shell/command_table.h"
#include "support/test_db.h"

namespace vesko::test {

// A migrated database, the whole command table and helpers to call commands
// the way the front end does.
struct SalesTest : ::testing::Test {
  TestDb t;
  CommandTable table = build_command_table();
  // Must stay declared after t, because members are initialised in declaration order and this
  // reference is taken from t.
  Db& db = t.db();

  CommandResult run(const std::string& name, const Json& args = Json::object()) {
    return call(table, t.context(), name, args.dump());
  }
  // Runs a command that must succeed and gives its answer.
  OJson ok(const std::string& name, const Json& args = Json::object()) {
    auto r = run(name, args);
    // A failed expectation does not end the test, so the caller goes on with a default OJson
    // instead of reading the value of a failed result.
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : OJson();
  }
  // Runs a command that must fail and gives its error text.
  std::string fails(const std::string& name, const Json& args = Json::object()) {
    auto r = run(name, args);
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r.value().dump() : "");
    return r.ok() ? std::string() : r.error();
  }

  std::string open_shift(double opening_cash = 10000) {
    return ok("open_shift", {{"openingCash", opening_cash}, {"cashierName", "Anna"}})["pid"].get<std::string>();
  }

  std::int64_t count(const std::string& table_name) { return count_rows(db, table_name); }

  // The SQL must take exactly one text parameter and the first column of its first row is the
  // answer. No row throws, so a missing record cannot pass as 0.
  std::int64_t int_of(const std::string& sql, const std::string& arg) {
    auto st = db.prepare(sql);
    st.bind_all(arg);
    if (!st.step()) throw DbError("no row");
    return st.int64(0);
  }
};

// A stored order row for fixtures, written directly.
struct OrderRow {
  // Designated initialisers must follow the declaration order of these fields, so moving one
  // breaks the callers that set several.
  std::string pid = generate_uuid();
  std::string order_number;
  std::optional<std::int64_t> customer_id;
  std::optional<std::string> status = "completed";
  double subtotal = 0;
  double tax_amount = 0;
  double total = 1000;
  std::optional<std::string> payment_method = "cash";
  // Earlier than the 05:46:40 at which the shift tests open their first shift, so a row meant to
  // fall inside a shift needs its own time.
  std::string created_at = "2025-12-06T05:00:00+00:00";
  // Empty is stored as NULL, an order that no shift has claimed yet.
  std::optional<std::int64_t> shift_id;
  std::optional<std::string> order_type = "dine_in";
  double tax_rate = 0;
  std::int64_t synced = 0;
};

inline std::int64_t add_order(const Db& db, OrderRow r) {
  // The row is taken by value, so filling in the number leaves the caller's copy alone.
  if (r.order_number.empty()) r.order_number = "T-" + r.pid.substr(0, 8);
  db.prepare(
        "INSERT INTO orders (pid, order_number, customer_id, status, subtotal, tax_amount, total, payment_method, "
        "synced, created_at, shift_id, order_type, tax_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13)")
      .bind_all(r.pid, r.order_number, r.customer_id, r.status, r.subtotal, r.tax_amount, r.total, r.payment_method,
                r.synced, r.created_at, r.shift_id, r.order_type, r.tax_rate)
      .run();
  return db.last_insert_rowid();
}

// Computes total_price from price and quantity, so 3 pieces at 250 store 750. The totals on the
// order row are not touched.
inline std::int64_t add_order_item(const Db& db, std::int64_t order_id, const std::string& name, std::int64_t quantity,
                                   double unit_price, std::optional<std::int64_t> product_id = std::nullopt,
                                   std::optional<std::int64_t> variant_id = std::nullopt) {
  db.prepare(
        "INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, total_price) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind_all(order_id, product_id, variant_id, name, quantity, unit_price, unit_price * static_cast<double>(quantity))
      .run();
  return db.last_insert_rowid();
}

// An empty name is stored as NULL, while address and loyalty number become empty strings.
// Customers added with the defaults share one phone and email.
inline std::int64_t add_customer(const Db& db, const std::optional<std::string>& name, const std::string& phone = "+36301234567",
                                 const std::string& email = "vevo@example.hu") {
  db.prepare("INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, '', '')")
      .bind_all(generate_uuid(), name, email, phone)
      .run();
  return db.last_insert_rowid();
}

// Tells a variant without a stock row (nullopt) from one whose row holds 0.
inline std::optional<std::int64_t> stock_of_variant(const Db& db, std::int64_t variant_id) {
  auto st = db.prepare("SELECT quantity FROM stock_levels WHERE variant_id = ?1");
  st.bind_all(variant_id);
  if (!st.step()) return std::nullopt;
  return st.int64(0);
}

}  // namespace vesko::test
