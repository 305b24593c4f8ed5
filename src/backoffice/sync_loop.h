#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/db_state.h"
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

// One cycle after the pause: counts the queue and, when entries wait, runs
// one upload and logs how it went.
SyncCycle background_sync_cycle(DbState& state, const Services& services);

// The pauses of the loop. After a cycle that could not reach the back office
// while entries wait, the next look comes sooner: services.sync_retry_pause,
// doubled after each further such cycle up to kRetryCeiling (never above the
// sync period). The ceiling is what keeps a backlog from waiting half a
// minute after a day offline: the back office's return is noticed within a
// few seconds, while a till that knocks every five seconds on a dead line
// costs nothing worth saving. Any other cycle resets it.
class SyncPauses {
 public:
  static constexpr std::chrono::milliseconds kRetryCeiling{5000};

  explicit SyncPauses(const Services& services)
      : period_(services.sync_period),
        ceiling_(std::min(kRetryCeiling, services.sync_period)),
        first_retry_(std::min(services.sync_retry_pause, ceiling_)),
        retry_(first_retry_) {}
  // The pause after a cycle that ended so.
  std::chrono::milliseconds after(SyncCycle cycle) {
    if (cycle != SyncCycle::Unreachable) {
      retry_ = first_retry_;
      return cycle == SyncCycle::TakenInFull ? std::chrono::milliseconds(0) : period_;
    }
    const auto pause = retry_;
    retry_ = std::min(retry_ * 2, ceiling_);
    return pause;
  }

 private:
  std::chrono::milliseconds period_;
  std::chrono::milliseconds ceiling_;
  std::chrono::milliseconds first_retry_;
  std::chrono::milliseconds retry_;
};

// Pause (services.sync_period), cycle, pause as SyncPauses says ... until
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
