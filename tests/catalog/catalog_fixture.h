/*
 * Writes catalog rows straight into the test database with SQL and reads back counts and single
 * integers. Each add function returns the new row's id, so a test adds a product, hands its id to
 * the variant, and hands the variant's id to the stock row. The fail functions install triggers
 * that refuse writes to a table, so that a test can see what a command leaves behind when a local
 * write fails.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "lib/uuid.h"

namespace vesko::test {

// Catalog rows for fixtures; every value goes in bound, NULLs through std::nullopt.
struct ProductRow {
  std::optional<std::string> name = "Termék";
  std::optional<std::string> sku = "SKU";
  std::optional<double> price = 1000.0;
  std::optional<std::int64_t> category_id;
  std::int64_t is_active = 1;
  std::optional<std::int64_t> is_dropship = 0;
  std::string barcode;
};

// The pid is freshly generated on each call and not returned; a test that needs a known pid
// updates the row afterwards.
inline std::int64_t add_product(const Db& db, const ProductRow& r) {
  db.prepare(
        "INSERT INTO products (pid, name, slug, sku, price, category_id, image_url, is_active, is_dropship, barcode, "
        "updated_at) VALUES (?1, ?2, 'slug', ?3, ?4, ?5, '', ?6, ?7, ?8, '')")
      .bind_all(generate_uuid(), r.name, r.sku, r.price, r.category_id, r.is_active, r.is_dropship, r.barcode)
      .run();
  return db.last_insert_rowid();
}

inline std::int64_t add_product(const Db& db, const std::string& name, const std::string& sku = "SKU",
                                double price = 1000.0) {
  ProductRow r;
  r.name = name;
  r.sku = sku;
  r.price = price;
  return add_product(db, r);
}

struct VariantRow {
  std::string name = "";
  std::string sku = "";
  double price = 0.0;
  std::int64_t stock_quantity = 0;
  std::int64_t is_active = 1;
};

// Fills only the variant's own stock_quantity column; a row in stock_levels exists only if the
// test also calls add_stock_row.
inline std::int64_t add_variant(const Db& db, std::int64_t product_id, const VariantRow& r = {}) {
  db.prepare(
        "INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind_all(generate_uuid(), product_id, r.sku, r.name, r.price, r.stock_quantity, r.is_active)
      .run();
  return db.last_insert_rowid();
}

inline std::int64_t add_stock_row(const Db& db, std::int64_t variant_id, std::optional<std::int64_t> quantity) {
  db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, ?2, 0)")
      .bind_all(variant_id, quantity)
      .run();
  return db.last_insert_rowid();
}

inline std::int64_t count_rows(const Db& db, const std::string& table) {
  // Table names come from the tests themselves, never from outside input.
  auto st = db.prepare("SELECT COUNT(*) FROM " + table);
  st.step();
  return st.int64(0);
}

// The query takes exactly one parameter, ?1, and only the first column of the first row is read.
inline std::int64_t scalar(const Db& db, const std::string& sql, std::int64_t arg) {
  auto st = db.prepare(sql);
  st.bind_all(arg);
  if (!st.step()) throw DbError("no row");
  return st.int64(0);
}

// Makes every insert into `table` fail with `text`, as a full disk or a broken
// schema would.
inline void fail_inserts_into(const Db& db, const std::string& table, const std::string& text = "insert refused") {
  // ABORT undoes the failing statement but leaves an open transaction open, so rolling back
  // earlier rows stays the caller's job. The trigger lasts until it is dropped by its name, fail_
  // plus the table.
  db.exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, '" + text +
          "'); END;");
}
inline void fail_updates_of(const Db& db, const std::string& table, const std::string& text = "update refused") {
  db.exec("CREATE TRIGGER fail_upd_" + table + " BEFORE UPDATE ON " + table + " BEGIN SELECT RAISE(ABORT, '" + text +
          "'); END;");
}

}  // namespace vesko::test
