#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace vesko {

using TimePoint = std::chrono::system_clock::time_point;

// The one source of "now"; tests hand in a fixed or stepping clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t) : t_(t) {}
  TimePoint now() const override { return t_; }
  void set(TimePoint t) { t_ = t; }
  void advance(std::chrono::nanoseconds d) { t_ += d; }

 private:
  TimePoint t_;
};

// RFC 3339 in UTC with "+00:00"; the fraction has 3, 6 or 9 digits and is
// left out when it is zero, so the text order of stored times is time order.
std::string rfc3339(TimePoint t);
// SQLite's datetime('now') form: "YYYY-MM-DD HH:MM:SS".
std::string sqlite_datetime(TimePoint t);
// Whole seconds since the Unix epoch, fraction dropped.
std::int64_t unix_seconds(TimePoint t);
TimePoint from_unix_seconds(std::int64_t s);

}  // namespace vesko
