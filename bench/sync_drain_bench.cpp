// A day offline: 2,000 sales wait in the queue when the back office answers
// again. BM_DrainAfterReturn2000 is the time from the background loop's
// first cycle that reaches the back office to the last entry held there;
// BM_HeldAfterOutage2000 the time from the back office's return (it was
// gone for the given milliseconds, the loop looking for it with its real
// pauses) to the last entry held. Beside them the floor: the same 2,000
// requests sent by a bare transport loop over one connection.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backoffice/http_util.h"
#include "backoffice/sync_loop.h"
#include "backoffice/sync_queue.h"
#include "backoffice/sync_uploader.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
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

int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

void BM_HeldAfterOutage2000(benchmark::State& state) {
  const auto outage = std::chrono::milliseconds(state.range(0));
  CurlTransport http;
  for (auto _ : state) {
    const int port = unused_port();
    dev::DevBackOffice server(false);
    server.set_upload_checks(false);
    test::TestDb t;
    t.services.http = &http;  // the real pauses: 30 s, and 1 s doubling after a look that found nobody
    auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
    {
      Db& db = t.db();
      store_setting(db, "pos_api_url", "http://127.0.0.1:" + std::to_string(port));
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
    BackgroundSync loop(*t.state, t.services);
    loop.wake();  // the look that finds the back office gone
    std::this_thread::sleep_for(outage);
    server.start("127.0.0.1", port);
    const auto back = std::chrono::steady_clock::now();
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

}  // namespace

BENCHMARK(BM_DrainAfterReturn2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Gone for 5 s (a restart of the back office), 20 s and 65 s.
BENCHMARK(BM_HeldAfterOutage2000)->Arg(5000)->Arg(20000)->Arg(65000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DrainFloor2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
