#pragma once
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vesko {

inline constexpr std::size_t kMaxLogFileBytes = 40000;

// Sends records to standard output and, once init_logging has run, to
// "<log_dir>/Vesko POS.log", which never grows past 40000 bytes.
void init_logging(const std::filesystem::path& log_dir);
// The logger of one module; its name is the record's origin.
std::shared_ptr<spdlog::logger> logger(const std::string& module);
// One formatted line as both sinks write it (exposed for tests).
std::string format_log_line(const spdlog::details::log_msg& msg);

// A file sink that keeps a single file: a file of 40000 bytes or more is
// started afresh on open, and a record that would take a non-empty file past
// the limit starts a new file.
class CappedFileSink;
std::shared_ptr<spdlog::sinks::sink> make_capped_file_sink(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace vesko
