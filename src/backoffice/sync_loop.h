#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "db/db_state.h"
#include "lib/clock.h"
#include "lib/services.h"

namespace vesko {

struct AppCore;

// Lets the background loop be woken from its pause and ended (tests, and an
// orderly end of the process).
class SyncLoopStop {
 public:
  void request_stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
  }
  // Ends the pause now running (or the next one) early, once.
  void wake() {
    {
      std::lock_guard<std::mutex> l(mu_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  // Waits for `d` or a wake; true when a stop was requested meanwhile.
  bool wait_for(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, d, [&] { return stop_ || woken_; });
    woken_ = false;
    return stop_;
  }
  bool stopped() {
    std::lock_guard<std::mutex> l(mu_);
    return stop_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool woken_ = false;
};

// How a cycle ended, which decides the pause before the next one.
enum class SyncCycle {
  Idle,          // nothing waits
  TakenInFull,   // the run was sent in full and taken in full: more may follow at once
  Failed,        // refused entries, a local write that failed, no credential
  Unreachable,   // entries wait and the back office did not answer at all
};

// What a cycle does once it finds entries waiting.
enum class SyncRun {
  Full,   // one upload run, every entry of it logged
  Knock,  // a look for a back office that did not answer: see below
};

// One cycle after the pause: counts the queue and, when entries wait, runs
// one upload and logs how it went. A knock stops at the first request that
// gets no answer and logs one line for the whole cycle; once that request is
// answered it goes on as a full run.
SyncCycle background_sync_cycle(DbState& state, const Services& services, SyncRun run = SyncRun::Full);

// The pauses of the loop and what follows each. After a cycle that could not
// reach the back office while entries wait, the next look comes sooner:
// services.sync_retry_pause, doubled after each further such cycle up to
// kRetryCeiling (never above the sync period). The ceiling is what keeps a
// backlog from waiting half a minute after a day offline: the back office's
// return is noticed within a few seconds. Those looks only knock, one request
// and one log line each; the full cycle, with its record per entry, comes
// only a sync period after the end of the last full one, so an outage fills
// the log no faster than a till without the short looks would. Any cycle
// that reached the back office resets it all.
class SyncPauses {
 public:
  static constexpr std::chrono::milliseconds kRetryCeiling{5000};

  struct Next {
    std::chrono::milliseconds pause;
    SyncRun run;
  };

  explicit SyncPauses(const Services& services)
      : period_(services.sync_period),
        ceiling_(std::min(kRetryCeiling, services.sync_period)),
        first_retry_(std::min(services.sync_retry_pause, ceiling_)),
        retry_(first_retry_) {}
  // What follows a cycle of kind `run` that ended so at `now`.
  Next after(SyncRun run, SyncCycle cycle, TimePoint now);

 private:
  std::chrono::milliseconds period_;
  std::chrono::milliseconds ceiling_;
  std::chrono::milliseconds first_retry_;
  std::chrono::milliseconds retry_;
  std::optional<TimePoint> last_full_;
};

// Pause (services.sync_period), cycle, pause and cycle as SyncPauses says ... until
// `stop` is requested. Cycles never overlap, and a run of the sync command
// waits for the loop's run (and the other way round).
void background_sync_loop(DbState& state, const Services& services, SyncLoopStop& stop);

// The loop on its own thread; destroying the handle stops and joins it.
class BackgroundSync {
 public:
  BackgroundSync(DbState& state, const Services& services);
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  void stop();
  // Ends the pause now running early (tests).
  void wake() { stop_.wake(); }

 private:
  SyncLoopStop stop_;
  std::thread thread_;
};

// Starts the uploader's background loop; AppCore keeps the handle.
void start_background_sync_loop(AppCore& core);

}  // namespace vesko
