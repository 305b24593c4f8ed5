#include "catalog/handlers.h"
#include "catalog/records.h"
#include "db/db_state.h"
#include "lib/json_text.h"

namespace vesko::catalog {

namespace {

constexpr const char* kProductColumns =
    "SELECT id, pid, name, slug, sku, price, COALESCE(category_id, 0) AS category_id, image_url, is_active, barcode, "
    "updated_at FROM products ";

// Maps every row (a bad row fails the whole list) and writes the answer's JSON
// text record by record: a list as large as the catalog never exists as a
// value tree, which would take several times the memory of its text. Each
// record after the first starts a line of its own: the page parses a large
// list a slice of lines at a time.
template <class R, class Prepare>
OJson write_rows(const Db& db, Prepare&& prepare) {
  std::string text = "[";
  Stmt st = prepare(db);
  bool first = true;
  while (st.step()) {
    if (!first) text += ",\n";
    first = false;
    append_json_ascii(text, R::from_row(st).to_json());
  }
  text += ']';
  return json_text_answer(std::move(text));
}

// Reads under the lock: short lists, where the lock is held for SQLite only briefly.
template <class R, class Prepare>
OJson read_all(CommandContext& ctx, Prepare&& prepare) {
  auto db = ctx.state->lock();
  return write_rows<R>(*db, prepare);
}

// Lists of the whole catalog read through a connection of their own, which
// sees the last committed state without the lock: sorting 100,000 rows must
// not keep a sale or a setting waiting.
template <class R, class Prepare>
OJson read_catalog(CommandContext& ctx, Prepare&& prepare) {
  if (auto reader = ctx.state->open_reader()) return write_rows<R>(*reader, prepare);
  return read_all<R>(ctx, prepare);
}

}  // namespace

CommandResult get_products(CommandContext& ctx, const Args&) {
  return read_catalog<Product>(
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
  // Every scan asks for these; a catalog apply holds the lock for its whole
  // transaction, and the committed variants are what the cart needs.
  return read_catalog<ProductVariant>(ctx, [&](const Db& db) {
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
  return read_catalog<Product>(ctx, [&](const Db& db) {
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
  return read_catalog<InventoryRow>(ctx, [](const Db& db) { return db.prepare(sql); });
}

}  // namespace vesko::catalog
