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

bool answer_needs_parts(const std::string& text) {
  return text.size() > 2 * kAnswerPartBytes && text[0] != '!';
}

AnswerParts::AnswerParts(std::string text) : text_(std::move(text)) {
  list_ = text_.size() >= 2 && text_.front() == '[' && text_.back() == ']' && text_.find(",\n") != std::string::npos;
  // A list's parts are its records, without the brackets around them.
  offset_ = list_ ? 1 : 0;
  end_ = list_ ? text_.size() - 1 : text_.size();
}

std::string AnswerParts::announce(std::uint64_t id) const { return (list_ ? "~L" : "~T") + std::to_string(id); }

std::string AnswerParts::next() {
  if (offset_ >= end_) return ".";
  std::size_t cut = end_;
  std::size_t skip = 0;
  if (end_ - offset_ > kAnswerPartBytes) {
    if (!list_) {
      cut = offset_ + kAnswerPartBytes;
    } else if (auto at = text_.find(",\n", offset_ + kAnswerPartBytes); at != std::string::npos && at < end_) {
      cut = at;
      skip = 2;
    }
  }
  // A list's part is a list of its own, so the page parses it as it stands.
  std::string part;
  part.reserve(cut - offset_ + 3);
  part += list_ ? "+[" : "+";
  part.append(text_, offset_, cut - offset_);
  if (list_) part += ']';
  offset_ = cut + skip;
  if (offset_ >= end_) std::string().swap(text_);  // handed over whole: let it go now
  return part;
}

std::optional<std::uint64_t> read_part_request(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  Json message = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!message.is_object() || message.size() != 1) return std::nullopt;
  auto part = message.find("part");
  if (part == message.end() || !part->is_number_unsigned()) return std::nullopt;
  return part->get<std::uint64_t>();
}

}  // namespace vesko
