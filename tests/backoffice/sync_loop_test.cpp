#include "backoffice/sync_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "backoffice/sync_queue.h"
#include "backoffice/sync_uploader.h"
#include "backoffice_fixture.h"
#include "db/settings.h"
#include "lib/uuid.h"
#include "support/small_disk.h"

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

// A loopback port nobody listens on (yet).
int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

TEST(SyncPauses, ShortAfterAnUnreachableBackOfficeGrowingToItsCeiling) {
  Services s;
  s.sync_period = std::chrono::seconds(30);
  s.sync_retry_pause = std::chrono::seconds(1);
  SyncPauses pauses(s);
  using C = SyncCycle;
  const std::pair<C, int> steps[] = {
      {C::Idle, 30000},        {C::Unreachable, 1000},  {C::Unreachable, 2000}, {C::Unreachable, 4000},
      {C::Unreachable, 5000},  {C::Unreachable, 5000},  {C::Unreachable, 5000},  {C::Unreachable, 5000},
      {C::Failed, 30000},      {C::Unreachable, 1000},  {C::Unreachable, 2000}, {C::TakenInFull, 0},
      {C::Unreachable, 1000},  {C::Idle, 30000},        {C::Unreachable, 1000},
  };
  int i = 0;
  for (const auto& [cycle, ms] : steps) EXPECT_EQ(pauses.after(cycle).count(), ms) << "step " << i++;

  // A sync period shorter than the ceiling bounds the retries too.
  s.sync_period = std::chrono::seconds(3);
  SyncPauses short_period(s);
  const int expected[] = {1000, 2000, 3000, 3000};
  for (int ms : expected) EXPECT_EQ(short_period.after(C::Unreachable).count(), ms);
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
