#pragma once
// The invoke bridge's wire format, apart from the window code so it can be
// tested without a display: the page posts one JSON text per call and gets
// one text back, which it parses itself.
#include <cstddef>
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

}  // namespace vesko
