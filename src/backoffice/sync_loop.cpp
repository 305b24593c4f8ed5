#include "backoffice/sync_loop.h"

#include "backoffice/sync_uploader.h"
#include "lib/app.h"
#include "lib/logging.h"

namespace vesko {

SyncCycle background_sync_cycle(DbState& state, const Services& services, SyncRun run) {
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
  bool started = false;
  const auto starting = [&] {
    started = true;
    log->info("Background sync: {} items pending, starting sync...", pending);
  };
  SyncRunOptions options;
  if (run == SyncRun::Knock) {
    // Logged only once the back office answers, ahead of the run's own records.
    options.knock = true;
    options.on_first_answer = starting;
  } else {
    starting();
  }
  auto out = run_upload(state, services, options);
  if (run == SyncRun::Knock) {
    if (out.unreachable) {
      log->warn("Background sync: back office still unreachable, {} items pending: {}", pending, out.no_answer);
      return SyncCycle::Unreachable;
    }
    if (!started) starting();  // nothing was sent (no credential): logged as any cycle
  }
  if (!out.result.ok()) {
    log->warn("Background sync error: {}", out.result.error());
    return out.unreachable ? SyncCycle::Unreachable : SyncCycle::Failed;
  }
  const SyncRunResult& r = out.result.value();
  log->info("Background sync finished: Object {{\"failed\": Number({}), \"synced\": Number({})}}", r.failed, r.synced);
  if (out.unreachable) return SyncCycle::Unreachable;
  return r.failed == 0 && r.synced > 0 ? SyncCycle::TakenInFull : SyncCycle::Failed;
}

SyncPauses::Next SyncPauses::after(SyncRun run, SyncCycle cycle, TimePoint now) {
  using std::chrono::milliseconds;
  if (run == SyncRun::Full) last_full_ = now;
  if (cycle != SyncCycle::Unreachable) {
    retry_ = first_retry_;
    return {cycle == SyncCycle::TakenInFull ? milliseconds(0) : period_, SyncRun::Full};
  }
  const milliseconds pause = retry_;
  retry_ = std::min(retry_ * 2, ceiling_);
  // A clock set back says nothing about how long ago the last full cycle was.
  if (!last_full_ || now < *last_full_) return {pause, SyncRun::Full};
  const auto due = *last_full_ + period_;
  if (now >= due) return {pause, SyncRun::Full};
  const auto left = std::chrono::ceil<milliseconds>(due - now);
  if (left <= pause) return {left, SyncRun::Full};
  return {pause, SyncRun::Knock};
}

void background_sync_loop(DbState& state, const Services& services, SyncLoopStop& stop) {
  SyncPauses pauses(services);
  SyncPauses::Next next{services.sync_period, SyncRun::Full};
  for (;;) {
    // A queue that grew while the back office was away goes out in one go
    // once it answers again, not one batch per pause.
    if (next.pause.count() > 0 ? stop.wait_for(next.pause) : stop.stopped()) return;
    const SyncCycle cycle = background_sync_cycle(state, services, next.run);
    next = pauses.after(next.run, cycle, services.clock->now());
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
