// One upload run of 50 queued entries to the development back office, beside
// the floor: the same 50 requests sent by a bare transport loop.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "backoffice/http_util.h"
#include "backoffice/sync_queue.h"
#include "backoffice/sync_uploader.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
#include "lib/uuid.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

// On Linux ru_maxrss is given in KiB, hence the division by 1024. It is the high-water mark of the
// whole process and never falls, so when both benchmarks run in one process the later figure
// includes the peak of the earlier one.
double peak_rss_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// A finalised stock-taking summary as the till queues it, which the
// development back office checks like the real one does.
std::string payload(int) {
  Json items = Json::array();
  // Item 0 counts 4 against an expected 5, a difference of -1; items 1 and 2 count 5 and 6 against
  // the same expected numbers. One item differs, which must agree with discrepancy_items below.
  for (int k = 0; k < 3; ++k)
    items.push_back(Json{{"counted_quantity", 4 + k},
                         {"difference", k == 0 ? -1 : 0},
                         {"expected_quantity", 5 - (k == 0 ? 0 : 1) + k},
                         {"product_id", 100 + k},
                         {"product_name", "Termék " + std::to_string(k)}});
  return Json{{"discrepancy_items", 1},
              {"finished_at", "2026-12-17T08:00:00.123+00:00"},
              {"items", items},
              {"pid", generate_uuid()},
              {"status", "finalized"}}
      .dump();
}

void BM_UploadRun50(benchmark::State& state) {
  // Server and transport serve all iterations; the database, tokens and queue are made anew in
  // each, with the timer paused.
  dev::DevBackOffice server(false);
  server.start();
  CurlTransport http;
  for (auto _ : state) {
    state.PauseTiming();
    test::TestDb t;
    t.services.http = &http;
    auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
    {
      Db& db = t.db();
      store_setting(db, "pos_api_url", server.base_url());
      store_setting(db, "pos_token", pair.access);
      // 82800 seconds put the expiry 23 hours ahead of the test clock, the clock the uploader gets
      // as well.
      store_setting(db, "pos_token_expires", std::to_string(unix_seconds(t.clock.now()) + 82800));
      for (int i = 0; i < 50; ++i) enqueue_sync(db, t.clock, "stock_audit", i, payload(i));
    }
    state.ResumeTiming();
    auto r = sync_with_server_core(*t.state, t.services);
    // A run that sends fewer entries would look faster than it is, so any count but 50 is reported
    // as an error.
    if (!r.ok() || r->synced != 50) state.SkipWithError("upload run did not send all 50");
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_UploadFloor50(benchmark::State& state) {
  dev::DevBackOffice server(false);
  server.start();
  CurlTransport http;
  auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      HttpRequest req;
      req.method = "POST";
      req.url = server.base_url() + "/api/sync/stock_audit/create/" + std::to_string(i);
      req.headers = {bearer_header(pair.access), json_content_type()};
      req.body = payload(i);
      auto r = http.send(req);
      // The first check is for a response at all, the second for its HTTP status; the second may
      // read r only after the first has passed.
      if (!r.ok() || !r->ok()) state.SkipWithError("floor request failed");
    }
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

}  // namespace

// A fixed count of 5 iterations means 250 uploads per benchmark, instead of a number the library
// picks by elapsed time.
BENCHMARK(BM_UploadRun50)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UploadFloor50)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
