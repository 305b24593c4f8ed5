#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace vesko {

// The asynchronous runtime: command tasks run here. A task may wait on the
// DbState lock or on a back-office request, so a task that finds no idle
// worker gets a new one: a purely local command never queues behind calls
// that are waiting on the network, however many of those there are. The pool
// stays bounded in practice because every back-office request has a
// whole-request time-out; workers beyond the minimum end after a spell idle.
class WorkerPool {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  explicit WorkerPool(std::size_t min_threads = 4, std::size_t max_threads = kNoLimit,
                      std::chrono::milliseconds idle_retire = std::chrono::seconds(60));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  // Waits until every submitted task has finished (tests and shutdown).
  void wait_idle();
  // Workers alive now (tests).
  std::size_t threads() const;

 private:
  void worker();
  void reap_locked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retired_;  // ended, waiting to be joined
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  std::size_t min_;
  std::size_t max_;
  std::chrono::milliseconds idle_retire_;
  bool stop_ = false;
};

}  // namespace vesko
