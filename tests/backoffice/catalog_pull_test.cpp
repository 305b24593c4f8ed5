/*
 * Runs catalog pulls against a development back office that records its requests, then checks the
 * rows left in the till's database, the requests sent and the log lines. Most tests first call
 * provision(), which stores the address and device credential, then change the server's data or
 * set overrides, pull, and compare counts. HeldPullTest keeps one download open so that concurrent
 * requests meet it in a known order. FailedPullTest begins with one good pull, so that a failing
 * one has local rows it could damage. The tests without a pull check paging, the page filter,
 * price reading and retries by calling those functions directly.
 */
#include "backoffice/catalog_pull.h"

#include <clocale>
#include <future>
#include <thread>

#include "backoffice_fixture.h"
#include "shell/command_table.h"

using namespace vesko;
using namespace vesko::test;

namespace {

// Steps once and reads the first column without checking for a row, so the SQL has to yield one
// whatever the data is. COUNT(*) does, even over an empty table.
std::int64_t count(Db& db, const std::string& sql) {
  Stmt st = db.prepare(sql);
  st.step();
  return st.int64(0);
}

// The pid, name and sku all come from i, so lists built from distinct numbers hold distinct
// products: 1 gives p1, P1 and S1. The record has no category, and its stock of 1 keeps it clear
// of the filter on items without stock.
Json simple_product(int i) {
  return Json{{"pid", "p" + std::to_string(i)}, {"name", "P" + std::to_string(i)}, {"sku", "S" + std::to_string(i)},
              {"price", 100}, {"total_stock", 1}};
}

class CatalogPullTest : public BackOfficeTest {
 protected:
  CommandTable table = build_command_table();
};

TEST_F(CatalogPullTest, DemoCatalogArrivesWithNestingVariantsAndStock) {
  provision();
  auto r = call(table, t.context(), "pull_catalog", "{}");
  ASSERT_TRUE(r.ok()) << r.error();
  // Comparing the dumped text fixes the order of the keys as well as the three counts.
  EXPECT_EQ(r->dump(), R"({"categories":18,"products":312,"customers":60})");
  Db& db = t.db();
  // "Apple iPhone" sits under "Telefonok".
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM categories c JOIN categories p ON c.parent_id = p.id "
                      "WHERE c.name = 'Apple iPhone' AND p.name = 'Telefonok'"), 1);
  // A product without variants of its own gets one whose pid ends in "-default". The number of
  // such variants must therefore equal the number of products that have no other kind.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants WHERE pid LIKE '%-default'"),
            count(db, "SELECT COUNT(*) FROM products p WHERE NOT EXISTS (SELECT 1 FROM product_variants v "
                      "WHERE v.product_id = p.id AND v.pid NOT LIKE '%-default')"));
  // Looks for variants that have no stock row at all. A variant with a quantity of zero but a row
  // of its own would not be counted here.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM product_variants v WHERE NOT EXISTS (SELECT 1 FROM stock_levels s WHERE s.variant_id = v.id)"), 0);
  // Only the restaurant's menu items come without a shop category.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE category_id IS NULL AND sku NOT LIKE 'ETL-%'"), 0);
  // rfind with position 0 can match only at the start, so a result of 0 means the header begins
  // with this text.
  for (const auto& req : server.requests()) EXPECT_EQ(req.header("Authorization").rfind("Bearer dev-", 0), 0u) << req.path;
  auto products = server.requests_to("/api/products");
  // The 312 products fit into one page of 1000, and a page that is not full ends the paging, so no
  // request with offset=1000 follows.
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0].query, "limit=1000&offset=0&is_dropship=false&is_active=true");
  EXPECT_EQ(server.requests_to("/api/categories")[0].query, "limit=1000");
  EXPECT_EQ(server.requests_to("/api/customers")[0].query, "limit=500");
  EXPECT_EQ(http.sent()[0].timeout, std::chrono::milliseconds(60000));
  // A second pull changes nothing.
  ASSERT_EQ(call(table, t.context(), "pull_catalog", "{}")->dump(), r->dump());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products"), 312);
}

// Makes overlapping pulls repeatable: one download is held open, further requests are started one
// at a time, and each is known to have reached its place through the line it logs.
class HeldPullTest : public CatalogPullTest {
 protected:
  // The first product page is held until the overrides are cleared; the
  // pull started here is then downloading.
  std::future<Result<CatalogPullResult>> start_held_pull() {
    server.data()["products"] = Json::array({simple_product(1), simple_product(2)});
    dev::Override held;
    // Far longer than the 30 seconds wait_for allows, so the download cannot end by itself while a
    // test is still lining up its requests.
    held.delay = std::chrono::minutes(5);
    // The body is fixed here as text. A test that changes server.data() afterwards does not alter
    // what the held download receives, so the first pull still reports two products.
    held.body = Json::array({simple_product(1), simple_product(2)}).dump();
    // Holds one request only. If a second download wrongly started beside the first, it would be
    // answered at once and show up in the request count.
    held.times = 1;
    server.set_override("GET", "/api/products", held);
    // The future comes from std::async, so its destructor waits for the pull to end. Until the
    // overrides are cleared the tests therefore use EXPECT and not ASSERT: an early return would
    // block on the held download.
    auto first = std::async(std::launch::async, [&] { return pull_catalog(*t.state, t.services); });
    EXPECT_TRUE(wait_for([&] { return server.requests_to("/api/products").size() == 1; }));
    return first;
  }
  // Returns once the new request has logged the expected text, which means it has been sorted
  // behind the running pull. Without this wait, the order in which several requests arrive would
  // depend on thread scheduling.
  std::future<Result<CatalogPullResult>> request(bool after_change, const std::string& logged) {
    // Taken before the thread starts, because the same text may already be in the log from an
    // earlier request. With one such line present, the wait ends when there are two.
    const size_t seen = count_of(logged);
    // after_change is captured by value because the pull may still be running when this function
    // has returned and its parameters are gone. The members reached through the other capture live
    // as long as the fixture.
    auto f = std::async(std::launch::async, [&, after_change] { return pull_catalog(*t.state, t.services, after_change); });
    EXPECT_TRUE(wait_for([&] { return count_of(logged) > seen; })) << logged;
    return f;
  }
  // Counts lines and not occurrences: a line that holds the text twice still adds one.
  size_t count_of(const std::string& part) {
    size_t n = 0;
    for (const auto& l : logs.lines()) n += l.find(part) != std::string::npos;
    return n;
  }
  // Polls about once a millisecond for up to 30 seconds. The condition is asked once more at the
  // end, so one that came true just at the deadline still counts, and a timeout returns false
  // instead of hanging the test.
  template <class F>
  static bool wait_for(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }
  // The log is also how these tests synchronise: the texts passed to request() and count_of() must
  // match what the pull writes, or the waits run to their time limit.
  LogCapture logs{"app_lib"};
};

// The start-up's refresh and another screen's while the catalog downloads:
// nothing changed since the download began, so both are served by it and
// the catalog is downloaded once.
TEST_F(HeldPullTest, RequestsThatFollowNoChangeJoinTheRunningPull) {
  provision();
  auto first = start_held_pull();
  auto second = request(false, "joining it");
  auto third = request(false, "joining it");
  // Both later requests have logged by now, so a count of one shows they are waiting and have not
  // begun downloads of their own.
  EXPECT_EQ(server.requests_to("/api/products").size(), 1u);
  server.clear_overrides();

  auto a = first.get();
  auto b = second.get();
  auto c = third.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(a->products, 2);
  EXPECT_EQ(b->to_json(), a->to_json());
  EXPECT_EQ(c->to_json(), a->to_json());
  EXPECT_EQ(server.requests_to("/api/products").size(), 1u);
  EXPECT_EQ(server.requests_to("/api/categories").size(), 1u);
  // Once it has ended, a new request downloads again at once.
  ASSERT_TRUE(pull_catalog(*t.state, t.services).ok());
  // One request from the shared pull and one from the new one: a finished pull's result is not
  // handed to later callers.
  EXPECT_EQ(server.requests_to("/api/products").size(), 2u);
}

// A product created on the back office while the catalog downloads: the
// pull asked for after it must see the product, so it is one new download
// after the running one, shared by every request that comes meanwhile (also
// one that follows no change: the change is newer than the running download).
TEST_F(HeldPullTest, RequestsThatFollowAChangeShareOneNewPullAfterIt) {
  provision();
  auto first = start_held_pull();
  // Changes the server's list after the held body was fixed. The running pull therefore ends with
  // two products and the one after it with three, which tells the two results apart.
  server.data()["products"] = Json::array({simple_product(1), simple_product(2), simple_product(3)});
  auto second = request(true, "a new one follows it");
  auto third = request(false, "waiting for the one after it");
  auto fourth = request(true, "waiting for the one after it");
  // Nothing ran beside the held download.
  EXPECT_EQ(server.requests_to("/api/products").size(), 1u);
  EXPECT_EQ(server.requests_to("/api/categories").size(), 1u);
  server.clear_overrides();

  auto a = first.get();
  auto b = second.get();
  auto c = third.get();
  auto d = fourth.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(a->products, 2);
  EXPECT_EQ(b->products, 3);
  EXPECT_EQ(c->to_json(), b->to_json());
  EXPECT_EQ(d->to_json(), b->to_json());
  // Four requests lead to two downloads: the held one, and one shared by the three that came
  // later.
  EXPECT_EQ(server.requests_to("/api/products").size(), 2u);
  EXPECT_EQ(server.requests_to("/api/categories").size(), 2u);
}

// The front end says through the command's argument which request follows a change.
TEST_F(HeldPullTest, TheCommandsArgumentMarksARequestThatFollowsAChange) {
  provision();
  auto first = start_held_pull();
  auto joined = std::async(std::launch::async, [&] { return call(table, t.context(), "pull_catalog", "{}"); });
  // Each awaited text is logged for the first time in this test, so comparing with 1 is enough and
  // no earlier count is needed.
  EXPECT_TRUE(wait_for([&] { return count_of("joining it") == 1; }));
  auto after = std::async(std::launch::async,
                          [&] { return call(table, t.context(), "pull_catalog", R"({"afterChange": true})"); });
  EXPECT_TRUE(wait_for([&] { return count_of("a new one follows it") == 1; }));
  server.clear_overrides();
  ASSERT_TRUE(first.get().ok());
  ASSERT_TRUE(joined.get().ok());
  auto r = after.get();
  ASSERT_TRUE(r.ok()) << r.error();
  // The server's list stays at two products here, so the number alone would not show a second
  // pull. The request count below does.
  EXPECT_EQ((*r)["products"], 2);
  EXPECT_EQ(server.requests_to("/api/products").size(), 2u);
}

TEST_F(CatalogPullTest, WithoutCredentialThePublicCatalogStillArrives) {
  LogCapture logs("app_lib");
  set("pos_api_url", server.base_url());
  auto r = pull_catalog(*t.state, t.services);
  // A refused customer list does not fail the pull: its error goes to the log, and the products
  // are still stored.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->products, 312);
  EXPECT_EQ(r->customers, 0);  // the customer list needs a credential
  for (const auto& req : server.requests()) EXPECT_EQ(req.header("Authorization"), "");
  EXPECT_TRUE(logs.contains("pull_catalog: no active cashier/pos token ("));
  EXPECT_TRUE(logs.contains("pull_catalog: customers fetch failed: HTTP 401 Unauthorized: "));
}

// A full page cannot tell whether more follows, so another is asked for: 999 products take one
// page, 1000 take two with the second one empty, and 2500 take three. This is what total / 1000 +
// 1 works out.
TEST_F(CatalogPullTest, PagingEndsOnTheFirstShortPage) {
  for (int total : {999, 1000, 2500}) {
    SCOPED_TRACE(total);
    // The server lives through all three rounds, so without this the pages of an earlier total
    // would be counted again.
    server.clear_requests();
    Json list = Json::array();
    for (int i = 0; i < total; ++i) list.push_back(simple_product(i));
    server.data()["products"] = list;
    CatalogDownload d = download_catalog(http, server.base_url(), std::nullopt, std::chrono::milliseconds(0));
    EXPECT_TRUE(d.products_complete);
    EXPECT_EQ(d.products.size(), static_cast<size_t>(total));
    auto pages = server.requests_to("/api/products");
    ASSERT_EQ(pages.size(), static_cast<size_t>(total / 1000 + 1));
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(pages[i].query, "limit=1000&offset=" + std::to_string(i * 1000) + "&is_dropship=false&is_active=true");
  }
}

TEST(PageFilter, DropsDropShipItemsWithoutStock) {
  // Stock is checked when is_dropship is the boolean true or the sku starts with "TT-" or "FD-",
  // in capitals and with the hyphen. The text "true" does not count as the flag, and a missing
  // stock is read as 0. A value that is no object passes.
  const std::pair<const char*, bool> cases[] = {
      {R"({"is_dropship": true, "total_stock": 5})", true},
      {R"({"is_dropship": true, "total_stock": 0})", false},
      {R"({"is_dropship": true})", false},
      {R"({"sku": "TT-1", "total_stock": 0})", false},
      {R"({"sku": "TT-1", "total_stock": 1})", true},
      {R"({"sku": "TT", "total_stock": 0})", true},
      {R"({"sku": "tt-1", "total_stock": 0})", true},
      {R"({"sku": "FD-9", "total_stock": 3.0})", false},  // a fraction is no integer: 0
      {R"({"is_dropship": "true", "total_stock": 0})", true},
      {R"(42)", true},
  };
  for (const auto& [text, passes] : cases) EXPECT_EQ(passes_page_filter(Json::parse(text)), passes) << text;
}

// Prices given as text: the window toolkit runs the process in the user's
// locale, where a Hungarian decimal comma must not change how they are read.
TEST(ServerRecords, TextAmountsReadAlikeInEveryLocale) {
  // The whole text must be a number, with a point and without blanks or hexadecimal. Otherwise the
  // next field is tried: "1,5" is not cut to 1 but gives way to the price of 7. If no field can be
  // read the price is 0, as for "12.5 Ft".
  const std::pair<const char*, double> cases[] = {
      {R"({"store_price": "12.5", "price": 1})", 12.5},
      {R"({"store_price": "+3", "price": 1})", 3},
      {R"({"store_price": "-2.25e1"})", -22.5},
      {R"({"store_price": "1,5", "price": 7})", 7},
      {R"({"store_price": " 1", "price": 7})", 7},
      {R"({"store_price": "0x10", "price": 7})", 7},
      {R"({"store_price": "", "price": "8.75"})", 8.75},
      {R"({"store_price": "12.5 Ft"})", 0},
  };
  auto check_all = [&] {
    for (const auto& [text, price] : cases) EXPECT_DOUBLE_EQ(read_product(Json::parse(text)).price, price) << text;
  };
  check_all();
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma_locale = nullptr;
  for (const char* name : {"hu_HU.UTF-8", "hu_HU.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma_locale = name;
      break;
    }
  // The cases have already passed once in the starting locale. Skipping leaves nothing to restore,
  // since a setlocale call that returns null has changed nothing.
  if (!comma_locale) GTEST_SKIP() << "no locale with a decimal comma is installed";
  SCOPED_TRACE(comma_locale);
  check_all();
  // The locale belongs to the whole process, so leaving it changed would reach the tests that run
  // after this one.
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST_F(CatalogPullTest, RetryPausesGrowAndOnlyTheLastErrorCounts) {
  std::vector<std::chrono::milliseconds> pauses;
  // Stands in for the sleep: the pauses are recorded instead of waited for, so the test is quick
  // and can compare their exact lengths.
  auto record = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
  // The 1 limits the override to one answer. The second attempt gets the real list, which leaves a
  // single pause of 600 ms.
  server.set_override("GET", "/api/categories", answer(500, "first", 1));
  auto ok = get_json_with_retry(http, server.base_url() + "/api/categories", std::nullopt, 3,
                                std::chrono::milliseconds(600), record);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(ok->is_array());
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(600)});

  pauses.clear();
  server.set_override("GET", "/api/categories", answer(503, "busy"));
  auto failed = get_json_with_retry(http, server.base_url() + "/api/categories", std::string("tok"), 3,
                                    std::chrono::milliseconds(600), record);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "HTTP 503 Service Unavailable: busy");
  // Three attempts have two pauses between them, the second twice as long as the first. There is
  // none after the last attempt, since nothing follows it.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(600), std::chrono::milliseconds(1200)}));
  EXPECT_EQ(server.requests_to("/api/categories").back().header("Authorization"), "Bearer tok");

  server.set_override("GET", "/api/categories", answer(200, "{not json"));
  auto bad = get_json_with_retry(http, server.base_url() + "/api/categories", std::nullopt, 1, {}, record);
  // The length in the message is that of the body: "{not json" has 9 characters.
  EXPECT_EQ(bad.error().rfind("JSON decode error (len 9): ", 0), 0u) << bad.error();
}

// A local catalog the failing pulls below must leave alone.
class FailedPullTest : public CatalogPullTest {
 protected:
  // The pull here must succeed, as its rows are what the tests compare with later. products_before
  // counts active rows, so a product that was merely switched off would be noticed too.
  void SetUp() override {
    CatalogPullTest::SetUp();
    provision();
    ASSERT_TRUE(pull_catalog(*t.state, t.services).ok());
    products_before = count(t.db(), "SELECT COUNT(*) FROM products WHERE is_active = 1");
  }
  std::int64_t products_before = 0;
};

TEST_F(FailedPullTest, AProductPageThatIsNotAListChangesNothing) {
  LogCapture logs("app_lib");
  server.set_override("GET", "/api/products", answer(200, R"({"error": "maintenance"})"));
  auto r = pull_catalog(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  // The download was answered with status 200, so the pull succeeds, but an object in place of a
  // list yields no products. It must not be taken for an empty catalog, which would clear the
  // till's own.
  EXPECT_EQ(r->products, 0);
  EXPECT_EQ(count(t.db(), "SELECT COUNT(*) FROM products WHERE is_active = 1"), products_before);
  EXPECT_TRUE(logs.contains("not a list"));
}

TEST_F(FailedPullTest, AFailingSecondPageKeepsTheFirstAndDeletesNothing) {
  Json list = server.data()["products"];
  for (int i = 0; i < 1200; ++i) list.push_back(simple_product(i));
  server.data()["products"] = list;
  // The override names the complete query, so it matches the second page alone and the first is
  // still answered from the server's list.
  server.set_override("GET", "/api/products?limit=1000&offset=1000&is_dropship=false&is_active=true", answer(500, "down"));
  server.clear_requests();
  LogCapture logs("app_lib");
  auto r = pull_catalog(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->products, 1000);  // the demo products the till takes, then new ones up to a full page
  EXPECT_EQ(server.requests_to("/api/products").size(), 4u);  // page 1, then three attempts at page 2
  EXPECT_TRUE(logs.contains("pull_catalog: products fetch failed at offset 1000 after retries: HTTP 500 Internal Server Error: down"));
  // Every product the till had is on the first page: it holds them all and the new ones after them.
  ASSERT_LT(products_before, 1000);
  EXPECT_EQ(count(t.db(), "SELECT COUNT(*) FROM products WHERE is_active = 1"), 1000);
}

TEST_F(FailedPullTest, FailedCategoryDownloadKeepsProductCategories) {
  Db& db = t.db();
  // This category exists only on the till. It is removed even though the category download fails,
  // while the 18 from the earlier pull and the products' links to them stay.
  db.exec("INSERT INTO categories (pid, name, slug) VALUES ('demo-cat', 'Tokok', 'cases')");
  const std::int64_t with_category = count(db, "SELECT COUNT(*) FROM products WHERE category_id IS NOT NULL");
  // With no linked product the comparison after the pull would be 0 against 0 and prove nothing.
  ASSERT_GT(with_category, 0);
  server.set_override("GET", "/api/categories", answer(500, "down"));
  auto r = pull_catalog(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->categories, 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM categories WHERE slug = 'cases'"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM categories"), 18);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE category_id IS NOT NULL"), with_category);
  // An empty list is an answer: the server's products then have no category.
  server.set_override("GET", "/api/categories", answer(200, "[]"));
  ASSERT_TRUE(pull_catalog(*t.state, t.services).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE category_id IS NOT NULL"), 0);
}

TEST_F(FailedPullTest, AnUnreachableBackOfficeFailsThePullAndChangesNothing) {
  Db& db = t.db();
  const std::int64_t customers_before = count(db, "SELECT COUNT(*) FROM customers");
  const std::int64_t categories_before = count(db, "SELECT COUNT(*) FROM categories");
  set("pos_api_url", "http://127.0.0.1:1");
  auto r = call(table, t.context(), "pull_catalog", "{}");
  // The message is streamed only when the assertion fails, which is when r holds a value, so
  // r->dump() is not reached for an error.
  ASSERT_FALSE(r.ok()) << r->dump();
  EXPECT_EQ(r.error().rfind("Network error: error sending request for url (http://127.0.0.1:1/api/customers?limit=500): ", 0),
            0u)
      << r.error();
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products WHERE is_active = 1"), products_before);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM categories"), categories_before);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM customers"), customers_before);
}

TEST_F(FailedPullTest, ABackOfficeRefusingEveryDownloadFailsThePull) {
  for (const char* path : {"/api/categories", "/api/products", "/api/customers"})
    server.set_override("GET", path, answer(503, "maintenance"));
  auto r = pull_catalog(*t.state, t.services);
  // The pull fails only when none of the three downloads is answered. Further down, categories
  // alone get through and that is enough.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP 503 Service Unavailable: maintenance");
  EXPECT_EQ(count(t.db(), "SELECT COUNT(*) FROM products WHERE is_active = 1"), products_before);
  // One download that answers is enough for the pull to go ahead.
  server.clear_overrides();
  server.set_override("GET", "/api/products", answer(503, "maintenance"));
  server.set_override("GET", "/api/customers", answer(503, "maintenance"));
  EXPECT_TRUE(pull_catalog(*t.state, t.services).ok());
}

TEST_F(CatalogPullTest, APullKeepsOneConnectionForAllItsDownloads) {
  provision();
  Json list = Json::array();
  for (int i = 0; i < 1500; ++i) list.push_back(simple_product(i));
  server.data()["products"] = list;
  ASSERT_TRUE(pull_catalog(*t.state, t.services).ok());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);  // categories, two product pages, customers
  // Requests that share one TCP connection come from the same client port. The 1500 products force
  // a second page, so reuse is checked between pages as well as between the kinds of data.
  for (const auto& req : seen) EXPECT_EQ(req.remote_port, seen[0].remote_port) << req.path;
  auto clients = http.clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].idle_timeout, std::chrono::seconds(15));
  EXPECT_EQ(clients[0].tcp_keep_alive, std::chrono::seconds(30));
}

}  // namespace
