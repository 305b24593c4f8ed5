/*
 * Checks both directions of the text that passes between the page and the shell. Incoming text
 * becomes a call through read_invoke_message, or a part number through read_part_request; outgoing
 * results become answer text, where a leading "!" marks an error. An answer that is too large goes
 * through AnswerParts: announce() gives the line that says what is coming, then next() is called
 * until it returns ".". The tests rebuild the sent text or records from the parts and compare them
 * with what went in.
 */
#include "shell/bridge_message.h"

#include "lib/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesko;

namespace {

// The depth counts only the brackets added here: nested(2) is "[[1]]". The default inner value
// keeps the result valid JSON, so a refusal can only come from its depth.
std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BridgeMessage, ReadsTheCallItNames) {
  auto call = read_invoke_message(R"({"cmd":"get_setting","args":{"key":"printer_name"}})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->name, "get_setting");
  EXPECT_EQ(call->args, Json({{"key", "printer_name"}}));
  EXPECT_FALSE(call->bytes_payload);

  // A message without args still reads; only cmd is needed.
  auto bytes = read_invoke_message(R"({"cmd":"save_and_open_pdf","bytes":true})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes->bytes_payload);
  // Only a real true counts; a page's malformed flag is no failure either.
  auto odd = read_invoke_message(R"({"cmd":"get_setting","args":{"key":"k"},"bytes":"yes"})");
  ASSERT_TRUE(odd.ok());
  EXPECT_FALSE(odd->bytes_payload);
}

TEST(BridgeMessage, MalformedMessagesGetAnErrorAnswer) {
  // In turn: empty text, no JSON, JSON that is no object, a cmd that is no text, a missing cmd,
  // and a bare string. The page gets one and the same text for them.
  for (const char* text : {"", "not json", "[1,2]", R"({"cmd":5})", R"({"args":{}})", R"("get_setting")"}) {
    auto r = read_invoke_message(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "invalid invoke message") << text;
  }
}

TEST(BridgeMessage, DeepNestingIsRefusedBeforeParsing) {
  // This differs from the plain malformed text, which shows that the depth check comes first: the
  // unclosed brackets are broken JSON too and would otherwise get the shorter answer. With the two
  // outer levels, nested(126) reaches 128 and passes, while nested(200) reaches 202 and is
  // refused.
  const std::string refusal = "invalid invoke message: nested deeper than 128 levels";
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(100000), false},
      {std::string(100000, '['), false},  // never closed
      {std::string(50000, '{'), false},
      {R"({"cmd":"get_setting","args":{"key":)" + nested(200) + "}}", false},
      // At the limit: the message itself is one level, its args a second.
      {R"({"cmd":"get_setting","args":{"key":)" + nested(126) + "}}", true},
      // Brackets inside texts are no nesting, escaped quotes included.
      {R"({"cmd":"get_setting","args":{"key":"\")" + std::string(1000, '[') + "\"}}", true},
  };
  for (const auto& c : cases) {
    auto r = read_invoke_message(c.text);
    EXPECT_EQ(r.ok(), c.accepted) << c.text.substr(0, 80);
    // EXPECT_EQ does not stop the test, so error() is read only when there is one.
    if (!c.accepted && !r.ok()) {
      EXPECT_EQ(r.error(), refusal);
    }
  }
  EXPECT_TRUE(nesting_within("[[]]", 2));
  EXPECT_FALSE(nesting_within("[[[]]]", 2));
  // Three brackets open here, but each closes before the next, so the depth never passes 1. A
  // count that only went up would refuse this text.
  EXPECT_TRUE(nesting_within("[][][]", 1));
}

TEST(BridgeMessage, AnswerKeepsKeyOrderAndIsPlainAscii) {
  OJson record;
  record["zeta"] = 1;
  record["alpha"] = "árvíztűrő tükörfúrógép ☕ 😀";
  record["mid"] = OJson::array({nullptr, true, 2.5});
  const std::string text = answer_text(OJson(record));
  // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
  // check.
  EXPECT_EQ(text.rfind(R"({"zeta":1,"alpha":")", 0), 0u) << text;
  // The bytes are read as unsigned char; where char is signed, a byte from 0x80 up would be
  // negative and pass the comparison.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  // The page's parser gives back exactly what was sent, in the same order.
  OJson back = OJson::parse(text);
  EXPECT_EQ(back, record);
  EXPECT_EQ(back.begin().key(), "zeta");

  EXPECT_EQ(answer_text(OJson(nullptr)), "null");
  // A text value keeps its JSON quotes, so an answer of "!" starts with a quote and cannot be
  // taken for an error.
  EXPECT_EQ(answer_text(OJson("!")), R"("!")");
  // A text that is not valid UTF-8 still makes a valid answer.
  EXPECT_NO_THROW(OJson::parse(answer_text(OJson(std::string("bad \xff byte")))));
}

TEST(BridgeMessage, ErrorsAreMarkedAndKeptAsTheyAre) {
  // An error is not JSON: quotes, line breaks and accented letters stay unescaped behind the mark.
  EXPECT_EQ(answer_text(err("Hiba: \"idézet\" és\núj sor")), "!Hiba: \"idézet\" és\núj sor");
  EXPECT_EQ(answer_text(err("")), "!");
}

TEST(BridgeMessage, AnAnswerGivenAsTextIsPassedOnUnchanged) {
  std::string rows = "[";
  for (int i = 0; i < 3; ++i) {
    if (i) rows += ',';
    OJson r;
    r["name"] = "Tok " + std::to_string(i) + " – fekete";
    r["id"] = i;
    append_json_ascii(rows, r);
  }
  rows += ']';
  // Copied first, because the text itself is moved into the answer below.
  const std::string expected = rows;
  OJson answer = json_text_answer(std::move(rows));
  ASSERT_NE(json_text_of(answer), nullptr);
  EXPECT_EQ(answer_value(answer), OJson::parse(expected));
  // "name" was put in before "id"; sorted keys would bring "id" to the front.
  EXPECT_EQ(answer_value(answer)[2].begin().key(), "name");
  EXPECT_EQ(answer_text(std::move(answer)), expected);
  // An ordinary object is no text answer, whatever it holds.
  EXPECT_EQ(json_text_of(OJson{{"text", "[1]"}}), nullptr);
  EXPECT_EQ(answer_value(OJson{{"a", 1}}), OJson({{"a", 1}}));
}

TEST(BridgeMessage, ALargeListGoesOverInPartsOfWholeRecords) {
  std::string text = "[";
  std::vector<OJson> rows;
  // The length is tied to kAnswerPartBytes, so the list needs several parts whatever that constant
  // is.
  for (int i = 0; text.size() < 5 * kAnswerPartBytes; ++i) {
    // JSON escapes line breaks inside texts, so a comma followed by one stands only between
    // records. The commas, brackets and quotes in the names would show a cut made in the wrong
    // place.
    if (i) text += ",\n";
    OJson r;
    r["id"] = i;
    r["name"] = "Samsung szilikon tok " + std::to_string(i) + " \"fekete\", [a,b] {c}";
    append_json_ascii(text, r);
    rows.push_back(r);
  }
  text += ']';
  ASSERT_TRUE(answer_needs_parts(text));
  AnswerParts parts(text);
  EXPECT_TRUE(parts.is_list());
  EXPECT_EQ(parts.announce(12), "~L12");
  std::vector<OJson> back;
  int count = 0;
  for (std::string part{parts.next()}; part != "."; part = parts.next(), ++count) {
    ASSERT_EQ(part[0], '+');
    // The 200 bytes allow for the marks and for running over by a record, which is much shorter
    // than that here.
    EXPECT_LT(part.size(), kAnswerPartBytes + 200);
    // Every part parses alone.
    for (auto& r : OJson::parse(part.substr(1))) back.push_back(r);
  }
  EXPECT_GE(count, 5);
  EXPECT_EQ(back, rows);
  // Asking again after the end gives the end mark again.
  EXPECT_EQ(parts.next(), ".");
}

TEST(BridgeMessage, OtherLargeAnswersGoOverInPiecesJoinedBeforeParsing) {
  // One long text has no records to cut between, so its pieces are not JSON by themselves.
  const std::string text = answer_text(OJson(std::string(3 * kAnswerPartBytes, 'x')));
  ASSERT_TRUE(answer_needs_parts(text));
  AnswerParts parts(text);
  EXPECT_FALSE(parts.is_list());
  EXPECT_EQ(parts.announce(3), "~T3");
  std::string joined;
  for (std::string part{parts.next()}; part != "."; part = parts.next()) joined += part.substr(1);
  EXPECT_EQ(joined, text);

  // A text of exactly kAnswerPartBytes still goes whole.
  EXPECT_FALSE(answer_needs_parts(std::string(kAnswerPartBytes, 'x')));
  EXPECT_FALSE(answer_needs_parts("!" + std::string(3 * kAnswerPartBytes, 'x')));  // errors go whole
}

// A large answer exists once while it is handed over: every part but the
// first is a view into the text the answer was given as, and the text is let
// go once the page has taken the last part.
TEST(BridgeMessage, PartsAreCutOutOfTheAnswerItself) {
  std::string list = "[";
  for (int i = 0; list.size() < 4 * kAnswerPartBytes; ++i) {
    if (i) list += ",\n";
    list += R"({"id":)" + std::to_string(i) + R"(,"name":"Nokia USB-C k\u00e1bel"})";
  }
  list += ']';
  const std::string plain = answer_text(OJson(std::string(3 * kAnswerPartBytes + 7, 'y')));
  for (const std::string& original : {list, plain}) {
    std::string text = original;
    // Moving a string this long hands over its buffer, so these pointers still mark the text
    // inside AnswerParts. A part copied elsewhere would fall outside them.
    const char* begin = text.data();
    const char* end = begin + text.size();
    AnswerParts parts(std::move(text));
    std::string joined;
    int count = 0;
    for (std::string_view part = parts.next(); part != "."; part = parts.next(), ++count) {
      if (count > 0) {
        EXPECT_GE(part.data(), begin) << count;
        EXPECT_LE(part.data() + part.size(), end) << count;
      }
      if (parts.is_list()) {
        ASSERT_EQ(part.substr(0, 2), "+[");
        ASSERT_EQ(part.back(), ']');
        if (count > 0) joined += ",\n";
        // Drops "+[" in front and "]" at the end: the 11 characters of +[{"id":1}] leave the 8 of
        // {"id":1}. The separator between two parts is not sent, so it is put back above.
        joined += part.substr(2, part.size() - 3);
      } else {
        joined += part.substr(1);
      }
    }
    EXPECT_GE(count, 3);
    EXPECT_EQ(parts.is_list() ? "[" + joined + "]" : joined, original);
    EXPECT_EQ(parts.next(), ".");
  }
}

TEST(BridgeMessage, PartRequests) {
  EXPECT_EQ(read_part_request(R"({"part":7})"), 7u);
  // A part request is an object with the single key "part" and a whole number not below zero. An
  // ordinary invoke message gives nullopt, so the two kinds can be told apart.
  for (const char* text : {R"({"part":-1})", R"({"part":"7"})", R"({"part":7,"cmd":"x"})", R"({"cmd":"get_setting"})",
                           "[7]", "not json"})
    EXPECT_EQ(read_part_request(text), std::nullopt) << text;
}

}  // namespace
