// Sales figures: a 10-line sale on a large till database and the shift summary
// of a busy shift, each beside the bare SQLite work it cannot go below.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "db/db_state.h"
#include "lib/json.h"
#include "lib/uuid.h"
#include "shell/command_table.h"
#include "support/test_db.h"

namespace vesko {
namespace {

// Builds one large till database on first use, then times two till commands on it and, beside
// them, bare SQL on the same tables. The benchmarks share that database through till(), so orders
// written by one stay there for those after it. They run in the order they are registered: the two
// shift readers come first, the sales that add rows follow, and the plain order count comes last.
// Each calls till() before its timed loop, which keeps the build out of the figures.
constexpr int kProducts = 100'000;
constexpr int kOrders = 200'000;
// Part of kOrders, not on top of it: orders 195,001 to 200,000 belong to the shift.
constexpr int kShiftOrders = 5'000;

// Owns the database and the command table, and keeps the shift's pid, id and opening time as
// open_shift returned them, for the queries and arguments built later.
struct BigTill {
  test::TestDb t;
  CommandTable table = build_command_table();
  std::string shift_pid;
  std::int64_t shift_id = 0;
  std::string opened_at;

  BigTill() {
    Db& db = t.db();
    // One transaction around all 300,000 inserts; otherwise SQLite would commit each row on its
    // own.
    db.exec("BEGIN");
    {
      // Product i and its variant both get the id i, so the code below can use one number as
      // product_id and variant_id.
      auto p = db.prepare("INSERT INTO products (id, pid, name, slug, sku, price, category_id) VALUES (?1, ?2, ?3, 's', ?4, ?5, 0)");
      auto v = db.prepare("INSERT INTO product_variants (id, pid, product_id, sku, name, price, stock_quantity, is_active) VALUES (?1, ?2, ?1, ?3, '', ?4, 0, 1)");
      auto s = db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, 1000000, 0)");
      for (std::int64_t i = 1; i <= kProducts; ++i) {
        const std::string sku = "SKU-" + std::to_string(i);
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        p.reset();
        p.bind_all(i, generate_uuid(), "Termék " + std::to_string(i), sku, 1000.0 + static_cast<double>(i % 500)).run();
        v.reset();
        v.bind_all(i, generate_uuid(), sku, 1000.0).run();
        s.reset();
        s.bind_all(i).run();
      }
    }
    db.exec("COMMIT");
    // The shift is opened between the two transactions, because SQLite cannot nest a BEGIN inside
    // an open one.
    auto r = test::call(table, t.context(), "open_shift", R"({"openingCash": 20000, "cashierName": "Bench"})");
    shift_pid = r.value()["pid"];
    shift_id = r.value()["id"];
    opened_at = r.value()["opened_at"];
    // Older orders before the shift, then the shift's own orders.
    const char* methods[] = {"cash", "card", "szep_card", "internal_account", "web"};
    db.exec("BEGIN");
    {
      auto o = db.prepare(
          "INSERT INTO orders (pid, order_number, status, subtotal, tax_amount, total, payment_method, synced, created_at, "
          "shift_id, order_type, tax_rate) VALUES (?1, ?2, 'completed', ?3, ?4, ?3, ?5, 1, ?6, ?7, 'dine_in', 0.0)");
      auto it = db.prepare(
          "INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, total_price) "
          "VALUES (?1, ?2, ?2, 'Termék', 1, ?3, ?3)");
      for (int i = 1; i <= kOrders; ++i) {
        // With 200,000 and 5,000 this is true from i = 195,001 on.
        const bool in_shift = i > kOrders - kShiftOrders;
        const double total = 500.0 + (i % 97) * 10;
        o.reset();
        // Every third order carries the 27% tax contained in its gross total: i = 3 has total 530
        // and tax about 112.68. The method cycles with i % 5, so each of the five gets 1,000 of
        // the shift's orders. Shift orders are stamped with the opening time itself, which the
        // scan's >= still includes. Older ones are spread over shift ids 1000 (i = 1) to 1390 (i =
        // 195,000).
        o.bind_all(generate_uuid(), "IMP-" + std::to_string(i), total, (i % 3 == 0) ? total * 0.27 / 1.27 : 0.0,
                   methods[i % 5], in_shift ? opened_at : "2025-01-01T00:00:00+00:00",
                   in_shift ? std::optional<std::int64_t>(shift_id) : std::optional<std::int64_t>(1000 + i / 500))
            .run();
        it.reset();
        // The row id is read before the line is inserted, since that insert replaces it. The
        // product wraps within 1 to kProducts: i = 99,999 gives 100,000 and i = 100,000 gives 1.
        it.bind_all(db.last_insert_rowid(), static_cast<std::int64_t>(1 + i % kProducts), total).run();
      }
    }
    db.exec("COMMIT");
    // Gathers statistics for the query planner, so it has to follow the bulk load.
    db.exec("ANALYZE");
  }
};

// Built once, by the first caller, and never deleted, so no destructor runs at exit.
BigTill& till() {
  static BigTill* t = new BigTill();
  return *t;
}

// Runs first, while the shift holds exactly its 5,000 orders.
void BM_ShiftSummary5000Orders(benchmark::State& state) {
  BigTill& b = till();
  const std::string args = Json{{"shiftPid", b.shift_pid}}.dump();
  for (auto _ : state) {
    auto r = test::call(b.table, b.t.context(), "get_shift_summary", args);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ShiftSummary5000Orders)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pass over the same window: the rows the summary reads, grouped by method.
void BM_Floor_ShiftWindowScan(benchmark::State& state) {
  BigTill& b = till();
  for (auto _ : state) {
    // Taking the lock and preparing the statement are part of the measured time.
    auto guard = b.t.state->lock();
    auto st = guard->prepare(
        "SELECT payment_method, SUM(total), COUNT(id), SUM(tax_amount) FROM orders WHERE "
        "(shift_id = ?1 OR (created_at >= ?2 AND (?3 IS NULL OR created_at <= ?3))) AND status != 'cancelled' "
        "GROUP BY payment_method");
    // A null ?3 makes the upper time bound true for every row, as for a shift still open.
    st.bind(1, b.shift_id).bind(2, b.opened_at).bind(3, nullptr);
    double sum = 0;
    while (st.step()) sum += st.real(1);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Floor_ShiftWindowScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Ten lines of 1000 give the total of 10000, and 2126 is its contained 27% tax, rounded. Products
// are drawn independently, so one may appear twice in an order.
std::string order_args(std::mt19937& rng) {
  std::uniform_int_distribution<std::int64_t> pick(1, kProducts);
  Json items = Json::array();
  for (int i = 0; i < 10; ++i) {
    const std::int64_t p = pick(rng);
    items.push_back({{"product_id", p}, {"variant_id", p}, {"product_name", "Termék " + std::to_string(p)},
                     {"quantity", 1}, {"unit_price", 1000.0}, {"total_price", 1000.0}});
  }
  return Json{{"order",
               {{"customer_id", nullptr}, {"subtotal", 10000.0}, {"tax_amount", 2126.0}, {"total", 10000.0},
                {"payment_method", "cash"}, {"items", items}}}}
      .dump();
}

void BM_CreateOrder10Lines(benchmark::State& state) {
  BigTill& b = till();
  // The fixed seed makes every run of this function start with the same products.
  std::mt19937 rng(42);
  for (auto _ : state) {
    // Building the JSON is left out of the time.
    state.PauseTiming();
    const std::string args = order_args(rng);
    state.ResumeTiming();
    auto r = test::call(b.table, b.t.context(), "create_order", args);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_CreateOrder10Lines)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same rows written with bare statements in one transaction: the order,
// ten lines, the queue row, ten stock reads and updates, ten movements.
void BM_Floor_CreateOrderSql(benchmark::State& state) {
  BigTill& b = till();
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> pick(1, kProducts);
  static std::int64_t n = 0;  // the benchmark body runs several times
  for (auto _ : state) {
    auto guard = b.t.state->lock();
    const Db& db = *guard;
    // Takes the write lock at once instead of at the first insert.
    db.exec("BEGIN IMMEDIATE");
    db.prepare("INSERT INTO orders (pid, order_number, status, subtotal, tax_amount, total, payment_method, synced, created_at, shift_id) "
               "VALUES (?1, ?2, 'completed', 10000, 2126, 10000, 'cash', 0, '2025-12-06T05:46:40+00:00', ?3)")
        .bind_all(generate_uuid(), "FLOOR-" + std::to_string(++n), b.shift_id)
        .run();
    // Kept now, because the inserts below change the last row id.
    const std::int64_t id = db.last_insert_rowid();
    auto item = db.prepare("INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, total_price) VALUES (?1, ?2, ?2, 'Termék', 1, 1000, 1000)");
    auto read = db.prepare("SELECT quantity FROM stock_levels WHERE variant_id = ?1");
    auto write = db.prepare("UPDATE stock_levels SET quantity = ?1 WHERE variant_id = ?2");
    auto move = db.prepare("INSERT INTO stock_movements (pid, product_id, movement_type, quantity_change, reason) VALUES (?1, ?2, 'sale', -1, 'x')");
    // The picks are remembered so that the stock loop handles the products just sold.
    std::int64_t products[10];
    for (auto& p : products) {
      p = pick(rng);
      item.reset();
      item.bind_all(id, p).run();
    }
    db.prepare("INSERT INTO sync_queue (action, entity_type, entity_id, data, created_at) VALUES ('create', 'order', ?1, '{}', '')")
        .bind_all(id)
        .run();
    for (auto p : products) {
      read.reset();
      read.bind_all(p);
      // Read afresh for each line, so a product drawn twice goes from 1,000,000 to 999,999 and
      // then 999,998.
      std::int64_t q = read.step() ? read.int64(0) : 0;
      read.reset();
      write.reset();
      write.bind_all(q - 1, p).run();
      move.reset();
      move.bind_all(generate_uuid(), p).run();
    }
    db.exec("COMMIT");
  }
}
BENCHMARK(BM_Floor_CreateOrderSql)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The order-number rule counts the orders on every sale.
void BM_Floor_OrderCount(benchmark::State& state) {
  BigTill& b = till();
  for (auto _ : state) {
    auto guard = b.t.state->lock();
    auto st = guard->prepare("SELECT COUNT(*) FROM orders");
    // COUNT without GROUP BY always yields one row, so a single step is enough.
    st.step();
    benchmark::DoNotOptimize(st.int64(0));
  }
}
BENCHMARK(BM_Floor_OrderCount)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace vesko

BENCHMARK_MAIN();
