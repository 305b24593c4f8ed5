/*
 * Runs the catalog's read commands by name against a test database and checks the JSON they
 * answer: which rows are listed, in what order, under which keys, and how NULL reads. A test first
 * writes rows straight through `db` with the add_ helpers, then calls `ok` for an answer or
 * `error` for the text of a refusal. Arguments travel as JSON text, and the order of the answered
 * keys is compared along with their names. One test takes the state's lock by hand to show that
 * variants are read without waiting for a writer.
 */
#include <gtest/gtest.h>

#include <future>

#include "catalog/catalog_calls.h"

namespace vesko {
namespace {

using test::add_product;
using test::add_stock_row;
using test::add_variant;
using test::keys_of;
using test::ProductRow;

using CatalogQueries = test::CatalogCommands;

// Keeps the list order, so one vector comparison checks content, count and sorting together. The
// field must be text in each row, as get<std::string>() throws on null or a number.
std::vector<std::string> names(const OJson& list, const char* field = "name") {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r[field].get<std::string>());
  return out;
}

TEST_F(CatalogQueries, ProductsAreTheActiveOnesInByteOrder) {
  // An empty table answers with an empty array, not with null or an error.
  EXPECT_EQ(ok("get_products"), OJson::array());

  add_product(db, "alma");
  add_product(db, "Éva");
  add_product(db, "Zebra");
  add_product(db, "10W töltő");
  ProductRow hidden;
  hidden.name = "Rejtett";
  hidden.is_active = 0;
  add_product(db, hidden);

  const auto list = ok("get_products");
  // Byte order puts digits before capitals, capitals before small letters, and accented letters
  // after all of ASCII. Here the first bytes are '1' 0x31, 'Z' 0x5A, 'a' 0x61 and 0xC3 for É. A
  // locale-aware sort would put alma and Éva before Zebra.
  EXPECT_EQ(names(list), (std::vector<std::string>{"10W töltő", "Zebra", "alma", "Éva"}));
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "pid", "name", "slug", "sku", "price", "category_id",
                                                        "image_url", "is_active", "barcode", "updated_at"}));
  EXPECT_EQ(list[0]["category_id"], 0);  // NULL category reads as 0
  EXPECT_EQ(list[0]["is_active"], true);
}

TEST_F(CatalogQueries, GetProductFindsInactiveProductsByPid) {
  ProductRow r;
  r.name = "Régi tok";
  r.is_active = 0;
  r.category_id = 4;
  r.price = 1990.0;
  r.barcode = "599000";
  const auto id = add_product(db, r);
  // add_product returns the row's id, but get_product looks products up by pid, so the pid is read
  // back from the table first.
  auto st = db.prepare("SELECT pid FROM products WHERE id = ?1");
  st.bind_all(id);
  ASSERT_TRUE(st.step());
  const auto p = ok("get_product", OJson{{"pid", st.text(0)}}.dump());
  EXPECT_EQ(p["id"], id);
  EXPECT_EQ(p["name"], "Régi tok");
  EXPECT_EQ(p["is_active"], false);
  EXPECT_EQ(p["category_id"], 4);
  EXPECT_EQ(p["price"], 1990.0);
  EXPECT_EQ(p["barcode"], "599000");

  // An unknown pid is an error, not a null answer. A call without the argument fails too, and its
  // message names the argument.
  EXPECT_EQ(error("get_product", R"({"pid": "nincs-ilyen"})"), "Query returned no rows");
  EXPECT_NE(error("get_product", "{}").find("pid"), std::string::npos);
}

TEST_F(CatalogQueries, NullInARequiredColumnFailsTheWholeList) {
  add_product(db, "Jó termék");
  ProductRow bad;
  // A single row with a NULL name is enough to fail the call; the good product is not answered on
  // its own.
  bad.name = std::nullopt;
  add_product(db, bad);
  EXPECT_NE(error("get_products").find("Invalid column type Null"), std::string::npos);

  // Both updates lack a WHERE, so each row gets a name and then loses its price. Repairing the
  // name first leaves the price as the only NULL that can cause the second failure, and the empty
  // query matches every product, so the bad rows are reached.
  db.exec("UPDATE products SET name = 'Javított'");
  db.exec("UPDATE products SET price = NULL");
  EXPECT_NE(error("search_products", R"({"query": ""})").find("Invalid column type Null"), std::string::npos);
}

TEST_F(CatalogQueries, CategoriesAreAllListedWithNullableParent) {
  // Category 3 points at parent 99, which has no row. It must be listed with that id unchanged, so
  // the query may not drop or blank a category whose parent is gone.
  db.exec(
      "INSERT INTO categories (id, pid, name, slug, parent_id) VALUES "
      "(1, 'c1', 'Tokok', 'tokok', NULL), (2, 'c2', 'Bőrtokok', 'bortokok', 1), (3, 'c3', 'Árva', 'arva', 99)");
  const auto list = ok("get_categories");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(names(list), (std::vector<std::string>{"Bőrtokok", "Tokok", "Árva"}));
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "pid", "name", "slug", "parent_id"}));
  EXPECT_EQ(list[0]["parent_id"], 1);
  EXPECT_TRUE(list[1]["parent_id"].is_null());
  EXPECT_EQ(list[2]["parent_id"], 99);
}

TEST_F(CatalogQueries, VariantsAreTheActiveOnesWithTheirStock) {
  const auto p = add_product(db, "Telefon");
  const auto with_row = add_variant(db, p, {.name = "Fekete", .sku = "T-B", .price = 0.0, .stock_quantity = 7});
  // A stock row of 0 is the telling case: code that took 0 for "no stock row" would fall back to
  // the variant's 7.
  add_stock_row(db, with_row, 0);
  add_variant(db, p, {.name = "Kék", .stock_quantity = 7});
  add_variant(db, p, {.name = "Piros", .is_active = 0});

  const auto list = ok("get_product_variants", OJson{{"productId", p}}.dump());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "pid", "product_id", "sku", "name", "price",
                                                        "stock_quantity", "is_active"}));
  EXPECT_EQ(list[0]["id"], with_row);  // the default variant first
  EXPECT_EQ(list[0]["stock_quantity"], 0);  // the stock row wins over the variant row
  EXPECT_EQ(list[1]["name"], "Kék");
  EXPECT_EQ(list[1]["stock_quantity"], 7);  // no stock row: the variant row's figure

  // A product whose variants are all inactive gives an empty array, the same as having none to
  // show.
  const auto q = add_product(db, "Csak inaktív");
  add_variant(db, q, {.is_active = 0});
  EXPECT_EQ(ok("get_product_variants", OJson{{"productId", q}}.dump()), OJson::array());
}

// A scan during a catalog apply: the apply holds the lock with its
// transaction open, and the variants come all the same, as last committed.
TEST_F(CatalogQueries, VariantsAreReadWhileAWriterHoldsTheLock) {
  const auto p = add_product(db, "Telefon");
  const auto committed = add_variant(db, p, {.name = "Fekete", .sku = "T-B"});
  // Declared outside the block so that it outlives the lock. The destructor of a future from
  // std::async waits for its task; inside the block it would run before `held` is released, and a
  // reader stuck on that lock would then never finish.
  std::future<CommandResult> answer;
  {
    auto held = t.state->lock();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the read below runs against a write
    // transaction that is really open and holds an uncommitted variant.
    held->exec("BEGIN IMMEDIATE");
    add_variant(*held, p, {.name = "Kék", .sku = "T-K"});
    // std::launch::async forces a second thread. With a deferred task wait_for would never report
    // ready, and the command would run only in get(), after the lock is gone.
    answer = std::async(std::launch::async, [&] { return run("get_product_variants", OJson{{"productId", p}}.dump()); });
    // Bounded only so that a regression fails instead of hanging the suite.
    const bool ready = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The rollback comes before the assertion because ASSERT_TRUE returns from the test on
    // failure, which would leave the transaction open.
    held->exec("ROLLBACK");
    ASSERT_TRUE(ready) << "the variants waited for the writer's lock";
  }
  auto r = answer.get();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["id"], committed);
}

TEST_F(CatalogQueries, SearchMatchesLikeWithTheQueryAsTyped) {
  add_product(db, "Tok", "ABC-1");
  add_product(db, "xabcx", "X");
  add_product(db, "ÉKSZER", "E1");
  add_product(db, "Fólia 5A0", "F");
  const auto by_variant = add_product(db, "Fülhallgató", "FH");
  // This variant is inactive, yet its name and SKU still lead to the product. Both variants match
  // "VAR-77", and the product must nevertheless appear once.
  add_variant(db, by_variant, {.name = "Rejtett szín", .sku = "VAR-777", .is_active = 0});
  add_variant(db, by_variant, {.name = "Második", .sku = "VAR-778"});
  ProductRow barcode;
  barcode.name = "Kábel";
  barcode.barcode = "5990001112223";
  add_product(db, barcode);
  ProductRow inactive;
  inactive.name = "abc inaktív";
  inactive.is_active = 0;
  add_product(db, inactive);

  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // SQLite's LIKE folds case for ASCII only: "abc" finds SKU ABC-1 and the name xabcx, while "é"
  // does not find ÉKSZER. The underscore stays a wildcard for one character, so "5_0" finds "5A0".
  // The last query would fail or list everything if it became part of the SQL; as bound text it
  // matches nothing.
  const Case cases[] = {
      {"", {"Fólia 5A0", "Fülhallgató", "Kábel", "Tok", "xabcx", "ÉKSZER"}},
      {"abc", {"Tok", "xabcx"}},
      {"é", {}},
      {"5_0", {"Fólia 5A0"}},
      {"VAR-77", {"Fülhallgató"}},
      {"rejtett", {"Fülhallgató"}},
      {"1112", {"Kábel"}},
      {"' OR 1=1 --", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The expected names also fix the byte order of the result. The inactive product "abc inaktív"
    // matches "abc" but must not appear.
    EXPECT_EQ(names(ok("search_products", OJson{{"query", c.query}}.dump())), c.expected);
  }
}

TEST_F(CatalogQueries, InventoryListsStockTrackedProductsAndActiveVariants) {
  // Product alone: one line with its own data and quantity 0.
  const auto alone = add_product(db, "Adapter", "AD-1", 3000.0);
  // Two active variants, one excluded by its SKU, one inactive.
  ProductRow phone_row;
  phone_row.name = "Telefon";
  phone_row.sku = "PH";
  phone_row.price = 99000.0;
  phone_row.category_id = 3;
  const auto phone = add_product(db, phone_row);
  // Empty text and a price of 0 count as not set, so this line takes name, SKU and price from the
  // product. The quantity of 4 comes from the variant row, as there is no stock row.
  const auto black = add_variant(db, phone, {.name = "", .sku = "", .price = 0.0, .stock_quantity = 4});
  const auto blue = add_variant(db, phone, {.name = "Telefon kék", .sku = "PH-B", .price = 95000.0});
  // Two stock rows for one variant give two inventory lines, with quantities 2 and 5; they are not
  // added up.
  add_stock_row(db, blue, 2);
  add_stock_row(db, blue, 5);
  add_variant(db, phone, {.name = "Telefon szolgáltatás", .sku = "TT-99"});
  add_variant(db, phone, {.name = "Telefon piros", .sku = "PH-R", .is_active = 0});
  // Left out: lower-case prefix, drop-ship, inactive. NULL drop-ship counts as not drop-shipped.
  add_product(db, "Szállítás", "pt-10");
  ProductRow dropship;
  dropship.name = "Dropship";
  dropship.is_dropship = 1;
  add_product(db, dropship);
  ProductRow inactive;
  inactive.name = "Inaktív";
  inactive.is_active = 0;
  add_product(db, inactive);
  ProductRow null_dropship;
  null_dropship.name = "Zsinór";
  null_dropship.is_dropship = std::nullopt;
  null_dropship.sku = std::nullopt;
  add_product(db, null_dropship);

  const auto list = ok("get_inventory");
  // Adapter gives one line, the unnamed variant one, the blue variant two and Zsinór one, which
  // makes five.
  ASSERT_EQ(list.size(), 5u) << list.dump();
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"product_id", "product_pid", "product_name", "sku", "price",
                                                        "category_id", "quantity"}));
  EXPECT_EQ(list[0]["product_id"], alone);
  EXPECT_EQ(list[0]["product_name"], "Adapter");
  EXPECT_EQ(list[0]["sku"], "AD-1");
  EXPECT_EQ(list[0]["price"], 3000.0);
  EXPECT_EQ(list[0]["quantity"], 0);

  // The variant without a name sorts first (empty text) and borrows the product's data.
  EXPECT_EQ(list[1]["product_id"], phone);
  EXPECT_EQ(list[1]["product_name"], "Telefon");
  EXPECT_EQ(list[1]["sku"], "PH");
  EXPECT_EQ(list[1]["price"], 99000.0);
  EXPECT_EQ(list[1]["category_id"], 3);
  EXPECT_EQ(list[1]["quantity"], 4);
  // For a line that stands for a variant, the product_pid key holds the variant's pid, not the
  // product's, so the expected value is read from product_variants.
  auto pid_of = [&](std::int64_t v) {
    auto st = db.prepare("SELECT pid FROM product_variants WHERE id = ?1");
    st.bind_all(v);
    st.step();
    return st.text(0);
  };
  EXPECT_EQ(list[1]["product_pid"], pid_of(black));
  // One line per stock row of the blue variant.
  for (int i : {2, 3}) {
    EXPECT_EQ(list[i]["product_name"], "Telefon kék");
    EXPECT_EQ(list[i]["price"], 95000.0);
    EXPECT_EQ(list[i]["product_pid"], pid_of(blue));
  }
  // The two lines share a name, so their order is not relied on; the sum 2 + 5 = 7 holds either
  // way.
  EXPECT_EQ(list[2]["quantity"].get<std::int64_t>() + list[3]["quantity"].get<std::int64_t>(), 7);
  EXPECT_EQ(list[4]["product_name"], "Zsinór");
  // A NULL SKU reads as empty text here instead of failing the list.
  EXPECT_EQ(list[4]["sku"], "");
}

}  // namespace
}  // namespace vesko
