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

std::string_view AnswerParts::next() {
  if (offset_ >= end_) {
    std::string().swap(text_);  // every part was taken: let the text go now
    std::string().swap(first_);
    return ".";
  }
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
  // A part is written over the text itself: its marker ("+", and "[" for a
  // list) over the end of the part before, which was handed over already,
  // and a list's closing bracket over the comma after its last record. Only
  // the first part, with nothing before it, is put together apart.
  const std::size_t lead = list_ ? 2 : 1;
  std::string_view part;
  if (offset_ < lead) {
    first_.reserve(cut - offset_ + lead + 1);
    first_ = list_ ? "+[" : "+";
    first_.append(text_, offset_, cut - offset_);
    if (list_) first_ += ']';
    part = first_;
  } else {
    char* at = text_.data() + offset_ - lead;
    at[0] = '+';
    if (list_) at[1] = '[';
    if (list_) text_[cut] = ']';
    part = std::string_view(at, cut - offset_ + lead + (list_ ? 1 : 0));
  }
  offset_ = cut + skip;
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
