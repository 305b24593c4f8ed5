// Local commands on a busy till, each beside the same command on an idle one
// (its floor), all in one run:
// - a scan's variant look-up while a 100,000-product catalog is being applied;
// - get_setting and create_order asked right behind a hundred order look-ups
//   sent at once, while they are on their way out to a silent back office;
// - the same asked just as that back office lets the hundred go at once
//   (each imports the order it found).
// The figure is the wait from dispatch to answer, as the shell sees it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "backoffice/catalog_pull.h"
#include "backoffice/credentials.h"
#include "devbackoffice/server.h"
#include "shell/command_table.h"
#include "shell/dispatcher.h"
#include "shell/worker_pool.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProducts = 100000;
constexpr int kLookUps = 100;

CatalogDownload big_catalog(int round) {
  CatalogDownload d;
  d.categories_ok = true;
  d.products_complete = true;
  for (int c = 1; c <= 50; ++c) d.categories.push_back({"cat-" + std::to_string(c), c, "Kategória", std::nullopt});
  d.products.reserve(kProducts);
  for (int i = 0; i < kProducts; ++i) {
    ServerProduct p;
    p.pid = "prod-" + std::to_string(i);
    p.name = "Termék " + std::to_string(i);
    p.sku = "SKU-" + std::to_string(i);
    p.price = 1990 + i % 1000 + round;
    p.category_id = 1 + i % 50;
    p.variant_elements = 2;
    for (int v = 0; v < 2; ++v) {
      ServerVariant sv;
      sv.pid = *p.pid + "-v" + std::to_string(v);
      sv.sku = p.sku + "-" + std::to_string(v);
      sv.name = p.name + (v ? " kék" : " fekete");
      sv.stock_quantity = (i + v + round) % 17;
      p.variants.push_back(std::move(sv));
    }
    d.products.push_back(std::move(p));
  }
  return d;
}

struct Till {
  test::TestDb t;
  CommandTable table = build_command_table();
  WorkerPool pool;

  // Dispatches as the shell does and waits for the answer; the wait in seconds.
  double timed(const std::string& name, Json args) {
    std::promise<void> done;
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.respond = [&](CommandResult r) {
      if (!r.ok()) fprintf(stderr, "%s: %s\n", name.c_str(), r.error().c_str());
      done.set_value();
    };
    const auto start = Clock::now();
    command_dispatcher(table, t.context(), pool, std::move(c));
    done.get_future().wait();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

Till& catalog_till() {
  static Till* till = [] {
    auto* t = new Till();
    if (!apply_catalog(*t->t.state, t->t.clock, big_catalog(0)).ok()) abort();
    return t;
  }();
  return *till;
}

std::int64_t some_product(Till& till, int i) {
  auto db = till.t.state->lock();
  auto st = db->prepare("SELECT id FROM products WHERE pid = ?1");
  st.bind_all("prod-" + std::to_string((i * 7919) % kProducts));
  st.step();
  return st.int64(0);
}

// The slowest answer matters here, not only the mean.
template <class F>
void timed_iterations(benchmark::State& state, F&& once) {
  double worst = 0;
  for (auto _ : state) {
    const double wait = once();
    worst = std::max(worst, wait);
    state.SetIterationTime(wait);
  }
  state.counters["max_ms"] = worst * 1000;
}

// Scans arrive while the catalog is written again (every price and stock changes).
void BM_ScanDuringCatalogApply(benchmark::State& state) {
  Till& till = catalog_till();
  const CatalogDownload next = big_catalog(1);
  int i = 0;
  double worst = 0;
  for (auto _ : state) {
    std::atomic<bool> applying{true};
    auto apply = std::async(std::launch::async, [&] {
      auto r = apply_catalog(*till.t.state, till.t.clock, next);
      applying = false;
      return r;
    });
    // Into the apply's transaction, then one scan.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool during = applying;
    const double wait = till.timed("get_product_variants", {{"productId", some_product(till, ++i)}});
    state.SetIterationTime(wait);
    worst = std::max(worst, wait);
    state.counters["during_apply"] = during ? 1 : 0;
    apply.get();
  }
  state.counters["max_ms"] = worst * 1000;
}

void BM_Floor_ScanIdle(benchmark::State& state) {
  Till& till = catalog_till();
  int i = 0;
  timed_iterations(state, [&] { return till.timed("get_product_variants", {{"productId", some_product(till, ++i)}}); });
}

// The real transport, counting the requests that wait for an answer.
class CountingTransport final : public HttpTransport {
 public:
  Result<HttpResponse> send(const HttpRequest& req) override {
    ++waiting;
    auto r = inner_.send(req);
    --waiting;
    return r;
  }
  std::atomic<int> waiting{0};

 private:
  CurlTransport inner_;
};

struct SilentBackOffice {
  dev::DevBackOffice bo{false};
  CountingTransport http;
  Till till;
  std::int64_t product = 0, variant = 0;
  int round = 0;

  SilentBackOffice() {
    bo.start();
    till.t.services.http = &http;
    auto tokens = bo.issue_tokens(dev::TokenKind::Device, "device");
    Db& db = till.t.db();
    store_device_tokens(db, till.t.clock, bo.base_url(), tokens.access, std::nullopt);
    db.exec("INSERT INTO products (pid, name, slug, sku, price, is_active) VALUES ('p', 'Tok', 'p', 'TOK', 1000, 1)");
    product = db.last_insert_rowid();
    db.prepare("INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
               "VALUES ('v', ?1, 'TOK', 'Tok', 1000, 0, 1)")
        .bind_all(product)
        .run();
    variant = db.last_insert_rowid();
    db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, 1000000, 0)").bind_all(variant).run();
    till.timed("open_shift", {{"openingCash", 10000}, {"cashierName", "Bench"}});
  }

  Json sale() const {
    return {{"order",
             {{"subtotal", 1000},
              {"tax_amount", 212.6},
              {"total", 1000},
              {"payment_method", "cash"},
              {"items", {{{"product_id", product}, {"variant_id", variant}, {"product_name", "Tok"}, {"quantity", 1},
                          {"unit_price", 1000}, {"total_price", 1000}}}}}}};
  }

  // Order look-ups the silent back office holds: each has its order waiting
  // there, answered when the hold is lifted.
  void hold_lookups() {
    ++round;
    for (int i = 0; i < kLookUps; ++i) {
      const std::string ref = "WEB-" + std::to_string(round) + "-" + std::to_string(i);
      bo.data()["orders"][ref] = Json{{"pid", ref}, {"order_number", ref}, {"status", "completed"}, {"subtotal", 1000},
                                      {"tax", 212.6}, {"total", 1000}, {"created_at", "2026-12-17T08:00:00+00:00"},
                                      {"items", {{{"product_name", "Tok"}, {"quantity", 1}, {"unit_price", 1000}}}}};
      dev::Override slow;
      slow.delay = std::chrono::minutes(5);
      slow.then_route = true;
      bo.set_override("GET", "/api/orders/" + ref, slow);
    }
  }
  // The hundred look-ups as the screens send them, all at once.
  void send_lookups(std::atomic<int>& answered) {
    for (int i = 0; i < kLookUps; ++i) {
      CommandCall c;
      c.name = "search_orders";
      c.args = {{"query", "WEB-" + std::to_string(round) + "-" + std::to_string(i)}};
      c.respond = [&](CommandResult) { ++answered; };
      command_dispatcher(till.table, till.t.context(), till.pool, std::move(c));
    }
  }

  // A hundred look-ups wait on the silent back office; then it answers them
  // all, and `local` is asked at once. The local command's wait.
  double after_lookups(const std::string& name, const Json& args) {
    hold_lookups();
    std::atomic<int> answered{0};
    send_lookups(answered);
    while (http.waiting < kLookUps) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every request at the server
    bo.clear_overrides();
    const double wait = till.timed(name, args);
    till.pool.wait_idle();
    if (answered != kLookUps) abort();
    return wait;
  }

  // A hundred look-ups are sent, and `local` is asked right behind them,
  // while they are still on their way out. The local command's wait.
  double while_lookups_start(const std::string& name, const Json& args) {
    hold_lookups();
    std::atomic<int> answered{0};
    send_lookups(answered);
    const double wait = till.timed(name, args);
    while (http.waiting < kLookUps) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bo.clear_overrides();
    till.pool.wait_idle();
    if (answered != kLookUps) abort();
    return wait;
  }
};

SilentBackOffice& silent() {
  static SilentBackOffice* s = new SilentBackOffice();
  return *s;
}

void BM_GetSettingAsLookUpsStart(benchmark::State& state) {
  timed_iterations(state, [] { return silent().while_lookups_start("get_setting", {{"key", "currency"}}); });
}
void BM_CreateOrderAsLookUpsStart(benchmark::State& state) {
  timed_iterations(state, [] { return silent().while_lookups_start("create_order", silent().sale()); });
}
void BM_GetSettingAsLookUpsEnd(benchmark::State& state) {
  timed_iterations(state, [] { return silent().after_lookups("get_setting", {{"key", "currency"}}); });
}
void BM_Floor_GetSettingIdle(benchmark::State& state) {
  timed_iterations(state, [] { return silent().till.timed("get_setting", {{"key", "currency"}}); });
}
void BM_CreateOrderAsLookUpsEnd(benchmark::State& state) {
  timed_iterations(state, [] { return silent().after_lookups("create_order", silent().sale()); });
}
void BM_Floor_CreateOrderIdle(benchmark::State& state) {
  timed_iterations(state, [] { return silent().till.timed("create_order", silent().sale()); });
}

}  // namespace

BENCHMARK(BM_ScanDuringCatalogApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_ScanIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_GetSettingAsLookUpsStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateOrderAsLookUpsStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GetSettingAsLookUpsEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_GetSettingIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CreateOrderAsLookUpsEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_CreateOrderIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_MAIN();
