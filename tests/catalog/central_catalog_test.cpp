// The central-catalogue look-up and the quick product creation, against the
// development back office on a loopback port.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include "catalog/central_catalog.h"

#include "backoffice/backoffice_fixture.h"
#include "backoffice/http_util.h"
#include "catalog/catalog_fixture.h"
#include "catalog/stock.h"
#include "shell/command_table.h"

using namespace vesko;
using namespace vesko::test;

namespace {

constexpr const char* kKnownBarcode = "5901234123457";

// Commands run in this process against the local database, while their HTTP requests reach the
// development back office. A test can therefore check three things side by side: the command's
// answer, the request the server received and the rows left in the database.
class CentralCatalogTest : public BackOfficeTest {
 protected:
  CommandTable table = build_command_table();
  Db& db = t.db();

  CommandResult run(const std::string& name, const Json& args) { return call(table, t.context(), name, args.dump()); }
  CommandResult lookup(const std::string& code) { return run("lookup_catalog_barcode", {{"barcode", code}}); }
  CommandResult create(const Json& payload) { return run("quick_create_product", {{"payload", payload}}); }

  // The values are picked so that local rows show where they came from: store_price differs from
  // price, category_id is set and is_active is false. The back office refuses a SKU it already
  // has, so a test that creates several products passes a different sku each time.
  static Json payload(const std::string& sku = "5999000111222") {
    return Json{{"name", "Próba tok"},          {"sku", sku},           {"price", 2990},
                {"store_price", 2490},          {"brand", nullptr},     {"description", nullptr},
                {"category_id", 73},            {"target_category_id", nullptr},
                {"stock_quantity", 4},          {"is_active", false}};
  }
  std::int64_t rows(const std::string& table_name) { return count_rows(db, table_name); }
  size_t requests_to(const std::string& path) { return server.requests_to(path).size(); }
};

// Keys come in the object's own iteration order, so comparing the result checks the order as well
// as the set of keys.
std::vector<std::string> keys(const OJson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

// ---- lookup_catalog_barcode ----------------------------------------------

TEST_F(CentralCatalogTest, LookupOfAKnownCodeAnswersTheCentralProduct) {
  provision();
  set("pos_api_url", server.base_url() + "//");
  // The padding must not reach the back office: the body checked below holds the bare code.
  auto r = lookup(std::string(" ") + kKnownBarcode + "\t");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], "found");
  EXPECT_EQ((*r)["product"]["name"], "Spigen Ultra Hybrid tok iPhone 15-höz");
  EXPECT_EQ((*r)["product"]["brand"], "Spigen");
  EXPECT_EQ((*r)["product"]["image_urls"].size(), 1u);

  auto sent = server.requests_to("/api/catalog/lookup");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, R"({"barcode":"5901234123457"})");
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rest of the token is left open.
  EXPECT_EQ(sent[0].header("Authorization").rfind("Bearer dev-", 0), 0u);
  // The configured address ended in two slashes; both are gone before the path is appended.
  EXPECT_EQ(http.sent().back().url, server.base_url() + "/api/catalog/lookup");
  EXPECT_EQ(http.sent().back().timeout, std::chrono::milliseconds(12000));
}

TEST_F(CentralCatalogTest, LookupOfAnUnknownCodeAnswersTheBackOfficesNotFound) {
  // Here the back office itself answers that the code is unknown, and the command passes the
  // object on as a success.
  provision();
  auto r = lookup("4000000000006");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(),
            R"({"barcode":"4000000000006","message":"A vonalkód nem szerepel a központi katalógusban: 4000000000006",)"
            R"("status":"not_found"})");
}

TEST_F(CentralCatalogTest, AnEmptyCodeIsRefusedWithoutARequest) {
  // With a valid credential in place, the refusal can only come from the code being empty.
  provision();
  // The last case is a no-break space followed by an ideographic space, so trimming has to cover
  // Unicode blanks and not just ASCII ones.
  for (const char* code : {"", "   ", "\t\n", "\u00a0\u3000"}) {
    auto r = lookup(code);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"error":"Üres vonalkód","status":"invalid_barcode"})") << '"' << code << '"';
  }
  // Provisioning leaves nothing in the server's request list either, otherwise this could not
  // hold.
  EXPECT_TRUE(server.requests().empty());
}

// An HTTP error status does not fail the command. It becomes a not_found object whose message
// carries the status line and the body as received, even when the body is JSON. An empty body
// leaves the message ending in a colon and a space.
TEST_F(CentralCatalogTest, AnErrorAnswerOfTheLookupIsANotFoundObject) {
  provision();
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {404, "nincs ilyen", "Központi katalógus válasz (404 Not Found): nincs ilyen"},
      {500, R"({"error":"db down"})", R"(Központi katalógus válasz (500 Internal Server Error): {"error":"db down"})"},
      {503, "", "Központi katalógus válasz (503 Service Unavailable): "},
  };
  for (const auto& c : cases) {
    server.set_override("POST", "/api/catalog/lookup", answer(c.status, c.body, 1));
    auto r = lookup(" 123 ");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(keys(*r), (std::vector<std::string>{"barcode", "message", "status"}));
    // The code was sent as " 123 "; the object echoes it trimmed.
    EXPECT_EQ((*r)["barcode"], "123");
    EXPECT_EQ((*r)["message"], c.message);
    EXPECT_EQ((*r)["status"], "not_found");
  }
}

TEST_F(CentralCatalogTest, ALookupAnswerThatIsNotJsonIsAnError) {
  provision();
  // Unlike an error status, a 200 whose body cannot be parsed fails the command. Only the prefix
  // of the text is compared, since the rest is the parser's own wording.
  server.set_override("POST", "/api/catalog/lookup", answer(200, "<html>", 1));
  auto r = lookup(kKnownBarcode);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("JSON dekódolási hiba: ", 0), 0u) << r.error();
}

TEST_F(CentralCatalogTest, AnAnswerIsHandedOnInTheBackOfficesOwnKeyOrder) {
  provision();
  // Both levels are out of alphabetical order, status before product and name before brand, so
  // parsing into a type that sorts its keys would change the dumped text and fail the test.
  server.set_override("POST", "/api/catalog/lookup", answer(200, R"({"status":"found","product":{"name":"X","brand":"B"}})", 1));
  auto r = lookup(kKnownBarcode);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"status":"found","product":{"name":"X","brand":"B"}})");
}

TEST_F(CentralCatalogTest, WithoutACredentialNeitherCommandSendsAnything) {
  set("pos_api_url", server.base_url());
  // The address is set but provision() was not called, so the missing credential alone stops both
  // commands, before anything is sent or written.
  auto l = lookup(kKnownBarcode);
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error(), "Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító");
  auto c = create(payload());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(rows("products"), 0);
}

TEST_F(CentralCatalogTest, AnUnreachableBackOfficeIsAConnectionErrorNamingTheAddress) {
  provision();
  // Read while the server is still running, to build the expected texts after it has stopped.
  const std::string base = server.base_url();
  server.stop();
  auto l = lookup(kKnownBarcode);
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().rfind("Kapcsolódási hiba (" + base + "/api/catalog/lookup): ", 0), 0u) << l.error();
  auto c = create(payload());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().rfind("Kapcsolódási hiba (" + base + "/api/products): ", 0), 0u) << c.error();
  // The local rows are written from the back office's answer, so without an answer there is no
  // product.
  EXPECT_EQ(rows("products"), 0);
}

// ---- quick_create_product ------------------------------------------------

TEST_F(CentralCatalogTest, CreatingWritesTheProductItsVariantAndStockLocally) {
  provision();
  auto r = create(payload());
  ASSERT_TRUE(r.ok()) << r.error();
  // The pid is given by the back office and ties the local rows to the central product; every
  // check below starts from it.
  const std::string pid = (*r)["pid"].get<std::string>();
  EXPECT_EQ((*r)["name"], "Próba tok");
  EXPECT_EQ((*r)["status"], "pending_approval");

  auto sent = server.requests_to("/api/products");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // The payload goes as it came, its keys in alphabetical order.
  EXPECT_EQ(sent[0].body,
            R"({"brand":null,"category_id":73,"description":null,"is_active":false,"name":"Próba tok","price":2990,)"
            R"("sku":"5999000111222","stock_quantity":4,"store_price":2490,"target_category_id":null})");
  EXPECT_EQ(http.sent().back().timeout, std::chrono::milliseconds(12000));

  // category_id is selected as an IS NULL test, so the 1 expected below means the payload's
  // category 73 was not stored locally.
  auto p = db.prepare(
      "SELECT id, name, slug, sku, price, category_id IS NULL, image_url, is_active, barcode, is_dropship, updated_at "
      "FROM products WHERE pid = ?1");
  p.bind_all(pid);
  ASSERT_TRUE(p.step());
  const std::int64_t product_id = p.int64(0);
  EXPECT_EQ(p.text(1), "Próba tok");
  // A new product has no slug of its own yet, so its pid stands in.
  EXPECT_EQ(p.text(2), pid);
  EXPECT_EQ(p.text(3), "5999000111222");
  EXPECT_EQ(p.real(4), 2490.0);  // the shop's price wins over the list price
  EXPECT_EQ(p.int64(5), 1);
  EXPECT_EQ(p.text(6), "");
  // Active locally, although the payload said false and the answer says pending_approval.
  EXPECT_EQ(p.int64(7), 1);
  EXPECT_EQ(p.text(8), "");
  EXPECT_EQ(p.int64(9), 0);
  // The timestamp comes from the test clock, which makes an exact comparison possible.
  EXPECT_EQ(p.text(10), rfc3339(t.clock.now()));

  auto v = db.prepare("SELECT id, pid, product_id, sku, name, price, stock_quantity, is_active FROM product_variants");
  ASSERT_TRUE(v.step());
  // Named as the catalog pull names the one variant of a product without variants.
  EXPECT_EQ(v.text(1), pid + "-default");
  EXPECT_EQ(v.int64(2), product_id);
  EXPECT_EQ(v.text(3), "5999000111222");
  EXPECT_EQ(v.real(5), 2490.0);
  // The 4 pieces from the payload must appear twice: in the variant's own column and in its
  // stock_levels row.
  EXPECT_EQ(v.int64(6), 4);
  EXPECT_EQ(v.int64(7), 1);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", v.int64(0)), 4);
  // No second row: the product has exactly one variant.
  EXPECT_FALSE(v.step());
  EXPECT_EQ(rows("stock_levels"), 1);
}

TEST_F(CentralCatalogTest, AnErrorAnswerOfTheCreateIsAnErrorAndWritesNothing) {
  provision();
  // The back office refuses a second product with the same SKU.
  ASSERT_TRUE(create(payload("DUP-1")).ok());
  // Clears only the local tables, so the final count of products sees nothing but the failed
  // creates. The back office still holds DUP-1 and answers 409 to the next attempt.
  db.exec("DELETE FROM stock_levels; DELETE FROM product_variants; DELETE FROM products;");
  auto dup = create(payload("DUP-1"));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(),
            R"(Termék létrehozása sikertelen (409 Conflict): {"error":"a product with SKU DUP-1 exists",)"
            R"("message":"a product with SKU DUP-1 exists"})");

  server.set_override("POST", "/api/products", answer(500, std::string(), 1));
  auto down = create(payload("NEW-1"));
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error(), "Termék létrehozása sikertelen (500 Internal Server Error): ");

  // A success status is not enough: a body that is not JSON makes the command fail, and no row is
  // written.
  server.set_override("POST", "/api/products", answer(201, "created", 1));
  auto garbled = create(payload("NEW-2"));
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.error().rfind("JSON dekódolási hiba: ", 0), 0u) << garbled.error();
  EXPECT_EQ(rows("products"), 0);
}

TEST_F(CentralCatalogTest, ACreateAnswerWithoutAUsablePidIsReturnedAndWritesNothing) {
  provision();
  // The pid is in turn absent, empty, a number and null, and the last body is not an object at
  // all. The back office has accepted the product in each case, so the command succeeds and
  // returns the answer unchanged; without a pid string there is nothing to key local rows by. The
  // bodies are written without spaces because they are compared with the compact dump.
  for (const char* body : {R"({"id":7,"name":"Névtelen","price":100})", R"({"pid":"","name":"Üres"})",
                           R"({"pid":42,"name":"Szám"})", R"({"pid":null})", R"([1,2])"}) {
    server.set_override("POST", "/api/products", answer(201, body, 1));
    auto r = create(payload());
    ASSERT_TRUE(r.ok()) << body << ": " << r.error();
    EXPECT_EQ(r->dump(), body);
  }
  EXPECT_EQ(rows("products"), 0);
  EXPECT_EQ(rows("product_variants"), 0);
  EXPECT_EQ(rows("stock_levels"), 0);
}

TEST_F(CentralCatalogTest, PriceAndStockAreReadFromTheAnswerWithTheirDefaults) {
  struct Case {
    const char* answer;
    double price;
    std::int64_t stock;
  };
  // A store_price that is a number wins; null or a string falls through to price, and if that is
  // no number either the price is 0. Stock must be an integer that fits 64 signed bits, otherwise
  // it is 1: 2.5, "7" and 18446744073709551615, which is 2^64 - 1, all give 1. A negative integer
  // such as -2 is kept, and so is the largest signed value, 9223372036854775807.
  const Case cases[] = {
      {R"({"store_price":null,"price":2990,"stock_quantity":3})", 2990.0, 3},
      {R"({"store_price":1990.5,"price":2990,"stock_quantity":0})", 1990.5, 0},
      {R"({"store_price":"1990","price":"2990"})", 0.0, 1},
      {R"({"price":100,"stock_quantity":2.5})", 100.0, 1},
      {R"({"price":100,"stock_quantity":"7"})", 100.0, 1},
      {R"({"price":100,"stock_quantity":-2})", 100.0, -2},
      {R"({"price":100,"stock_quantity":9223372036854775807})", 100.0, 9223372036854775807},
      {R"({"price":100,"stock_quantity":18446744073709551615})", 100.0, 1},
  };
  for (const auto& c : cases) {
    // Called directly, without HTTP or database, since only the reading of the answer matters
    // here.
    const QuickCreatedProduct p = read_quick_created_product(OJson::parse(c.answer), t.clock);
    EXPECT_EQ(p.price, c.price) << c.answer;
    EXPECT_EQ(p.stock, c.stock) << c.answer;
    EXPECT_FALSE(p.pid) << c.answer;
    // None of the answers has a name or sku, and both read as empty strings.
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.sku, "");
  }
}

TEST_F(CentralCatalogTest, CreatingAProductWhosePidExistsReactivatesAndUpdatesIt) {
  provision();
  const std::string pid = "0b7e2f1a-7a44-4c1b-9d2e-3f1e5c6d7a80";
  // The row starts inactive and has its own slug, category, image and barcode, so the checks can
  // tell the columns an update replaces from those it leaves alone.
  db.prepare(
        "INSERT INTO products (pid, name, slug, sku, price, category_id, image_url, is_active, barcode, is_dropship, "
        "updated_at) VALUES (?1, 'Régi név', 'regi-slug', 'OLD', 100, 5, 'kep.jpg', 0, '599', 0, 'régen')")
      .bind_all(pid)
      .run();
  const std::int64_t product_id = db.last_insert_rowid();
  // The variant an earlier catalog pull gave the product.
  db.prepare(
        "INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
        "VALUES (?1, ?2, 'OLD', 'Régi név', 100, 1, 0)")
      .bind_all(pid + "-default", product_id)
      .run();
  // Must be read before add_stock_row, whose insert changes the last row id.
  const std::int64_t variant_id = db.last_insert_rowid();
  add_stock_row(db, variant_id, 1);

  server.set_override("POST", "/api/products",
                      answer(201, R"({"pid":")" + pid + R"(","name":"Új név","sku":"NEW","price":3990,"stock_quantity":6})", 1));
  auto r = create(payload());
  ASSERT_TRUE(r.ok()) << r.error();

  // Name, SKU, price and the active flag follow the answer; slug, category, image and barcode keep
  // their seeded values, and the row id stays the same. The query has no WHERE, so the second step
  // also shows that no other product was added.
  auto p = db.prepare("SELECT id, name, slug, sku, price, category_id, image_url, is_active, barcode FROM products");
  ASSERT_TRUE(p.step());
  EXPECT_EQ(p.int64(0), product_id);
  EXPECT_EQ(p.text(1), "Új név");
  EXPECT_EQ(p.text(2), "regi-slug");
  EXPECT_EQ(p.text(3), "NEW");
  EXPECT_EQ(p.real(4), 3990.0);
  EXPECT_EQ(p.int64(5), 5);
  EXPECT_EQ(p.text(6), "kep.jpg");
  EXPECT_EQ(p.int64(7), 1);
  EXPECT_EQ(p.text(8), "599");
  EXPECT_FALSE(p.step());

  // The variant keeps its own name and SKU; only its stock and state change.
  auto v = db.prepare("SELECT id, sku, name, price, stock_quantity, is_active FROM product_variants");
  ASSERT_TRUE(v.step());
  EXPECT_EQ(v.int64(0), variant_id);
  EXPECT_EQ(v.text(1), "OLD");
  // The variant's price stays at 100 although the product's moved to 3990.
  EXPECT_EQ(v.real(3), 100.0);
  EXPECT_EQ(v.int64(4), 6);
  EXPECT_EQ(v.int64(5), 1);
  EXPECT_FALSE(v.step());
  // The existing stock row went from 1 to 6; no second one was added beside it.
  EXPECT_EQ(rows("stock_levels"), 1);
  EXPECT_EQ(scalar(db, "SELECT quantity FROM stock_levels WHERE variant_id = ?1", variant_id), 6);
}

TEST_F(CentralCatalogTest, AFailedLocalWriteLeavesNothingHalfDoneAndTheCommandSucceeds) {
  provision();
  LogCapture logs("catalog");
  // Each failing table in turn: the earlier rows of the same product must not stay.
  for (const char* failing : {"products", "product_variants", "stock_levels"}) {
    // The SKU differs in each round because the back office keeps the product even when the local
    // write fails, and would answer 409 to a repeat.
    fail_inserts_into(db, failing, "disk full");
    auto r = create(payload(std::string("FAIL-") + failing));
    ASSERT_TRUE(r.ok()) << failing << ": " << r.error();
    // The caller still gets the back office's full answer; the local failure shows only in the
    // log.
    EXPECT_FALSE((*r)["pid"].get<std::string>().empty());
    EXPECT_EQ(rows("products"), 0) << failing;
    EXPECT_EQ(rows("product_variants"), 0) << failing;
    EXPECT_EQ(rows("stock_levels"), 0) << failing;
    // Without this the trigger on an earlier table would fire first in the next round, and the
    // failure in the later table would never be reached.
    db.exec(std::string("DROP TRIGGER fail_") + failing);
  }
  EXPECT_TRUE(logs.contains("not written locally: disk full"));
  // A transaction left open would swallow the following writes, so the rollback has to have closed
  // it.
  EXPECT_FALSE(db.in_transaction());

  // The connection is still usable: the next create writes normally.
  ASSERT_TRUE(create(payload("AFTER")).ok());
  EXPECT_EQ(rows("products"), 1);
  EXPECT_EQ(rows("stock_levels"), 1);
}

TEST_F(CentralCatalogTest, AnUpdateOfAnExistingStockRowThatFailsRollsTheProductBack) {
  provision();
  const std::string pid = "5b0a3c55-9a3e-4d87-8a43-6f2f53b8d1c2";
  const std::int64_t product_id = add_product(db, "Megvan", "HAVE", 500.0);
  // add_product generates its own pid; it is replaced by the known one so that the answer below
  // matches this row.
  db.prepare("UPDATE products SET pid = ?1 WHERE id = ?2").bind_all(pid, product_id).run();
  db.prepare("INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
             "VALUES (?1, ?2, 'HAVE', 'Megvan', 500, 2, 1)")
      .bind_all(pid + "-default", product_id)
      .run();
  // The argument is evaluated before the call, so it is still the id of the variant just inserted.
  add_stock_row(db, db.last_insert_rowid(), 2);
  // The insert triggers of the previous test cannot reach this path: the stock row already exists,
  // so it is updated, not inserted.
  fail_updates_of(db, "stock_levels", "locked");

  server.set_override("POST", "/api/products", answer(201, R"({"pid":")" + pid + R"(","name":"Átnevezve","stock_quantity":9})", 1));
  ASSERT_TRUE(create(payload()).ok());
  // The comparison is done in SQL because scalar reads integers: 1 means that both name and SKU
  // are unchanged, so the rename to the answer's name was undone.
  EXPECT_EQ(scalar(db, "SELECT name = 'Megvan' AND sku = 'HAVE' FROM products WHERE id = ?1", product_id), 1);
  // Still 2, not the 9 of the answer.
  EXPECT_EQ(scalar(db, "SELECT stock_quantity FROM product_variants WHERE product_id = ?1", product_id), 2);
}

TEST_F(CentralCatalogTest, AQuickCreatedProductIsOneProductOneVariantOneStockAfterTheNextPull) {
  auto tokens = provision();
  auto created = create(payload("5999000333444"));
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string pid = (*created)["pid"].get<std::string>();
  // Approved on the back office, so that the next download lists it.
  HttpRequest approve;
  // Sent directly with the access token from provisioning, not through a command, so nothing in
  // the local database changes before the pull.
  approve.method = "POST";
  approve.url = server.base_url() + "/api/products/quick-update";
  approve.headers = {bearer_header(tokens.access), json_content_type()};
  approve.body = Json{{"pid", pid}, {"is_active", true}}.dump();
  CurlTransport curl;
  auto approved = curl.send(approve);
  ASSERT_TRUE(approved.ok());
  ASSERT_EQ(approved->status, 200);
  // The pull brings the same product again, so it has to recognise the rows quick creation wrote.
  // That depends on the product's pid and on the variant's pid being the product's with "-default"
  // added.
  auto pulled = run("pull_catalog", Json::object());
  ASSERT_TRUE(pulled.ok()) << pulled.error();

  // Like scalar but without a parameter, and -1 stands for no row, a value that COUNT cannot
  // return.
  auto first = [&](const std::string& sql) {
    auto st = db.prepare(sql);
    return st.step() ? st.int64(0) : -1;
  };
  EXPECT_EQ(first("SELECT COUNT(*) FROM products WHERE sku = '5999000333444'"), 1);
  const auto product_id = first("SELECT id FROM products WHERE sku = '5999000333444'");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM product_variants WHERE product_id = ?1", product_id), 1);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM stock_levels s JOIN product_variants v ON v.id = s.variant_id "
                       "WHERE v.product_id = ?1", product_id),
            1);
  // The sum catches doubled stock: a second variant carrying its own 4 pieces would give 8.
  EXPECT_EQ(scalar(db, "SELECT SUM(s.quantity) FROM stock_levels s JOIN product_variants v ON v.id = s.variant_id "
                       "WHERE v.product_id = ?1", product_id),
            4);
  EXPECT_EQ(stock_qty_for_product(db, product_id), 4);

  // The stock list shows it once, with its 4 pieces.
  auto rows = run("get_inventory", Json::object());
  ASSERT_TRUE(rows.ok());
  int listed = 0;
  // Counts the entries instead of stopping at the first match, so a product listed twice fails the
  // check below.
  for (const auto& r : *rows)
    if (r["sku"] == "5999000333444") {
      ++listed;
      EXPECT_EQ(r["quantity"], 4);
    }
  EXPECT_EQ(listed, 1);
}

// ---- the development back office's side, which the front end calls directly --

TEST_F(CentralCatalogTest, TheBackOfficeFindsACreatedProductByItsCodeAndUpdatesItsStock) {
  auto tokens = provision();
  auto created = create(payload("5999000111222"));
  ASSERT_TRUE(created.ok()) << created.error();

  CurlTransport curl;
  // Sends no credential: the search answers without one, while quick-update, as the last check
  // shows, does not.
  auto get = [&](const std::string& path) {
    HttpRequest req;
    req.url = server.base_url() + path;
    auto r = curl.send(req);
    EXPECT_TRUE(r.ok());
    return Json::parse(r->body);
  };
  auto found = get("/api/products?search=" + url_encode("5999000111222") + "&limit=5");
  ASSERT_EQ(found.size(), 1u);
  // The code was sent only as the SKU, and the search finds the product by it.
  EXPECT_EQ(found[0]["pid"], (*created)["pid"].get<std::string>());
  EXPECT_EQ(found[0]["total_stock"], 4);
  // Letters match whatever their case; a name matches in part.
  EXPECT_FALSE(get("/api/products?search=tok-0&limit=5").empty());
  EXPECT_TRUE(get("/api/products?search=nincs-ilyen&limit=5").empty());

  HttpRequest update;
  update.method = "POST";
  update.url = server.base_url() + "/api/products/quick-update";
  update.headers = {bearer_header(tokens.access), json_content_type()};
  // Names the product by barcode alone, using the value it was created with as SKU; no pid is
  // needed.
  update.body = R"({"barcode":"5999000111222","stock_quantity":9,"store_price":2290})";
  auto r = curl.send(update);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 200);
  auto answer = Json::parse(r->body);
  EXPECT_EQ(answer["stock_quantity"], 9);
  EXPECT_EQ(answer["store_price"], 2290);
  // A fresh search shows the new stock, so the update was stored and not merely echoed in its
  // answer.
  EXPECT_EQ(get("/api/products?search=5999000111222&limit=5")[0]["total_stock"], 9);

  // Neither the pid nor the barcode matches a product, hence 404; the next body names a known
  // product but a negative stock, hence 422.
  update.body = R"({"pid":"nincs","barcode":"nincs"})";
  EXPECT_EQ(curl.send(update)->status, 404);
  update.body = R"({"barcode":"5999000111222","stock_quantity":-1})";
  EXPECT_EQ(curl.send(update)->status, 422);
  // Replaces the whole header list, which drops the bearer token. The body is still the one with
  // stock -1, so 401 instead of 422 shows that the credential is checked before the content.
  update.headers = {json_content_type()};
  EXPECT_EQ(curl.send(update)->status, 401);
}

}  // namespace
#endif
