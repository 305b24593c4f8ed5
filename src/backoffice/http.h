#pragma once
#include <chrono>
#include <memory>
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
  // Whole-request limit (connection, request and answer); none means the
  // transport's default, kDefaultRequestTimeout: no call may wait for ever on a
  // back office that accepts the connection and never answers.
  std::optional<std::chrono::milliseconds> timeout;
  // Every call gets a connect time-out, so none can hang on a dead address.
  std::chrono::milliseconds connect_timeout{10000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  bool ok() const { return status >= 200 && status <= 299; }
};

inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{30000};

// How a client made for a run of requests keeps its connections.
struct HttpClientOptions {
  // A pooled connection idle for longer is not used again.
  std::chrono::seconds idle_timeout{15};
  // TCP keep-alive probes on open connections.
  std::chrono::seconds tcp_keep_alive{30};
};

// The back office's transport. A transport failure (no answer) is an error
// whose text is the client's description of it.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpResponse> send(const HttpRequest& req) = 0;
  // A client for one run of requests (an upload run, a catalog download) that
  // keeps its connection open between them. Used from one thread at a time.
  // The default sends every request through this transport.
  virtual std::unique_ptr<HttpTransport> client(const HttpClientOptions& options);
};

// libcurl; TLS verification always on, verbose output always off. Each send()
// has its own connection; a client() reuses one.
class CurlTransport final : public HttpTransport {
 public:
  // `default_timeout` bounds every request that sets no time-out of its own.
  explicit CurlTransport(std::chrono::milliseconds default_timeout = kDefaultRequestTimeout);
  Result<HttpResponse> send(const HttpRequest& req) override;
  std::unique_ptr<HttpTransport> client(const HttpClientOptions& options) override;

 private:
  std::chrono::milliseconds default_timeout_;
};

// Percent-encodes one path segment or query value (RFC 3986 unreserved kept).
std::string url_encode(std::string_view s);

}  // namespace vesko
