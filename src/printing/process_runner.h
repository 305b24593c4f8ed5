#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vesko {

// One child process: the program (a name looked up on PATH, or a path) and its
// arguments, passed as they are; no shell ever sees them.
struct ProcessRequest {
  std::string program;
  std::vector<std::string> args;
  // Zero waits for ever; otherwise the child (and its process group) is killed
  // once this much time has passed.
  std::chrono::milliseconds timeout{0};
};

struct ProcessOutcome {
  int exit_code = -1;  // -1 when it ended by a signal
  bool timed_out = false;
  std::string out;
  std::string err;
  bool success() const { return exit_code == 0 && !timed_out; }
};

// The seam to lp, lpstat, lpoptions, the headless browser and xdg-open.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program and waits for it, capturing both outputs. An error text
  // (the system's) when it cannot be started at all.
  virtual Result<ProcessOutcome> run(const ProcessRequest& request) = 0;
  // Starts the program and returns at once; its outputs go nowhere.
  virtual Result<void> start_detached(const ProcessRequest& request) = 0;
  // Whether `program` names something that could be started.
  virtual bool exists(const std::string& program) = 0;
};

// The real runner: posix_spawn with an argument vector.
class SystemProcessRunner : public ProcessRunner {
 public:
  Result<ProcessOutcome> run(const ProcessRequest& request) override;
  Result<void> start_detached(const ProcessRequest& request) override;
  bool exists(const std::string& program) override;
};

SystemProcessRunner& system_process_runner();

}  // namespace vesko
