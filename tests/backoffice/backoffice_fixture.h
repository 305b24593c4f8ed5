#pragma once
// A till database talking to an in-process development back office over
// loopback with the real libcurl transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

#include "backoffice/credentials.h"
#include "backoffice/sync_queue.h"
#include "backoffice/http.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
#include "lib/clock.h"
#include "lib/json.h"
#include "lib/logging.h"
#include "lib/uuid.h"
#include "support/test_db.h"

namespace vesko::test {

// Passes every request to the real transport and keeps a copy of it, so a
// test can see the limits a call was given. Clients made from it record their
// requests here as well, and the options they were made with.
class RecordingTransport final : public HttpTransport {
 public:
  Result<HttpResponse> send(const HttpRequest& req) override {
    record(req);
    return inner_.send(req);
  }
  std::unique_ptr<HttpTransport> client(const HttpClientOptions& options) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      clients_.push_back(options);
    }
    return std::make_unique<Client>(*this, inner_.client(options));
  }
  std::vector<HttpRequest> sent() {
    std::lock_guard<std::mutex> l(mu_);
    return sent_;
  }
  std::vector<HttpClientOptions> clients() {
    std::lock_guard<std::mutex> l(mu_);
    return clients_;
  }

 private:
  class Client final : public HttpTransport {
   public:
    Client(RecordingTransport& owner, std::unique_ptr<HttpTransport> inner) : owner_(owner), inner_(std::move(inner)) {}
    Result<HttpResponse> send(const HttpRequest& req) override {
      owner_.record(req);
      return inner_->send(req);
    }

   private:
    RecordingTransport& owner_;
    std::unique_ptr<HttpTransport> inner_;
  };
  void record(const HttpRequest& req) {
    std::lock_guard<std::mutex> l(mu_);
    sent_.push_back(req);
  }

  CurlTransport inner_;
  std::mutex mu_;
  std::vector<HttpRequest> sent_;
  std::vector<HttpClientOptions> clients_;
};

// Collects the records of one module's logger while it lives.
class LogCapture {
 public:
  explicit LogCapture(const std::string& module) : logger_(logger(module)), sink_(std::make_shared<Sink>()) {
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& s = logger_->sinks();
    s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(sink_->mu);
    return sink_->lines;
  }
  bool contains(const std::string& part) {
    for (const auto& l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex mu;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard<std::mutex> l(mu);
      lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                      std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

class BackOfficeTest : public ::testing::Test {
 protected:
  explicit BackOfficeTest(bool demo_data = true) : server(demo_data) {}
  void SetUp() override {
    // Stand-in payloads: each entity's own checks are tested with its subsystem.
    server.set_upload_checks(false);
    server.start();
    t.services.http = &http;
    t.services.retry_pause = std::chrono::milliseconds(1);
  }

  std::int64_t now() const { return unix_seconds(t.clock.now()); }
  void set(const std::string& key, const std::string& value) {
    auto db = t.state->lock();
    ASSERT_TRUE(store_setting(*db, key, value).ok());
  }
  std::optional<std::string> setting(const std::string& key) {
    auto db = t.state->lock();
    return read_setting(*db, key);
  }
  // A till set up against the server with a fresh device credential.
  dev::DevBackOffice::TokenPair provision() {
    auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
    set("pos_api_url", server.base_url());
    set("pos_token", pair.access);
    set("pos_refresh_token", pair.refresh);
    set("pos_token_expires", std::to_string(now() + kTokenLifetimeSeconds));
    return pair;
  }
  dev::Override answer(int status, std::optional<std::string> body = std::nullopt, int times = -1) {
    dev::Override o;
    o.status = status;
    o.body = std::move(body);
    o.times = times;
    return o;
  }

  TestDb t;
  RecordingTransport http;
  dev::DevBackOffice server;
};

// A till that points at `server` with a fresh device credential
// and holds `orders` queued, unsynced orders (their pids in queue order), the
// WAL folded into the file: what the full-disk tests start from before they
// fill the disk.
inline std::vector<std::string> queue_orders_for(TestDb& till, dev::DevBackOffice& server, int orders) {
  auto pair = server.issue_tokens(dev::TokenKind::Device, "device");
  Db& db = till.db();
  EXPECT_TRUE(store_setting(db, "pos_api_url", server.base_url()).ok());
  EXPECT_TRUE(store_setting(db, "pos_token", pair.access).ok());
  EXPECT_TRUE(
      store_setting(db, "pos_token_expires", std::to_string(unix_seconds(till.clock.now()) + kTokenLifetimeSeconds))
          .ok());
  std::vector<std::string> pids;
  for (int i = 0; i < orders; ++i) {
    pids.push_back(generate_uuid());
    db.prepare("INSERT INTO orders (pid, order_number, total, synced) VALUES (?1, ?1, 100, 0)").bind_all(pids.back()).run();
    EXPECT_TRUE(enqueue_sync(db, till.clock, "order", db.last_insert_rowid(), Json{{"pid", pids.back()}}.dump()).ok());
    till.clock.advance(std::chrono::milliseconds(1));
  }
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return pids;
}

}  // namespace vesko::test
