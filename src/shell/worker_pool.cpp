#include "shell/worker_pool.h"

namespace vesko {

WorkerPool::WorkerPool(size_t min_threads, size_t max_threads) : max_(max_threads) {
  std::lock_guard<std::mutex> l(mu_);
  for (size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { worker(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mu_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && threads_.size() < max_) threads_.emplace_back([this] { worker(); });
  }
  cv_.notify_one();
}

void WorkerPool::wait_idle() {
  std::unique_lock<std::mutex> l(mu_);
  idle_cv_.wait(l, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(l, [&] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    l.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own failures; nothing may take the worker down.
    }
    l.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
}

}  // namespace vesko
