#pragma once
// JSON text as the front end receives it, and answers that are given as text.
#include <string>

#include "lib/json.h"

namespace vesko {

// Appends the JSON text of `value` to `out`, every character beyond ASCII as a
// \u escape: the text then crosses to the web process as a one-byte string
// and reads back as exactly the same value. Invalid UTF-8 is replaced.
void append_json_ascii(std::string& out, const OJson& value);
void append_json_ascii(std::string& out, const Json& value);

// An answer given as its JSON text (written with append_json_ascii). Lists as
// large as the catalog are written row by row: as a value tree they would take
// several times the memory of the text they become. The text is moved, not copied.
OJson json_text_answer(std::string text);
// The text of such an answer, or nullptr for an ordinary value.
std::string* json_text_of(OJson& answer);
const std::string* json_text_of(const OJson& answer);
// The answer as a value: a text answer is parsed (callers inside the program, tests).
OJson answer_value(OJson answer);

}  // namespace vesko
