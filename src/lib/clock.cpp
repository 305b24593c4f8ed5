/*
 * Converts time points to whole Unix seconds and to UTC text. Both text forms split the time with
 * floor_seconds and utc_tm, so they agree on the second; rfc3339 then adds what is left over as a
 * fraction.
 */
#include "lib/clock.h"

#include <cstdio>
#include <ctime>

namespace vesko {

namespace {
std::tm utc_tm(std::time_t secs) {
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

std::int64_t floor_seconds(TimePoint t) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so the remainder is never negative: half a second before the
  // epoch gives second -1 and a remainder of 500,000,000 ns.
  return duration_cast<seconds>(floor<seconds>(t).time_since_epoch()).count();
}
}  // namespace

std::int64_t unix_seconds(TimePoint t) { return floor_seconds(t); }

TimePoint from_unix_seconds(std::int64_t s) {
  return TimePoint(std::chrono::seconds(s));
}

std::string rfc3339(TimePoint t) {
  using namespace std::chrono;
  const std::int64_t secs = floor_seconds(t);
  const auto nanos = duration_cast<nanoseconds>(t.time_since_epoch()).count() -
                     secs * 1'000'000'000LL;
  const std::tm tm = utc_tm(static_cast<std::time_t>(secs));
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  // Picks the shortest of the three widths that loses nothing: 250,000,000 ns gives ".250",
  // 1,500,000 ns gives ".001500".
  if (nanos != 0) {
    char frac[32];
    if (nanos % 1'000'000 == 0)
      std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    out += frac;
  }
  // '+' sorts before '.' and before the digits, so a time without a fraction, or with a shorter
  // one, still sorts ahead of later times in the same second.
  out += "+00:00";
  return out;
}

std::string sqlite_datetime(TimePoint t) {
  const std::tm tm = utc_tm(static_cast<std::time_t>(floor_seconds(t)));
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace vesko
