// search_products and get_inventory over a 100,000-product catalog, each next
// to the bare SQLite statement that reads the same rows (the floor: no lock,
// no record mapping, no JSON). Each runs for at least two seconds: a single
// cold iteration mostly measures the heap growing for the first large answer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "catalog/records.h"
#include "db/db_state.h"
#include "db/transaction.h"
#include "support/test_db.h"

namespace {

using namespace vesko;

// Measures product search and inventory as full commands and as bare SQL on the same in-process
// catalog, so the gap between a pair is the cost of the layers above SQLite. The catalog is built
// once, on first use, and shared by the benchmarks, which only read it. The command side goes
// through test::call and the command table; the bare side locks the same database and steps a raw
// statement. Both report their row count as a counter, which shows whether a pair really read the
// same amount.
constexpr int kProducts = 100'000;
const char* const kBrands[] = {"Samsung", "Apple", "Xiaomi", "Nokia", "Huawei", "Motorola", "Sony", "Oppo"};
const char* const kKinds[] = {"tok", "fólia", "töltő", "kábel", "telefon", "fülhallgató", "adapter", "tartó"};

// Owns the database and the command table that the benchmarks share. The constructor writes the
// rows in one transaction, since a commit per row would dominate the set-up. Product, variant and
// stock row share the number i, so the links between them need no look-up of generated ids.
struct Catalog {
  test::TestDb t;
  CommandTable table = build_command_table();

  Catalog() {
    Db& db = t.db();
    with_transaction(db, [&] {
      auto product = db.prepare(
          "INSERT INTO products (id, pid, name, slug, sku, price, category_id, image_url, is_active, is_dropship, "
          "barcode, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', ?8, ?9, ?10, '')");
      // ?1 is bound once but used twice, as the variant's own id and as its product_id, which
      // gives each product exactly one variant.
      auto variant = db.prepare(
          "INSERT INTO product_variants (id, pid, product_id, sku, name, price, stock_quantity, is_active) "
          "VALUES (?1, ?2, ?1, ?3, ?4, ?5, 0, 1)");
      auto stock = db.prepare("INSERT INTO stock_levels (variant_id, quantity, reserved) VALUES (?1, ?2, 0)");
      for (std::int64_t i = 1; i <= kProducts; ++i) {
        const std::string n = std::to_string(i);
        // Brand and kind repeat every 64 products: 8 is "Samsung fólia 8", while 64 and its
        // multiples are "Samsung tok". The brand search depends on this pattern.
        const std::string name = std::string(kBrands[i % 8]) + " " + kKinds[(i / 8) % 8] + " " + n;
        // A few service lines, drop-ship and inactive products, as a real catalog has.
        const std::string sku = (i % 50 == 0 ? "TT-" : "SKU-") + n;
        // The remainders spread the special cases: every 97th product is inactive and every 89th
        // is drop-ship. Product 97 is therefore hidden from the search statement, which asks for
        // is_active = 1.
        product.bind_all(i, "p-" + n, name, "slug-" + n, sku, 1000.0 + i % 997, i % 40, i % 97 != 0,
                         i % 89 == 0 ? 1 : 0, "599" + std::string(10 - n.size(), '0') + n);
        product.run();
        product.reset();
        // Every third variant has price 0, so the inventory statement has to fall back to the
        // product's price: variant 3 shows 1003, while variant 4 keeps its own 994.
        variant.bind_all(i, "v-" + n, "V" + sku, name + " fekete", i % 3 == 0 ? 0.0 : 990.0 + i % 500);
        variant.run();
        variant.reset();
        // Quantities run from 0 to 24, so every 25th variant is out of stock but still has a stock
        // row.
        stock.bind_all(i, i % 25);
        stock.run();
        stock.reset();
      }
    });
    // Gathers the planner's statistics after the rows are in; run on empty tables it would tell
    // SQLite nothing about their size.
    db.exec("ANALYZE");
  }
};

// The first caller pays for building the catalog, and the callers here ask for it before their
// timing loop. The object is never deleted, so no tear-down runs at exit.
Catalog& catalog() {
  static auto* c = new Catalog();
  return *c;
}

// The one pattern ?1 serves five LIKE tests, so a single bind is enough. A product also matches
// through its variant's sku or name; the IN subquery keeps it to one row however many variants
// match.
const std::string kSearchSql =
    "SELECT id, pid, name, slug, sku, price, COALESCE(category_id, 0) AS category_id, image_url, is_active, barcode, "
    "updated_at FROM products WHERE is_active = 1 AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1 OR id IN "
    "(SELECT product_id FROM product_variants WHERE sku LIKE ?1 OR name LIKE ?1)) ORDER BY name";

// The LEFT JOINs keep products without an active variant or a stock row, and the COALESCE chains
// then fill in the product's own values. The quantity comes from stock_levels first, then from the
// variant, then 0.
std::string inventory_sql() {
  return "SELECT p.id, COALESCE(pv.pid, p.pid), COALESCE(NULLIF(pv.name, ''), p.name), "
         "COALESCE(NULLIF(pv.sku, ''), p.sku, ''), "
         "CASE WHEN pv.price IS NOT NULL AND pv.price > 0.0 THEN pv.price ELSE p.price END, "
         "COALESCE(p.category_id, 0), COALESCE(sl.quantity, pv.stock_quantity, 0) "
         "FROM products p LEFT JOIN product_variants pv ON pv.product_id = p.id AND pv.is_active = 1 "
         "LEFT JOIN stock_levels sl ON sl.variant_id = pv.id WHERE " +
         is_stock_tracked("p") + " AND " + sku_is_stock_tracked("pv.sku") + " ORDER BY p.name, pv.name";
}

// Steps the statement and touches every column, as a minimal reader would.
std::int64_t bare_rows(sqlite3* h, const std::string& sql, const std::string* pattern) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
  // A null pattern means the statement has no parameter to bind, as with the inventory query.
  if (pattern) sqlite3_bind_text(st, 1, pattern->c_str(), -1, SQLITE_TRANSIENT);
  std::int64_t rows = 0;
  const int cols = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      // Reading the column and handing it to DoNotOptimize keeps the compiler from dropping the
      // access. Numbers are all read as int64, so a REAL price is converted here.
      if (sqlite3_column_type(st, c) == SQLITE_TEXT)
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      else
        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
    }
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

void search_command(benchmark::State& state, const std::string& query) {
  auto& c = catalog();
  // The arguments are serialised once outside the loop, but the command still receives them as
  // text in each iteration.
  const std::string args = Json{{"query", query}}.dump();
  size_t rows = 0;
  for (auto _ : state) {
    auto r = test::call(c.table, c.t.context(), "search_products", args);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    rows = r.ok() ? r.value().size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void search_bare(benchmark::State& state, const std::string& query) {
  auto& c = catalog();
  // The wildcards make this a substring search, so an ordinary index on name or sku can't narrow
  // it.
  const std::string pattern = "%" + query + "%";
  std::int64_t rows = 0;
  for (auto _ : state) {
    // The lock is taken anew in each iteration and held only while the rows are read. Preparing
    // the statement inside bare_rows is timed as well.
    auto db = c.t.state->lock();
    rows = bare_rows(db->handle(), kSearchSql, &pattern);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Matches the multiples of 64: 1562 products, of which 16 are also multiples of 97 and inactive,
// so the bare statement returns 1546 rows.
void BM_SearchProducts_Command_Brand(benchmark::State& s) { search_command(s, "Samsung tok"); }
void BM_SearchProducts_Bare_Brand(benchmark::State& s) { search_bare(s, "Samsung tok"); }
// This is the barcode of product 54321, which is active, so the search scans the catalog for a
// single hit.
void BM_SearchProducts_Command_Barcode(benchmark::State& s) { search_command(s, "5990000054321"); }
void BM_SearchProducts_Bare_Barcode(benchmark::State& s) { search_bare(s, "5990000054321"); }
void BM_SearchProducts_Command_Everything(benchmark::State& s) { search_command(s, ""); }
void BM_SearchProducts_Bare_Everything(benchmark::State& s) { search_bare(s, ""); }

void BM_GetInventory_Command(benchmark::State& state) {
  auto& c = catalog();
  size_t rows = 0;
  for (auto _ : state) {
    auto r = test::call(c.table, c.t.context(), "get_inventory", "{}");
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    rows = r.ok() ? r.value().size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_GetInventory_Bare(benchmark::State& state) {
  auto& c = catalog();
  const std::string sql = inventory_sql();
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto db = c.t.state->lock();
    rows = bare_rows(db->handle(), sql, nullptr);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_SearchProducts_Command_Brand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchProducts_Bare_Brand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchProducts_Command_Barcode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchProducts_Bare_Barcode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchProducts_Command_Everything)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchProducts_Bare_Everything)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GetInventory_Command)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GetInventory_Bare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
