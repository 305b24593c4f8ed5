// A catalog pull of 100,000 products (two variants each) and 10,000 customers
// from the development back office, its apply alone, and the floor: the same
// rows written by a bare prepared-statement loop in one transaction.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <future>
#include <thread>

#include "backoffice/catalog_pull.h"
#include "backoffice/credentials.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

// Measures the catalog pull end to end, then its two halves apart: the apply on a download already
// in memory, and plain inserts of that same download. One development back office, filled on first
// use, serves the whole process, and one cached download feeds both apply benchmarks. Each
// iteration works on a new database made and destroyed with the timer paused, so the rows always
// go into a fresh store. The memory counters are process-wide peaks, so a benchmark that runs
// later starts from the level the earlier ones reached.
constexpr int kProducts = 100000;
constexpr int kCustomers = 10000;

// On Linux ru_maxrss is in KiB, hence the division by 1024. It is a high-water mark that never
// falls when memory is freed, so a figure is only meaningful beside the "before" value taken at
// the start of the same benchmark.
double peak_rss_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Builds the data set on the first call and returns the same running server afterwards. The static
// initialiser makes concurrent first calls wait for one another, and the server is never deleted.
dev::DevBackOffice& server() {
  static dev::DevBackOffice* s = [] {
    auto* srv = new dev::DevBackOffice(false);
    Json cats = Json::array();
    // The first ten categories are roots and the other forty hang under them: category 11 gets
    // parent 2 and category 20 gets parent 1. Parents therefore come before their children in the
    // list.
    for (int c = 1; c <= 50; ++c)
      cats.push_back(Json{{"id", c}, {"pid", "cat-" + std::to_string(c)}, {"name", "Kategória " + std::to_string(c)},
                          {"parent_id", c > 10 ? Json((c % 10) + 1) : Json(nullptr)}});
    Json products = Json::array();
    for (int i = 0; i < kProducts; ++i) {
      const std::string pid = "prod-" + std::to_string(i);
      Json variants = Json::array();
      // Two variants per product make 200,000 variant rows. Their stock differs by one, wrapping
      // at 17: product 16 has 16 and 0.
      for (int v = 0; v < 2; ++v)
        variants.push_back(Json{{"pid", pid + "-v" + std::to_string(v)}, {"sku", "SKU-" + std::to_string(i) + "-" + std::to_string(v)},
                                {"name", "Termék " + std::to_string(i) + (v ? " kék" : " fekete")}, {"stock_quantity", (i + v) % 17},
                                {"is_active", true}});
      // Ids start at 1 while the pids start at "prod-0". The category stays within 1 to 50, the
      // ids built above.
      products.push_back(Json{{"id", i + 1}, {"pid", pid}, {"name", "Termék " + std::to_string(i)}, {"sku", "SKU-" + std::to_string(i)},
                              {"price", 1990 + i % 1000}, {"is_active", true}, {"is_dropship", false},
                              {"total_stock", (i % 17) * 2}, {"category_id", 1 + i % 50},
                              {"images", Json::array({Json{{"url", "https://img.example/" + pid + ".jpg"}}})},
                              {"variants", variants}});
    }
    Json customers = Json::array();
    for (int i = 0; i < kCustomers; ++i)
      customers.push_back(Json{{"pid", "cust-" + std::to_string(i)}, {"name", "Vevő " + std::to_string(i)},
                               {"email", "vevo" + std::to_string(i) + "@pelda.hu"}, {"phone", "+36 30 " + std::to_string(1000000 + i)},
                               {"company", ""}, {"loyalty_number", std::to_string(10000000 + i)}});
    // The data goes in before start, so no request can meet a half-filled catalog.
    srv->data()["categories"] = cats;
    srv->data()["products"] = products;
    srv->data()["customers"] = customers;
    srv->start();
    return srv;
  }();
  return *s;
}

// Gives a new database the address and tokens that a pull needs, with a token pair issued for it
// alone. The expiry is set 82800 seconds, or 23 hours, ahead of the fixture's own clock, not the
// machine's.
void provision(test::TestDb& t) {
  auto pair = server().issue_tokens(dev::TokenKind::Device, "device");
  Db& db = t.db();
  store_setting(db, "pos_api_url", server().base_url());
  store_setting(db, "pos_token", pair.access);
  store_setting(db, "pos_refresh_token", pair.refresh);
  store_setting(db, "pos_token_expires", std::to_string(unix_seconds(t.clock.now()) + 82800));
}

// Downloads once and keeps the result for the life of the process. The apply and the floor get the
// identical rows by reference, and neither may change them.
const CatalogDownload& downloaded() {
  static CatalogDownload d = [] {
    CurlTransport http;
    auto pair = server().issue_tokens(dev::TokenKind::Device, "device");
    return download_catalog(http, server().base_url(), pair.access, std::chrono::milliseconds(600));
  }();
  return d;
}

void BM_CatalogPull(benchmark::State& state) {
  // Builds the data set now, so its cost falls neither into the timed loop nor into the memory
  // figure taken below.
  server();
  CurlTransport http;
  state.counters["rss_before_MiB"] = peak_rss_mib();  // the server's data set alone
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<test::TestDb>();
    t->services.http = &http;
    provision(*t);
    // The server's request list grows across benchmarks, so the page count is the difference from
    // this mark and not the list's whole length.
    const size_t pages_before = server().requests_to("/api/products").size();
    state.ResumeTiming();
    auto r = pull_catalog(*t->state, t->services);
    // A pull can succeed and still bring fewer products; its time would then be too good, so it is
    // reported as an error.
    if (!r.ok() || r->products != kProducts) state.SkipWithError(r.ok() ? "short pull" : r.error().c_str());
    state.PauseTiming();
    state.counters["pages"] = static_cast<double>(server().requests_to("/api/products").size() - pages_before);
    // Destroys the database while the timer is stopped. Left to the end of the scope, it would run
    // after ResumeTiming and count towards the pull.
    t.reset();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// After a restart the till asks for the catalog twice, the second time while
// the first download runs (the sale screen's refresh beside another's),
// neither after a change: one download serves both. "pages" is the number
// of product pages the back office served for the two; BM_CatalogPull beside
// it is the single pull.
void BM_RestartPullAskedTwice(benchmark::State& state) {
  server();
  CurlTransport http;
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<test::TestDb>();
    t->services.http = &http;
    provision(*t);
    const size_t pages_before = server().requests_to("/api/products").size();
    state.ResumeTiming();
    auto first = std::async(std::launch::async, [&] { return pull_catalog(*t->state, t->services); });
    // Waits until the first pull's product request has reached the server, so the second is
    // certain to be asked after that download began and not before it.
    while (server().requests_to("/api/products").size() == pages_before)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto second = std::async(std::launch::async, [&] { return pull_catalog(*t->state, t->services); });
    auto a = first.get();
    auto b = second.get();
    // Both callers must see the full catalog: a second pull that returned early with nothing would
    // otherwise pass as a saving in pages.
    if (!a.ok() || !b.ok() || a->products != kProducts || b->products != kProducts)
      state.SkipWithError("a pull failed or came short");
    state.PauseTiming();
    state.counters["pages"] = static_cast<double>(server().requests_to("/api/products").size() - pages_before);
    t.reset();
    state.ResumeTiming();
  }
}

void BM_CatalogApply(benchmark::State& state) {
  // Fetched before the loop, so a first call's network time stays outside the measurement.
  const CatalogDownload& d = downloaded();
  state.counters["rss_before_MiB"] = peak_rss_mib();  // server data and the download held in memory
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<test::TestDb>();
    state.ResumeTiming();
    auto r = apply_catalog(*t->state, t->clock, d);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["products"] = static_cast<double>(d.products.size());
  state.counters["customers"] = static_cast<double>(d.customers.size());
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// The same rows, plain inserts, one transaction: what SQLite alone costs.
void BM_ApplyFloor(benchmark::State& state) {
  const CatalogDownload& d = downloaded();
  state.counters["rss_before_MiB"] = peak_rss_mib();  // server data and the download held in memory
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<test::TestDb>();
    state.ResumeTiming();
    // From here on the rows go straight to the connection, with no apply_catalog and no comparison
    // with existing rows.
    Db& db = t->db();
    // One explicit transaction covers all the inserts. Without it SQLite would commit after every
    // statement, and the floor would measure commits instead of writes.
    db.exec("BEGIN");
    {
      // ?1 fills both pid and slug, which saves a binding; the products statement does the same.
      Stmt cat = db.prepare("INSERT INTO categories (pid, name, slug, parent_id) VALUES (?1, ?2, ?1, ?3)");
      for (const auto& c : d.categories) {
        cat.bind_all(*c.pid, c.name, c.parent_id).run();
        cat.reset();
      }
      Stmt prod = db.prepare(
          "INSERT INTO products (pid, name, slug, sku, price, category_id, image_url, is_active, barcode, is_dropship, "
          "updated_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, '', 0, ?8)");
      Stmt var = db.prepare(
          "INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      Stmt stock = db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, ?2, 0)");
      for (const auto& p : d.products) {
        prod.bind_all(*p.pid, p.name, p.sku, p.price, p.category_id, p.image_url, p.is_active, "2025-01-01T00:00:00+00:00").run();
        prod.reset();
        // Read before the variants are written, because each later insert replaces the
        // connection's last rowid. All variants of the product need this one value.
        const std::int64_t pid = db.last_insert_rowid();
        for (const auto& v : p.variants) {
          // A variant without its own sku, name or price takes the product's, so no row is written
          // with these missing.
          var.bind_all(*v.pid, pid, v.sku.value_or(p.sku), v.name.value_or(p.name), v.price_override.value_or(p.price),
                       v.stock_quantity, v.is_active).run();
          var.reset();
          // The last rowid is now the variant's. It is read as an argument, before the stock
          // insert runs and changes it.
          stock.bind_all(db.last_insert_rowid(), v.stock_quantity).run();
          stock.reset();
        }
      }
      Stmt cust = db.prepare(
          "INSERT INTO customers (pid, name, email, phone, address, loyalty_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      for (const auto& c : d.customers) {
        // The customer's company goes into the address column, the fifth parameter.
        cust.bind_all(*c.pid, c.name, c.email, c.phone, c.company, c.loyalty_number).run();
        cust.reset();
      }
    }
    db.exec("COMMIT");
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

}  // namespace

BENCHMARK(BM_CatalogPull)->Unit(benchmark::kMillisecond)->Iterations(1);
// The pulls run on other threads while this one sleeps and waits, so its CPU time would say
// little; the wall clock is the measure.
BENCHMARK(BM_RestartPullAskedTwice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CatalogApply)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
