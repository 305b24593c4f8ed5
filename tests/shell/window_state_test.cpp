/*
 * Checks how a window's size, position and flags are chosen at start, written to a JSON file and
 * read back. initial_window_state turns an optional saved state into the one to use, while
 * save_window_state and load_window_state work on one named entry of the file. The tests that
 * touch a file each make their own TempDir, so nothing passes between them.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/json.h"
#include "support/test_db.h"

namespace vesko {
namespace {

TEST(WindowState, FirstStartIsTheConfiguredSizeCentred) {
  WindowState s = initial_window_state(std::nullopt);
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 800);
  EXPECT_FALSE(s.x.has_value());
  EXPECT_FALSE(s.maximized);
  EXPECT_FALSE(s.fullscreen);
}

TEST(WindowState, SavedStateRoundTripsAndKeepsOtherWindows) {
  test::TempDir dir;
  auto file = dir.path() / "cfg" / ".window-state.json";
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // before the save.
  std::ofstream(file) << R"({"label-print": {"width": 300, "height": 200}})";
  WindowState s;
  s.width = 1100;
  s.height = 700;
  s.x = 40;
  s.y = 30;
  s.maximized = true;
  ASSERT_TRUE(save_window_state(file, "main", s));
  auto back = load_window_state(file, "main");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 1100);
  EXPECT_EQ(back->height, 700);
  EXPECT_EQ(back->x, 40);
  EXPECT_EQ(back->y, 30);
  EXPECT_TRUE(back->maximized);
  EXPECT_FALSE(back->fullscreen);
  EXPECT_TRUE(back->decorated);
  // The entry seeded above must survive: saving "main" may not leave a file with "main" alone.
  EXPECT_EQ(load_window_state(file, "label-print")->width, 300);
}

TEST(WindowState, MinimumSizeAlwaysHolds) {
  WindowState tiny;
  tiny.width = 500;
  tiny.height = 300;
  WindowState s = initial_window_state(tiny);
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 600);
}

TEST(WindowState, UnreadableFilesGiveNoState) {
  test::TempDir dir;
  auto file = dir.path() / ".window-state.json";
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);  // missing
  // In turn: no JSON at all, an entry that is no object, a missing height, a negative width, and
  // an array at the top level.
  for (const char* text : {"not json", R"({"main": 1})", R"({"main": {"width": 800}})",
                           R"({"main": {"width": -5, "height": 600}})", R"([1,2])"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(load_window_state(file, "main"), std::nullopt) << text;
  }
  // A corrupt file is replaced by a good one on the next save.
  WindowState s = initial_window_state(std::nullopt);
  // The file still holds [1,2] from the last round.
  ASSERT_TRUE(save_window_state(file, "main", s));
  EXPECT_EQ(load_window_state(file, "main")->width, 1280);
}

}  // namespace
}  // namespace vesko
