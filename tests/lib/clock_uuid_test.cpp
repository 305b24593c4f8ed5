/*
 * Pins the text forms of a time point around one fixed second, and the shape and uniqueness of
 * generated UUIDs.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lib/clock.h"
#include "lib/uuid.h"

using namespace vesko;
using namespace std::chrono;

namespace {

TEST(Clock, Rfc3339UsesPlusZeroOffsetAndTheShortestFractionGroup) {
  const TimePoint base = from_unix_seconds(1'765'000'000);  // 2025-12-06T05:46:40Z
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), "2025-12-06T05:46:40+00:00"},
      {milliseconds(120), "2025-12-06T05:46:40.120+00:00"},
      {microseconds(123456), "2025-12-06T05:46:40.123456+00:00"},
      {nanoseconds(1), "2025-12-06T05:46:40.000000001+00:00"},
  };
  // The 1 ns case needs a system_clock that ticks in nanoseconds; a coarser one would cast it to
  // 0.
  for (const auto& [offset, text] : cases)
    EXPECT_EQ(rfc3339(base + duration_cast<system_clock::duration>(offset)), text);
  // The 999 ms are cut off, not rounded up to :41.
  EXPECT_EQ(sqlite_datetime(base + milliseconds(999)), "2025-12-06 05:46:40");
  EXPECT_EQ(unix_seconds(base + milliseconds(999)), 1'765'000'000);
  // Text order is time order, with and without a fraction.
  EXPECT_LT(rfc3339(base), rfc3339(base + milliseconds(1)));
  // Compares ".005+00:00" with ".005001+00:00": '+' sorts before the digits, so the shorter
  // fraction comes first.
  EXPECT_LT(rfc3339(base + milliseconds(5)), rfc3339(base + microseconds(5001)));
  EXPECT_LT(rfc3339(base + milliseconds(999)), rfc3339(base + seconds(1)));
}

TEST(Uuid, VersionFourLowerCaseHyphenated) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto u = generate_uuid();
    ASSERT_TRUE(std::regex_match(u, shape)) << u;
    seen.insert(u);
  }
  // The set drops duplicates, so a full count means no repeats.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
