#pragma once
// The frame of the online-service commands: each forwards one request to the
// back office and hands its answer back unchanged.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"
#include "shell/command_table.h"

namespace vesko {

class DbState;
struct Services;

namespace online {

// No call may hold a worker for longer than this, whatever the back office does.
inline constexpr std::chrono::milliseconds kForwardTimeout{30000};

// One value placed in a URL path, percent-encoded as a single segment. An empty
// value, "." and ".." would name another resource than the one meant, so they
// are refused before any request.
Result<std::string> path_segment(std::string_view value);

enum class AnswerKind {
  Json,      // the body decoded as JSON (objects come out with sorted keys)
  PdfBytes,  // the body's bytes as an array of numbers; must be a PDF
};

struct Forward {
  std::string method;
  std::string path;  // "/api/..." with its values already encoded
  std::optional<Json> body;
  // The error of a non-2xx answer: prefix + ": " + body, or with the status
  // named, prefix + " (" + "404 Not Found" + "): " + body.
  std::string_view refusal;
  bool refusal_names_status = false;
  AnswerKind answer = AnswerKind::Json;
};

// Credential and base URL from ensure_cashier_token, bearer header, one request
// with a whole-request time-out, the answer judged and decoded.
CommandResult forward(DbState& state, const Services& services, const Forward& f);

}  // namespace online
}  // namespace vesko
