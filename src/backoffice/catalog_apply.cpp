#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
  std::optional<Stmt> local_id;
  try {
    local_id.emplace(db.prepare("SELECT id FROM categories WHERE pid = ?1"));
  } catch (const DbError&) {
  }
  for (const auto& c : cats) {
    if (!c.pid || c.pid->empty()) continue;
    upsert.bind_all(*c.pid, c.name, c.parent_id);
    upsert.run();
    upsert.reset();
    if (!c.id || !local_id) continue;
    try {
      local_id->bind(1, *c.pid);
      if (local_id->step()) map[*c.id] = local_id->int64(0);
    } catch (const DbError&) {
    }
    local_id->reset();
  }
  // Second pass, so a parent listed after its child is found as well.
  std::optional<Stmt> set_parent;
  try {
    set_parent.emplace(db.prepare("UPDATE categories SET parent_id = ?1 WHERE pid = ?2"));
  } catch (const DbError&) {
  }
  for (const auto& c : cats) {
    if (!c.pid || c.pid->empty() || !set_parent) continue;
    std::optional<std::int64_t> parent;
    if (c.parent_id)
      if (auto it = map.find(*c.parent_id); it != map.end()) parent = it->second;
    try {
      set_parent->bind_all(parent, *c.pid);
      set_parent->run();
    } catch (const DbError&) {
    }
    set_parent->reset();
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

// What the till holds before the apply, read once: looking each downloaded
// row up with a statement of its own would cost as much as writing it.
struct LocalCatalog {
  // Products by pid (those with one), and whether the download lists them.
  struct Product {
    std::int64_t id;
    bool listed;
  };
  std::unordered_map<std::string, Product> products;
  // Variants by pid.
  std::unordered_map<std::string, std::int64_t> variants;
  // Products that have at least one variant.
  std::unordered_set<std::int64_t> with_variants;
  // Variants that have a stock row; kept up to date as the apply writes.
  std::unordered_set<std::int64_t> stocked;
};

LocalCatalog read_local_catalog(const Db& db, size_t downloaded) {
  LocalCatalog local;
  local.products.reserve(downloaded);
  local.variants.reserve(downloaded * 2);
  local.with_variants.reserve(downloaded);
  local.stocked.reserve(downloaded * 2);
  Stmt products = db.prepare("SELECT id, pid FROM products WHERE pid IS NOT NULL");
  while (products.step()) local.products.emplace(products.text(1), LocalCatalog::Product{products.int64(0), false});
  Stmt variants = db.prepare("SELECT id, pid, product_id FROM product_variants");
  while (variants.step()) {
    if (!variants.is_null(1)) local.variants.emplace(variants.text(1), variants.int64(0));
    if (!variants.is_null(2)) local.with_variants.insert(variants.int64(2));
  }
  Stmt stocked = db.prepare("SELECT DISTINCT variant_id FROM stock_levels WHERE variant_id IS NOT NULL");
  while (stocked.step()) local.stocked.insert(stocked.int64(0));
  return local;
}

// A row the till holds already is updated, a new one inserted: the map says
// which, so a new catalog is written with plain inserts.
struct ProductStatements {
  Stmt product_insert;
  Stmt product_update;
  Stmt variant_insert;
  Stmt variant_update;
  Stmt stock;
  Stmt variant_count;
  bool categories_known;
};

ProductStatements prepare_product_statements(const Db& db, bool categories_known) {
  // Without a category list the server's numbers cannot be mapped; an
  // existing product then keeps its local category (while that still exists).
  const std::string category_update = categories_known
                                          ? "category_id = ?5"
                                          : "category_id = (SELECT c.id FROM categories c WHERE c.id = products.category_id)";
  return ProductStatements{
      db.prepare("INSERT INTO products (pid, name, slug, sku, price, category_id, image_url, is_active, barcode, "
                 "is_dropship, updated_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, '', 0, ?8)"),
      db.prepare("UPDATE products SET name = ?2, sku = ?3, price = ?4, " + category_update +
                 ", image_url = ?6, is_active = ?7, is_dropship = 0, updated_at = ?8 WHERE id = ?1"),
      db.prepare("INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
      db.prepare("UPDATE product_variants SET sku = ?2, name = ?3, price = ?4, stock_quantity = ?5, is_active = ?6 "
                 "WHERE id = ?1"),
      db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, ?2, 0)"),
      db.prepare("SELECT COUNT(*) FROM product_variants WHERE product_id = ?1"),
      categories_known,
  };
}

// Runs a statement to its end and leaves it ready for reuse, also when it fails.
void run_once(Stmt& st) {
  try {
    st.run();
  } catch (...) {
    st.reset();
    throw;
  }
  st.reset();
}

// The product's local id: updated when the till has it, inserted otherwise.
std::int64_t write_product(const Db& db, ProductStatements& s, LocalCatalog& local, const ServerProduct& p,
                           std::optional<std::int64_t> category, const std::string& now) {
  if (auto it = local.products.find(*p.pid); it != local.products.end()) {
    Stmt& st = s.product_update;
    st.bind(1, it->second.id).bind(2, p.name).bind(3, p.sku).bind(4, p.price);
    if (s.categories_known) st.bind(5, category);
    st.bind(6, p.image_url).bind(7, p.is_active).bind(8, now);
    run_once(st);
    it->second.listed = true;
    return it->second.id;
  }
  s.product_insert.bind_all(*p.pid, p.name, p.sku, p.price, category, p.image_url, p.is_active, now);
  run_once(s.product_insert);
  const std::int64_t id = db.last_insert_rowid();
  local.products.emplace(*p.pid, LocalCatalog::Product{id, true});
  return id;
}

// One variant and, when it is new to the stock table, its first stock row.
void write_variant(const Db& db, ProductStatements& s, LocalCatalog& local, const std::string& pid,
                   std::int64_t product_id, const std::string& sku, const std::string& name, double price,
                   std::int64_t qty, bool active) {
  std::optional<std::int64_t> variant_id;
  try {
    if (auto it = local.variants.find(pid); it != local.variants.end()) {
      // A variant keeps the product it belongs to.
      s.variant_update.bind_all(it->second, sku, name, price, qty, active);
      run_once(s.variant_update);
      variant_id = it->second;
    } else {
      s.variant_insert.bind_all(pid, product_id, sku, name, price, qty, active);
      run_once(s.variant_insert);
      variant_id = db.last_insert_rowid();
      local.variants.emplace(pid, *variant_id);
    }
  } catch (const DbError&) {
    return;
  }
  if (local.stocked.count(*variant_id)) return;
  try {
    s.stock.bind_all(*variant_id, qty);
    s.stock.run();
    local.stocked.insert(*variant_id);
  } catch (const DbError&) {
  }
  s.stock.reset();
}

void write_variants(const Db& db, ProductStatements& s, LocalCatalog& local, const ServerProduct& p,
                    std::int64_t product_id) {
  // A product that had no variant before this holds only those written now.
  const bool had_variants = !local.with_variants.insert(product_id).second;
  if (p.variant_elements == 0) {
    write_variant(db, s, local, *p.pid + "-default", product_id, p.sku, p.name, p.price, p.total_stock, true);
    return;
  }
  std::vector<const std::string*> kept;
  for (const auto& v : p.variants) {
    if (!v.pid || v.pid->empty()) continue;
    kept.push_back(&*v.pid);
    write_variant(db, s, local, *v.pid, product_id, v.sku.value_or(p.sku), v.name.value_or(p.name),
                  v.price_override.value_or(p.price), v.stock_quantity, v.is_active);
  }
  if (p.variant_elements <= 1 || kept.empty()) return;
  if (!had_variants) return;
  std::int64_t count = 0;
  try {
    s.variant_count.bind(1, product_id);
    if (s.variant_count.step()) count = s.variant_count.int64(0);
  } catch (const DbError&) {
    count = 0;
  }
  s.variant_count.reset();
  if (count <= static_cast<std::int64_t>(kept.size())) return;
  const std::string others = "product_id = ?1 AND pid NOT IN (" + placeholders(2, kept.size()) + ")";
  auto bind = [&](Stmt& st) {
    st.bind(1, product_id);
    for (size_t i = 0; i < kept.size(); ++i) st.bind(static_cast<int>(i + 2), *kept[i]);
  };
  // Their ids may be handed out again within this apply: their stock rows go with them.
  try {
    Stmt st = db.prepare("SELECT id, pid FROM product_variants WHERE " + others);
    bind(st);
    while (st.step()) {
      local.stocked.erase(st.int64(0));
      if (!st.is_null(1)) local.variants.erase(st.text(1));
    }
  } catch (const DbError&) {
  }
  ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE " + others + ")",
                 bind);
  ignore_failure(db, "DELETE FROM product_variants WHERE " + others, bind);
}

bool imported(const ServerProduct& p) {
  if (p.is_dropship) return !*p.is_dropship;
  return !(p.sku.rfind("FD-", 0) == 0 || p.sku.rfind("PT-", 0) == 0 || p.sku.rfind("TT-", 0) == 0);
}

std::int64_t apply_products(const Db& db, const CatalogDownload& d, const CategoryMap& map, const std::string& now) {
  LocalCatalog local = read_local_catalog(db, d.products.size());
  ProductStatements s = prepare_product_statements(db, d.categories_ok);
  std::int64_t written = 0;
  for (const auto& p : d.products) {
    if (!p.pid || p.pid->empty()) continue;
    if (!imported(p)) continue;
    std::optional<std::int64_t> category;
    if (p.category_id)
      if (auto it = map.find(*p.category_id); it != map.end()) category = it->second;
    const std::int64_t product_id = write_product(db, s, local, p, category, now);
    write_variants(db, s, local, p, product_id);
    ++written;
  }

  if (!d.products_complete) return written;
  if (written > 0) {
    // The local products the server no longer lists: usually none, so they
    // are found from the map rather than by comparing every row in SQL.
    std::vector<std::int64_t> absent;
    for (const auto& [pid, product] : local.products)
      if (!product.listed) absent.push_back(product.id);
    if (absent.empty()) return written;
    db.try_exec("CREATE TEMP TABLE IF NOT EXISTS _absent_products (id INTEGER PRIMARY KEY); DELETE FROM _absent_products;");
    try {
      Stmt ins = db.prepare("INSERT OR IGNORE INTO _absent_products (id) VALUES (?1)");
      for (std::int64_t id : absent) {
        try {
          ins.bind(1, id);
          ins.run();
        } catch (const DbError&) {
        }
        ins.reset();
      }
    } catch (const DbError&) {
    }
    const std::string ids = "(SELECT id FROM _absent_products)";
    ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE product_id IN " +
                           ids + ")");
    ignore_failure(db, "DELETE FROM product_variants WHERE product_id IN " + ids);
    ignore_failure(db, "DELETE FROM products WHERE id IN " + ids + " AND id NOT IN " + kUnsoldProducts);
    ignore_failure(db, "UPDATE products SET is_active = 0 WHERE id IN " + ids);
    db.try_exec("DROP TABLE IF EXISTS _absent_products;");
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

// The customers the till holds, with what a downloaded customer is matched
// by: its phone or its loyalty number. A match is the first such row in the
// table's order, as a search of the table would find it.
class LocalCustomers {
 public:
  explicit LocalCustomers(const Db& db) {
    Stmt st = db.prepare("SELECT id, pid, phone, loyalty_number FROM customers");
    while (st.step()) {
      Row r;
      if (!st.is_null(1)) r.pid = st.text(1);
      if (!st.is_null(2)) r.phone = st.text(2);
      if (!st.is_null(3)) r.loyalty = st.text(3);
      put(st.int64(0), std::move(r));
    }
  }

  // The pid of the first customer with this phone or this loyalty number;
  // none when there is no such customer or the first one has no pid.
  std::optional<std::string> match(const std::string& phone, const std::string& loyalty) const {
    std::optional<std::int64_t> first;
    auto consider = [&](const std::unordered_map<std::string, std::set<std::int64_t>>& index, const std::string& key) {
      if (key.empty()) return;
      auto it = index.find(key);
      if (it == index.end() || it->second.empty()) return;
      if (!first || *it->second.begin() < *first) first = *it->second.begin();
    };
    consider(by_phone_, phone);
    consider(by_loyalty_, loyalty);
    if (!first) return std::nullopt;
    return rows_.at(*first).pid;
  }

  // After an update by pid: the row's loyalty number, when a new one came.
  void updated(const std::string& pid, const std::string& loyalty) {
    auto it = by_pid_.find(pid);
    if (it == by_pid_.end() || loyalty.empty()) return;
    Row r = rows_.at(it->second);
    r.loyalty = loyalty;
    put(it->second, std::move(r));
  }

  // After an insert or its update on a pid already held.
  void upserted(std::int64_t id, const std::string& pid, const std::string& phone, const std::string& loyalty) {
    Row r;
    if (auto it = rows_.find(id); it != rows_.end()) {
      r = it->second;
      if (!loyalty.empty()) r.loyalty = loyalty;
    } else {
      r.loyalty = loyalty;
    }
    r.pid = pid;
    r.phone = phone;
    put(id, std::move(r));
  }

 private:
  struct Row {
    std::optional<std::string> pid, phone, loyalty;
  };
  void put(std::int64_t id, Row r) {
    if (auto old = rows_.find(id); old != rows_.end()) {
      if (old->second.phone) by_phone_[*old->second.phone].erase(id);
      if (old->second.loyalty) by_loyalty_[*old->second.loyalty].erase(id);
      if (old->second.pid) by_pid_.erase(*old->second.pid);
    }
    if (r.phone && !r.phone->empty()) by_phone_[*r.phone].insert(id);
    if (r.loyalty && !r.loyalty->empty()) by_loyalty_[*r.loyalty].insert(id);
    if (r.pid) by_pid_[*r.pid] = id;
    rows_[id] = std::move(r);
  }

  std::unordered_map<std::int64_t, Row> rows_;
  std::unordered_map<std::string, std::set<std::int64_t>> by_phone_, by_loyalty_;
  std::unordered_map<std::string, std::int64_t> by_pid_;
};

std::int64_t apply_customers(const Db& db, const std::vector<ServerCustomer>& customers) {
  std::optional<LocalCustomers> local;
  try {
    local.emplace(db);
  } catch (const DbError&) {
    // unreadable: every downloaded customer is written by its own pid
  }
  // An empty loyalty number from the server never wipes the one the till gave.
  Stmt update = db.prepare(
      "UPDATE customers SET name = ?1, email = ?2, address = ?3, "
      "loyalty_number = CASE WHEN ?4 = '' THEN loyalty_number ELSE ?4 END WHERE pid = ?5");
  Stmt insert = db.prepare(
      "INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(pid) DO UPDATE SET name = excluded.name, email = excluded.email, phone = excluded.phone, "
      "address = excluded.address, loyalty_number = CASE WHEN excluded.loyalty_number = '' "
      "THEN customers.loyalty_number ELSE excluded.loyalty_number END RETURNING id");
  std::int64_t written = 0;
  for (const auto& c : customers) {
    if (!c.pid || c.pid->empty()) continue;
    std::optional<std::string> local_pid;
    if (local && (!c.phone.empty() || !c.loyalty_number.empty())) local_pid = local->match(c.phone, c.loyalty_number);
    if (local_pid) {
      update.bind_all(c.name, c.email, c.company, c.loyalty_number, *local_pid);
      update.run();
      update.reset();
      if (local) local->updated(*local_pid, c.loyalty_number);
    } else {
      insert.bind_all(*c.pid, c.name, c.email, c.phone, c.company, c.loyalty_number);
      const auto id = returning_id(insert);
      if (local && id) local->upserted(*id, *c.pid, c.phone, c.loyalty_number);
    }
    ++written;
  }
  return written;
}

}  // namespace

Result<CatalogPullResult> apply_catalog(DbState& state, const Clock& clock, const CatalogDownload& d) {
  // Seconds of writing for a large catalog: commands already waiting go first.
  auto db = state.lock_behind();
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
