// The till's data folder is full for a minute while 5 sales wait in the
// queue and the back office takes every upload. The loop runs with its real
// pauses; the figures are how often the back office was sent each entry in
// that minute ("most_sends_per_entry", "sends") and what the runs counted as
// synced while nothing could leave the queue ("counted_synced"). Beside them
// the floor: the same 5 uploads when there is room, one each. Needs the right
// to mount a small tmpfs (root in the test container).
#include <benchmark/benchmark.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "backoffice/http.h"
#include "backoffice/sync_loop.h"
#include "backoffice/sync_queue.h"
#include "backoffice/sync_uploader.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
#include "lib/logging.h"
#include "lib/uuid.h"
#include "support/small_disk.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

constexpr int kQueued = 5;

void queue_sales(test::TestDb& t, dev::DevBackOffice& server) {
  auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
  Db& db = t.db();
  store_setting(db, "pos_api_url", server.base_url());
  store_setting(db, "pos_token", pair.access);
  store_setting(db, "pos_token_expires", std::to_string(unix_seconds(t.clock.now()) + 82800));
  for (int i = 0; i < kQueued; ++i) {
    const std::string pid = generate_uuid();
    db.prepare("INSERT INTO orders (pid, order_number, total, synced) VALUES (?1, ?1, 1000, 0)").bind_all(pid).run();
    enqueue_sync(db, t.clock, "order", db.last_insert_rowid(), Json{{"pid", pid}, {"total", 1000}}.dump());
    t.clock.advance(std::chrono::milliseconds(1));
  }
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Counts the "synced" of every "Background sync finished" record.
class SyncedCounter final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::int64_t synced = 0;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    static const std::regex finished(R"(Background sync finished: .*"synced": Number\((\d+)\))");
    std::smatch m;
    const std::string text(msg.payload.data(), msg.payload.size());
    if (std::regex_search(text, m, finished)) synced += std::stoll(m[1]);
  }
  void flush_() override {}
};

void BM_FullDiskForAMinute(benchmark::State& state) {
  CurlTransport http;
  for (auto _ : state) {
    test::SmallDisk disk;
    if (!disk.mounted()) {
      state.SkipWithError(("cannot mount a tmpfs: " + disk.why_not()).c_str());
      return;
    }
    dev::DevBackOffice server(false);
    server.set_upload_checks(false);
    server.start();
    test::TestDb t(disk.path() / "pos.db");
    t.services.http = &http;
    queue_sales(t, server);
    auto counter = std::make_shared<SyncedCounter>();
    logger("app_lib")->sinks().push_back(counter);
    if (!disk.fill()) {
      state.SkipWithError("cannot fill the tmpfs");
      return;
    }
    {
      BackgroundSync loop(*t.state, t.services);
      loop.wake();  // the first cycle after the disk filled
      std::this_thread::sleep_for(std::chrono::minutes(1));
    }
    auto& sinks = logger("app_lib")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), counter), sinks.end());
    std::map<std::string, int> sends;
    for (const auto& req : server.requests_to("/api/sync/order/")) ++sends[req.path];
    int most = 0;
    for (const auto& [path, n] : sends) most = std::max(most, n);
    std::int64_t left;
    {
      auto db = t.state->lock();
      left = pending_sync_count(*db);
    }
    state.counters["sends"] = static_cast<double>(server.requests_to("/api/sync/order/").size());
    state.counters["most_sends_per_entry"] = most;
    state.counters["counted_synced"] = static_cast<double>(counter->synced);
    state.counters["still_queued"] = static_cast<double>(left);
  }
}

void BM_RoomOnDiskFloor(benchmark::State& state) {
  CurlTransport http;
  for (auto _ : state) {
    dev::DevBackOffice server(false);
    server.set_upload_checks(false);
    server.start();
    test::TestDb t;
    t.services.http = &http;
    queue_sales(t, server);
    auto r = sync_with_server_core(*t.state, t.services);
    if (!r.ok() || r->synced != kQueued) state.SkipWithError("the uploads did not all go");
    state.counters["sends"] = static_cast<double>(server.requests_to("/api/sync/order/").size());
  }
}

}  // namespace

BENCHMARK(BM_FullDiskForAMinute)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RoomOnDiskFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
