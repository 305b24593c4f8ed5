/*
 * Runs real programs through SystemProcessRunner to pin down how arguments, output, exit codes,
 * time limits and detached starts behave. It needs a POSIX system with sh, printf, sleep and
 * touch. The last two tests use a file in a temporary folder as evidence of what a child process
 * did or did not do.
 */
#include "printing/process_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_db.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProcessRunner, PassesArgumentsAsTheyAreAndCapturesBothOutputs) {
  SystemProcessRunner runner;
  // Nothing in an argument is interpreted: no word splitting, no expansion.
  auto r = runner.run({"printf", {"%s|", "a b", "$(id)", ";", "*", "-d"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // printf repeats its format for each remaining argument, so five arguments give five pieces,
  // each closed by "|".
  EXPECT_EQ(r->out, "a b|$(id)|;|*|-d|");
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_TRUE(r->success());

  auto failing = runner.run({"sh", {"-c", "echo out; echo err >&2; exit 3"}});
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(failing->out, "out\n");
  EXPECT_EQ(failing->err, "err\n");
  EXPECT_EQ(failing->exit_code, 3);
  EXPECT_FALSE(failing->success());
}

TEST(ProcessRunner, AProgramThatCannotStartIsAnError) {
  SystemProcessRunner runner;
  auto r = runner.run({"vesko-no-such-program", {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_FALSE(runner.exists("vesko-no-such-program"));
  EXPECT_TRUE(runner.exists("sh"));
  EXPECT_TRUE(runner.exists("/bin/sh"));
  EXPECT_FALSE(runner.start_detached({"vesko-no-such-program", {}}).ok());
}

TEST(ProcessRunner, ATimeLimitEndsTheProgramAndWhatItStarted) {
  SystemProcessRunner runner;
  test::TempDir tmp;
  const fs::path marker = tmp.path() / "survived";
  const auto start = std::chrono::steady_clock::now();
  // The child starts a helper of its own, as a browser does.
  auto r = runner.run({"sh", {"-c", "(sleep 1; touch '" + marker.string() + "') & sleep 30"}, 300ms});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->success());
  EXPECT_LT(took, 5s);
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ProcessRunner, DetachedProgramsRunWithoutBeingWaitedFor) {
  SystemProcessRunner runner;
  test::TempDir tmp;
  const fs::path file = tmp.path() / "opened";
  // With sh -c, the word after the script becomes $0, so "a path" arrives as one argument.
  ASSERT_TRUE(runner.start_detached({"sh", {"-c", "echo \"$0\" > '" + file.string() + "'", "a path"}}).ok());
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace vesko
