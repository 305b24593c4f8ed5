/*
 * Runs queued tasks on threads that come and go with the load. Submitting queues a task and starts
 * a thread when too few workers are waiting; each worker loops between waiting and running, and a
 * surplus one retires after a time-out. mu_ guards the queue, the thread lists and the counters,
 * and is released while a task runs.
 */
#include "shell/worker_pool.h"

#include <algorithm>

namespace vesko {

WorkerPool::WorkerPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds idle_retire)
    : min_(min_threads), max_(std::max<std::size_t>(max_threads, 1)), idle_retire_(idle_retire) {
  std::lock_guard<std::mutex> l(mu_);
  for (std::size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { worker(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Workers leave a stopping pool only once the queue is empty, so tasks already queued still run
  // before the joins return.
  for (auto& t : threads_) t.join();
}

void WorkerPool::reap_locked() {
  for (auto id : retired_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    // Joining under mu_ cannot deadlock: the worker listed its id while holding mu_ and does not
    // take it again.
    it->join();  // it has left worker() or is about to
    threads_.erase(it);
  }
  retired_.clear();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mu_);
    reap_locked();
    queue_.push_back(std::move(task));
    // Compared with the whole queue, since a notified worker counts as idle until it wakes: one
    // idle and two queued gives 1 < 2, so another starts.
    if (idle_ < queue_.size() && threads_.size() < max_) threads_.emplace_back([this] { worker(); });
  }
  cv_.notify_one();
}

void WorkerPool::wait_idle() {
  std::unique_lock<std::mutex> l(mu_);
  idle_cv_.wait(l, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t WorkerPool::threads() const {
  std::lock_guard<std::mutex> l(mu_);
  // Retired threads stay in threads_ until a later submit or the destructor joins them.
  return threads_.size() - retired_.size();
}

void WorkerPool::worker() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    ++idle_;
    const bool woken = cv_.wait_for(l, idle_retire_, [&] { return stop_ || !queue_.empty(); });
    --idle_;
    if (!woken) {
      // Idle for a while: a worker beyond the minimum ends.
      if (threads_.size() - retired_.size() > min_) {
        retired_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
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
