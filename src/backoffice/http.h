#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace vesko {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Whole-request limit; none means the call has no time-out of its own.
  std::optional<std::chrono::milliseconds> timeout;
  // Every call gets a connect time-out, so none can hang on a dead address.
  std::chrono::milliseconds connect_timeout{10000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  bool ok() const { return status >= 200 && status <= 299; }
};

// The back office's transport. A transport failure (no answer) is an error
// whose text is the client's description of it.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpResponse> send(const HttpRequest& req) = 0;
};

// libcurl; TLS verification always on, verbose output always off.
class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  Result<HttpResponse> send(const HttpRequest& req) override;
};

// Percent-encodes one path segment or query value (RFC 3986 unreserved kept).
std::string url_encode(std::string_view s);

}  // namespace vesko
