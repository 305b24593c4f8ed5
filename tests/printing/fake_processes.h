/*
 * Stands in for real programs in the printing tests: a test fills the tables first, runs the code,
 * then reads which requests were made. Runs that are waited for and detached starts are kept in
 * separate lists.
 */
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "printing/process_runner.h"

namespace vesko::test {

// Answers each program from a table and records every start, in order.
class FakeProcessRunner : public ProcessRunner {
 public:
  using Script = std::function<Result<ProcessOutcome>(const ProcessRequest&)>;

  std::map<std::string, Script> scripts;
  std::set<std::string> installed;
  std::vector<ProcessRequest> runs;
  std::vector<ProcessRequest> detached;
  bool detached_fails = false;

  Result<ProcessOutcome> run(const ProcessRequest& r) override {
    runs.push_back(r);
    auto it = scripts.find(r.program);
    // A program without a script fails as if it weren't installed, though the attempt is already
    // recorded.
    if (it == scripts.end()) return Error{"No such file or directory"};
    return it->second(r);
  }
  Result<void> start_detached(const ProcessRequest& r) override {
    // Recorded before the failure check, so refused starts count too.
    detached.push_back(r);
    if (detached_fails) return Error{"No such file or directory"};
    return {};
  }
  // Independent of scripts: a program with a script isn't reported as present unless it is listed
  // here.
  bool exists(const std::string& program) override { return installed.count(program) > 0; }

  // A program that prints `out` and `err` and exits with `code`.
  static Script answers(std::string out, int code = 0, std::string err = {}) {
    return [=](const ProcessRequest&) -> Result<ProcessOutcome> {
      ProcessOutcome o;
      o.exit_code = code;
      o.out = out;
      o.err = err;
      return o;
    };
  }
  std::vector<std::string> programs() const {
    std::vector<std::string> p;
    for (const auto& r : runs) p.push_back(r.program);
    return p;
  }
};

}  // namespace vesko::test
