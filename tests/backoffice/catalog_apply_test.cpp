/*
 * Checks how a downloaded catalogue is merged into the till's database. Each test writes the
 * server's lists as JSON, turns them into a CatalogDownload with the read_ functions, applies it
 * and looks at the tables with SQL. Many tests first plant local rows or apply an earlier
 * download, because the rules at stake are about what survives: local stock, sold products,
 * customers known under another pid. The last test makes the apply fail and checks that nothing
 * stays behind.
 */
#include "backoffice/catalog_pull.h"

#include "support/test_db.h"
#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// Gives the first column of the first row, so it also reads single values such as an id or a
// quantity. The step is not checked: the query has to yield a row, as COUNT(*) does.
std::int64_t count(Db& db, const std::string& sql) {
  Stmt st = db.prepare(sql);
  st.step();
  return st.int64(0);
}
std::string text(Db& db, const std::string& sql) {
  Stmt st = db.prepare(sql);
  return st.step() ? st.text(0) : "<none>";
}

// Builds a download from three JSON arrays. The category list is marked as fetched in every case;
// `complete` says whether the product list is whole, and only a whole list lets the apply remove
// products that are not in it.
CatalogDownload download(const std::string& categories, const std::string& products, const std::string& customers,
                         bool complete = true) {
  CatalogDownload d;
  d.categories_ok = true;
  for (const auto& c : Json::parse(categories)) d.categories.push_back(read_category(c));
  for (const auto& p : Json::parse(products)) d.products.push_back(read_product(p));
  for (const auto& c : Json::parse(customers)) d.customers.push_back(read_customer(c));
  d.products_complete = complete;
  return d;
}

class CatalogApplyTest : public ::testing::Test {
 protected:
  Result<CatalogPullResult> apply(const CatalogDownload& d) { return apply_catalog(*t.state, t.clock, d); }
  TestDb t;
};

// parent_id is the server's number, not the local row id, so the link is checked by joining on
// pid. The child comes before its parent, which means links cannot be settled while reading the
// list once from the top.
TEST_F(CatalogApplyTest, CategoriesLinkParentsListedLater) {
  auto r = apply(download(R"([{"pid": "child", "id": 2, "name": "Gyerek", "parent_id": 1},
                             {"pid": "orphan", "id": 3, "name": "Árva", "parent_id": 99},
                             {"pid": "", "id": 4}, {"id": 5},
                             {"pid": "root", "id": 1, "name": "Szülő"}])",
                          "[]", "[]", false));
  ASSERT_TRUE(r.ok()) << r.error();
  // Five are listed, but the one with an empty pid and the one without a pid are skipped. The
  // orphan counts: its parent 99 is not in the list, so it is stored with no parent.
  EXPECT_EQ(r->categories, 3);
  Db& db = t.db();
  EXPECT_EQ(text(db, "SELECT p.pid FROM categories c JOIN categories p ON p.id = c.parent_id WHERE c.pid = 'child'"), "root");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM categories WHERE pid = 'orphan' AND parent_id IS NULL"), 1);
  // No slug was sent and the name is "Szülő", so this "root" is the pid used in its place.
  EXPECT_EQ(text(db, "SELECT slug FROM categories WHERE pid = 'root'"), "root");
}

TEST_F(CatalogApplyTest, ImportTestAndDefaultVariant) {
  auto r = apply(download("[]", R"([
      {"pid": "a", "sku": "FD-1", "is_dropship": false, "total_stock": 3, "name": "A", "store_price": "1990.5", "price": 1},
      {"pid": "b", "sku": "FD-2", "total_stock": 3},
      {"pid": "c", "sku": "X", "is_dropship": true, "total_stock": 3},
      {"pid": "d", "sku": "D", "price": 500, "is_active": false, "total_stock": 7, "images": [{"url": "http://img/d.jpg"}]}])",
                          "[]", false));
  ASSERT_TRUE(r.ok()) << r.error();
  // "a" and "d" are imported. An explicit is_dropship of false lets "a" in despite its FD- number,
  // "b" has the same kind of number without the flag and stays out, and "c" is kept out by a flag
  // of true.
  EXPECT_EQ(r->products, 2);
  Db& db = t.db();
  // store_price, sent as text, wins over the price of 1.
  EXPECT_EQ(text(db, "SELECT price FROM products WHERE pid = 'a'"), "1990.5");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE pid IN ('b', 'c')"), 0);
  // A product without variants gets one of its own, with pid "d-default", the product's number,
  // price and stock, and an empty name. It is active although the product itself is not.
  EXPECT_EQ(text(db, "SELECT sku || '|' || name || '|' || price || '|' || stock_quantity || '|' || is_active "
                     "FROM product_variants WHERE pid = 'd-default'"),
            "D||500.0|7|1");
  EXPECT_EQ(text(db, "SELECT image_url || '|' || is_active FROM products WHERE pid = 'd'"), "http://img/d.jpg|0");
  EXPECT_EQ(count(db, "SELECT quantity FROM stock_levels s JOIN product_variants v ON v.id = s.variant_id WHERE v.pid = 'd-default'"), 7);
}

TEST_F(CatalogApplyTest, VariantsAreReconciledAndLocalStockKept) {
  Db& db = t.db();
  const char* three = R"([{"pid": "p", "sku": "P", "name": "Tok", "price": 100, "variants": [
      {"pid": "v1", "stock_quantity": 4}, {"pid": "v2", "name": "Kék", "price_override": 120}, {"pid": "v3"}]}])";
  ASSERT_TRUE(apply(download("[]", three, "[]")).ok());
  // Two extra local variants with stock rows, a local stock change and a barcode.
  const std::int64_t product_id = count(db, "SELECT id FROM products WHERE pid = 'p'");
  // The extra variants have stock rows so that the second apply has to remove those too.
  for (const char* pid : {"v4", "v5"}) {
    db.prepare("INSERT INTO product_variants (pid, product_id, sku, name, price) VALUES (?1, ?2, 'x', 'x', 1)").bind_all(pid, product_id).run();
    db.prepare("INSERT INTO stock_levels (variant_id, quantity) VALUES (?1, 9)").bind_all(db.last_insert_rowid()).run();
  }
  db.exec("UPDATE stock_levels SET quantity = 42 WHERE variant_id = (SELECT id FROM product_variants WHERE pid = 'v1')");
  db.exec("UPDATE products SET barcode = '599', slug = 'local', is_dropship = 1 WHERE pid = 'p'");

  // The same list again: v4 and v5 go because the server lists several variants and these are not
  // among them.
  ASSERT_TRUE(apply(download("[]", three, "[]")).ok());
  EXPECT_EQ(text(db, "SELECT group_concat(pid) FROM (SELECT pid FROM product_variants ORDER BY pid)"), "v1,v2,v3");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM stock_levels"), 3);
  // The two stock figures part here: the till's own count in stock_levels keeps the local 42,
  // while stock_quantity on the variant holds the server's 4.
  EXPECT_EQ(count(db, "SELECT quantity FROM stock_levels WHERE variant_id = (SELECT id FROM product_variants WHERE pid = 'v1')"), 42);
  EXPECT_EQ(count(db, "SELECT stock_quantity FROM product_variants WHERE pid = 'v1'"), 4);
  // v2 takes its price_override of 120 instead of the product's 100, and the product's number
  // because it has none itself.
  EXPECT_EQ(text(db, "SELECT name || '|' || price || '|' || sku FROM product_variants WHERE pid = 'v2'"), "Kék|120.0|P");
  // Barcode and slug were not in the download and keep their local values; is_dropship is written
  // again as 0.
  EXPECT_EQ(text(db, "SELECT barcode || '|' || slug || '|' || is_dropship FROM products WHERE pid = 'p'"), "599|local|0");

  // One server variant: nothing else is removed.
  ASSERT_TRUE(apply(download("[]", R"([{"pid": "p", "variants": [{"pid": "v1"}]}])", "[]")).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants"), 3);
}

TEST_F(CatalogApplyTest, ProductsTheServerNoLongerLists) {
  Db& db = t.db();
  ASSERT_TRUE(apply(download("[]", R"([{"pid": "keep"}, {"pid": "sold"}, {"pid": "gone"}])", "[]")).ok());
  db.exec("INSERT INTO order_items (order_id, product_id) VALUES (1, (SELECT id FROM products WHERE pid = 'sold'))");
  // In SQL, NOT IN over a list that holds a NULL is never true, so a delete that looked for unsold
  // products that way would spare "gone" because of this row.
  db.exec("INSERT INTO order_items (order_id, product_id) VALUES (1, NULL)");

  // An incomplete list deletes nothing.
  ASSERT_TRUE(apply(download("[]", R"([{"pid": "keep"}])", "[]", false)).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE is_active = 1"), 3);

  ASSERT_TRUE(apply(download("[]", R"([{"pid": "keep"}])", "[]")).ok());
  // Missing from a complete list, "gone" was never sold and is deleted, while "sold" is still
  // named by an order line and is only deactivated.
  EXPECT_EQ(text(db, "SELECT group_concat(pid || ':' || is_active) FROM (SELECT pid, is_active FROM products ORDER BY pid)"),
            "keep:1,sold:0");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants WHERE pid = 'sold-default'"), 0);

  // Only drop-ship items downloaded: nothing is deleted or deactivated.
  ASSERT_TRUE(apply(download("[]", R"([{"pid": "x", "sku": "PT-1", "total_stock": 2}])", "[]")).ok());
  // The download is not empty but holds nothing to import, so "keep" stays active although it is
  // not listed.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE is_active = 1"), 1);

  // A complete, empty list: unsold products go, the rest are deactivated with their variants kept.
  ASSERT_TRUE(apply(download("[]", "[]", "[]")).ok());
  EXPECT_EQ(text(db, "SELECT group_concat(pid || ':' || is_active) FROM products"), "sold:0");
}

TEST_F(CatalogApplyTest, CustomersMergeByPhoneOrLoyaltyNumber) {
  Db& db = t.db();
  db.exec("INSERT INTO customers (pid, name, phone, loyalty_number) VALUES ('local-1', 'Régi', '+36 30 111', '11111111')");
  db.exec("INSERT INTO customers (pid, name, phone, loyalty_number) VALUES ('local-2', 'Másik', '', '22222222')");
  auto r = apply(download("[]", "[]", R"([
      {"pid": "srv-1", "name": "Új Név", "email": "a@pelda.hu", "phone": "+36 30 111", "company": "Kft.", "loyalty_number": ""},
      {"pid": "srv-2", "name": "Hűség", "loyalty_number": "22222222"},
      {"pid": "srv-3", "name": "Friss", "phone": "", "loyalty_number": ""},
      {"name": "pid nélkül"}])", false));
  ASSERT_TRUE(r.ok()) << r.error();
  // Four are listed; the one without a pid is skipped.
  EXPECT_EQ(r->customers, 3);
  // Found by its phone, the local row keeps its own pid and takes the server's name and email. The
  // company lands in the address, and the empty loyalty number does not wipe the stored one.
  EXPECT_EQ(text(db, "SELECT name || '|' || email || '|' || address || '|' || loyalty_number || '|' || phone FROM customers WHERE pid = 'local-1'"),
            "Új Név|a@pelda.hu|Kft.|11111111|+36 30 111");
  EXPECT_EQ(text(db, "SELECT name FROM customers WHERE pid = 'local-2'"), "Hűség");
  // srv-3 has neither phone nor loyalty number. Empty values match nothing, not even local-2's
  // empty phone, so it becomes the third row.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers"), 3);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers WHERE pid IN ('srv-1', 'srv-2')"), 0);
}

// Matching goes by the table as it stands at each customer: the first row
// with the phone or the loyalty number, including rows written or changed by
// customers earlier in the same download.
TEST_F(CatalogApplyTest, CustomersMatchTheTableAsEachArrives) {
  Db& db = t.db();
  db.exec("INSERT INTO customers (id, pid, name, phone, loyalty_number) VALUES (1, 'a', 'A', '+36 1', '9')");
  db.exec("INSERT INTO customers (id, pid, name, phone, loyalty_number) VALUES (2, 'b', 'B', '+36 2', '1')");
  db.exec("INSERT INTO customers (id, pid, name, phone, loyalty_number) VALUES (3, NULL, 'pid nélkül', '+36 5', '')");
  auto r = apply(download("[]", "[]", R"([
      {"pid": "x", "name": "Mindkettő", "phone": "+36 2", "loyalty_number": "9"},
      {"pid": "n1", "name": "Új", "phone": "+36 3", "loyalty_number": "3"},
      {"pid": "n2", "name": "Új másodszor", "phone": "+36 3"},
      {"pid": "b2", "name": "B új kártyával", "phone": "+36 2", "loyalty_number": "7"},
      {"pid": "c", "name": "B régi kártyája", "loyalty_number": "1"},
      {"pid": "d", "name": "B új kártyája", "loyalty_number": "7"},
      {"pid": "e", "name": "Telefon pid nélküli sorral", "phone": "+36 5"}])", false));
  ASSERT_TRUE(r.ok()) << r.error();
  // All seven count, though only n1, c and e add rows; the others update one that is there.
  EXPECT_EQ(r->customers, 7);
  // "x" fits b by phone and a by card, and goes to a, the lower id. "n2" finds the row n1 just
  // made. "b2" gives b card 7, so "c" with card 1 no longer finds b and is inserted, while "d"
  // with card 7 does. "e" shares its phone with the row that has no pid; that row is passed over
  // and e is inserted.
  EXPECT_EQ(text(db, "SELECT group_concat(ifnull(pid, '-') || ':' || name || ':' || loyalty_number, ' / ') FROM "
                     "(SELECT * FROM customers ORDER BY id)"),
            "a:Mindkettő:9 / b:B új kártyája:7 / -:pid nélkül: / n1:Új másodszor:3 / c:B régi kártyája:1 / "
            "e:Telefon pid nélküli sorral:");
}

TEST_F(CatalogApplyTest, DemonstrationDataIsCleared) {
  Db& db = t.db();
  db.exec("INSERT INTO products (pid, sku) VALUES ('demo', 'CASE-001')");
  db.exec("INSERT INTO order_items (order_id, product_id) VALUES (1, (SELECT id FROM products WHERE pid = 'demo'))");
  db.exec("INSERT INTO customers (pid, name, phone) VALUES ('demo-c', 'Demo', '555-0101')");
  db.exec("INSERT INTO categories (pid, name, slug) VALUES ('dc', 'Kábelek', 'cables'), ('mine', 'Saját', 'mine')");
  // The download is empty and marked incomplete, so the clearing does not depend on the rule for
  // products missing from a complete list. The demo product goes even though an order line names
  // it.
  ASSERT_TRUE(apply(download("[]", "[]", "[]", false)).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers"), 0);
  // Only the demonstration category goes; one the shop made itself stays.
  EXPECT_EQ(text(db, "SELECT group_concat(pid) FROM categories"), "mine");
}

TEST_F(CatalogApplyTest, AnAbortedApplyLeavesNoTraceAndNoTransaction) {
  Db& db = t.db();
  // One row of each kind, so a partial write to any of the three tables would show in the sum
  // below.
  const auto good = download(R"([{"pid": "c", "id": 1}])", R"([{"pid": "p", "category_id": 1}])", R"([{"pid": "k", "name": "ok"}])");
  struct Case {
    const char* name;
    const char* setup;
    const char* teardown;
    std::string error;
  };
  const Case cases[] = {
      {"customer insert refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'customer refused'); END",
       "DROP TRIGGER refuse", "customer refused"},
      // A deferred foreign key that is still broken at COMMIT makes the commit fail.
      {"commit fails",
       "CREATE TABLE audit_guard (k TEXT REFERENCES customers(pid) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER guard AFTER INSERT ON customers BEGIN INSERT INTO audit_guard VALUES ('nobody'); END",
       "DROP TRIGGER guard; DROP TABLE audit_guard", "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec(c.setup);
    auto r = apply(good);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    // A transaction left open would make the BEGIN of the next apply fail, and with it each later
    // case.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count(db, "SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM categories) + (SELECT COUNT(*) FROM customers)"), 0);
    // The trigger has to go before the next case, or its failure would mix with this one.
    db.exec(c.teardown);
  }
  // A transaction already open on the connection: BEGIN fails and the apply stops there.
  db.exec("BEGIN");
  // This transaction is the test's own, so the test rolls it back itself afterwards.
  auto r = apply(good);
  ASSERT_FALSE(r.ok());
  db.exec("ROLLBACK");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products"), 0);
  // The same download now succeeds, which shows that the failures came from the planted conditions
  // and that the connection is still usable.
  ASSERT_TRUE(apply(good).ok());
  // The product's category_id of 1 is the server's number and was resolved to the category from
  // the same download.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE category_id IS NOT NULL"), 1);
}

}  // namespace
