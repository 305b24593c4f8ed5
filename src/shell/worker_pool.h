#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesko {

// The asynchronous runtime: command tasks run here. A task may block on the
// DbState lock or a back-office request, so the pool grows (up to a cap) when
// every worker is busy, rather than letting a slow request hold up local work.
class WorkerPool {
 public:
  explicit WorkerPool(size_t min_threads = 4, size_t max_threads = 64);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  // Waits until every submitted task has finished (tests and shutdown).
  void wait_idle();

 private:
  void worker();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t running_ = 0;
  size_t max_;
  bool stop_ = false;
};

}  // namespace vesko
