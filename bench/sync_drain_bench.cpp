// A day offline: 2,000 sales wait in the queue when the back office answers
// again. BM_DrainAfterReturn2000 is the time from the background loop's
// first cycle that reaches the back office to the last entry held there;
// BM_HeldAfterOutage2000 the time from the back office's return (it was
// gone for the given seconds, the loop looking for it with its real pauses)
// to the last entry held, with what the loop did while it was gone: how
// often it looked, the most requests and log lines one short look cost, how
// many full cycles it ran and the shortest time between two of them, and
// the bytes it logged. Beside them the floor: the same 2,000 requests sent by
// a bare transport loop over one connection.
//
// The outages are 5, 20 and 65 seconds unless --outage=S[,S...] names others
// (in seconds): `sync_drain_bench --outage=600` for ten minutes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backoffice/http_util.h"
#include "backoffice/sync_loop.h"
#include "backoffice/sync_queue.h"
#include "backoffice/sync_timeline.h"
#include "backoffice/sync_uploader.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
#include "lib/logging.h"
#include "lib/uuid.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

constexpr int kQueued = 2000;

std::string payload(const std::string& pid, int i) {
  return Json{{"created_at", "2026-12-17T08:00:00+00:00"},
              {"customer", nullptr},
              {"items", Json::array({Json{{"product_id", 1 + i % 100},
                                          {"variant_id", 1 + i % 100},
                                          {"product_name", "Termék"},
                                          {"quantity", 1},
                                          {"unit_price", 1000.0},
                                          {"total_price", 1000.0}}})},
              {"order_number", "ORD-" + std::to_string(100000 + i)},
              {"payment_method", "cash"},
              {"pid", pid},
              {"shipping_cost", 0.0},
              {"status", "completed"},
              {"subtotal", 1000.0},
              {"tax_amount", 212.6},
              {"total", 1000.0}}
      .dump();
}

void BM_DrainAfterReturn2000(benchmark::State& state) {
  dev::DevBackOffice server(false);
  server.set_upload_checks(false);
  server.start();
  CurlTransport http;
  for (auto _ : state) {
    state.PauseTiming();
    test::TestDb t;
    t.services.http = &http;
    t.services.sync_period = std::chrono::seconds(30);
    auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
    {
      Db& db = t.db();
      store_setting(db, "pos_api_url", server.base_url());
      store_setting(db, "pos_token", pair.access);
      store_setting(db, "pos_token_expires", std::to_string(unix_seconds(t.clock.now()) + 82800));
      db.exec("BEGIN");
      auto order = db.prepare("INSERT INTO orders (pid, order_number, total, synced) VALUES (?1, ?2, 1000, 0)");
      for (int i = 0; i < kQueued; ++i) {
        const std::string pid = generate_uuid();
        order.reset();
        order.bind_all(pid, "ORD-" + std::to_string(100000 + i)).run();
        enqueue_sync(db, t.clock, "order", db.last_insert_rowid(), payload(pid, i));
        t.clock.advance(std::chrono::milliseconds(1));
      }
      db.exec("COMMIT");
    }
    server.clear_requests();
    BackgroundSync loop(*t.state, t.services);
    state.ResumeTiming();
    loop.wake();  // the cycle that finds the back office again
    for (;;) {
      std::int64_t left;
      {
        auto db = t.state->lock();
        left = pending_sync_count(*db);
      }
      if (left == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.PauseTiming();
    loop.stop();
    const auto sent = server.requests_to("/api/sync/order/").size();
    state.counters["requests"] = static_cast<double>(sent);
    std::lock_guard<std::recursive_mutex> l(server.mutex());
    state.counters["held"] = static_cast<double>(server.data()["sync"]["order"].size());
    server.data()["sync"] = Json::object();
    state.ResumeTiming();
  }
}

using test::Timeline;
using test::unused_port;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What the loop did while the back office was gone (the events before `back`).
struct OutageFigures {
  int knocks = 0;
  int most_requests_per_knock = 0;
  int most_lines_per_knock = 0;
  int full_cycles = 0;
  double shortest_full_gap_s = 0;  // from the end of one full cycle to the start of the next
  int lines = 0;
  size_t bytes = 0;
};

OutageFigures outage_figures(const std::vector<Timeline::Event>& events, std::chrono::steady_clock::time_point back) {
  OutageFigures f;
  int requests = 0, lines = 0;
  std::optional<std::chrono::steady_clock::time_point> start, last_full_end;
  for (const auto& e : events) {
    if (e.at >= back) break;
    if (!start) start = e.at;
    if (e.kind == Timeline::Kind::Request) {
      ++requests;
      continue;
    }
    ++lines;
    ++f.lines;
    f.bytes += e.bytes;
    const bool knock = starts_with(e.text, "Background sync: back office still unreachable");
    const bool full = starts_with(e.text, "Background sync finished") || starts_with(e.text, "Background sync error");
    if (!knock && !full) continue;
    if (knock) {
      ++f.knocks;
      f.most_requests_per_knock = std::max(f.most_requests_per_knock, requests);
      f.most_lines_per_knock = std::max(f.most_lines_per_knock, lines);
    } else {
      ++f.full_cycles;
      if (last_full_end) {
        const double gap = std::chrono::duration<double>(*start - *last_full_end).count();
        if (f.full_cycles == 2 || gap < f.shortest_full_gap_s) f.shortest_full_gap_s = gap;
      }
      last_full_end = e.at;
    }
    requests = lines = 0;
    start.reset();
  }
  return f;
}

void BM_HeldAfterOutage2000(benchmark::State& state) {
  const auto outage = std::chrono::seconds(state.range(0));
  CurlTransport curl;
  SystemClock clock;
  for (auto _ : state) {
    const int port = unused_port();
    dev::DevBackOffice server(false);
    server.set_upload_checks(false);
    test::TestDb t;
    Timeline http(curl);
    t.services.http = &http;  // the real pauses: 30 s, and 1 s doubling after a look that found nobody
    t.services.clock = &clock;  // and the real clock, which says when the next full cycle is due
    auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
    {
      Db& db = t.db();
      store_setting(db, "pos_api_url", "http://127.0.0.1:" + std::to_string(port));
      store_setting(db, "pos_token", pair.access);
      store_setting(db, "pos_token_expires", std::to_string(unix_seconds(clock.now()) + 82800));
      db.exec("BEGIN");
      auto order = db.prepare("INSERT INTO orders (pid, order_number, total, synced) VALUES (?1, ?2, 1000, 0)");
      for (int i = 0; i < kQueued; ++i) {
        const std::string pid = generate_uuid();
        order.reset();
        order.bind_all(pid, "ORD-" + std::to_string(100000 + i)).run();
        enqueue_sync(db, t.clock, "order", db.last_insert_rowid(), payload(pid, i));
        t.clock.advance(std::chrono::milliseconds(1));
      }
      db.exec("COMMIT");
    }
    BackgroundSync loop(*t.state, t.services);
    loop.wake();  // the look that finds the back office gone
    std::this_thread::sleep_for(outage);
    const auto back = std::chrono::steady_clock::now();
    server.start("127.0.0.1", port);
    for (;;) {
      std::int64_t left;
      {
        auto db = t.state->lock();
        left = pending_sync_count(*db);
      }
      if (left == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
    loop.stop();
    const OutageFigures f = outage_figures(http.events(), back);
    state.counters["knocks"] = f.knocks;
    state.counters["req_per_knock_max"] = f.most_requests_per_knock;
    state.counters["lines_per_knock_max"] = f.most_lines_per_knock;
    state.counters["full_cycles"] = f.full_cycles;
    state.counters["full_gap_min_s"] = f.shortest_full_gap_s;
    state.counters["log_lines"] = f.lines;
    state.counters["log_bytes_per_h"] = static_cast<double>(f.bytes) * 3600.0 / static_cast<double>(outage.count());
    state.counters["requests"] = static_cast<double>(server.requests_to("/api/sync/order/").size());
    std::lock_guard<std::recursive_mutex> l(server.mutex());
    state.counters["held"] = static_cast<double>(server.data()["sync"]["order"].size());
  }
}

void BM_DrainFloor2000(benchmark::State& state) {
  dev::DevBackOffice server(false);
  server.set_upload_checks(false);
  server.start();
  CurlTransport http;
  auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
  auto client = http.client(HttpClientOptions{std::chrono::seconds(15), std::chrono::seconds(30)});
  for (auto _ : state) {
    for (int i = 0; i < kQueued; ++i) {
      HttpRequest req;
      req.method = "POST";
      req.url = server.base_url() + "/api/sync/order/create/" + std::to_string(i + 1);
      req.headers = {bearer_header(pair.access), json_content_type()};
      req.body = payload(generate_uuid(), i);
      auto r = client->send(req);
      if (!r.ok() || !r->ok()) state.SkipWithError("floor request failed");
    }
  }
}

// Gone for seconds: 5 (a restart of the back office), 20 and 65 unless
// --outage says otherwise.
std::vector<std::int64_t> outages_from(int& argc, char** argv) {
  std::vector<std::int64_t> out;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* flag = "--outage=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    std::string list = argv[i] + std::strlen(flag);
    for (size_t at = 0; at <= list.size();) {
      const size_t comma = std::min(list.find(',', at), list.size());
      if (comma > at) out.push_back(std::stoll(list.substr(at, comma - at)));
      at = comma + 1;
    }
  }
  argc = kept;
  if (out.empty()) out = {5, 20, 65};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto outages = outages_from(argc, argv);
  benchmark::RegisterBenchmark("BM_DrainAfterReturn2000", BM_DrainAfterReturn2000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  auto* held = benchmark::RegisterBenchmark("BM_HeldAfterOutage2000", BM_HeldAfterOutage2000);
  for (auto s : outages) held->Arg(s);
  held->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("BM_DrainFloor2000", BM_DrainFloor2000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
