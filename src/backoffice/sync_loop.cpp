#include "backoffice/sync_loop.h"

#include "backoffice/sync_uploader.h"
#include "lib/app.h"
#include "lib/logging.h"

namespace vesko {

SyncCycle background_sync_cycle(DbState& state, const Services& services) {
  std::int64_t pending = 0;
  {
    auto db = state.lock_behind();
    try {
      pending = pending_sync_count(*db);
    } catch (const DbError&) {
      pending = 0;  // an unreadable queue counts as empty; the next cycle tries again
    }
  }
  if (pending < 1) return SyncCycle::Idle;
  auto log = logger("app_lib");
  log->info("Background sync: {} items pending, starting sync...", pending);
  auto run = run_upload(state, services);
  if (!run.result.ok()) {
    log->warn("Background sync error: {}", run.result.error());
    return run.unreachable ? SyncCycle::Unreachable : SyncCycle::Failed;
  }
  const SyncRunResult& r = run.result.value();
  log->info("Background sync finished: Object {{\"failed\": Number({}), \"synced\": Number({})}}", r.failed, r.synced);
  if (run.unreachable) return SyncCycle::Unreachable;
  return r.failed == 0 && r.synced > 0 ? SyncCycle::TakenInFull : SyncCycle::Failed;
}

void background_sync_loop(DbState& state, const Services& services, SyncLoopStop& stop) {
  SyncPauses pauses(services);
  auto pause = services.sync_period;
  for (;;) {
    // A queue that grew while the back office was away goes out in one go
    // once it answers again, not one batch per pause.
    if (pause.count() > 0 ? stop.wait_for(pause) : stop.stopped()) return;
    pause = pauses.after(background_sync_cycle(state, services));
  }
}

BackgroundSync::BackgroundSync(DbState& state, const Services& services)
    : thread_([this, &state, &services] { background_sync_loop(state, services, stop_); }) {}

BackgroundSync::~BackgroundSync() { stop(); }

void BackgroundSync::stop() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void start_background_sync_loop(AppCore& core) {
  core.sync_loop = std::make_shared<BackgroundSync>(*core.state, core.services);
}

}  // namespace vesko
