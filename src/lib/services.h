#pragma once
#include <chrono>
#include <filesystem>

namespace vesko {

class Clock;
class HttpTransport;
class DbState;
class ProcessRunner;
class PrintShell;

// Where the till keeps its files (resolved once at start-up).
struct AppPaths {
  std::filesystem::path data_dir;    // pos.db
  std::filesystem::path config_dir;  // window state
  std::filesystem::path log_dir;     // "Vesko POS.log"
  std::filesystem::path temp_dir;    // temporary print files
  std::filesystem::path downloads_dir;
};

// Everything a command touches outside its own memory. Tests hand in fakes.
struct Services {
  Clock* clock = nullptr;
  HttpTransport* http = nullptr;
  // Child processes (lp, lpstat, the headless browser, xdg-open); null: the real ones.
  ProcessRunner* processes = nullptr;
  // The window system's printing and extra windows; null where there is none.
  PrintShell* print_shell = nullptr;
  AppPaths paths;
  // Pauses of the background sync loop; tests shorten them.
  std::chrono::milliseconds sync_period{30000};
  // The first, short pause after a cycle that found the back office gone.
  std::chrono::milliseconds sync_retry_pause{1000};
  // Unit of the catalog download's pauses between attempts (k x unit after attempt k).
  std::chrono::milliseconds retry_pause{600};
};

}  // namespace vesko
