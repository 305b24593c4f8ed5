/*
 * Checks what init_db does to a database at start-up: building a new file, migrating an old one
 * and repairing leftovers without losing data. Tests arrange rows with raw SQL, run init_db and
 * query the outcome; a TestDb already has the schema in place, so a later init_db call on it
 * stands for another start. Credentials follow a separate path, from settings rows or
 * application-wide keyring entries into the credential store attached to the Db. Two rules recur:
 * a second start must change nothing further, and a credential leaves its old place only once the
 * store holds one. A file that is not a database ends in FatalError.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <fstream>

#include "build_config.h"
#include "db/credential_store.h"
#include "db/settings.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

std::vector<std::string> column_names(const Db& db, const std::string& table) {
  std::vector<std::string> out;
  Stmt st = db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  st.bind(1, table);
  while (st.step()) out.push_back(st.text(0));
  return out;
}

// Returns the first column of the first row, so it also reads a single id, flag or quantity. A
// query that is not an aggregate has to match a row for the result to mean anything.
std::int64_t count(const Db& db, const std::string& sql) {
  Stmt st = db.prepare(sql);
  st.step();
  return st.int64(0);
}

// The filter drops SQLite's own objects, such as the automatic indexes behind UNIQUE columns and
// the sqlite_sequence table of AUTOINCREMENT. Sorting by name makes the result comparable with the
// alphabetical lists in the tests.
std::vector<std::string> names_of(const Db& db, const std::string& type) {
  std::vector<std::string> out;
  Stmt st = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  st.bind(1, type);
  while (st.step()) out.push_back(st.text(0));
  return out;
}

// Whole lists are compared, so a new table, index or seeded setting fails here until it is added
// in its alphabetical place or to the defaults.
TEST(InitDb, NewFileGetsEveryTableIndexAndDefault) {
  test::TestDb t;
  const Db& db = t.db();
  const std::vector<std::string> tables{"cash_drawer_movements", "cash_register_shifts", "categories", "customers",
                                        "loyalty_accounts", "loyalty_transactions", "order_items", "orders",
                                        "product_variants", "products", "returns", "settings", "stock_audit_items",
                                        "stock_audits", "stock_levels", "stock_movements", "sync_queue"};
  EXPECT_EQ(names_of(db, "table"), tables);
  const std::vector<std::string> indexes{"idx_categories_parent", "idx_order_items_order", "idx_products_barcode",
                                         "idx_products_category", "idx_products_sku", "idx_stock_levels_variant",
                                         "idx_sync_queue_created", "idx_variants_product"};
  EXPECT_EQ(names_of(db, "index"), indexes);

  // SQLite's ALTER TABLE ADD COLUMN appends at the end, so a column added that way shows up in
  // this tail. New and migrated files agree on it only if the order of additions is kept.
  auto orders = column_names(db, "orders");
  const std::vector<std::string> orders_tail{"invoice_number", "shift_id", "notes", "order_type", "tax_rate"};
  // Keeps end() - 5 inside the vector.
  ASSERT_GE(orders.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(orders.end() - 5, orders.end()), orders_tail);
  EXPECT_EQ(column_names(db, "returns").back(), "shift_id");

  const std::vector<std::pair<std::string, std::string>> defaults{
      {"api_url", std::string(build::default_api_url)}, {"cashier_name", "Pénztáros"}, {"tax_rate", "27"},
      {"sync_interval", "30"}, {"printer_name", ""}, {"currency", "HUF"}, {"loyalty_enabled", "true"}};
  for (const auto& [k, v] : defaults) EXPECT_EQ(read_setting(db, k), std::optional<std::string>(v)) << k;
  // Matches the seven pairs above, so a default seeded without being listed is noticed.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings"), 7);
  // pos_api_url must stay absent from a new file, because its presence is what marks a folder as
  // set up by an earlier version in the keyring tests below.
  for (const char* never : {"vat_mode", "pos_api_url"}) EXPECT_FALSE(read_setting(db, never).has_value()) << never;
}

// A file as an older version of the program left it: no loyalty_number,
// is_dropship or invoice_number, no shift tables, credentials in the table.
void write_old_schema(const std::filesystem::path& file) {
  // Opened without a credential store, since this step only writes SQL. The handle is local, so it
  // is gone before the test opens the file again.
  Db db = Db::open(file.string(), nullptr);
  // Products 2 and 3 are the drop-ship ones, with SKUs in different letter case, and only 2 has an
  // order line. Product 4 has a NULL sku to show that the clean-up spares it. Customer 2 is the
  // demonstration customer and owns order 100, a loyalty account and a transaction, so removing it
  // touches several tables; customer 1 must come through intact.
  db.exec(R"SQL(
    CREATE TABLE products (id INTEGER PRIMARY KEY, pid TEXT UNIQUE, name TEXT, slug TEXT, sku TEXT, price REAL,
      category_id INTEGER, image_url TEXT DEFAULT '', is_active BOOLEAN DEFAULT 1, barcode TEXT DEFAULT '',
      updated_at TEXT DEFAULT '');
    CREATE TABLE product_variants (id INTEGER PRIMARY KEY, pid TEXT UNIQUE, product_id INTEGER, sku TEXT, name TEXT,
      price REAL, stock_quantity INTEGER DEFAULT 0, is_active BOOLEAN DEFAULT 1);
    CREATE TABLE stock_levels (id INTEGER PRIMARY KEY, variant_id INTEGER, quantity INTEGER DEFAULT 0,
      reserved INTEGER DEFAULT 0);
    CREATE TABLE customers (id INTEGER PRIMARY KEY, pid TEXT UNIQUE, name TEXT, email TEXT DEFAULT '',
      phone TEXT DEFAULT '', address TEXT DEFAULT '');
    CREATE TABLE orders (id INTEGER PRIMARY KEY, pid TEXT UNIQUE, order_number TEXT UNIQUE, customer_id INTEGER,
      status TEXT DEFAULT 'completed', subtotal REAL, tax_amount REAL, total REAL, payment_method TEXT,
      synced BOOLEAN DEFAULT 0, created_at TEXT DEFAULT '', updated_at TEXT DEFAULT '');
    CREATE TABLE order_items (id INTEGER PRIMARY KEY, order_id INTEGER, product_id INTEGER, variant_id INTEGER,
      product_name TEXT, quantity INTEGER, unit_price REAL, total_price REAL);
    CREATE TABLE returns (id INTEGER PRIMARY KEY AUTOINCREMENT, pid TEXT UNIQUE NOT NULL, order_id INTEGER NOT NULL,
      reason TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')),
      updated_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE loyalty_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, pid TEXT UNIQUE NOT NULL, customer_id INTEGER,
      points_balance INTEGER DEFAULT 0, total_points_earned INTEGER DEFAULT 0, total_points_redeemed INTEGER DEFAULT 0,
      tier TEXT DEFAULT 'bronze', created_at TEXT NOT NULL DEFAULT (datetime('now')),
      updated_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE loyalty_transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, pid TEXT UNIQUE NOT NULL,
      loyalty_account_id INTEGER NOT NULL, order_id INTEGER, type TEXT NOT NULL, points INTEGER NOT NULL,
      description TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);

    INSERT INTO products (id, pid, name, sku) VALUES
      (1, 'p1', 'Tok', 'CASE-9'),
      (2, 'p2', 'Drop sold', 'fd-100'),
      (3, 'p3', 'Drop never sold', 'PT-200'),
      (4, 'p4', 'No sku', NULL);
    INSERT INTO product_variants (id, product_id, name) VALUES (10, 1, 'a'), (20, 2, 'b'), (30, 3, 'c');
    INSERT INTO stock_levels (variant_id, quantity) VALUES (10, 5), (20, 6), (30, 7);
    INSERT INTO orders (id, pid, order_number, customer_id) VALUES (100, 'o1', 'ORD-1', 2), (101, 'o2', 'ORD-2', 1);
    INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity) VALUES (100, 2, 20, 'Drop sold', 1);
    INSERT INTO customers (id, pid, name, email, phone) VALUES
      (1, 'c1', 'Kiss Béla', 'bela@example.hu', '+36301111111'),
      (2, 'c2', 'Demo', 'someone@example.hu', '555-0102');
    INSERT INTO loyalty_accounts (pid, customer_id) VALUES ('la1', 1), ('la2', 2);
    INSERT INTO loyalty_transactions (pid, loyalty_account_id, type, points) VALUES ('lt2', 2, 'earn', 5);
    INSERT INTO settings (key, value) VALUES ('printer_name', 'Zebra'), ('backend_token', 'legacy-cashier'),
      ('pos_token', 'legacy-device');
  )SQL");
}

TEST(InitDb, OldFileIsMigratedCleanedAndBackFilled) {
  test::TempDir dir;
  const auto file = dir.path() / "old.db";
  write_old_schema(file);
  // Opening the old file through TestDb is what runs the migration; t.creds is the store that
  // receives the credentials.
  test::TestDb t(file);
  const Db& db = t.db();

  // Columns are looked up by name and not by position, since they are added to tables whose old
  // layouts differ from the new ones.
  for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
           {"customers", "loyalty_number"}, {"products", "is_dropship"}, {"orders", "invoice_number"},
           {"orders", "shift_id"}, {"returns", "status"}, {"returns", "shift_id"}}) {
    auto cols = column_names(db, table);
    EXPECT_NE(std::find(cols.begin(), cols.end(), column), cols.end()) << table << "." << column;
  }
  // The old file had no such table, so the query can succeed only if the migration created it.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM cash_register_shifts"), 0);

  // Drop-ship: the sold one stays inactive without variants or stock; the other is gone.
  EXPECT_EQ(count(db, "SELECT is_active FROM products WHERE id = 2"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE id = 3"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants WHERE product_id IN (2, 3)"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id IN (20, 30)"), 0);
  // The order line still refers to product 2, which is why that product is deactivated and not
  // deleted.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM order_items WHERE product_id = 2"), 1);
  EXPECT_EQ(count(db, "SELECT is_active FROM products WHERE id = 1"), 1);
  // In SQL a NULL sku matches no pattern, so a product without one must not be taken for
  // drop-ship.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE id = 4"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id = 10"), 1);

  // Demonstration customer (by phone) is gone with its account; orders and history stay.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers WHERE id = 2"), 0);
  // The order loses its link to the customer but not its row, so sales figures survive the
  // clean-up.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM orders WHERE id = 100 AND customer_id IS NULL"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM loyalty_accounts WHERE customer_id = 2"), 0);
  // The transaction stays even though the account it refers to has been removed.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM loyalty_transactions WHERE pid = 'lt2'"), 1);
  EXPECT_EQ(count(db, "SELECT customer_id FROM orders WHERE id = 101"), 1);

  // Back-fill: 8 digits in range.
  Stmt st = db.prepare("SELECT loyalty_number FROM customers WHERE id = 1");
  ASSERT_TRUE(st.step());
  const std::string ln = st.text(0);
  // The length is asserted before the conversion, because stoll throws on text without digits. The
  // lower bound of 10000000 also rules out a leading zero.
  ASSERT_EQ(ln.size(), 8u);
  EXPECT_GE(std::stoll(ln), 10000000);
  EXPECT_LE(std::stoll(ln), 99999999);

  // Credentials moved into the store, rows gone; other settings kept, defaults added.
  EXPECT_EQ(t.creds.get("backend_token").value(), std::optional<std::string>("legacy-cashier"));
  EXPECT_EQ(t.creds.get("pos_token").value(), std::optional<std::string>("legacy-device"));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings WHERE key IN ('backend_token', 'pos_token')"), 0);
  EXPECT_EQ(read_setting(db, "printer_name"), std::optional<std::string>("Zebra"));
  EXPECT_EQ(read_setting(db, "currency"), std::optional<std::string>("HUF"));

  // Running again changes nothing and keeps the number.
  init_db(db);
  // The value itself cannot be predicted, so the proof that the second start kept it is equality
  // with the text read after the first.
  Stmt again = db.prepare("SELECT loyalty_number FROM customers WHERE id = 1");
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.text(0), ln);
  // The old file had three rows: two credentials, which are moved out, and printer_name, which
  // stays. Adding the six missing defaults gives 1 + 6 = 7.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings"), 7);
}

// Covers both outcomes in one start: pos_token already has a value in the store, which wins over
// the row, while pos_refresh_token has none and takes the row's value. Both rows are deleted
// either way, so the stale one cannot come back later.
TEST(InitDb, LegacyCredentialRowNeverOverwritesTheStore) {
  test::TestDb t;
  const Db& db = t.db();
  ASSERT_TRUE(t.creds.set("pos_token", "current").ok());
  db.exec("INSERT INTO settings (key, value) VALUES ('pos_token', 'stale'), ('pos_refresh_token', 'r1')");
  init_db(db);
  EXPECT_EQ(t.creds.get("pos_token").value(), std::optional<std::string>("current"));
  EXPECT_EQ(t.creds.get("pos_refresh_token").value(), std::optional<std::string>("r1"));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings WHERE key LIKE 'pos_%'"), 0);
}

// The row may be deleted only after the store has accepted the value; deleting it first would lose
// the credential when the keyring is locked.
TEST(InitDb, RefusedStoreKeepsTheRowForTheNextStart) {
  test::TestDb t;
  const Db& db = t.db();
  db.exec("INSERT INTO settings (key, value) VALUES ('backend_token', 'legacy')");
  // Makes the store refuse from here on. init_db must still return normally, so a locked keyring
  // does not prevent a start.
  t.creds.fail_with("keyring locked");
  init_db(db);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings WHERE key = 'backend_token'"), 1);
  // get_settings never shows it, although the row is still there.
  for (const auto& s : get_settings(db)) EXPECT_NE(s.key, "backend_token");
  // With the refusal lifted, the next init_db finds the row still there and completes the move.
  t.creds.fail_with(std::nullopt);
  init_db(db);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings WHERE key = 'backend_token'"), 0);
  EXPECT_EQ(t.creds.get("backend_token").value(), std::optional<std::string>("legacy"));
}

// One keyring, several data folders: the credentials an earlier version kept
// for the whole application belong to the folder it had set up, and to no other.
struct EarlierKeyring {
  // Shared because each start may build its own credential store on it; the entries have to
  // outlive those stores, as a real keyring outlives the program.
  std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
  // Each data folder is represented by one .db file in this directory.
  test::TempDir dir;

  // These entries carry no folder name, unlike what a MemoryCredentialStore created with a folder
  // name writes.
  EarlierKeyring() {
    keyring->put_application_entry("pos_token", "earlier-device");
    keyring->put_application_entry("pos_refresh_token", "earlier-refresh");
  }
  // The folder's pos.db as `arrange` leaves it (nothing: a new folder), then a start.
  std::optional<std::string> start(const std::string& folder, const std::string& arrange,
                                   MemoryCredentialStore* store = nullptr) {
    const auto file = dir.path() / (folder + ".db");
    // Declared before the Db, which is given a pointer to the store, so the Db is destroyed first.
    // A caller passes its own store when it needs to preset or inspect entries.
    MemoryCredentialStore own(keyring, folder);
    if (!store) store = &own;
    Db db = Db::open(file.string(), store);
    // Runs before init_db, so the tables it makes look like an existing installation. The arranged
    // SQL uses a plain CREATE TABLE, which fails on a second run; later starts of the same folder
    // therefore pass an empty string.
    if (!arrange.empty()) db.exec(arrange);
    init_db(db);
    return store->get("pos_token").value();
  }
  // Looks at pos_token only, which stands here for both entries.
  bool earlier_entries_left() { return keyring->application_entry("pos_token").has_value(); }
};

// The filled pos_api_url marks the folder as set up. user_version is not touched and so keeps
// SQLite's initial 0; the closing semicolon lets a case append a further statement.
constexpr const char* kSetUpByAnEarlierVersion =
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
    "INSERT INTO settings VALUES ('pos_api_url', 'https://bo.example'), ('api_url', 'https://bo.example');";

// A folder takes the earlier entries when it has a pos_api_url that is not blank and its
// user_version is still 0. Each of the other cases breaks one of these conditions: an api_url
// alone, an address of two spaces, or a user_version of 1. When nothing is taken, the entries must
// stay for the folder they belong to.
TEST(InitDb, CredentialsOfAnEarlierVersionGoToTheFolderItHadSetUpAndToNoOther) {
  struct Case {
    const char* name;
    std::string arrange;
    std::optional<std::string> token;  // what the folder then uses
    bool left;                         // the earlier entries are still there for another folder
  };
  const Case cases[] = {
      {"a folder an earlier version set up", kSetUpByAnEarlierVersion, "earlier-device", false},
      {"a new folder", "", std::nullopt, true},
      {"a folder an earlier version made but never set up",
       "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT); INSERT INTO settings VALUES ('api_url', 'x');",
       std::nullopt, true},
      {"a folder with a blank address", "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                                        "INSERT INTO settings VALUES ('pos_api_url', '  ');",
       std::nullopt, true},
      {"a set-up folder this version has opened before", std::string(kSetUpByAnEarlierVersion) + "PRAGMA user_version = 1;",
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A new keyring per case, because a folder that takes the entries removes them for whoever
    // comes next.
    EarlierKeyring k;
    EXPECT_EQ(k.start("till", c.arrange), c.token) << c.name;
    EXPECT_EQ(k.earlier_entries_left(), c.left) << c.name;
  }
}

TEST(InitDb, OnceTakenTheEarlierCredentialsAreNoOtherFoldersAndAFolderKeepsItsOwn) {
  EarlierKeyring k;
  // A folder made by this version first: nothing for it, nothing lost.
  EXPECT_EQ(k.start("new", ""), std::nullopt);
  // The folder that had them takes them; its own refresh entry wins over the earlier one.
  MemoryCredentialStore first(k.keyring, "earlier");
  // Written before the start, so that the earlier refresh token meets an entry that is already
  // filled.
  ASSERT_TRUE(first.set("pos_refresh_token", "own-refresh").ok());
  EXPECT_EQ(k.start("earlier", kSetUpByAnEarlierVersion, &first), "earlier-device");
  EXPECT_EQ(first.get("pos_refresh_token").value(), std::optional<std::string>("own-refresh"));
  // The earlier refresh token was not used, yet it is removed too, so no other folder can pick it
  // up.
  EXPECT_FALSE(k.keyring->application_entry("pos_refresh_token").has_value());
  // Another folder an earlier version had set up, started after it, finds none.
  EXPECT_EQ(k.start("other", kSetUpByAnEarlierVersion), std::nullopt);
  // The new folder's next start takes nothing either.
  k.keyring->put_application_entry("pos_token", "written-by-an-earlier-version-again");
  // Now an entry is available again, but this folder was opened by this version before and has no
  // claim to it.
  EXPECT_EQ(k.start("new", ""), std::nullopt);
  // This folder keeps the token it took at its first start; the rewritten application entry does
  // not replace it.
  EXPECT_EQ(k.start("earlier", ""), "earlier-device");
}

// A start that could not store the credentials must not count the folder as already opened. If it
// did, the second start would skip the entries, as in the user_version case above, and they would
// never reach this folder.
TEST(InitDb, ALockedKeyringLeavesTheEarlierCredentialsForTheNextStart) {
  EarlierKeyring k;
  MemoryCredentialStore store(k.keyring, "till");
  store.fail_with("keyring locked");
  const auto file = k.dir.path() / "till.db";
  {
    // The inner block closes this handle before the file is opened again, as ending the program
    // would.
    Db db = Db::open(file.string(), &store);
    db.exec(kSetUpByAnEarlierVersion);
    init_db(db);
  }
  EXPECT_TRUE(k.earlier_entries_left());
  store.fail_with(std::nullopt);
  // Opened again without arranging anything, so what the second start sees is what the failed one
  // left behind.
  Db db = Db::open(file.string(), &store);
  init_db(db);
  EXPECT_EQ(store.get("pos_token").value(), std::optional<std::string>("earlier-device"));
  EXPECT_FALSE(k.earlier_entries_left());
}

TEST(InitDb, DemoCustomersByEmailAreRemovedAndDeletedDefaultsComeBack) {
  test::TestDb t;
  const Db& db = t.db();
  // The address comes from the build configuration, so the test follows that list. The phone
  // number is an unrelated one, which leaves the email as the reason for removal.
  db.prepare("INSERT INTO customers (pid, name, email, phone) VALUES ('d1', 'Demo', ?1, '+36 1')")
      .bind_all(std::string(build::demo_emails[0]))
      .run();
  // A near miss that must survive: 555-01020 merely begins with the demonstration number 555-0102,
  // so phone numbers have to be compared whole.
  db.exec("INSERT INTO customers (pid, name, email, phone) VALUES ('k1', 'Kept', 'DEMO@example.hu', '555-01020')");
  // Deleting one default and changing another separates the two rules: a missing key is seeded
  // again, an existing value is not overwritten.
  db.exec("DELETE FROM settings WHERE key = 'currency'");
  db.exec("UPDATE settings SET value = 'Epson' WHERE key = 'printer_name'");
  init_db(db);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers WHERE pid = 'd1'"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers WHERE pid = 'k1'"), 1);
  EXPECT_EQ(read_setting(db, "currency"), std::optional<std::string>("HUF"));
  EXPECT_EQ(read_setting(db, "printer_name"), std::optional<std::string>("Epson"));
}

TEST(InitDb, AQuickCreatedProductKeepsOneVariantUnderThePullsName) {
  test::TestDb t;
  const Db& db = t.db();
  // "q1" was quick-created by an older version and then pulled: its own variant
  // (sold from, 4 left) and the pull's "-default" copy (the back office's 6).
  // "q2" was quick-created and not pulled yet. "s1" has a server variant only.
  db.exec(
      "INSERT INTO products (id, pid, name, slug, sku, price, is_active) VALUES "
      "(1, 'q1', 'Tok', 'q1', 'Q1', 990, 1), (2, 'q2', 'Fólia', 'q2', 'Q2', 490, 1), (3, 's1', 'Kábel', 's1', 'S1', 1990, 1);"
      "INSERT INTO product_variants (id, pid, product_id, sku, name, price, stock_quantity, is_active) VALUES "
      "(10, 'q1', 1, 'Q1', 'Tok', 990, 6, 1), (11, 'q2', 2, 'Q2', 'Fólia', 490, 2, 1), "
      "(12, 'sv1', 3, 'S1', 'Kábel', 1990, 3, 1), (13, 'q1-default', 1, 'Q1', 'Tok', 990, 6, 1);"
      "INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (10, 4, 0), (11, 2, 0), (12, 3, 0), (13, 6, 0);");
  // The second pass meets data that is already merged and must leave it alone; a suffix added
  // twice or a second merge would show here.
  for (int start = 0; start < 2; ++start) {
    init_db(db);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants WHERE product_id = 1"), 1);
    // Variant 10 survives under the pulled pid, so order lines that refer to its id stay valid.
    // Variant 13, which held that pid before, has to give it up because pid is unique.
    EXPECT_EQ(count(db, "SELECT id FROM product_variants WHERE pid = 'q1-default'"), 10);
    // The till's own count of 4 is kept; it is neither replaced by the pulled 6 nor added to it.
    EXPECT_EQ(count(db, "SELECT quantity FROM stock_levels WHERE variant_id = 10"), 4);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM stock_levels WHERE variant_id = 13"), 0);
    // With no pulled copy to merge, variant 11 is simply renamed and keeps its stock of 2.
    EXPECT_EQ(count(db, "SELECT id FROM product_variants WHERE pid = 'q2-default'"), 11);
    EXPECT_EQ(count(db, "SELECT quantity FROM stock_levels WHERE variant_id = 11"), 2);
    // Its pid differs from its product's (sv1 against s1), while a quick-created variant shares
    // it, so this one is left as it is.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants WHERE pid = 'sv1' AND product_id = 3"), 1);
    // Four rows were inserted and only the one of variant 13 goes, leaving 3.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM stock_levels"), 3);
  }
}

// The schema is complete before the loop starts. SQLite has no IF NOT EXISTS for ADD COLUMN, so a
// helper that did not look for its columns first would fail on a duplicate name.
TEST(InitDb, SchemaHelpersAreIdempotent) {
  test::TestDb t;
  const Db& db = t.db();
  auto before = column_names(db, "orders");
  for (int i = 0; i < 3; ++i) {
    ensure_shifts_schema(db);
    ensure_returns_schema(db);
  }
  EXPECT_EQ(column_names(db, "orders"), before);
  // The same 17 tables that the test for a new file lists by name.
  EXPECT_EQ(names_of(db, "table").size(), 17u);
}

TEST(InitDb, AFileThatIsNotADatabaseStopsStartUp) {
  test::TempDir dir;
  const auto file = dir.path() / "pos.db";
  // Filled with plain text, the file lacks the header SQLite looks for. The temporary stream
  // closes at the end of the statement, so the content is written out before the file is opened.
  std::ofstream(file) << std::string(4096, 'x');
  MemoryCredentialStore creds;
  // Opening succeeds because SQLite does not read the header until the first real access, so the
  // error appears inside init_db.
  Db db = Db::open(file.string(), &creds);
  try {
    init_db(db);
    // Reached only when nothing was thrown, which would mean the broken file had been accepted.
    FAIL() << "init_db accepted a file that is not a database";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Failed to initialize database schema");
    // The message is a fixed text, but the cause is only required to be present, so the test does
    // not depend on its wording.
    EXPECT_FALSE(e.cause().empty());
  }
}

}  // namespace
