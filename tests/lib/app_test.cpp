#include "lib/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data / "pos.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto db = core->state->lock();
  Stmt mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(read_setting(*db, "currency"), std::optional<std::string>("HUF"));
  EXPECT_EQ(core->table.size(), 84u);
}

TEST(SetupApp, ReopensAFileLeftInWalMode) {
  test::TempDir dir;
  {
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
  std::ofstream(blocker) << "a file where the folder should be";
  try {
    setup_app(paths_in(dir.path()), memory_seams(), false);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Failed to open database");
    EXPECT_EQ(std::string(e.what()).rfind("Failed to open database: ", 0), 0u);
  }
}

TEST(SetupApp, FatalExitsWithStatus101) {
  EXPECT_EXIT(die_fatal("Failed to open database: unable to open database file"), ::testing::ExitedWithCode(101),
              "Failed to open database: unable to open database file");
}

}  // namespace
