#pragma once
// The background loop watched from outside: its requests and its log lines in
// the one order they happen, and a port for a back office that is not there
// yet. Shared by the loop's tests and its benchmark.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

#include "backoffice/http.h"
#include "lib/logging.h"

namespace vesko::test {

// A loopback port nobody listens on (yet).
inline int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

// Passes every request on to `inner` (and the clients made from it) and keeps
// it, with every line the app's log writes and the marks a caller sets
// between them, each with the time it happened.
class Timeline final : public HttpTransport {
 public:
  enum class Kind { Request, Line, Mark };
  struct Event {
    Kind kind;
    std::chrono::steady_clock::time_point at;
    std::string text;
    size_t bytes;  // of a line as the log writes it
  };

  explicit Timeline(HttpTransport& inner) : inner_(inner), log_(logger("app_lib")), sink_(std::make_shared<Sink>(*this)) {
    log_->sinks().push_back(sink_);
  }
  ~Timeline() override {
    auto& s = log_->sinks();
    s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
  }
  Result<HttpResponse> send(const HttpRequest& req) override {
    add(Kind::Request, req.url, 0);
    return inner_.send(req);
  }
  std::unique_ptr<HttpTransport> client(const HttpClientOptions& options) override {
    return std::make_unique<Client>(*this, inner_.client(options));
  }
  void mark(const std::string& what) { add(Kind::Mark, what, 0); }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> l(mu_);
    return events_;
  }
  size_t lines_with(const std::string& part) {
    std::lock_guard<std::mutex> l(mu_);
    return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](const Event& e) {
      return e.kind == Kind::Line && e.text.find(part) != std::string::npos;
    }));
  }

 private:
  class Client final : public HttpTransport {
   public:
    Client(Timeline& owner, std::unique_ptr<HttpTransport> inner) : owner_(owner), inner_(std::move(inner)) {}
    Result<HttpResponse> send(const HttpRequest& req) override {
      owner_.add(Kind::Request, req.url, 0);
      return inner_->send(req);
    }

   private:
    Timeline& owner_;
    std::unique_ptr<HttpTransport> inner_;
  };
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    explicit Sink(Timeline& owner) : owner(owner) {}
    Timeline& owner;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      owner.add(Kind::Line, std::string(msg.payload.data(), msg.payload.size()), format_log_line(msg).size());
    }
    void flush_() override {}
  };
  void add(Kind kind, std::string text, size_t bytes) {
    std::lock_guard<std::mutex> l(mu_);
    events_.push_back({kind, std::chrono::steady_clock::now(), std::move(text), bytes});
  }

  HttpTransport& inner_;
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<Sink> sink_;
  std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace vesko::test
