// Prepares the data file of the start-up benchmark (bench/shell_startup.sh):
// a till's pos.db after years of sales, every order with two lines.
//   vesko_startup_db <pos.db> <orders>
// Prints "bytes=<size of the file>" and "check_ms=<median of 5>", the time the
// start-up check of the file takes on its own.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/credential_store.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/data_folder.h"

using namespace vesko;

namespace {

// Writes a SQLite data file with the requested number of orders, then reports its size and how
// long its check takes. main runs init_db before this function, which inserts the orders and their
// lines in a single transaction. The connection is closed before the check is timed five times.
// Apart from the pid's fixed prefix and similar constants, values derive from the loop number, so
// equal counts give equal rows. Padding the pid needs an order number of at most 12 digits.
void fill(const Db& db, std::int64_t n) {
  with_transaction(db, [&] {
    auto order = db.prepare(
        "INSERT INTO orders (id, pid, order_number, status, subtotal, tax_amount, total, payment_method, synced, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, 'completed', ?4, ?5, ?6, ?7, 1, ?8, ?8)");
    auto item = db.prepare(
        "INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, total_price) "
        "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6)");
    for (std::int64_t i = 1; i <= n; ++i) {
      const std::string k = std::to_string(i);
      // The second line sells two pieces, hence b * 2. For i = 1, a is 2000 and b is 590, so the
      // total is 3180.
      const double a = 1990.0 + static_cast<double>(i % 997) * 10, b = 490.0 + static_cast<double>(i % 31) * 100;
      const double total = a + b * 2;
      char when[40];
      // Days stop at 28, so the date exists in every month; hours run from 08 to 17.
      std::snprintf(when, sizeof when, "2024-%02lld-%02lldT%02lld:%02lld:00+00:00", static_cast<long long>(i % 12 + 1),
                    static_cast<long long>(i % 28 + 1), static_cast<long long>(8 + i % 10),
                    static_cast<long long>(i % 60));
      order.bind_all(i, "7c1d2e3f-0000-4000-8000-" + std::string(12 - k.size(), '0') + k, "R-" + k,
                     total / 1.27, total - total / 1.27, total, i % 3 ? "cash" : "card", std::string(when));
      order.run();
      order.reset();
      item.bind_all(i, i % 5000 + 1, "Samsung szilikon tok " + std::to_string(i % 5000), 1, a, a);
      item.run();
      item.reset();
      item.bind_all(i, i % 777 + 1, "Üvegfólia " + std::to_string(i % 777), 2, b, b * 2);
      item.run();
      item.reset();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesko_startup_db <pos.db> <orders>\n");
    return 2;
  }
  {
    // Declared before the connection that holds its address, so it is destroyed after it.
    MemoryCredentialStore creds;
    Db db = Db::open(argv[1], &creds);
    db.exec("PRAGMA journal_mode=WAL;");
    init_db(db);
    fill(db, std::atoll(argv[2]));
    // Moves the write-ahead log into the main file, so the size printed below covers all rows.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  }
  std::vector<double> ms;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    check_database_file(argv[1]);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  struct stat st{};
  ::stat(argv[1], &st);
  // Five sorted times put the median at index 5 / 2 = 2.
  std::printf("bytes=%lld\ncheck_ms=%.1f\n", static_cast<long long>(st.st_size), ms[ms.size() / 2]);
  return 0;
}
