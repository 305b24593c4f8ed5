/*
 * Turns catalog rows into records and records into JSON, and builds the SQL conditions that decide
 * which products count as stock-tracked. A query's row goes through from_row, which reads columns
 * by index, and the record then goes through to_json. A SELECT and its reader must therefore
 * change together, because a swap of two columns of the same type would go unnoticed. The SQL
 * conditions are plain text that a query splices into its WHERE clause.
 */
#include "catalog/records.h"

namespace vesko {

namespace {
// A boolean flag column must hold a number (0 or 1).
bool req_flag(const Stmt& st, int col) { return st.req_int64(col) != 0; }
}  // namespace

Product Product::from_row(const Stmt& st) {
  Product p;
  p.id = st.req_int64(0);
  p.pid = st.req_text(1);
  p.name = st.req_text(2);
  p.slug = st.req_text(3);
  p.sku = st.req_text(4);
  p.price = st.req_real(5);
  // The product queries turn a NULL category into 0 beforehand, so a product without a category
  // passes this non-null read.
  p.category_id = st.req_int64(6);
  p.image_url = st.req_text(7);
  p.is_active = req_flag(st, 8);
  p.barcode = st.req_text(9);
  p.updated_at = st.req_text(10);
  return p;
}

OJson Product::to_json() const {
  return OJson{{"id", id},       {"pid", pid},     {"name", name},         {"slug", slug},
               {"sku", sku},     {"price", price}, {"category_id", category_id},
               {"image_url", image_url},           {"is_active", is_active}, {"barcode", barcode},
               {"updated_at", updated_at}};
}

ProductVariant ProductVariant::from_row(const Stmt& st) {
  ProductVariant v;
  v.id = st.req_int64(0);
  v.pid = st.req_text(1);
  v.product_id = st.req_int64(2);
  v.sku = st.req_text(3);
  v.name = st.req_text(4);
  v.price = st.req_real(5);
  // The variant query puts the stock_levels quantity here when such a row exists, and the
  // variant's own count otherwise.
  v.stock_quantity = st.req_int64(6);
  v.is_active = req_flag(st, 7);
  return v;
}

OJson ProductVariant::to_json() const {
  return OJson{{"id", id},       {"pid", pid},     {"product_id", product_id},         {"sku", sku},
               {"name", name},   {"price", price}, {"stock_quantity", stock_quantity}, {"is_active", is_active}};
}

Category Category::from_row(const Stmt& st) {
  Category c;
  c.id = st.req_int64(0);
  c.pid = st.req_text(1);
  c.name = st.req_text(2);
  c.slug = st.req_text(3);
  // NULL marks a category without a parent; the check comes first because req_int64 fails on NULL.
  if (!st.is_null(4)) c.parent_id = st.req_int64(4);
  return c;
}

// A missing parent is written as null, so the key is present either way. Both arms are wrapped in
// OJson to give the conditional one type.
OJson Category::to_json() const {
  return OJson{{"id", id},
               {"pid", pid},
               {"name", name},
               {"slug", slug},
               {"parent_id", parent_id ? OJson(*parent_id) : OJson(nullptr)}};
}

// In the inventory query, pid, name, SKU and price come from the active variant where it has
// usable values, so product_pid may hold a variant's pid while product_id stays the product's.
InventoryRow InventoryRow::from_row(const Stmt& st) {
  InventoryRow r;
  r.product_id = st.req_int64(0);
  r.product_pid = st.req_text(1);
  r.product_name = st.req_text(2);
  r.sku = st.req_text(3);
  r.price = st.req_real(4);
  r.category_id = st.req_int64(5);
  r.quantity = st.req_int64(6);
  return r;
}

OJson InventoryRow::to_json() const {
  return OJson{{"product_id", product_id}, {"product_pid", product_pid}, {"product_name", product_name},
               {"sku", sku},               {"price", price},             {"category_id", category_id},
               {"quantity", quantity}};
}

StockLevel StockLevel::from_row(const Stmt& st) {
  // The values fill the members in declaration order, so reordering the struct's fields would
  // silently mix them up.
  return StockLevel{st.req_int64(0), st.req_int64(1), st.req_int64(2), st.req_int64(3)};
}

OJson StockLevel::to_json() const {
  return OJson{{"id", id}, {"variant_id", variant_id}, {"quantity", quantity}, {"reserved", reserved}};
}

StockMovement StockMovement::from_row(const Stmt& st) {
  StockMovement m;
  m.id = st.req_int64(0);
  m.pid = st.req_text(1);
  m.product_id = st.req_int64(2);
  m.product_name = st.req_text(3);
  m.movement_type = st.req_text(4);
  m.quantity_change = st.req_int64(5);
  // The reason is optional: NULL leaves it empty, and to_json then writes null.
  if (!st.is_null(6)) m.reason = st.req_text(6);
  m.created_at = st.req_text(7);
  return m;
}

OJson StockMovement::to_json() const {
  return OJson{{"id", id},
               {"pid", pid},
               {"product_id", product_id},
               {"product_name", product_name},
               {"movement_type", movement_type},
               {"quantity_change", quantity_change},
               {"reason", reason ? OJson(*reason) : OJson(nullptr)},
               {"created_at", created_at}};
}

std::string sku_is_stock_tracked(const std::string& sku_expr) {
  // Without COALESCE a NULL SKU would make NOT LIKE yield NULL and the row would drop out; as ''
  // it counts as tracked.
  const std::string s = "COALESCE(" + sku_expr + ", '')";
  return s + " NOT LIKE 'FD-%' AND " + s + " NOT LIKE 'PT-%' AND " + s + " NOT LIKE 'TT-%'";
}

std::string is_stock_tracked(const std::string& p) {
  // "p" gives "p.is_active", and an empty alias gives plain "is_active".
  const std::string q = p.empty() ? "" : p + ".";
  // The parentheses matter: AND binds tighter than OR, so without them a product with a NULL
  // is_dropship would skip the active check.
  return q + "is_active = 1 AND (" + q + "is_dropship = 0 OR " + q + "is_dropship IS NULL) AND " +
         sku_is_stock_tracked(q + "sku");
}

}  // namespace vesko
