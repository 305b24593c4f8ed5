#include "catalog/handlers.h"
#include "catalog/records.h"
#include "db/db_state.h"

namespace vesko::catalog {

namespace {

constexpr const char* kProductColumns =
    "SELECT id, pid, name, slug, sku, price, COALESCE(category_id, 0) AS category_id, image_url, is_active, barcode, "
    "updated_at FROM products ";

// Maps every row under the lock (a bad row fails the whole list) and builds
// the answer after the lock is released, so other commands wait only for SQLite.
template <class R, class Prepare>
OJson read_all(CommandContext& ctx, Prepare&& prepare) {
  std::vector<R> rows;
  {
    auto db = ctx.state->lock();
    Stmt st = prepare(*db);
    while (st.step()) rows.push_back(R::from_row(st));
  }
  return to_json_array(rows);
}

}  // namespace

CommandResult get_products(CommandContext& ctx, const Args&) {
  return read_all<Product>(
      ctx, [](const Db& db) { return db.prepare(std::string(kProductColumns) + "WHERE is_active = 1 ORDER BY name"); });
}

CommandResult get_categories(CommandContext& ctx, const Args&) {
  return read_all<Category>(
      ctx, [](const Db& db) { return db.prepare("SELECT id, pid, name, slug, parent_id FROM categories ORDER BY name"); });
}

CommandResult get_product(CommandContext& ctx, const Args& a) {
  auto db = ctx.state->lock();
  auto st = db->prepare(std::string(kProductColumns) + "WHERE pid = ?1");
  st.bind_all(a.text(0));
  if (!st.step()) return err("Query returned no rows");
  return Product::from_row(st).to_json();
}

CommandResult get_product_variants(CommandContext& ctx, const Args& a) {
  const std::int64_t product_id = a.integer(0);
  return read_all<ProductVariant>(ctx, [&](const Db& db) {
    auto st = db.prepare(
        "SELECT pv.id, pv.pid, pv.product_id, pv.sku, pv.name, pv.price, COALESCE(sl.quantity, pv.stock_quantity), "
        "pv.is_active FROM product_variants pv LEFT JOIN stock_levels sl ON sl.variant_id = pv.id "
        "WHERE pv.product_id = ?1 AND pv.is_active = 1 ORDER BY pv.id");
    st.bind_all(product_id);
    return st;
  });
}

CommandResult search_products(CommandContext& ctx, const Args& a) {
  // The query goes in as typed: its own % and _ stay wildcards.
  const std::string pattern = "%" + a.text(0) + "%";
  return read_all<Product>(ctx, [&](const Db& db) {
    auto st = db.prepare(std::string(kProductColumns) +
                         "WHERE is_active = 1 AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1 OR id IN "
                         "(SELECT product_id FROM product_variants WHERE sku LIKE ?1 OR name LIKE ?1)) ORDER BY name");
    st.bind_all(pattern);
    return st;
  });
}

CommandResult get_inventory(CommandContext& ctx, const Args&) {
  static const std::string sql =
      "SELECT p.id, COALESCE(pv.pid, p.pid), COALESCE(NULLIF(pv.name, ''), p.name), "
      "COALESCE(NULLIF(pv.sku, ''), p.sku, ''), "
      "CASE WHEN pv.price IS NOT NULL AND pv.price > 0.0 THEN pv.price ELSE p.price END, "
      "COALESCE(p.category_id, 0), COALESCE(sl.quantity, pv.stock_quantity, 0) "
      "FROM products p "
      "LEFT JOIN product_variants pv ON pv.product_id = p.id AND pv.is_active = 1 "
      "LEFT JOIN stock_levels sl ON sl.variant_id = pv.id WHERE " +
      is_stock_tracked("p") + " AND " + sku_is_stock_tracked("pv.sku") + " ORDER BY p.name, pv.name";
  return read_all<InventoryRow>(ctx, [](const Db& db) { return db.prepare(sql); });
}

}  // namespace vesko::catalog
