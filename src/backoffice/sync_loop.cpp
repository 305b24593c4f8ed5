#include "backoffice/sync_loop.h"

#include "backoffice/sync_uploader.h"
#include "lib/app.h"
#include "lib/logging.h"

namespace vesko {

bool background_sync_cycle(DbState& state, const Services& services) {
  std::int64_t pending = 0;
  {
    auto db = state.lock_behind();
    try {
      pending = pending_sync_count(*db);
    } catch (const DbError&) {
      pending = 0;  // an unreadable queue counts as empty; the next cycle tries again
    }
  }
  if (pending < 1) return false;
  auto log = logger("app_lib");
  log->info("Background sync: {} items pending, starting sync...", pending);
  auto run = sync_with_server_core(state, services);
  if (!run.ok()) {
    log->warn("Background sync error: {}", run.error());
    return false;
  }
  log->info("Background sync finished: Object {{\"failed\": Number({}), \"synced\": Number({})}}", run->failed,
            run->synced);
  return run->failed == 0 && run->synced > 0;
}

void background_sync_loop(DbState& state, const Services& services, SyncLoopStop& stop) {
  for (;;) {
    if (stop.wait_for(services.sync_period)) return;
    // A queue that grew while the back office was away goes out in one go
    // once it answers again, not one batch per pause.
    while (background_sync_cycle(state, services))
      if (stop.stopped()) return;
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
