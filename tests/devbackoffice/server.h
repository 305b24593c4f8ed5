#pragma once
// The development back office: one fake of the shop's server for tests, the
// end-to-end runs and the README's demo. It runs on a loopback port, checks
// bearer tokens the way the real server does, records every request and can be
// told per route to misbehave.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesko::dev {

using Json = nlohmann::json;

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> headers;
  std::string body;
  int remote_port = 0;  // the client's side of the connection: equal ports, one connection
  // Whose bearer token it carried, as this server knew it on arrival:
  // "device", "cashier", "unknown" (none this server issued) or "none".
  std::string bearer;
  std::string header(const std::string& name) const;
};

// How a route should misbehave for the next `times` calls (negative: always).
struct Override {
  int status = 200;
  std::optional<std::string> body;  // raw body (JSON, not JSON or empty)
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  bool drop = false;  // start the answer, then close the connection
  bool hang_up = false;  // close the connection before any answer: the client reads an empty reply
  bool then_route = false;  // after the delay the route answers as usual: a slow server
  int times = -1;
};

enum class Auth {
  None,      // no bearer needed
  Device,    // the till's device token
  Any,       // a device or cashier token
};

enum class TokenKind { Device, Cashier };

struct TokenInfo {
  TokenKind kind;
  std::string subject;  // staff pid for a cashier, "device" otherwise
};

class DevBackOffice {
 public:
  static constexpr std::size_t kServerThreads = 256;
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const TokenInfo*)>;

  // With demo data (staff, categories, products, customers) unless told otherwise.
  explicit DevBackOffice(bool with_demo_data = true);
  ~DevBackOffice();
  DevBackOffice(const DevBackOffice&) = delete;
  DevBackOffice& operator=(const DevBackOffice&) = delete;

  // Listens on host:port (0 = an ephemeral port) in a background thread.
  void start(const std::string& host = "127.0.0.1", int port = 0);
  void stop();
  int port() const { return port_; }
  std::string base_url() const;

  // Registers a route (httplib regex pattern). Handlers run with the store lock held.
  void route(const std::string& method, const std::string& pattern, Auth auth, Handler h);

  // Tokens. Access tokens are checked on every call that needs one; refresh
  // tokens are single-use and rotate.
  struct TokenPair {
    std::string access;
    std::string refresh;
  };
  TokenPair issue_tokens(TokenKind kind, const std::string& subject);
  std::optional<TokenInfo> check_access(const std::string& token) const;
  std::optional<TokenPair> rotate(const std::string& refresh_token);
  void revoke_access(const std::string& token);

  // The whole data set as JSON collections ("staff", "categories", "products",
  // "customers", uploads under "sync/<entity_type>" keyed by pid ...).
  Json& data() { return data_; }
  std::recursive_mutex& mutex() { return mu_; }

  // `path` may carry a query string ("/api/products?limit=1000&offset=1000"):
  // such an override wins over one for the bare path.
  void set_override(const std::string& method, const std::string& path, Override o);
  // Also ends the delays of requests being held now: a silent server speaks again.
  void clear_overrides();
  // A closed gate holds every request to "METHOD path" before it is handled (so
  // before it changes anything) until the gate opens: a back office that stalls
  // and then does its work. Stopping the server opens every gate. The gate
  // "*" "*" holds every request but the tests' own under /api/dev/: a back
  // office that takes connections and never answers.
  void set_gate(const std::string& method, const std::string& path, bool closed);
  // How many requests to "METHOD path" a gate holds now: a test knows the
  // request has reached the back office before it ends the client.
  int held_at_gate(const std::string& method, const std::string& path);
  // Called with every request as it arrives, before anything answers it: a
  // test can end a client at a chosen point of its conversation.
  void on_request(std::function<void(const RecordedRequest&)> observer);
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path_prefix) const;
  void clear_requests();

  // The entity checks of the sync uploads are on by default; the uploader's
  // own tests send stand-in payloads and switch them off.
  void set_upload_checks(bool on) { upload_checks_ = on; }
  bool upload_checks() const { return upload_checks_; }

  static void reply_json(httplib::Response& res, int status, const Json& body);

 private:
  void install_dispatch();
  void install_catch_all();
  // Records the request; true when an override answered it.
  bool intercept(const httplib::Request& req, httplib::Response& res);

  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
  mutable std::recursive_mutex mu_;
  Json data_ = Json::object();
  std::map<std::string, TokenInfo> access_;
  std::map<std::string, TokenInfo> refresh_;
  std::map<std::string, Override> overrides_;  // "METHOD path"
  std::vector<RecordedRequest> log_;
  std::function<void(const RecordedRequest&)> observer_;
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<bool> upload_checks_{true};
  bool catch_all_installed_ = false;
  // Delayed answers wait here, so that clearing the overrides or stopping ends them.
  void hold(std::chrono::milliseconds delay);
  void release_held();
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  std::uint64_t hold_generation_ = 0;
  bool stopping_ = false;
  std::set<std::string> gates_;  // "METHOD path", guarded by hold_mu_
  std::map<std::string, int> held_;  // requests waiting at each gate, guarded by hold_mu_
  // When a gate opens, the requests it held then are let through, even if it
  // closes again at once, and carried out one at a time in the order they
  // came, as a busy server works off its queue: a request's turn ends when its
  // handling does. Per gate, by ticket; guarded by hold_mu_.
  std::map<std::string, std::uint64_t> arrived_, released_, done_;
  class GateTurn {
   public:
    GateTurn() = default;
    GateTurn(DevBackOffice* server, std::string key) : server_(server), key_(std::move(key)) {}
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;
    GateTurn(GateTurn&& o) noexcept : server_(std::exchange(o.server_, nullptr)), key_(std::move(o.key_)) {}
    ~GateTurn() {
      if (server_) server_->end_turn(key_);
    }

   private:
    DevBackOffice* server_ = nullptr;
    std::string key_;
  };
  [[nodiscard]] GateTurn pass_gate(const std::string& key);
  void end_turn(const std::string& key);
  bool gate_closed_locked(const std::string& key) const;
};

// Each area of the server lives in its own file and defines its function;
// an area that is not there yet is skipped.
void register_auth_routes(DevBackOffice& s) __attribute__((weak));
void register_sync_routes(DevBackOffice& s) __attribute__((weak));
void register_catalog_routes(DevBackOffice& s) __attribute__((weak));
void register_loyalty_routes(DevBackOffice& s) __attribute__((weak));
void register_sales_routes(DevBackOffice& s) __attribute__((weak));
void register_online_routes(DevBackOffice& s) __attribute__((weak));
void register_hospitality_routes(DevBackOffice& s) __attribute__((weak));
void register_ticketing_routes(DevBackOffice& s) __attribute__((weak));
void register_house_account_routes(DevBackOffice& s) __attribute__((weak));
void register_central_catalog_routes(DevBackOffice& s) __attribute__((weak));
void register_stock_routes(DevBackOffice& s) __attribute__((weak));
void register_warranty_routes(DevBackOffice& s) __attribute__((weak));
// Entity-specific checks of a sync upload ("/api/sync/<type>/create/<id>"), each
// defined by the area that owns the entity; an error text answers 422.
std::optional<std::string> check_order_upload(const Json& body) __attribute__((weak));
std::optional<std::string> check_return_upload(const Json& body) __attribute__((weak));
std::optional<std::string> check_customer_upload(const Json& body) __attribute__((weak));
std::optional<std::string> check_stock_audit_upload(const Json& body) __attribute__((weak));
// Fills the demo data set (staff with PINs, catalog, customers).
void load_demo_data(Json& data) __attribute__((weak));

}  // namespace vesko::dev
