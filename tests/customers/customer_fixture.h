#pragma once
// Shared set-up of the customer and loyalty tests: a migrated database, the
// command table, and direct inserts for the rows a test starts from.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/sqlite.h"
#include "lib/json.h"
#include "support/test_db.h"

namespace vesko::test {

class CustomerFixture : public ::testing::Test {
 protected:
  TestDb t;
  CommandTable table = build_command_table();

  CommandResult run(const std::string& name, const std::string& args = "{}") {
    return call(table, t.context(), name, args);
  }
  // The command's result; fails the test on an error.
  OJson ok(const std::string& name, const std::string& args = "{}") {
    auto r = run(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : OJson();
  }
  std::string error(const std::string& name, const std::string& args = "{}") {
    auto r = run(name, args);
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r.value().dump() : "");
    return r.ok() ? "" : r.error();
  }

  std::int64_t add_customer(const std::string& pid, std::optional<std::string> name, const std::string& phone = "",
                            const std::string& email = "", const std::string& loyalty_number = "") {
    t.db()
        .prepare("INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, '', ?5)")
        .bind_all(pid, name, email, phone, loyalty_number)
        .run();
    return t.db().last_insert_rowid();
  }
  std::int64_t add_account(std::int64_t customer_id, std::int64_t balance, std::int64_t earned = 0,
                           const std::string& tier = "bronze", std::int64_t redeemed = 0) {
    t.db()
        .prepare(
            "INSERT INTO loyalty_accounts (pid, customer_id, points_balance, total_points_earned, "
            "total_points_redeemed, tier, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')")
        .bind_all("acc-" + std::to_string(customer_id) + "-" + std::to_string(count("loyalty_accounts")), customer_id,
                  balance, earned, redeemed, tier)
        .run();
    return t.db().last_insert_rowid();
  }
  void set(const std::string& key, const std::string& value) {
    t.db().prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, value).run();
  }
  std::int64_t count(const std::string& table_name, const std::string& where = "1") {
    Stmt st = t.db().prepare("SELECT COUNT(*) FROM " + table_name + " WHERE " + where);
    st.step();
    return st.int64(0);
  }
  // One value of the first row of a query (NULL reads as a JSON null).
  Json scalar(const std::string& sql) {
    Stmt st = t.db().prepare(sql);
    if (!st.step() || st.is_null(0)) return nullptr;
    if (st.type(0) == SQLITE_INTEGER) return st.int64(0);
    if (st.type(0) == SQLITE_FLOAT) return st.real(0);
    return st.text(0);
  }
  // A trigger that makes every insert into the table fail, to see what a
  // command leaves behind when one of its writes fails.
  void break_inserts(const std::string& table_name) {
    t.db().exec("CREATE TEMP TRIGGER fail_" + table_name + " BEFORE INSERT ON " + table_name +
                " BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
  }
  void break_updates(const std::string& table_name) {
    t.db().exec("CREATE TEMP TRIGGER fail_upd_" + table_name + " BEFORE UPDATE ON " + table_name +
                " BEGIN SELECT RAISE(ABORT, 'update refused'); END");
  }
};

}  // namespace vesko::test
