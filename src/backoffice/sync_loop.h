#pragma once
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

// One cycle after the pause: counts the queue and, when entries wait, runs
// one upload and logs how it went. True when the run was sent in full and
// taken in full (the back office is there and takes what it gets): the next
// cycle may then follow at once, for entries beyond the run's batch.
bool background_sync_cycle(DbState& state, const Services& services);

// Pause (services.sync_period), cycles for as long as each is taken in full
// and entries remain, pause ... until `stop` is requested. A cycle with a
// failure is followed by the whole pause.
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
