#include "shell/bridge_message.h"

#include "lib/json_text.h"

namespace vesko {

bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

Result<CommandCall> read_invoke_message(std::string_view text) {
  if (!nesting_within(text, kMaxMessageNesting))
    return err("invalid invoke message: nested deeper than " + std::to_string(kMaxMessageNesting) + " levels");
  Json message = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return err("invalid invoke message");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return err("invalid invoke message");
  CommandCall call;
  call.name = cmd->get<std::string>();
  // Compared, not converted: a page's own malformed flag must not throw.
  auto bytes = message.find("bytes");
  call.bytes_payload = bytes != message.end() && *bytes == true;
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

std::string answer_text(CommandResult&& result) {
  if (!result.ok()) return "!" + result.error();
  if (std::string* text = json_text_of(result.value())) return std::move(*text);
  std::string out;
  append_json_ascii(out, result.value());
  return out;
}

}  // namespace vesko
