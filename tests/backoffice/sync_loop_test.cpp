#include "backoffice/sync_loop.h"

#include <thread>

#include "backoffice/sync_queue.h"
#include "backoffice/sync_uploader.h"
#include "backoffice_fixture.h"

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
