#include <unordered_map>

#include "backoffice/catalog_pull.h"
#include "build_config.h"
#include "db/transaction.h"

namespace vesko {

namespace {

constexpr const char* kDemoSkus =
    "('CASE-001','CASE-002','CHG-001','CHG-002','CBL-001','CBL-002','SP-001','SP-002','HP-001','MNT-001','MNT-002','ACC-001')";
constexpr const char* kDemoCategorySlugs = "('cases','chargers','cables','screen-protectors','headphones','mounts')";
// ?1..?6 are the demonstration e-mail addresses.
constexpr const char* kDemoCustomers =
    "(SELECT id FROM customers WHERE email IN (?1, ?2, ?3, ?4, ?5, ?6) OR phone IN ('555-0101', '555-0102', '555-0103'))";
constexpr const char* kUnsoldProducts = "(SELECT product_id FROM order_items WHERE product_id IS NOT NULL)";

// Runs a statement whose failure the apply passes over.
template <class Bind>
void ignore_failure(const Db& db, const std::string& sql, Bind&& bind) {
  try {
    Stmt st = db.prepare(sql);
    bind(st);
    st.run();
  } catch (const DbError&) {
  }
}
void ignore_failure(const Db& db, const std::string& sql) {
  ignore_failure(db, sql, [](Stmt&) {});
}

// Runs an upsert ... RETURNING id and leaves the statement ready for reuse.
std::optional<std::int64_t> returning_id(Stmt& st) {
  try {
    std::optional<std::int64_t> id;
    if (st.step()) id = st.int64(0);
    st.reset();
    return id;
  } catch (...) {
    st.reset();
    throw;
  }
}

std::string placeholders(size_t first, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ",";
    out += "?" + std::to_string(first + i);
  }
  return out;
}

void clean_demo_data(const Db& db) {
  auto bind_emails = [](Stmt& st) {
    int i = 1;
    for (auto e : build::demo_emails) st.bind(i++, e);
  };
  const std::string demo_customers = kDemoCustomers;
  ignore_failure(db, "UPDATE orders SET customer_id = NULL WHERE customer_id IN " + demo_customers, bind_emails);
  ignore_failure(db, "DELETE FROM loyalty_accounts WHERE customer_id IN " + demo_customers, bind_emails);
  ignore_failure(db,
                 "DELETE FROM customers WHERE email IN (?1, ?2, ?3, ?4, ?5, ?6) OR phone IN ('555-0101', '555-0102', "
                 "'555-0103')",
                 bind_emails);
  const std::string demo_products = std::string("(SELECT id FROM products WHERE sku IN ") + kDemoSkus + ")";
  ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE product_id IN " +
                         demo_products + ")");
  ignore_failure(db, "DELETE FROM product_variants WHERE product_id IN " + demo_products);
  ignore_failure(db, std::string("DELETE FROM products WHERE sku IN ") + kDemoSkus);
}

using CategoryMap = std::unordered_map<std::int64_t, std::int64_t>;

CategoryMap apply_categories(const Db& db, const std::vector<ServerCategory>& cats) {
  CategoryMap map;
  Stmt upsert = db.prepare(
      "INSERT INTO categories (pid, name, slug, parent_id) VALUES (?1, ?2, ?1, ?3) "
      "ON CONFLICT(pid) DO UPDATE SET name = excluded.name, parent_id = excluded.parent_id");
  for (const auto& c : cats) {
    if (!c.pid || c.pid->empty()) continue;
    upsert.bind_all(*c.pid, c.name, c.parent_id);
    upsert.run();
    upsert.reset();
    if (!c.id) continue;
    try {
      Stmt q = db.prepare("SELECT id FROM categories WHERE pid = ?1");
      q.bind(1, *c.pid);
      if (q.step()) map[*c.id] = q.int64(0);
    } catch (const DbError&) {
    }
  }
  // Second pass, so a parent listed after its child is found as well.
  for (const auto& c : cats) {
    if (!c.pid || c.pid->empty()) continue;
    std::optional<std::int64_t> parent;
    if (c.parent_id)
      if (auto it = map.find(*c.parent_id); it != map.end()) parent = it->second;
    ignore_failure(db, "UPDATE categories SET parent_id = ?1 WHERE pid = ?2",
                   [&](Stmt& st) { st.bind_all(parent, *c.pid); });
  }
  std::vector<const std::string*> listed;
  for (const auto& c : cats)
    if (c.pid) listed.push_back(&*c.pid);
  if (!listed.empty()) {
    ignore_failure(db, "DELETE FROM categories WHERE pid NOT IN (" + placeholders(1, listed.size()) + ")", [&](Stmt& st) {
      for (size_t i = 0; i < listed.size(); ++i) st.bind(static_cast<int>(i + 1), *listed[i]);
    });
  } else {
    ignore_failure(db, std::string("DELETE FROM categories WHERE slug IN ") + kDemoCategorySlugs);
  }
  return map;
}

struct ProductStatements {
  Stmt product;
  Stmt variant;
  Stmt stock;
};

ProductStatements prepare_product_statements(const Db& db, bool categories_known) {
  // Without a category list the server's numbers cannot be mapped; an
  // existing product then keeps its local category (while that still exists).
  const std::string category_update = categories_known
                                          ? "category_id = excluded.category_id"
                                          : "category_id = (SELECT c.id FROM categories c WHERE c.id = products.category_id)";
  return ProductStatements{
      db.prepare("INSERT INTO products (pid, name, slug, sku, price, category_id, image_url, is_active, barcode, "
                 "is_dropship, updated_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, '', 0, ?8) "
                 "ON CONFLICT(pid) DO UPDATE SET name = excluded.name, sku = excluded.sku, price = excluded.price, " +
                 category_update +
                 ", image_url = excluded.image_url, is_active = excluded.is_active, is_dropship = excluded.is_dropship, "
                 "updated_at = excluded.updated_at RETURNING id"),
      db.prepare("INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(pid) DO UPDATE SET sku = excluded.sku, "
                 "name = excluded.name, price = excluded.price, stock_quantity = excluded.stock_quantity, "
                 "is_active = excluded.is_active RETURNING id"),
      db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) SELECT ?1, ?2, 0 "
                 "WHERE NOT EXISTS (SELECT 1 FROM stock_levels WHERE variant_id = ?1)"),
  };
}

// One variant and, when it is new to the stock table, its first stock row.
void write_variant(ProductStatements& s, const std::string& pid, std::int64_t product_id, const std::string& sku,
                   const std::string& name, double price, std::int64_t qty, bool active) {
  std::optional<std::int64_t> variant_id;
  try {
    s.variant.bind_all(pid, product_id, sku, name, price, qty, active);
    variant_id = returning_id(s.variant);
  } catch (const DbError&) {
    return;
  }
  if (!variant_id) return;
  try {
    s.stock.bind_all(*variant_id, qty);
    s.stock.run();
    s.stock.reset();
  } catch (const DbError&) {
    s.stock.reset();
  }
}

void write_variants(const Db& db, ProductStatements& s, const ServerProduct& p, std::int64_t product_id) {
  if (p.variant_elements == 0) {
    write_variant(s, *p.pid + "-default", product_id, p.sku, p.name, p.price, p.total_stock, true);
    return;
  }
  std::vector<const std::string*> kept;
  for (const auto& v : p.variants) {
    if (!v.pid || v.pid->empty()) continue;
    kept.push_back(&*v.pid);
    write_variant(s, *v.pid, product_id, v.sku.value_or(p.sku), v.name.value_or(p.name), v.price_override.value_or(p.price),
                  v.stock_quantity, v.is_active);
  }
  if (p.variant_elements <= 1 || kept.empty()) return;
  std::int64_t local = 0;
  try {
    Stmt q = db.prepare("SELECT COUNT(*) FROM product_variants WHERE product_id = ?1");
    q.bind(1, product_id);
    if (q.step()) local = q.int64(0);
  } catch (const DbError&) {
    local = 0;
  }
  if (local <= static_cast<std::int64_t>(kept.size())) return;
  const std::string others = "product_id = ?1 AND pid NOT IN (" + placeholders(2, kept.size()) + ")";
  auto bind = [&](Stmt& st) {
    st.bind(1, product_id);
    for (size_t i = 0; i < kept.size(); ++i) st.bind(static_cast<int>(i + 2), *kept[i]);
  };
  ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE " + others + ")",
                 bind);
  ignore_failure(db, "DELETE FROM product_variants WHERE " + others, bind);
}

bool imported(const ServerProduct& p) {
  if (p.is_dropship) return !*p.is_dropship;
  return !(p.sku.rfind("FD-", 0) == 0 || p.sku.rfind("PT-", 0) == 0 || p.sku.rfind("TT-", 0) == 0);
}

std::int64_t apply_products(const Db& db, const CatalogDownload& d, const CategoryMap& map, const std::string& now) {
  ProductStatements s = prepare_product_statements(db, d.categories_ok);
  std::vector<const std::string*> listed;
  std::int64_t written = 0;
  for (const auto& p : d.products) {
    if (!p.pid || p.pid->empty()) continue;
    if (!imported(p)) continue;
    listed.push_back(&*p.pid);
    std::optional<std::int64_t> category;
    if (p.category_id)
      if (auto it = map.find(*p.category_id); it != map.end()) category = it->second;
    s.product.bind_all(*p.pid, p.name, p.sku, p.price, category, p.image_url, p.is_active, now);
    auto product_id = returning_id(s.product);
    if (!product_id) throw DbError("product upsert returned no row");
    write_variants(db, s, p, *product_id);
    ++written;
  }

  if (!d.products_complete) return written;
  if (!listed.empty()) {
    db.try_exec("CREATE TEMP TABLE IF NOT EXISTS _server_pids (pid TEXT PRIMARY KEY); DELETE FROM _server_pids;");
    try {
      Stmt ins = db.prepare("INSERT OR IGNORE INTO _server_pids (pid) VALUES (?1)");
      for (const std::string* pid : listed) {
        try {
          ins.bind(1, *pid);
          ins.run();
        } catch (const DbError&) {
        }
        ins.reset();
      }
    } catch (const DbError&) {
    }
    const std::string absent = "(SELECT id FROM products WHERE pid NOT IN (SELECT pid FROM _server_pids))";
    ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE product_id IN " +
                           absent + ")");
    ignore_failure(db, "DELETE FROM product_variants WHERE product_id IN " + absent);
    ignore_failure(db, std::string("DELETE FROM products WHERE pid NOT IN (SELECT pid FROM _server_pids) AND id NOT IN ") +
                           kUnsoldProducts);
    ignore_failure(db, "UPDATE products SET is_active = 0 WHERE pid NOT IN (SELECT pid FROM _server_pids)");
    db.try_exec("DROP TABLE IF EXISTS _server_pids;");
  } else if (d.products.empty()) {
    const std::string unsold = std::string("(SELECT id FROM products WHERE id NOT IN ") + kUnsoldProducts + ")";
    ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE product_id IN " +
                           unsold + ")");
    ignore_failure(db, "DELETE FROM product_variants WHERE product_id IN " + unsold);
    ignore_failure(db, std::string("DELETE FROM products WHERE id NOT IN ") + kUnsoldProducts);
    ignore_failure(db, "UPDATE products SET is_active = 0");
  }
  return written;
}

std::int64_t apply_customers(const Db& db, const std::vector<ServerCustomer>& customers) {
  std::optional<Stmt> lookup;
  try {
    lookup.emplace(db.prepare(
        "SELECT pid FROM customers WHERE (phone <> '' AND phone = ?1) OR (loyalty_number <> '' AND loyalty_number = ?2) "
        "LIMIT 1"));
  } catch (const DbError&) {
  }
  // An empty loyalty number from the server never wipes the one the till gave.
  Stmt update = db.prepare(
      "UPDATE customers SET name = ?1, email = ?2, address = ?3, "
      "loyalty_number = CASE WHEN ?4 = '' THEN loyalty_number ELSE ?4 END WHERE pid = ?5");
  Stmt insert = db.prepare(
      "INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(pid) DO UPDATE SET name = excluded.name, email = excluded.email, phone = excluded.phone, "
      "address = excluded.address, loyalty_number = CASE WHEN excluded.loyalty_number = '' "
      "THEN customers.loyalty_number ELSE excluded.loyalty_number END");
  std::int64_t written = 0;
  for (const auto& c : customers) {
    if (!c.pid || c.pid->empty()) continue;
    std::optional<std::string> local_pid;
    if (lookup && (!c.phone.empty() || !c.loyalty_number.empty())) {
      try {
        lookup->bind_all(c.phone, c.loyalty_number);
        if (lookup->step() && !lookup->is_null(0)) local_pid = lookup->text(0);
      } catch (const DbError&) {
      }
      lookup->reset();
    }
    if (local_pid) {
      update.bind_all(c.name, c.email, c.company, c.loyalty_number, *local_pid);
      update.run();
      update.reset();
    } else {
      insert.bind_all(*c.pid, c.name, c.email, c.phone, c.company, c.loyalty_number);
      insert.run();
      insert.reset();
    }
    ++written;
  }
  return written;
}

}  // namespace

Result<CatalogPullResult> apply_catalog(DbState& state, const Clock& clock, const CatalogDownload& d) {
  auto db = state.lock();
  const std::string now = rfc3339(clock.now());
  try {
    // BEGIN, COMMIT and the rollback on any aborting failure: a failed BEGIN
    // ends the apply, and no transaction is left open on the shared connection.
    return with_transaction(*db, [&]() -> Result<CatalogPullResult> {
      CatalogPullResult r;
      clean_demo_data(*db);
      const CategoryMap map = apply_categories(*db, d.categories);
      r.categories = static_cast<std::int64_t>(map.size());
      r.products = apply_products(*db, d, map, now);
      r.customers = apply_customers(*db, d.customers);
      return r;
    });
  } catch (const DbError& e) {
    return err(e.what());
  }
}

}  // namespace vesko
