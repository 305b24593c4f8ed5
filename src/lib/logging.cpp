/*
 * Gives each module a named logger, with all of them sharing one set of sinks. The registry holds
 * the sinks and loggers under one mutex: standard output is added on first use, and init_logging
 * adds the size-capped file to the list and to loggers made earlier. Both sinks get their line
 * layout from make_formatter.
 */
#include "lib/logging.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "build_config.h"

namespace vesko {

namespace {

class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    auto sv = spdlog::level::to_string_view(msg.level);
    std::string up(sv.data(), sv.size());
    // spdlog spells this level "warning"; the log shows WARN.
    if (up == "warning") up = "warn";
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    dest.append(up.data(), up.data() + up.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  f->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return f;
}

// Loggers copy the sink list when they are made, so a sink added later must go both into sinks and
// into every entry of loggers.
struct Registry {
  std::mutex mu;
  std::vector<spdlog::sink_ptr> sinks;
  std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

class CappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The first open keeps the existing content and learns its size; a file already at the limit is
  // then replaced.
  CappedFileSink(std::filesystem::path file, std::size_t max_bytes) : path_(std::move(file)), max_(max_bytes) {
    open_file(false);
    if (size_ >= max_) open_file(true);
  }
  ~CappedFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // With a limit of 40000 and 39,950 bytes written, a 100-byte record starts a new file and
    // becomes its first line. An empty file is not replaced, since a new one would have no more
    // room.
    if (size_ > 0 && size_ + buf.size() > max_) open_file(true);
    // Without an open file the record is dropped here; the other sinks still get it.
    if (fd_ < 0) return;
    ssize_t n = ::write(fd_, buf.data(), buf.size());
    if (n > 0) size_ += static_cast<std::size_t>(n);
  }
  // Nothing to do: sink_it_ writes straight to the descriptor and keeps no buffer of its own.
  void flush_() override {}

 private:
  // Opens for appending, after removing the old file when fresh is set. size_ is read back from
  // the file itself, so the cap also counts what earlier runs wrote.
  void open_file(bool fresh) {
    if (fd_ >= 0) ::close(fd_);
    if (fresh) ::unlink(path_.c_str());
    // 0600: the log is the till's own business.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct stat st{};
    size_ = (fd_ >= 0 && ::fstat(fd_, &st) == 0) ? static_cast<std::size_t>(st.st_size) : 0;
  }

  std::filesystem::path path_;
  std::size_t max_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

std::shared_ptr<spdlog::sinks::sink> make_capped_file_sink(const std::filesystem::path& file, std::size_t max_bytes) {
  auto s = std::make_shared<CappedFileSink>(file, max_bytes);
  s->set_formatter(make_formatter());
  return s;
}

std::string format_log_line(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  make_formatter()->format(msg, buf);
  return std::string(buf.data(), buf.size());
}

static void ensure_stdout_sink(Registry& r) {
  if (!r.sinks.empty()) return;
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  out->set_formatter(make_formatter());
  r.sinks.push_back(out);
}

void init_logging(const std::filesystem::path& log_dir) {
  auto& r = registry();
  std::lock_guard<std::mutex> l(r.mu);
  // Must come before the file sink is added: ensure_stdout_sink does nothing once the list has an
  // entry, so standard output would be left out.
  ensure_stdout_sink(r);
  std::error_code ec;
  // Errors go into ec and are not acted on, so a folder that cannot be made does not stop the
  // start.
  std::filesystem::create_directories(log_dir, ec);
  // The log names customers and orders: the folder is the owner's alone, like the data folder.
  std::filesystem::permissions(log_dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  auto file = make_capped_file_sink(log_dir / (std::string(build::product_name) + ".log"), kMaxLogFileBytes);
  r.sinks.push_back(file);
  // Reaches loggers created before this call. Each call adds another file sink, so a second one
  // would write every record twice.
  for (auto& lg : r.loggers) lg->sinks().push_back(file);
}

std::shared_ptr<spdlog::logger> logger(const std::string& module) {
  auto& r = registry();
  std::lock_guard<std::mutex> l(r.mu);
  ensure_stdout_sink(r);
  const std::string name = "vesko_pos::" + module;
  // Asking again for a module returns the same logger: "sync" is found as "vesko_pos::sync".
  for (auto& lg : r.loggers)
    if (lg->name() == name) return lg;
  auto lg = std::make_shared<spdlog::logger>(name, r.sinks.begin(), r.sinks.end());
  // Records below info are discarded; the rest are flushed one by one.
  lg->set_level(spdlog::level::info);
  lg->flush_on(spdlog::level::info);
  r.loggers.push_back(lg);
  return lg;
}

}  // namespace vesko
