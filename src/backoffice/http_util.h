#pragma once
#include <string>
#include <string_view>

#include "backoffice/http.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vesko {

// "404 Not Found": the code, a blank and the standard reason phrase.
std::string status_line(long status);

// The body of a success answer as any JSON value; a body that does not parse
// gives the client's description of the failure.
Result<Json> parse_json_body(const HttpResponse& resp);
// The same, keeping the server's key order (answers handed to the front end unchanged).
Result<OJson> parse_json_body_ordered(const HttpResponse& resp);

// "Bearer <token>" header pair.
inline std::pair<std::string, std::string> bearer_header(std::string_view token) {
  return {"Authorization", "Bearer " + std::string(token)};
}
inline std::pair<std::string, std::string> json_content_type() { return {"Content-Type", "application/json"}; }

}  // namespace vesko
