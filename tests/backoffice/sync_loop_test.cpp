#include "backoffice/sync_loop.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "backoffice/sync_queue.h"
#include "backoffice/sync_uploader.h"
#include "backoffice_fixture.h"
#include "db/settings.h"
#include "lib/uuid.h"
#include "support/small_disk.h"
#include "sync_timeline.h"

using namespace vesko;
using namespace vesko::test;

namespace {

class SyncLoopTest : public BackOfficeTest {
 protected:
  void enqueue(int n) {
    auto db = t.state->lock();
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(enqueue_sync(*db, t.clock, "stock_audit", i, Json{{"pid", "a" + std::to_string(i)}}.dump()).ok());
      t.clock.advance(std::chrono::milliseconds(1));
    }
  }
  std::int64_t queued() {
    auto db = t.state->lock();
    return pending_sync_count(*db);
  }
};

TEST_F(SyncLoopTest, IdleCycleLogsNothingAndCallsNobody) {
  provision();
  LogCapture logs("app_lib");
  for (int i = 0; i < 3; ++i) background_sync_cycle(*t.state, t.services);
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncLoopTest, CycleLogsPendingCountThenOutcome) {
  provision();
  enqueue(3);
  server.set_override("POST", "/api/sync/stock_audit/create/1", answer(500, "{}"));
  LogCapture logs("app_lib");
  background_sync_cycle(*t.state, t.services);
  auto lines = logs.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "info Background sync: 3 items pending, starting sync...");
  EXPECT_EQ(lines.back(), R"(info Background sync finished: Object {"failed": Number(1), "synced": Number(2)})");
  for (const auto& l : lines) EXPECT_EQ(l.find("Bearer"), std::string::npos);
}

TEST_F(SyncLoopTest, CycleWithoutCredentialLogsTheError) {
  enqueue(2);
  LogCapture logs("app_lib");
  background_sync_cycle(*t.state, t.services);
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "info Background sync: 2 items pending, starting sync...");
  EXPECT_EQ(lines[1], "warning Background sync error: " + ensure_device_token(*t.state, t.services).error());
  EXPECT_EQ(queued(), 2);
}

TEST_F(SyncLoopTest, LoopDrainsTheQueueInBatchesAndStops) {
  provision();
  enqueue(120);
  t.services.sync_period = std::chrono::milliseconds(5);
  {
    BackgroundSync loop(*t.state, t.services);
    // Three cycles of at most 50 are needed; wait for the server to have them all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (queued() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(server.data()["sync"]["stock_audit"].size(), 120u);
  EXPECT_EQ(server.requests_to("/api/sync/").size(), 120u);
}

// After a failed cycle the loop keeps its pause; once the back office takes
// what it gets, the loop sends the whole queue without pausing between batches.
TEST_F(SyncLoopTest, AQueueTakenInFullGoesOutWithoutPausesBetweenBatches) {
  provision();
  enqueue(300);
  server.set_override("POST", "/api/sync/stock_audit/create/0", answer(503, "{}", 1));
  t.services.sync_period = std::chrono::hours(1);
  LogCapture logs("app_lib");
  BackgroundSync loop(*t.state, t.services);
  auto wait_until = [](auto&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };

  loop.wake();
  ASSERT_TRUE(wait_until([&] { return logs.contains("Background sync finished"); }));
  EXPECT_TRUE(logs.contains(R"(Background sync finished: Object {"failed": Number(1), "synced": Number(49)})"));
  EXPECT_EQ(server.requests_to("/api/sync/").size(), 50u);

  loop.wake();
  EXPECT_TRUE(wait_until([&] { return queued() == 0; })) << queued() << " entries still wait";
  loop.stop();
  EXPECT_EQ(server.data()["sync"]["stock_audit"].size(), 300u);
  EXPECT_EQ(server.requests_to("/api/sync/").size(), 301u);  // only the refused one twice
}

// Waits up to a minute for `done`; the result of the last look.
template <class F>
bool wait_until(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(SyncPauses, ShortLooksThatOnlyKnockAndAFullCycleEverySyncPeriod) {
  Services s;
  s.sync_period = std::chrono::seconds(30);
  s.sync_retry_pause = std::chrono::seconds(1);
  SyncPauses pauses(s);
  using C = SyncCycle;
  constexpr SyncRun F = SyncRun::Full, K = SyncRun::Knock;
  const TimePoint t0(std::chrono::seconds(1'765'000'000));
  struct Step {
    SyncRun run;
    C cycle;
    int at_ms;  // when the cycle ended
    int pause_ms;
    SyncRun next;
  };
  const Step steps[] = {
      {F, C::Idle, 0, 30000, F},
      {F, C::Unreachable, 30000, 1000, K},  // the full cycle that found nobody
      {K, C::Unreachable, 31000, 2000, K},
      {K, C::Unreachable, 33000, 4000, K},
      {K, C::Unreachable, 37000, 5000, K},
      {K, C::Unreachable, 42000, 5000, K},
      {K, C::Unreachable, 47000, 5000, K},
      {K, C::Unreachable, 52000, 5000, K},
      {K, C::Unreachable, 57000, 3000, F},  // a sync period after the last full cycle ended
      {F, C::Unreachable, 60500, 5000, K},
      {K, C::Unreachable, 65500, 5000, K},
      {K, C::TakenInFull, 66000, 0, F},  // the knock was answered and went on
      {F, C::Unreachable, 66200, 1000, K},
      {K, C::Failed, 67200, 30000, F},
      {F, C::Unreachable, 97200, 1000, K},
      {K, C::Unreachable, 200000, 2000, F},  // a knock that took long, or the clock moved on
      {F, C::Unreachable, 202000, 4000, K},
      {K, C::Unreachable, 150000, 5000, F},  // the clock was set back
  };
  int i = 0;
  for (const auto& st : steps) {
    const auto next = pauses.after(st.run, st.cycle, t0 + std::chrono::milliseconds(st.at_ms));
    EXPECT_EQ(next.pause.count(), st.pause_ms) << "step " << i;
    EXPECT_EQ(next.run, st.next) << "step " << i;
    ++i;
  }

  // A sync period shorter than the ceiling bounds the retries too.
  s.sync_period = std::chrono::seconds(3);
  SyncPauses short_period(s);
  const Step short_steps[] = {
      {F, C::Unreachable, 0, 1000, K},
      {K, C::Unreachable, 1000, 2000, F},
      {F, C::Unreachable, 3000, 3000, F},
      {F, C::Unreachable, 6000, 3000, F},
  };
  for (const auto& st : short_steps) {
    const auto next = short_period.after(st.run, st.cycle, t0 + std::chrono::milliseconds(st.at_ms));
    EXPECT_EQ(next.pause.count(), st.pause_ms) << "at " << st.at_ms;
    EXPECT_EQ(next.run, st.next) << "at " << st.at_ms;
  }
}

// The queue's oldest entry is taken by the back office but cannot leave the
// full disk. The loop treats that as a failed cycle and keeps its pause
// instead of sending everything again at once, so in any stretch of two
// pauses (a minute at the real 30 seconds) the entry goes out at most twice.
TEST_F(SyncLoopTest, AFullDiskKeepsTheLoopToItsPause) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.why_not();
  TestDb till(disk.path() / "pos.db");
  till.services.http = &http;
  till.services.sync_period = std::chrono::milliseconds(300);
  queue_orders_for(till, server, 5);
  auto queued_here = [&] {
    auto db = till.state->lock();
    return pending_sync_count(*db);
  };
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> sent;
  server.on_request([&](const dev::RecordedRequest& req) {
    if (req.path.rfind("/api/sync/", 0) != 0) return;
    std::lock_guard<std::mutex> l(mu);
    sent.push_back(std::chrono::steady_clock::now());
  });
  auto sends = [&] {
    std::lock_guard<std::mutex> l(mu);
    return sent.size();
  };
  ASSERT_TRUE(disk.fill());
  {
    BackgroundSync loop(*till.state, till.services);
    loop.wake();
    ASSERT_TRUE(wait_until([&] { return sends() >= 3; }));
    loop.stop();
  }
  server.on_request(nullptr);
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_GE(sent[2] - sent[0], 2 * till.services.sync_period) << sent.size() << " uploads";
  }
  // Only the entry at the head of the queue was sent; all five still wait.
  auto uploads = server.requests_to("/api/sync/");
  for (const auto& req : uploads) EXPECT_EQ(req.path, uploads[0].path);
  EXPECT_EQ(queued_here(), 5);

  disk.clear();
  {
    BackgroundSync loop(*till.state, till.services);
    loop.wake();
    EXPECT_TRUE(wait_until([&] { return queued_here() == 0; }));
  }
  EXPECT_EQ(server.requests_to("/api/sync/").size(), uploads.size() + 5);
}

// The back office is gone when the loop looks: it looks again after a short
// pause, not after the whole period, and the backlog goes out once it is
// back, each entry once.
TEST_F(SyncLoopTest, AGoneBackOfficeIsLookedForSoonAndGetsTheBacklogOnce) {
  const int port = unused_port();
  ASSERT_NE(port, 0);
  dev::DevBackOffice later(false);
  later.set_upload_checks(false);
  auto pair = later.issue_tokens(dev::TokenKind::Device, "device");
  set("pos_api_url", "http://127.0.0.1:" + std::to_string(port));
  set("pos_token", pair.access);
  set("pos_token_expires", std::to_string(now() + kTokenLifetimeSeconds));
  enqueue(120);
  t.services.sync_period = std::chrono::hours(1);
  t.services.sync_retry_pause = std::chrono::milliseconds(50);
  LogCapture logs("app_lib");
  BackgroundSync loop(*t.state, t.services);
  loop.wake();
  ASSERT_TRUE(wait_until([&] {
    return logs.contains(R"(Background sync finished: Object {"failed": Number(50), "synced": Number(0)})");
  }));
  EXPECT_TRUE(logs.contains("Sync network error for queue item id 1 "));

  later.start("127.0.0.1", port);
  EXPECT_TRUE(wait_until([&] { return queued() == 0; })) << queued() << " entries still wait";
  loop.stop();
  EXPECT_EQ(later.requests_to("/api/sync/").size(), 120u);
  EXPECT_EQ(later.data()["sync"]["stock_audit"].size(), 120u);
}

// A clock the test moves while the loop reads it.
class MovingClock final : public Clock {
 public:
  explicit MovingClock(TimePoint t) : t_(t) {}
  TimePoint now() const override {
    std::lock_guard<std::mutex> l(mu_);
    return t_;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> l(mu_);
    t_ += d;
  }

 private:
  mutable std::mutex mu_;
  TimePoint t_;
};

const std::string kKnockLine = "Background sync: back office still unreachable, ";

// One cycle of the loop as the timeline shows it: its requests and lines,
// and where its last line stands.
struct Cycle {
  int requests = 0;
  std::vector<std::string> lines;
  size_t end = 0;
  bool knock() const { return !lines.empty() && lines.back().rfind(kKnockLine, 0) == 0; }
};

std::vector<Cycle> cycles_of(const std::vector<Timeline::Event>& events) {
  std::vector<Cycle> out;
  Cycle now;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.kind == Timeline::Kind::Request) ++now.requests;
    if (e.kind != Timeline::Kind::Line) continue;
    now.lines.push_back(e.text);
    if (e.text.rfind(kKnockLine, 0) == 0 || e.text.rfind("Background sync finished", 0) == 0 ||
        e.text.rfind("Background sync error", 0) == 0) {
      now.end = i;
      out.push_back(std::move(now));
      now = Cycle{};
    }
  }
  return out;
}

size_t mark_at(const std::vector<Timeline::Event>& events, const std::string& what) {
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == Timeline::Kind::Mark && events[i].text == what) return i;
  return events.size();
}

// The back office is gone with 120 entries waiting. The loop's short looks
// between its full cycles each send one request and write one log line; the
// full cycle, with a record per entry, comes again only once its period has
// passed on the clock; and the look that finds the back office back goes on
// as a full run: every entry is held once.
TEST_F(SyncLoopTest, WhileTheBackOfficeIsGoneTheShortLooksOnlyKnock) {
  const int port = unused_port();
  ASSERT_NE(port, 0);
  dev::DevBackOffice later(false);
  later.set_upload_checks(false);
  auto pair = later.issue_tokens(dev::TokenKind::Device, "device");
  MovingClock clock(t.clock.now());
  CurlTransport curl;
  Timeline timeline(curl);
  t.services.clock = &clock;
  t.services.http = &timeline;
  // The full cycle is due by `clock`, which moves only when the test says;
  // the short looks come after real pauses of 5 ms doubling.
  t.services.sync_period = std::chrono::seconds(30);
  t.services.sync_retry_pause = std::chrono::milliseconds(5);
  set("pos_api_url", "http://127.0.0.1:" + std::to_string(port));
  set("pos_token", pair.access);
  set("pos_token_expires", std::to_string(now() + kTokenLifetimeSeconds));
  enqueue(120);
  auto cycles_ended = [&] {
    return timeline.lines_with(kKnockLine) + timeline.lines_with("Background sync finished");
  };

  BackgroundSync loop(*t.state, t.services);
  loop.wake();
  ASSERT_TRUE(wait_until([&] { return cycles_ended() >= 6; }));
  timeline.mark("a sync period later");
  clock.advance(t.services.sync_period);
  const size_t before = cycles_ended();
  ASSERT_TRUE(wait_until([&] { return cycles_ended() >= before + 3; }));
  timeline.mark("back");
  later.start("127.0.0.1", port);
  EXPECT_TRUE(wait_until([&] { return queued() == 0; })) << queued() << " entries still wait";
  loop.stop();

  const auto events = timeline.events();
  const auto cycles = cycles_of(events);
  const size_t later_on = mark_at(events, "a sync period later"), back = mark_at(events, "back");
  int full_before = 0, full_after = 0, knocks = 0;
  const Cycle* answered = nullptr;
  for (const auto& c : cycles) {
    if (c.knock()) {
      ++knocks;
      EXPECT_EQ(c.requests, 1) << "a look that only knocks: " << c.lines.back();
      EXPECT_EQ(c.lines.size(), 1u) << c.lines.back();
      EXPECT_EQ(c.lines.back().rfind(kKnockLine + "120 items pending: error sending request for url (http://127.0.0.1:", 0),
                0u)
          << c.lines.back();
      continue;
    }
    if (!answered && c.lines.back() == R"(Background sync finished: Object {"failed": Number(50), "synced": Number(0)})") {
      EXPECT_EQ(c.requests, 50);
      EXPECT_EQ(c.lines.size(), 52u);
      EXPECT_EQ(c.lines.front(), "Background sync: 120 items pending, starting sync...");
      ++(c.end < later_on ? full_before : full_after);
      EXPECT_LT(c.end, back);
      continue;
    }
    if (!answered) answered = &c;
  }
  EXPECT_EQ(full_before, 1) << "the full cycle only once a sync period has passed";
  EXPECT_EQ(full_after, 1);
  EXPECT_GE(knocks, 6);
  ASSERT_NE(answered, nullptr);
  EXPECT_GT(answered->end, back);
  EXPECT_EQ(answered->lines.front(), "Background sync: 120 items pending, starting sync...");
  EXPECT_EQ(answered->lines.back(), R"(Background sync finished: Object {"failed": Number(0), "synced": Number(50)})");
  EXPECT_EQ(later.requests_to("/api/sync/").size(), 120u);
  EXPECT_EQ(later.data()["sync"]["stock_audit"].size(), 120u);
}

// A look that only knocks, whatever its first request is: the entry at the
// head of the queue, or the renewal of a credential that expired overnight.
// Against a gone back office it sends that one request and writes one line;
// answered, it goes on as a full run, logged as one.
TEST_F(SyncLoopTest, AKnockSendsOneRequestAndGoesOnWhenAnswered) {
  struct Case {
    const char* what;
    bool device_expired;
    bool cashier_signed_in;
    const char* first_request;
  };
  const Case cases[] = {
      {"a valid device token", false, false, "/api/sync/stock_audit/create/0"},
      {"a device token that expired overnight", true, false, "/api/auth/refresh"},
      {"a cashier's expired token beside a valid device token", false, true, "/api/auth/refresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = unused_port();
    ASSERT_NE(port, 0);
    dev::DevBackOffice later(false);
    later.set_upload_checks(false);
    TestDb till;
    RecordingTransport sent;
    till.services.http = &sent;
    const auto device = later.issue_tokens(dev::TokenKind::Device, "device");
    const auto cashier = later.issue_tokens(dev::TokenKind::Cashier, "staff-1");
    const std::int64_t at = unix_seconds(till.clock.now());
    {
      Db& db = till.db();
      ASSERT_TRUE(store_setting(db, "pos_api_url", "http://127.0.0.1:" + std::to_string(port)).ok());
      ASSERT_TRUE(store_setting(db, "pos_token", device.access).ok());
      ASSERT_TRUE(store_setting(db, "pos_refresh_token", device.refresh).ok());
      ASSERT_TRUE(store_setting(db, "pos_token_expires",
                                std::to_string(c.device_expired ? at - 8 * 3600 : at + kTokenLifetimeSeconds))
                      .ok());
      if (c.cashier_signed_in) {
        ASSERT_TRUE(store_setting(db, "backend_token", cashier.access).ok());
        ASSERT_TRUE(store_setting(db, "backend_refresh_token", cashier.refresh).ok());
        ASSERT_TRUE(store_setting(db, "backend_token_expires", std::to_string(at - 8 * 3600)).ok());
      }
      for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(enqueue_sync(db, till.clock, "stock_audit", i, Json{{"pid", "a" + std::to_string(i)}}.dump()).ok());
        till.clock.advance(std::chrono::milliseconds(1));
      }
    }
    {
      LogCapture logs("app_lib");
      EXPECT_EQ(background_sync_cycle(*till.state, till.services, SyncRun::Knock), SyncCycle::Unreachable);
      const auto requests = sent.sent();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].url, "http://127.0.0.1:" + std::to_string(port) + c.first_request);
      const auto lines = logs.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("warning " + kKnockLine + "60 items pending: error sending request for url (" +
                                   requests[0].url + "): ",
                               0),
                0u)
          << lines[0];
    }

    later.start("127.0.0.1", port);
    LogCapture logs("app_lib");
    EXPECT_EQ(background_sync_cycle(*till.state, till.services, SyncRun::Knock), SyncCycle::TakenInFull);
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines.front(), "info Background sync: 60 items pending, starting sync...");
    EXPECT_EQ(lines[1], "info Synced queue item id 1 (stock_audit/create/0)");
    EXPECT_EQ(lines.back(), R"(info Background sync finished: Object {"failed": Number(0), "synced": Number(50)})");
    EXPECT_EQ(later.requests_to("/api/sync/").size(), 50u);
  }
}

// A night offline: the device token expired while the back office was gone,
// so each cycle's first request is its renewal, and that meets nobody. The
// loop counts it as a back office that did not answer and looks again soon
// (never the whole period); once the back office is back the renewal goes
// through and the backlog is held, each entry once.
TEST_F(SyncLoopTest, ANightOfflineEndsWithARenewalThatFindsNobodyAndALookSoon) {
  const int port = unused_port();
  ASSERT_NE(port, 0);
  dev::DevBackOffice later(false);
  later.set_upload_checks(false);
  const auto device = later.issue_tokens(dev::TokenKind::Device, "device");
  set("pos_api_url", "http://127.0.0.1:" + std::to_string(port));
  set("pos_token", device.access);
  set("pos_refresh_token", device.refresh);
  set("pos_token_expires", std::to_string(now() - 8 * 3600));
  enqueue(120);
  const std::string refresh = "http://127.0.0.1:" + std::to_string(port) + "/api/auth/refresh";
  auto renewals = [&] {
    const auto all = http.sent();
    return std::count_if(all.begin(), all.end(), [&](const HttpRequest& r) { return r.url == refresh; });
  };

  {
    LogCapture logs("app_lib");
    EXPECT_EQ(background_sync_cycle(*t.state, t.services), SyncCycle::Unreachable);
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "info Background sync: 120 items pending, starting sync...",
                                "warning Background sync error: " + ensure_device_token(*t.state, t.services).error(),
                            }));
  }

  t.services.sync_period = std::chrono::hours(1);
  t.services.sync_retry_pause = std::chrono::milliseconds(20);
  BackgroundSync loop(*t.state, t.services);
  loop.wake();
  const auto before = renewals();
  EXPECT_TRUE(wait_until([&] { return renewals() >= before + 3; })) << "renewals tried: " << renewals() - before;
  for (const auto& r : http.sent()) EXPECT_EQ(r.url, refresh) << "nothing but renewals is sent";

  later.start("127.0.0.1", port);
  EXPECT_TRUE(wait_until([&] { return queued() == 0; })) << queued() << " entries still wait";
  loop.stop();
  EXPECT_EQ(later.requests_to("/api/sync/").size(), 120u);
  EXPECT_EQ(later.data()["sync"]["stock_audit"].size(), 120u);
  EXPECT_NE(setting("pos_token"), device.access);
  EXPECT_EQ(setting("pos_token_expires"), std::to_string(now() + kTokenLifetimeSeconds));
}

TEST_F(SyncLoopTest, StopEndsTheLoopDuringItsPause) {
  provision();
  enqueue(1);
  t.services.sync_period = std::chrono::hours(1);
  const auto start = std::chrono::steady_clock::now();
  { BackgroundSync loop(*t.state, t.services); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(queued(), 1);  // the first cycle comes only after a whole period
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
