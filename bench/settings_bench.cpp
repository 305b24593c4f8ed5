// get_setting and save_setting through the command dispatcher on a warm
// database, beside the bare prepared statements they run (the floor).
#include <benchmark/benchmark.h>

#include <future>

#include "db/settings.h"
#include "shell/dispatcher.h"
#include "shell/worker_pool.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

struct Fixture {
  test::TestDb t;
  CommandTable table = build_command_table();
  Fixture() {
    for (int i = 0; i < 200; ++i) (void)store_setting(t.db(), "key_" + std::to_string(i), "value");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Synchronous: decode and run on this thread (the dispatcher's work without the pool hop).
void BM_GetSettingCommand(benchmark::State& s) {
  auto& f = fixture();
  const CommandSpec* spec = f.table.find("get_setting");
  CommandCall call{"get_setting", Json{{"key", "printer_name"}}};
  for (auto _ : s) benchmark::DoNotOptimize(run_command(*spec, f.t.context(), call));
}
BENCHMARK(BM_GetSettingCommand);

void BM_SaveSettingCommand(benchmark::State& s) {
  auto& f = fixture();
  const CommandSpec* spec = f.table.find("save_setting");
  CommandCall call{"save_setting", Json{{"key", "printer_name"}, {"value", "Zebra"}}};
  for (auto _ : s) benchmark::DoNotOptimize(run_command(*spec, f.t.context(), call));
}
BENCHMARK(BM_SaveSettingCommand);

// Through command_dispatcher and the worker pool, waiting for the answer.
void BM_GetSettingDispatched(benchmark::State& s) {
  auto& f = fixture();
  WorkerPool pool(4, 8);
  for (auto _ : s) {
    std::promise<CommandResult> p;
    CommandCall call{"get_setting", Json{{"key", "printer_name"}}};
    call.respond = [&](CommandResult r) { p.set_value(std::move(r)); };
    command_dispatcher(f.table, f.t.context(), pool, std::move(call));
    benchmark::DoNotOptimize(p.get_future().get());
  }
}
BENCHMARK(BM_GetSettingDispatched);

// Floor: the same statements on the bare connection.
void BM_FloorSelect(benchmark::State& s) {
  auto& f = fixture();
  sqlite3* h = f.t.db().handle();
  for (auto _ : s) {
    sqlite3_stmt* st;
    sqlite3_prepare_v2(h, "SELECT value FROM settings WHERE key = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "printer_name", -1, SQLITE_STATIC);
    sqlite3_step(st);
    benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
}
BENCHMARK(BM_FloorSelect);

void BM_FloorInsertOrReplace(benchmark::State& s) {
  auto& f = fixture();
  sqlite3* h = f.t.db().handle();
  for (auto _ : s) {
    sqlite3_stmt* st;
    sqlite3_prepare_v2(h, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "printer_name", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "Zebra", -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
}
BENCHMARK(BM_FloorInsertOrReplace);

}  // namespace

BENCHMARK_MAIN();
