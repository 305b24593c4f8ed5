#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace vesko {

// A lock that serves waiters strictly in the order they asked.
class FifoMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    const std::uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(m_);
      ++serving_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

// The program's one connection behind its lock. Hold the guard for database
// work only: never across a back-office request, and never call something
// that locks again while holding it.
class DbState {
 public:
  explicit DbState(Db db);

  class Guard {
   public:
    explicit Guard(DbState& s) : s_(&s) { s_->mu_.lock(); }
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
