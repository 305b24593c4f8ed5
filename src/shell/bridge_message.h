#pragma once
// The invoke bridge's wire format, apart from the window code so it can be
// tested without a display: the page posts one JSON text per call and gets
// one text back, which it parses itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/dispatcher.h"

namespace vesko {

// Deeper than any command's arguments will ever be (a sale's lines inside its
// request are three levels down); a deeper message is refused before it is parsed.
inline constexpr std::size_t kMaxMessageNesting = 128;

// The call a posted message asks for: name, arguments and the bytes flag.
// A text that is not such a message, or nests deeper than the limit, gives
// the answer's error text.
Result<CommandCall> read_invoke_message(std::string_view text);

// True when no array or object in `text` opens more than `limit` levels deep
// (brackets inside strings do not count).
bool nesting_within(std::string_view text, std::size_t limit);

// The answer as the page receives it: a result as its JSON text (an answer
// given as text is moved, not copied), an error as "!" and the error text
// (no JSON text begins with "!"). Results are written with every character
// beyond ASCII as a \u escape, so they cross to the web process as one-byte
// strings.
std::string answer_text(CommandResult&& result);

// An answer larger than this goes to the page in parts of about this size,
// each asked for by the page once it has taken the one before: neither
// process ever holds more than a part of it in transit, and every other
// call's answer gets through between two parts.
inline constexpr std::size_t kAnswerPartBytes = std::size_t{1} << 19;

// True when the reply `text` (from answer_text) is handed over in parts.
bool answer_needs_parts(const std::string& text);

// One large answer being handed over. A list written with each record after
// the first on a line of its own (a line break appears nowhere else in the
// text) is cut between records, so the page parses every part as it comes;
// any other text is cut anywhere and parsed once it is whole.
class AnswerParts {
 public:
  explicit AnswerParts(std::string text);
  bool is_list() const { return list_; }
  // The first reply: "~L" (records) or "~T" (text), then the answer's number.
  std::string announce(std::uint64_t id) const;
  // The next part's reply, "+" and its text (for a list, a list of its
  // records); "." once every part was given. The parts are cut out of the
  // answer's own text, never copied whole: a part is valid until the next
  // call, and the text is let go with the ".".
  std::string_view next();

 private:
  std::string text_;
  std::string first_;
  std::size_t offset_;
  std::size_t end_;
  bool list_;
};

// The answer number of a page's request for the next part ({"part": n}), if
// the message is one.
std::optional<std::uint64_t> read_part_request(std::string_view text);

}  // namespace vesko
