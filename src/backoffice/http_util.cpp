/*
 * Turns HTTP status codes into readable text and response bodies into JSON. Both parsing functions
 * share one template and differ only in the JSON type they ask for. Neither looks at the status,
 * so the caller checks that first.
 */
#include "backoffice/http_util.h"

namespace vesko {

namespace {
// The views point to string literals, so they stay valid after the return.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // Codes outside the table still give a text: status_line(599) is "599 <unknown status code>".
    default: return "<unknown status code>";
  }
}

// J selects the JSON type and with it the handling of key order. The whole body must be one JSON
// value, so an empty body or extra text after the value is an error.
template <class J>
Result<J> parse_as(const HttpResponse& resp) {
  try {
    return J::parse(resp.body);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser reports bad input by throwing; catching it here turns it into an ordinary error
    // Result, so callers need no try block for a malformed body.
    return err(std::string("error decoding response body: ") + e.what());
  }
}
}  // namespace

std::string status_line(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

Result<Json> parse_json_body(const HttpResponse& resp) { return parse_as<Json>(resp); }
Result<OJson> parse_json_body_ordered(const HttpResponse& resp) { return parse_as<OJson>(resp); }

}  // namespace vesko
