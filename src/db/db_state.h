#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace vesko {

// A lock that serves waiters in the order they asked, in two classes: a
// waiter of the second class goes only when no waiter of the first is left.
// Work that follows a back-office answer (a hundred look-ups that a silent
// server lets go at once, each with a write and its commit) is of the second
// class, so a local command waits for at most the one holding the lock.
class FifoMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    const std::uint64_t ticket = next_++;
    cv_.wait(l, [&] { return !held_ && serving_ == ticket; });
    held_ = true;
    ++serving_;
  }
  void lock_behind() {
    std::unique_lock<std::mutex> l(m_);
    const std::uint64_t ticket = next_behind_++;
    cv_.wait(l, [&] { return !held_ && serving_ == next_ && serving_behind_ == ticket; });
    held_ = true;
    ++serving_behind_;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(m_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Threads waiting for the lock now, of both classes.
  std::uint64_t waiting() {
    std::lock_guard<std::mutex> l(m_);
    return (next_ - serving_) + (next_behind_ - serving_behind_);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
  std::uint64_t next_behind_ = 0;
  std::uint64_t serving_behind_ = 0;
};

// The program's one connection behind its lock. Hold the guard for database
// work only: never across a back-office request, and never call something
// that locks again while holding it.
class DbState {
 public:
  explicit DbState(Db db);

  class Guard {
   public:
    explicit Guard(DbState& s, bool behind = false) : s_(&s) {
      if (behind) s_->mu_.lock_behind();
      else s_->mu_.lock();
    }
    ~Guard() {
      if (s_) s_->mu_.unlock();
    }
    Guard(Guard&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Db& operator*() const { return s_->db_; }
    Db* operator->() const { return &s_->db_; }
    Db& db() const { return s_->db_; }

   private:
    DbState* s_;
  };

  Guard lock() { return Guard(*this); }
  // For work that follows a back-office answer or runs in the background:
  // every command already waiting for the lock goes first.
  Guard lock_behind() { return Guard(*this, true); }
  // Threads waiting for the lock now (tests and diagnostics).
  std::uint64_t lock_waiters() { return mu_.waiting(); }

  // A read-only connection of its own to the same file, for reads as large as
  // the whole catalog: in WAL mode it reads the last committed state without
  // this lock, so such a read never keeps the other commands waiting. None
  // when the database is no file in WAL mode or cannot be opened again.
  std::optional<Db> open_reader() const;

 private:
  Db db_;
  std::string path_;  // the main database's file; empty when it has none
  FifoMutex mu_;
};

}  // namespace vesko
