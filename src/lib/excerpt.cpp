/*
 * Shortens and names refused values for error messages. describe_json passes strings through
 * quoted_excerpt, so a long text is cut before it is escaped.
 */
#include "lib/excerpt.h"

namespace vesko {

std::string quoted_excerpt(std::string_view value) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A continuation byte belongs to the character begun before it.
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    // Cuts where the 81st character begins: 81 two-byte letters keep bytes 0 to 159, while 80 of
    // them come back whole.
    if (++characters > kQuotedCharacters) return std::string(value.substr(0, i)) + "…";
  }
  return std::string(value);
}

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      // Dumping through Json adds the quotes and escapes; the replace handler keeps invalid UTF-8
      // from throwing.
      return "string " + Json(quoted_excerpt(v.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace vesko
