/*
 * Runs the start-up hook setup_app on throwaway folders and checks what it leaves on disk, what
 * can be read back through the locked database, and what a refused start says in its FatalError.
 * Tests that need a folder make their own TempDir, so the only state that could leak between them
 * is the process environment, which the HOME test saves and puts back. The exit status is checked
 * in a child process, since die_fatal ends the program it runs in.
 */
#include "lib/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "db/schema.h"
#include "db/settings.h"
#include "support/app_fixture.h"
#include "support/test_db.h"

using namespace vesko;
using vesko::test::memory_seams;
using vesko::test::paths_in;
namespace fs = std::filesystem;

namespace {

TEST(SetupApp, FirstStartCreatesAPrivateFolderAndDatabase) {
  test::TempDir dir;
  auto core = setup_app(paths_in(dir.path()), memory_seams(), false);
  const fs::path data = dir.path() / "data" / "eu.corvalin.pos";
  struct stat st{};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, so only the permissions are compared.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data / "pos.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto db = core->state->lock();
  Stmt mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(read_setting(*db, "currency"), std::optional<std::string>("HUF"));
  EXPECT_EQ(core->table.size(), 85u);
}

TEST(SetupApp, ReopensAFileLeftInWalMode) {
  test::TempDir dir;
  {
    // The inner scope ends this first core before the second start; db is declared after it, so
    // the lock is released first.
    auto core = setup_app(paths_in(dir.path()), memory_seams(), false);
    auto db = core->state->lock();
    ASSERT_TRUE(store_setting(*db, "printer_name", "Zebra").ok());
  }
  auto core = setup_app(paths_in(dir.path()), memory_seams(), false);
  auto db = core->state->lock();
  EXPECT_EQ(read_setting(*db, "printer_name"), std::optional<std::string>("Zebra"));
}

TEST(SetupApp, FatalErrorsCarryTheirMessage) {
  test::TempDir dir;
  try {
    setup_app(std::nullopt, memory_seams(), false);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Failed to get app data dir");
  }
  // A data folder that cannot be created: the folder error is ignored and
  // opening the database fails.
  const fs::path blocker = dir.path() / "data";
  // The temporary stream closes at the end of the statement, so the file is in place before
  // setup_app runs.
  std::ofstream(blocker) << "a file where the folder should be";
  try {
    setup_app(paths_in(dir.path()), memory_seams(), false);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Failed to open database");
    // rfind from position 0 is a prefix test; the text after the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to open database: ", 0), 0u);
  }
}

// With no HOME, the box names the variables that would have given a place,
// and never one that is set.
TEST(SetupApp, WithoutAHomeTheNoticeNamesWhatIsReallyMissing) {
  struct Case {
    std::vector<const char*> set;  // the XDG variables given, HOME never
    const char* named;             // what the notice then says is missing
  };
  const Case cases[] = {
      {{"XDG_DATA_HOME"}, "a HOME környezeti változó nincs beállítva, és az XDG_CONFIG_HOME és az XDG_STATE_HOME sem."},
      {{"XDG_DATA_HOME", "XDG_CONFIG_HOME"}, "a HOME környezeti változó nincs beállítva, és az XDG_STATE_HOME sem."},
      {{}, "a HOME környezeti változó nincs beállítva, és az XDG_DATA_HOME, az XDG_CONFIG_HOME és az XDG_STATE_HOME "
           "sem."},
  };
  const char* vars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};
  std::map<std::string, std::optional<std::string>> before;
  // The values are copied because setenv may invalidate what getenv returned; nullopt keeps unset
  // apart from set but empty.
  for (const char* v : vars) before[v] = std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt;
  test::TempDir dir;
  for (const auto& c : cases) {
    // Clears what the shell or the previous case had set.
    for (const char* v : vars) ::unsetenv(v);
    for (const char* v : c.set) ::setenv(v, (dir.path() / v).c_str(), 1);
    try {
      setup_app(resolve_app_paths(), memory_seams(), false);
      ADD_FAILURE() << "started without a place for its folders";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), "Failed to get app data dir");
      EXPECT_NE(e.notice().find(c.named), std::string::npos) << e.notice();
      // With an empty set this loop checks nothing.
      for (const char* v : c.set) EXPECT_EQ(e.notice().find(v), std::string::npos) << v << " is set: " << e.notice();
    }
  }
  // The checks above are non-fatal, so a failed one still reaches this restore.
  for (const auto& [v, value] : before)
    if (value) ::setenv(v.c_str(), value->c_str(), 1);
    else ::unsetenv(v.c_str());
}

TEST(SetupApp, FatalExitsWithStatus101) {
  EXPECT_EXIT(die_fatal("Failed to open database: unable to open database file"), ::testing::ExitedWithCode(101),
              "Failed to open database: unable to open database file");
}

}  // namespace
