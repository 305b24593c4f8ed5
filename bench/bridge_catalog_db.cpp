// Prepares the catalog for the bridge benchmark (bench/bridge_catalog.sh) and
// times the floor it is compared with: the backend building the JSON text of
// the get_products answer (query, records, text) without any window.
//   vesko_bridge_catalog_db <pos.db> <products>
// Prints "answer_bytes=<n>" and "json_ms=<median of 5>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/credential_store.h"
#include "db/db_state.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/clock.h"
#include "lib/services.h"
#include "shell/bridge_message.h"
#include "shell/command_table.h"

using namespace vesko;

namespace {

// Fills a database with numbered products, then measures how long the get_products command and its
// JSON text take together. The rows go in through one transaction, after init_db has run and
// before the connection moves into DbState. The five timed rounds call run_command directly with
// the spec from the command table, so no dispatcher or worker pool adds to the figure.
const char* const kBrands[] = {"Samsung", "Apple", "Xiaomi", "Nokia", "Huawei", "Motorola", "Sony", "Oppo"};
const char* const kKinds[] = {"szilikon tok", "üvegfólia", "gyorstöltő", "USB-C kábel", "okostelefon",
                              "fülhallgató", "hálózati adapter", "autós tartó"};

void fill(const Db& db, std::int64_t n) {
  with_transaction(db, [&] {
    auto product = db.prepare(
        "INSERT INTO products (id, pid, name, slug, sku, price, category_id, image_url, is_active, is_dropship, "
        "barcode, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 0, ?9, '2026-12-01T08:00:00.123+00:00')");
    for (std::int64_t i = 1; i <= n; ++i) {
      const std::string k = std::to_string(i);
      // The brand changes with each product and the kind with every eighth, so the pairs repeat
      // after 64: product 9 becomes "Apple üvegfólia 9 fekete".
      const std::string name = std::string(kBrands[i % 8]) + " " + kKinds[(i / 8) % 8] + " " + k + " fekete";
      // Padding keeps the widths fixed: product 42 gets a pid ending in 000000000042 and the
      // barcode 5990000000042. The barcode has room for a ten-digit number; with more digits the
      // unsigned subtraction would wrap.
      product.bind_all(i, "3f2b9c1e-0000-4000-8000-" + std::string(12 - k.size(), '0') + k, name, "termek-" + k,
                       "SKU-" + k, 1990.0 + static_cast<double>(i % 997) * 10, i % 40 + 1,
                       "https://cdn.vesko.hu/termekek/" + k + ".jpg", "599" + std::string(10 - k.size(), '0') + k);
      product.run();
      product.reset();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesko_bridge_catalog_db <pos.db> <products>\n");
    return 2;
  }
  const std::int64_t n = std::atoll(argv[2]);
  MemoryCredentialStore creds;
  Db db = Db::open(argv[1], &creds);
  db.exec("PRAGMA journal_mode=WAL;");
  init_db(db);
  fill(db, n);
  // Moves the logged rows into the main database file and empties the WAL, so the timed reads
  // don't have to go through a log holding the whole catalog.
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");

  DbState state(std::move(db));
  SystemClock clock;
  Services services;
  services.clock = &clock;
  CommandTable table = build_command_table();
  const CommandSpec* spec = table.find("get_products");
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    CommandCall call;
    call.name = "get_products";
    CommandResult r = run_command(*spec, CommandContext{&state, &services, nullptr, nullptr}, call);
    const std::string text = answer_text(std::move(r));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    bytes = text.size();
  }
  // Sorting puts the median of the five rounds at index 2, so one slow first round doesn't shift
  // the result.
  std::sort(ms.begin(), ms.end());
  std::printf("answer_bytes=%zu\njson_ms=%.1f\n", bytes, ms[ms.size() / 2]);
  return 0;
}
