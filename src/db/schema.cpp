#include "db/schema.h"

#include <string_view>
#include <vector>

#include "build_config.h"
#include "customers/loyalty_number.h"
#include "db/credential_store.h"
#include "db/settings.h"
#include "db/transaction.h"

namespace vesko {

namespace {

constexpr std::string_view kTablesBeforeReturns = R"SQL(
CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY,
  pid TEXT UNIQUE,
  name TEXT,
  slug TEXT,
  sku TEXT,
  price REAL,
  category_id INTEGER,
  image_url TEXT DEFAULT '',
  is_active BOOLEAN DEFAULT 1,
  is_dropship BOOLEAN DEFAULT 0,
  barcode TEXT DEFAULT '',
  updated_at TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS product_variants (
  id INTEGER PRIMARY KEY,
  pid TEXT UNIQUE,
  product_id INTEGER,
  sku TEXT,
  name TEXT,
  price REAL,
  stock_quantity INTEGER DEFAULT 0,
  is_active BOOLEAN DEFAULT 1
);
CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY,
  pid TEXT UNIQUE,
  name TEXT,
  slug TEXT,
  parent_id INTEGER
);
CREATE TABLE IF NOT EXISTS customers (
  id INTEGER PRIMARY KEY,
  pid TEXT UNIQUE,
  name TEXT,
  email TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  address TEXT DEFAULT '',
  loyalty_number TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY,
  pid TEXT UNIQUE,
  order_number TEXT UNIQUE,
  customer_id INTEGER,
  status TEXT DEFAULT 'completed',
  subtotal REAL,
  tax_amount REAL,
  total REAL,
  payment_method TEXT,
  synced BOOLEAN DEFAULT 0,
  created_at TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  invoice_number TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY,
  order_id INTEGER,
  product_id INTEGER,
  variant_id INTEGER,
  product_name TEXT,
  quantity INTEGER,
  unit_price REAL,
  total_price REAL
);
CREATE TABLE IF NOT EXISTS stock_levels (
  id INTEGER PRIMARY KEY,
  variant_id INTEGER,
  quantity INTEGER DEFAULT 0,
  reserved INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT
);
CREATE TABLE IF NOT EXISTS sync_queue (
  id INTEGER PRIMARY KEY,
  action TEXT,
  entity_type TEXT,
  entity_id INTEGER,
  data TEXT,
  created_at TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS loyalty_accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  customer_id INTEGER,
  points_balance INTEGER DEFAULT 0,
  total_points_earned INTEGER DEFAULT 0,
  total_points_redeemed INTEGER DEFAULT 0,
  tier TEXT DEFAULT 'bronze',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS loyalty_transactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  loyalty_account_id INTEGER NOT NULL,
  order_id INTEGER,
  type TEXT NOT NULL,
  points INTEGER NOT NULL,
  description TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)SQL";

// The start-up batch goes on after `returns` (kReturnsTable, below).
constexpr std::string_view kTablesAfterReturns = R"SQL(
CREATE TABLE IF NOT EXISTS stock_movements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  product_id INTEGER NOT NULL,
  movement_type TEXT NOT NULL,
  quantity_change INTEGER NOT NULL,
  reason TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS stock_audits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  started_at TEXT NOT NULL DEFAULT (datetime('now')),
  finished_at TEXT,
  total_items INTEGER NOT NULL DEFAULT 0,
  discrepancy_items INTEGER NOT NULL DEFAULT 0,
  notes TEXT
);
CREATE TABLE IF NOT EXISTS stock_audit_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  audit_id INTEGER NOT NULL,
  product_id INTEGER NOT NULL,
  product_name TEXT NOT NULL,
  expected_quantity INTEGER NOT NULL,
  counted_quantity INTEGER,
  difference INTEGER,
  note TEXT
);
)SQL";

constexpr std::string_view kReturnsTable = R"SQL(
CREATE TABLE IF NOT EXISTS returns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  order_id INTEGER NOT NULL,
  order_item_id INTEGER,
  quantity INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL,
  type TEXT DEFAULT 'refund',
  status TEXT DEFAULT 'pending',
  refund_amount REAL DEFAULT 0,
  refund_method TEXT,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))SQL";

constexpr std::string_view kShiftsTable = R"SQL(
CREATE TABLE IF NOT EXISTS cash_register_shifts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  opened_at TEXT NOT NULL DEFAULT (datetime('now')),
  closed_at TEXT,
  cashier_name TEXT,
  opening_cash REAL NOT NULL DEFAULT 0.0,
  closing_cash_counted REAL,
  closing_cash_expected REAL,
  difference REAL,
  cash_sales_total REAL NOT NULL DEFAULT 0.0,
  card_sales_total REAL NOT NULL DEFAULT 0.0,
  other_sales_total REAL NOT NULL DEFAULT 0.0,
  total_sales REAL NOT NULL DEFAULT 0.0,
  cash_refunds_total REAL NOT NULL DEFAULT 0.0,
  card_refunds_total REAL NOT NULL DEFAULT 0.0,
  total_refunds REAL NOT NULL DEFAULT 0.0,
  cash_in_total REAL NOT NULL DEFAULT 0.0,
  cash_out_total REAL NOT NULL DEFAULT 0.0,
  card_terminal_total REAL,
  transaction_count INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))SQL";

constexpr std::string_view kDrawerTable = R"SQL(
CREATE TABLE IF NOT EXISTS cash_drawer_movements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid TEXT UNIQUE NOT NULL,
  shift_id INTEGER NOT NULL,
  movement_type TEXT NOT NULL,
  amount REAL NOT NULL,
  reason TEXT NOT NULL,
  performed_by TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
))SQL";

constexpr std::string_view kIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS idx_stock_levels_variant ON stock_levels(variant_id);
CREATE INDEX IF NOT EXISTS idx_variants_product ON product_variants(product_id);
CREATE INDEX IF NOT EXISTS idx_products_sku ON products(sku);
CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode);
CREATE INDEX IF NOT EXISTS idx_products_category ON products(category_id);
CREATE INDEX IF NOT EXISTS idx_categories_parent ON categories(parent_id);
CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_id);
CREATE INDEX IF NOT EXISTS idx_sync_queue_created ON sync_queue(created_at);
)SQL";

constexpr std::string_view kDropship =
    "(is_dropship = 1 OR sku LIKE 'FD-%' OR sku LIKE 'PT-%' OR sku LIKE 'TT-%')";

// Runs a statement whose failure start-up ignores, binding the given texts.
void ignore_failure(const Db& db, const std::string& sql, const std::vector<std::string>& params = {}) {
  try {
    Stmt st = db.prepare(sql);
    for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i + 1), params[i]);
    st.run();
  } catch (const DbError&) {
  }
}

void backfill_loyalty_numbers(const Db& db) {
  std::vector<std::int64_t> ids;
  sqlite3_stmt* raw = nullptr;
  const char* sql = "SELECT id FROM customers WHERE loyalty_number IS NULL OR loyalty_number = ''";
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) != SQLITE_OK)
    throw FatalError("prepare customers", sqlite_error_text(db.handle()));
  int rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::string cause = sqlite_error_text(db.handle());
    sqlite3_finalize(raw);
    throw FatalError("query customers", cause);
  }
  bool read_failed = false;
  while (rc == SQLITE_ROW) {
    if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER) {
      read_failed = true;
      break;
    }
    ids.push_back(sqlite3_column_int64(raw, 0));
    rc = sqlite3_step(raw);
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) read_failed = true;
  sqlite3_finalize(raw);
  if (read_failed) return;  // nobody is back-filled in this run

  for (std::int64_t id : ids) {
    auto number = generate_loyalty_number(db);
    if (!number.ok()) continue;
    try {
      db.prepare("UPDATE customers SET loyalty_number = ?1 WHERE id = ?2").bind_all(*number, id).run();
    } catch (const DbError&) {
    }
  }
}

std::string demo_customer_condition() {
  // ?1..?6 are the demonstration e-mail addresses.
  return "(email IN (?1, ?2, ?3, ?4, ?5, ?6) OR phone IN ('555-0101', '555-0102', '555-0103'))";
}

std::vector<std::string> demo_emails() {
  std::vector<std::string> out;
  for (auto e : build::demo_emails) out.emplace_back(e);
  return out;
}

void move_legacy_credentials(const Db& db) {
  if (!db.has_credentials()) return;
  for (auto key : kCredentialKeys) {
    std::optional<std::string> legacy;
    try {
      Stmt st = db.prepare("SELECT value FROM settings WHERE key = ?1");
      st.bind(1, key);
      if (!st.step()) continue;
      legacy = st.opt_text(0);
    } catch (const DbError&) {
      continue;
    }
    auto current = db.credentials().get(key);
    if (!current.ok()) continue;  // store unavailable: try again next start
    // A value already in the store is newer than a row left by an old version,
    // so the row never overwrites it.
    if (!current.value()) {
      if (!legacy) continue;
      if (!db.credentials().set(key, *legacy).ok()) continue;
    }
    ignore_failure(db, "DELETE FROM settings WHERE key = ?1", {std::string(key)});
  }
}

std::optional<std::string> table_setting(const Db& db, const char* key) {
  try {
    Stmt st = db.prepare("SELECT value FROM settings WHERE key = ?1");
    st.bind(1, std::string_view(key));
    if (!st.step()) return std::nullopt;
    return st.opt_text(0);
  } catch (const DbError&) {
    return std::nullopt;
  }
}

// The file's mark that a version keeping the credentials per data folder has
// opened it (SQLite's user_version, which nothing else uses).
constexpr std::int64_t kCredentialsPerFolder = 1;

std::int64_t file_generation(const Db& db) {
  try {
    Stmt st = db.prepare("PRAGMA user_version");
    return st.step() ? st.int64(0) : 0;
  } catch (const DbError&) {
    return 0;
  }
}

// Earlier versions kept one set of credentials in the keyring for every data
// folder, so a second folder's provisioning replaced the first one's. Those
// entries go to the one folder that was using them: a folder that an earlier
// version had already set up (its back office's address is stored), at its
// first start with this version. A folder made by this version never takes
// them, and once taken they are gone from the application's entries, so no
// later folder can take them either. The mark is written only when the
// keyring has answered: a locked or absent keyring is tried again next start.
void take_over_earlier_credentials(const Db& db) {
  if (!db.has_credentials() || file_generation(db) >= kCredentialsPerFolder) return;
  const auto address = table_setting(db, "pos_api_url");
  const bool set_up_before = address && address->find_first_not_of(" \t\r\n") != std::string::npos;
  if (set_up_before && !db.credentials().take_over_application_entries().ok()) return;
  db.try_exec("PRAGMA user_version = " + std::to_string(kCredentialsPerFolder));
}

// Quick-created products used to keep their stock in a variant named with the
// product's own pid, beside which the catalog pull then added "<pid>-default":
// one product showed up twice. The product's own variant is the one sales and
// counts have moved (it is the older one), so it stays and takes the pull's name;
// the pull's copy of the back office's figure goes.
void merge_quick_created_variants(const Db& db) {
  const std::string legacy =
      "SELECT v.id FROM product_variants v JOIN products p ON p.pid = v.pid AND p.id = v.product_id";
  const std::string duplicate =
      "SELECT d.id FROM product_variants d JOIN products p ON p.id = d.product_id AND d.pid = p.pid || '-default' "
      "WHERE EXISTS (SELECT 1 FROM product_variants l WHERE l.product_id = p.id AND l.pid = p.pid)";
  try {
    with_transaction(db, [&] {
      db.exec("DELETE FROM stock_levels WHERE variant_id IN (" + duplicate + ")");
      db.exec("DELETE FROM product_variants WHERE id IN (" + duplicate + ")");
      db.exec("UPDATE product_variants SET pid = pid || '-default' WHERE id IN (" + legacy +
              " WHERE NOT EXISTS (SELECT 1 FROM product_variants x WHERE x.pid = v.pid || '-default'))");
    });
  } catch (const DbError&) {
    // Left as it was; the next start tries again.
  }
}

}  // namespace

void ensure_returns_schema(const Db& db) {
  db.try_exec(kReturnsTable);
  db.try_exec("ALTER TABLE returns ADD COLUMN order_item_id INTEGER");
  db.try_exec("ALTER TABLE returns ADD COLUMN quantity INTEGER NOT NULL DEFAULT 0");
  db.try_exec("ALTER TABLE returns ADD COLUMN refund_amount REAL DEFAULT 0");
  db.try_exec("ALTER TABLE returns ADD COLUMN refund_method TEXT");
  db.try_exec("ALTER TABLE returns ADD COLUMN notes TEXT");
  db.try_exec("ALTER TABLE returns ADD COLUMN type TEXT DEFAULT 'refund'");
  db.try_exec("ALTER TABLE returns ADD COLUMN status TEXT DEFAULT 'pending'");
}

void ensure_shifts_schema(const Db& db) {
  db.try_exec(kShiftsTable);
  db.try_exec(kDrawerTable);
  db.try_exec("ALTER TABLE orders ADD COLUMN shift_id INTEGER");
  db.try_exec("ALTER TABLE returns ADD COLUMN shift_id INTEGER");
  db.try_exec("ALTER TABLE orders ADD COLUMN notes TEXT DEFAULT ''");
  db.try_exec("ALTER TABLE orders ADD COLUMN order_type TEXT DEFAULT 'dine_in'");
  db.try_exec("ALTER TABLE orders ADD COLUMN tax_rate REAL DEFAULT 0.0");
}

void init_db(const Db& db) {
  // 1. Tables, in their creation order; `returns` has one definition shared
  // with ensure_returns_schema.
  const std::string tables =
      std::string(kTablesBeforeReturns) + std::string(kReturnsTable) + ";\n" + std::string(kTablesAfterReturns);
  try {
    db.exec(tables);
  } catch (const DbError& e) {
    throw FatalError("Failed to initialize database schema", e.what());
  }
  // 2. Columns that older files lack.
  db.try_exec("ALTER TABLE customers ADD COLUMN loyalty_number TEXT DEFAULT ''");
  db.try_exec("ALTER TABLE products ADD COLUMN is_dropship BOOLEAN DEFAULT 0");
  db.try_exec("ALTER TABLE orders ADD COLUMN invoice_number TEXT DEFAULT ''");
  // 3, 4.
  ensure_returns_schema(db);
  ensure_shifts_schema(db);
  // 5. Drop-ship products keep no local stock; sold ones stay for history.
  const std::string ds(kDropship);
  ignore_failure(db, "DELETE FROM stock_levels WHERE variant_id IN (SELECT id FROM product_variants WHERE product_id IN "
                     "(SELECT id FROM products WHERE " + ds + "))");
  ignore_failure(db, "DELETE FROM product_variants WHERE product_id IN (SELECT id FROM products WHERE " + ds + ")");
  ignore_failure(db, "DELETE FROM products WHERE " + ds +
                         " AND id NOT IN (SELECT product_id FROM order_items WHERE product_id IS NOT NULL)");
  ignore_failure(db, "UPDATE products SET is_active = 0 WHERE " + ds);
  // 6. Indexes; a failure stops the batch there and is ignored.
  db.try_exec(kIndexes);
  // 7. Every customer gets a loyalty number.
  backfill_loyalty_numbers(db);
  // 8. Demonstration customers.
  const auto emails = demo_emails();
  const std::string demo = demo_customer_condition();
  ignore_failure(db, "UPDATE orders SET customer_id = NULL WHERE customer_id IN (SELECT id FROM customers WHERE " + demo + ")",
                 emails);
  ignore_failure(db, "DELETE FROM loyalty_accounts WHERE customer_id IN (SELECT id FROM customers WHERE " + demo + ")",
                 emails);
  ignore_failure(db, "DELETE FROM customers WHERE " + demo, emails);
  // 9. Default settings; existing values win.
  const std::pair<std::string, std::string> defaults[] = {
      {"api_url", std::string(build::default_api_url)},
      {"cashier_name", "Pénztáros"},
      {"tax_rate", "27"},
      {"sync_interval", "30"},
      {"printer_name", ""},
      {"currency", "HUF"},
      {"loyalty_enabled", "true"},
  };
  for (const auto& [k, v] : defaults)
    ignore_failure(db, "INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)", {k, v});
  // 10. Credentials left by an older version: in the keyring for the whole
  // application, or in the table.
  take_over_earlier_credentials(db);
  move_legacy_credentials(db);
  // 11. Variants of quick-created products named before the catalog pull's rule.
  merge_quick_created_variants(db);
}

}  // namespace vesko
