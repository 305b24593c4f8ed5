/*
 * Writes JSON as ASCII text and carries finished text inside an ordinary OJson. json_text_answer
 * wraps the text as an object with one reserved key, json_text_of recognises that shape, and
 * answer_value parses it back.
 */
#include "lib/json_text.h"

namespace vesko {

namespace {

// The one member of a text answer. No record has a key that begins with a NUL.
const std::string kTextKey = std::string("\0json-text", 10);

template <class J>
void append(std::string& out, const J& value) {
  // Uses the library's serializer directly so that the text goes onto the end of out without a
  // temporary string for each value.
  nlohmann::detail::serializer<J> s(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                    nlohmann::detail::error_handler_t::replace);
  s.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/true, /*indent_step=*/0);
}

}  // namespace

void append_json_ascii(std::string& out, const OJson& value) { append(out, value); }
void append_json_ascii(std::string& out, const Json& value) { append(out, value); }

OJson json_text_answer(std::string text) {
  OJson answer = OJson::object();
  answer[kTextKey] = std::move(text);
  return answer;
}

std::string* json_text_of(OJson& answer) {
  if (!answer.is_object() || answer.size() != 1) return nullptr;
  auto it = answer.begin();
  if (it.key() != kTextKey || !it->is_string()) return nullptr;
  return it->get_ptr<std::string*>();
}

const std::string* json_text_of(const OJson& answer) { return json_text_of(const_cast<OJson&>(answer)); }

OJson answer_value(OJson answer) {
  // The pointer refers into answer, which stays alive until the parse is done; malformed text
  // makes parse throw.
  if (const std::string* text = json_text_of(answer)) return OJson::parse(*text);
  return answer;
}

}  // namespace vesko
