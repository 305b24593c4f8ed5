#include "catalog/stock.h"

#include <string>

#include "lib/uuid.h"

namespace vesko {

std::optional<std::int64_t> default_variant_id(const Db& db, std::int64_t product_id) {
  // Only a variant the stock list shows can be the one a product-level change
  // books on: a hidden variant would take the change while the shown row stays.
  auto st = db.prepare(
      "SELECT id FROM product_variants WHERE product_id = ?1 AND is_active = 1 ORDER BY id LIMIT 1");
  st.bind_all(product_id);
  if (!st.step()) return std::nullopt;
  return st.int64(0);
}

std::int64_t ensure_default_variant(const Db& db, std::int64_t product_id) {
  if (auto id = default_variant_id(db, product_id)) return *id;

  const std::string pid = generate_uuid();
  // The variant copies what the product row offers; a missing product (or an
  // unreadable field) still gets a usable variant with neutral values.
  std::string name;
  std::optional<std::string> sku;
  double price = 0.0;
  try {
    auto st = db.prepare("SELECT name, sku, price FROM products WHERE id = ?1");
    st.bind_all(product_id);
    if (st.step()) {
      name = st.text(0);
      sku = st.opt_text(1);
      price = st.is_null(2) ? 0.0 : st.real(2);
    }
  } catch (const DbError&) {
  }

  db.prepare(
        "INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, 1)")
      .bind_all(pid, product_id, sku, name, price)
      .run();
  const std::int64_t variant_id = db.last_insert_rowid();
  db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, 0, 0)").bind_all(variant_id).run();
  return variant_id;
}

std::int64_t stock_qty_for_product(const Db& db, std::int64_t product_id) {
  auto variant = default_variant_id(db, product_id);
  if (!variant) return 0;
  auto st = db.prepare("SELECT quantity FROM stock_levels WHERE variant_id = ?1");
  st.bind_all(*variant);
  if (!st.step()) return 0;
  return st.is_null(0) ? 0 : st.int64(0);
}

namespace {
bool has_stock_row(const Db& db, std::int64_t variant_id) {
  auto st = db.prepare("SELECT COUNT(*) > 0 FROM stock_levels WHERE variant_id = ?1");
  st.bind_all(variant_id);
  return st.step() && st.int64(0) != 0;
}
}  // namespace

void write_variant_stock(const Db& db, std::int64_t variant_id, std::int64_t quantity) {
  // A failed existence test must not be taken for "no row": that would add a
  // second stock row beside the real one.
  if (has_stock_row(db, variant_id)) {
    db.prepare("UPDATE stock_levels SET quantity = ?1 WHERE variant_id = ?2").bind_all(quantity, variant_id).run();
  } else {
    db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, ?2, 0)")
        .bind_all(variant_id, quantity)
        .run();
  }
}

void set_stock_for_product(const Db& db, std::int64_t product_id, std::int64_t quantity) {
  write_variant_stock(db, ensure_default_variant(db, product_id), quantity);
}

MovementLog::MovementLog(const Db& db)
    : insert_(db.prepare(
          "INSERT INTO stock_movements (pid, product_id, movement_type, quantity_change, reason) "
          "VALUES (?1, ?2, ?3, ?4, ?5)")) {}

void MovementLog::write(std::int64_t product_id, std::string_view movement_type, std::int64_t quantity_change,
                        std::optional<std::string_view> reason) {
  insert_.reset();
  insert_.bind_all(generate_uuid(), product_id, movement_type, quantity_change, reason).run();
}

void log_movement(const Db& db, std::int64_t product_id, std::string_view movement_type, std::int64_t quantity_change,
                  std::optional<std::string_view> reason) {
  MovementLog(db).write(product_id, movement_type, quantity_change, reason);
}

}  // namespace vesko
