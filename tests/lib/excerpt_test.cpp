/*
 * Checks how long text is shortened and how a JSON value is described in words. One test runs a
 * table of inputs through quoted_excerpt and compares the result byte for byte; the other pins the
 * wording of describe_json for several kinds of value. Long inputs and expectations are built by
 * repeating a piece, so their lengths count characters, not bytes.
 */
#include "lib/excerpt.h"

#include <gtest/gtest.h>

using namespace vesko;

namespace {

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(QuotedExcerpt, KeepsAtMost80CharactersAndNeverCutsOneInTwo) {
  struct Case {
    const char* what;
    std::string value, quoted;
  };
  // The ellipsis comes on top of the 80 characters. Eighty "ő" are 160 bytes and still come back
  // whole, so a limit counted in bytes would fail that row.
  const Case cases[] = {
      {"empty", "", ""},
      {"80 letters", std::string(80, 'a'), std::string(80, 'a')},
      {"81 letters", std::string(81, 'a'), std::string(80, 'a') + "…"},
      {"a megabyte", std::string(1'000'000, 'a'), std::string(80, 'a') + "…"},
      {"80 two-byte letters", times("ő", 80), times("ő", 80)},
      {"81 two-byte letters", times("ő", 81), times("ő", 80) + "…"},
      {"a four-byte character as the 80th", std::string(79, 'a') + "😀" + "b", std::string(79, 'a') + "😀…"},
      {"a four-byte character as the 81st", std::string(80, 'a') + "😀", std::string(80, 'a') + "…"},
      {"three-byte characters", times("€", 100), times("€", 80) + "…"},
  };
  for (const Case& c : cases) {
    const std::string quoted = quoted_excerpt(c.value);
    EXPECT_EQ(quoted, c.quoted) << c.what;
    // Valid UTF-8 in, valid UTF-8 out: the JSON writer takes it without complaint.
    EXPECT_NO_THROW((void)Json(quoted).dump()) << c.what;
  }
}

TEST(QuotedExcerpt, DescribesATextByItsBeginning) {
  EXPECT_EQ(describe_json(Json("27%")), "string \"27%\"");
  EXPECT_EQ(describe_json(Json(std::string(500, '"'))), "string \"" + times("\\\"", 80) + "…\"");
  EXPECT_EQ(describe_json(Json(1.5)), "floating point `1.5`");
  EXPECT_EQ(describe_json(Json(-3)), "integer `-3`");
  EXPECT_EQ(describe_json(Json::array()), "sequence");
  EXPECT_EQ(describe_json(Json(nullptr)), "null");
}

}  // namespace
