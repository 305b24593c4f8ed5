#pragma once
// Values as refusals quote them.
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace vesko {

// How many characters of a refused value a refusal quotes.
inline constexpr std::size_t kQuotedCharacters = 80;

// A refused value as its refusal quotes it: whole when it has at most
// kQuotedCharacters characters, else its first kQuotedCharacters and "…". A
// value sent by mistake may be a megabyte, and the refusal goes to the screen
// and to the log. Characters are UTF-8 sequences and are never cut in two.
std::string quoted_excerpt(std::string_view value);

// How the JSON reader names a value in its errors ("floating point `1.5`",
// "string \"27%\""); a text is quoted with quoted_excerpt.
std::string describe_json(const Json& v);

}  // namespace vesko
