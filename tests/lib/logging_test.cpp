/*
 * Checks the layout of a log line and the size limit of the file sink. The sink tests each use
 * their own temporary directory and take the expected file sizes from line_length, which formats a
 * record with format_log_line itself, so the sums hold whatever the line ending is. Written
 * records are flushed before the file is measured, as they could otherwise still sit in a buffer.
 */
#include "lib/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/test_db.h"

using namespace vesko;

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One record's line length with a message of n characters.
std::size_t line_length(const std::string& module, std::size_t n) {
  spdlog::details::log_msg msg(module, spdlog::level::info, std::string(n, 'a'));
  return format_log_line(msg).size();
}

TEST(Logging, LineFormatHasFourBracketedFieldsInUtc) {
  spdlog::details::log_msg msg("vesko_pos::sync", spdlog::level::warn, "3 pending");
  const std::string line = format_log_line(msg);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vesko_pos::sync\]\[WARN\] 3 pending\r?\n)")))
      << line;
}

TEST(Logging, FileNeverGrowsPastTheLimit) {
  test::TempDir dir;
  const auto file = dir.path() / "Vesko POS.log";
  const std::size_t rec = line_length("m", 100);
  {
    auto sink = make_capped_file_sink(file, 40000);
    spdlog::logger lg("m", sink);
    // Fill to just under the limit: the next record does not fit any more.
    const std::size_t fit = 40000 / rec;
    // The count is rounded down. With lines of 133 bytes, for example, 300 records make 39900 and
    // one more would reach 40033, past the limit.
    for (std::size_t i = 0; i < fit; ++i) lg.info(std::string(100, 'a'));
    lg.flush();
    const auto size = std::filesystem::file_size(file);
    ASSERT_EQ(size, fit * rec);
    ASSERT_GT(size + rec, 40000u);
    lg.info(std::string(100, 'b'));
    lg.flush();
    // That record started a new file and is its only content.
    const std::string content = slurp(file);
    EXPECT_EQ(content.size(), rec);
    EXPECT_NE(content.find(std::string(100, 'b')), std::string::npos);
  }
  // A file under the limit is continued by the next run.
  {
    // The first sink ended with its block, so this one opens the file as a new run would and finds
    // the single record left there.
    auto sink = make_capped_file_sink(file, 40000);
    spdlog::logger lg("m", sink);
    lg.info(std::string(100, 'c'));
    lg.flush();
    EXPECT_EQ(std::filesystem::file_size(file), 2 * rec);
  }
}

TEST(Logging, RecordThatExactlyFillsTheFileIsKept) {
  test::TempDir dir;
  const auto file = dir.path() / "x.log";
  const std::size_t rec = line_length("m", 10);
  // Leaves room for exactly one record, so the limit itself still counts as fitting. The temporary
  // stream closes at the end of this statement, before the sink opens the file.
  std::ofstream(file) << std::string(40000 - rec, 'x');
  auto sink = make_capped_file_sink(file, 40000);
  spdlog::logger lg("m", sink);
  lg.info(std::string(10, 'a'));
  lg.flush();
  EXPECT_EQ(std::filesystem::file_size(file), 40000u);
}

TEST(Logging, FullFileFromAnEarlierRunIsStartedAfreshAndOversizedRecordIsWritten) {
  test::TempDir dir;
  const auto file = dir.path() / "x.log";
  std::ofstream(file) << std::string(40000, 'x');
  auto sink = make_capped_file_sink(file, 40000);
  // The full file is emptied when the sink is made, before any record arrives.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  spdlog::logger lg("m", sink);
  lg.info(std::string(50000, 'a'));  // larger than the limit: still written, alone
  lg.flush();
  EXPECT_EQ(std::filesystem::file_size(file), line_length("m", 50000));
  // A plain stream created this file beforehand, so owner-only access must also hold for a path
  // that already existed.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
