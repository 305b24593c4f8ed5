/*
 * Sends HTTP requests through libcurl and percent-encodes text for URLs. Both the one-off
 * transport and the reusable client go through perform(), which sets the options, runs the
 * transfer and collects the answer. The transport creates and frees a handle for each request,
 * while the client resets and reuses one handle so that its connection can stay open. An answer
 * with an error status is still a result; only a transfer that fails becomes an error.
 */
#include "backoffice/http.h"

#include <curl/curl.h>

#include <mutex>

namespace vesko {

namespace {
// libcurl may call this several times for one answer, so it appends. Returning a count other than
// the one received would abort the transfer.
size_t collect(char* ptr, size_t size, size_t nmemb, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * nmemb);
  return size * nmemb;
}

// One request on `c`, whose connection cache may hold an open connection
// from an earlier request. `keep` is set for a client's requests.
Result<HttpResponse> perform(CURL* c, const HttpRequest& req, std::chrono::milliseconds default_timeout,
                             const HttpClientOptions* keep) {
  HttpResponse resp;
  curl_slist* headers = nullptr;
  // curl_slist_append copies the string, so the temporary may go at once; the list itself must
  // live until the transfer ends.
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  else if (req.method != "HEAD" && (!req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH")) {
    // libcurl does not copy this body, so req must outlive the transfer. The explicit size lets it
    // contain zero bytes and sends an empty POST with length 0. The method name set above still
    // applies, so a PUT goes out as PUT.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp.body);
  // Time-outs must not use signals, which would be unsafe in a program with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.value_or(default_timeout).count()));
  if (keep) {
    // These options take seconds, the unit of both fields, whereas the time-outs above take
    // milliseconds.
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(keep->idle_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, static_cast<long>(keep->tcp_keep_alive.count()));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, static_cast<long>(keep->tcp_keep_alive.count()));
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  // A client's handle outlives this call, so its pointers to the local error buffer and to the
  // header list are cleared before both disappear.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    // The buffer can stay empty on failure; then the general text for the code is used.
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return err("error sending request for url (" + req.url + "): " + text);
  }
  return resp;
}

// Sends through the transport it was made from, one request at a time.
class ForwardingClient final : public HttpTransport {
 public:
  explicit ForwardingClient(HttpTransport& inner) : inner_(inner) {}
  Result<HttpResponse> send(const HttpRequest& req) override { return inner_.send(req); }

 private:
  // Only a reference is held, so the transport must outlive the client made from it.
  HttpTransport& inner_;
};

// One easy handle for the whole run: its connection cache keeps the
// connection to the back office open from one request to the next.
class CurlClient final : public HttpTransport {
 public:
  CurlClient(const HttpClientOptions& options, std::chrono::milliseconds default_timeout)
      : options_(options), default_timeout_(default_timeout), handle_(curl_easy_init()) {}
  ~CurlClient() override {
    if (handle_) curl_easy_cleanup(handle_);
  }
  // The destructor frees the handle, so a copy would free it twice.
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  Result<HttpResponse> send(const HttpRequest& req) override {
    if (!handle_) return err("HTTP kliens nem hozható létre");
    // Options of the previous request go; the open connection stays.
    curl_easy_reset(handle_);
    return perform(handle_, req, default_timeout_, &options_);
  }

 private:
  HttpClientOptions options_;
  std::chrono::milliseconds default_timeout_;
  CURL* handle_;
};

}  // namespace

std::unique_ptr<HttpTransport> HttpTransport::client(const HttpClientOptions&) {
  return std::make_unique<ForwardingClient>(*this);
}

CurlTransport::CurlTransport(std::chrono::milliseconds default_timeout) : default_timeout_(default_timeout) {
  static std::once_flag once;
  // The global set-up must come before any handle is created and runs once, however many
  // transports are constructed.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlTransport::send(const HttpRequest& req) {
  CURL* c = curl_easy_init();
  if (!c) return err("HTTP kliens nem hozható létre");
  auto r = perform(c, req, default_timeout_, nullptr);
  curl_easy_cleanup(c);
  return r;
}

std::unique_ptr<HttpTransport> CurlTransport::client(const HttpClientOptions& options) {
  return std::make_unique<CurlClient>(options, default_timeout_);
}

// Works byte by byte: a blank becomes %20 and é in UTF-8 becomes %C3%A9. A slash becomes %2F, so
// this suits single parts and not a whole URL. The unsigned loop variable keeps the index ch >> 4
// between 0 and 15.
std::string url_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

}  // namespace vesko
