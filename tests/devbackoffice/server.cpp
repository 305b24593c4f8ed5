/*
 * Passes requests other than preflights through the same steps: a gate that may hold them, then
 * recording and overrides, then the bearer check and the route's handler, or a 404 when no route
 * matches. Two locks divide the state. mu_ guards tokens, overrides, the log and the data set, and
 * stays held while a handler runs; hold_mu_ guards gates, tickets and delays, so a waiting request
 * does not block those who need mu_. Routes belong before start(), which puts the catch-all behind
 * them, and stop() wakes the waiting requests before it joins the listening thread.
 */
#include "devbackoffice/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <csignal>
#include <filesystem>

namespace vesko::dev {

// Compares names without regard to case and returns the first match. An absent header gives an
// empty string, just as a header with an empty value does.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

namespace {
// 18 random bytes become 36 hex digits, so the prefix "dev-" gives a 40-character token. The
// prefix is for human readers: a token's kind comes from the maps in DevBackOffice, not from its
// text.
std::string random_token(const char* prefix) {
  unsigned char buf[18];
  RAND_bytes(buf, sizeof buf);
  static const char* hex = "0123456789abcdef";
  std::string out(prefix);
  for (unsigned char c : buf) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// The server's socket of one connection, found by its two ports (the server
// library does not hand its socket to a handler); -1 when it is gone.
int socket_of(int local_port, int remote_port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in self{}, peer{};
    socklen_t self_len = sizeof self, peer_len = sizeof peer;
    // Descriptors that are not sockets fail getsockname and are passed over. All accepted
    // connections share the local port, so the remote port below is what singles one out.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0 || self.sin_family != AF_INET ||
        ntohs(self.sin_port) != local_port)
      continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 && ntohs(peer.sin_port) == remote_port) return fd;
  }
  return -1;
}

// "Bearer abc" gives "abc". A missing header or another scheme gives an empty string, which
// matches no issued token.
std::string bearer_of(const httplib::Request& req) {
  auto h = req.get_header_value("Authorization");
  const std::string p = "Bearer ";
  if (h.rfind(p, 0) != 0) return {};
  return h.substr(p.size());
}
}  // namespace

DevBackOffice::DevBackOffice(bool with_demo_data) {
  // Every request held at a gate keeps a thread of the server until the gate
  // opens: enough of them that the calls a test holds never keep the test's
  // own requests (the one that opens the gate) waiting behind them.
  svr_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // The loader and the register functions are weak symbols: one that is not linked in has a null
  // address, so each is tested before it is called.
  if (with_demo_data && load_demo_data) load_demo_data(data_);
  install_dispatch();
  if (register_auth_routes) register_auth_routes(*this);
  if (register_sync_routes) register_sync_routes(*this);
  if (register_catalog_routes) register_catalog_routes(*this);
  if (register_loyalty_routes) register_loyalty_routes(*this);
  // Before sales: its one-order route would also take an order's parcel label.
  if (register_online_routes) register_online_routes(*this);
  if (register_sales_routes) register_sales_routes(*this);
  if (register_hospitality_routes) register_hospitality_routes(*this);
  if (register_ticketing_routes) register_ticketing_routes(*this);
  if (register_house_account_routes) register_house_account_routes(*this);
  if (register_central_catalog_routes) register_central_catalog_routes(*this);
  if (register_stock_routes) register_stock_routes(*this);
  if (register_warranty_routes) register_warranty_routes(*this);
}

DevBackOffice::~DevBackOffice() { stop(); }

void DevBackOffice::start(const std::string& host, int port) {
  // The library tries routes in the order they were added, so the catch-all has to come last; a
  // route added after this would never be reached.
  install_catch_all();
  // As a production server does: on a kept connection, an answer written in
  // two pieces must not wait for the client's delayed acknowledgement.
  svr_.set_tcp_nodelay(true);
  if (port == 0)
    port_ = svr_.bind_to_any_port(host);
  else
    port_ = svr_.bind_to_port(host, port) ? port : -1;
  if (port_ <= 0) throw std::runtime_error("development back office cannot listen on " + host);
  // Binding is done before the thread starts, so port_ is known and a failure throws to the
  // caller. listen_after_bind blocks until stop(), hence the thread of its own.
  thread_ = std::thread([this] { svr_.listen_after_bind(); });
  while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DevBackOffice::stop() {
  {
    std::lock_guard<std::mutex> l(hold_mu_);
    // Set under hold_mu_ so that a request about to wait either sees it or is woken by the notify
    // below. It is not reset, so gates and delays hold nothing from here on.
    stopping_ = true;
  }
  // Has to precede the join: the listening thread ends only after its pool's workers do, and a
  // worker held at a gate would never finish. A second stop() finds nothing to join.
  release_held();
  if (thread_.joinable()) {
    svr_.stop();
    thread_.join();
  }
}

std::string DevBackOffice::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DevBackOffice::install_dispatch() {
  // Requests are recorded and overrides applied inside each route (and in the
  // catch-all routes that start() adds last), where the body has been read.

  // Screens that call the server straight from the page (house accounts,
  // restaurant, ticketing, ...) run on the till's own origin: like the real
  // server, answer the browser's cross-origin checks. Preflights are not recorded.
  svr_.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                            {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
                            {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS"},
                            {"Access-Control-Max-Age", "600"}});
  svr_.Options(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

// The observer runs on the request's thread with mu_ held. It may call requests() because the
// mutex is recursive, but must not wait for another thread that needs mu_.
void DevBackOffice::on_request(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  observer_ = std::move(observer);
}

bool DevBackOffice::intercept(const httplib::Request& req, httplib::Response& res) {
  Override o;
  bool have = false;
  {
    // The lock covers only recording and the choice of override. The override is copied out, so a
    // delay below does not stall other requests.
    std::lock_guard<std::recursive_mutex> l(mu_);
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    r.remote_port = req.remote_port;
    const std::string token = bearer_of(req);
    if (token.empty()) r.bearer = "none";
    else if (auto it = access_.find(token); it == access_.end()) r.bearer = "unknown";
    else r.bearer = it->second.kind == TokenKind::Device ? "device" : "cashier";
    log_.push_back(std::move(r));
    if (observer_) observer_(log_.back());
    // An override may name the path with its query string, to target one page.
    auto it = overrides_.find(req.method + " " + req.target);
    if (it == overrides_.end()) it = overrides_.find(req.method + " " + req.path);
    if (it != overrides_.end()) {
      o = it->second;
      have = true;
      // With times = 2 the first call leaves 1 and the second reaches 0 and erases the entry. A
      // count of 0 or less is not decremented and stays until cleared or replaced.
      if (it->second.times > 0 && --it->second.times == 0) overrides_.erase(it);
    }
  }
  if (!have) return false;
  // The delay comes before every other effect, so it combines with a normal route, a hang-up, a
  // dropped answer or a canned one.
  if (o.delay.count() > 0) hold(o.delay);
  if (o.then_route) return false;
  if (o.hang_up) {
    // The library still writes its answer into the closed socket; that write
    // must fail quietly instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = socket_of(req.local_port, req.remote_port);
    // Shut down rather than closed: the descriptor still belongs to the library, and closing it
    // here could let its number be reused before the library closes it.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    return true;
  }
  res.status = o.status;
  if (o.drop) {
    // The headers promise 1000 bytes but the provider fails at once, so the client sees an answer
    // that breaks off.
    res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    return true;
  }
  if (o.body) res.set_content(*o.body, o.content_type);
  return true;
}

void DevBackOffice::install_catch_all() {
  // Keeps a second start() from adding the same five routes again.
  if (catch_all_installed_) return;
  catch_all_installed_ = true;
  auto fallback = [this](const httplib::Request& req, httplib::Response& res) {
    // Same order as in route(), so requests to unknown paths are also gated and recorded, and an
    // override can answer a path that has no route.
    const auto turn = pass_gate(req.method + " " + req.path);
    if (intercept(req, res)) return;
    reply_json(res, 404, Json{{"error", "not found"}});
  };
  svr_.Get(".*", fallback);
  svr_.Post(".*", fallback);
  svr_.Put(".*", fallback);
  svr_.Patch(".*", fallback);
  svr_.Delete(".*", fallback);
}

void DevBackOffice::route(const std::string& method, const std::string& pattern, Auth auth, Handler h) {
  auto wrapped = [this, auth, h](const httplib::Request& req, httplib::Response& res) {
    // Must stay a named local: its destructor ends the turn, and a temporary would let the next
    // held request in at once. Being declared before the lock, it is destroyed after mu_ is
    // released.
    const auto turn = pass_gate(req.method + " " + req.path);
    // Overrides come before the token check, so a canned answer also reaches a caller without a
    // valid token.
    if (intercept(req, res)) return;
    std::lock_guard<std::recursive_mutex> l(mu_);
    std::optional<TokenInfo> who;
    if (auth != Auth::None) {
      auto it = access_.find(bearer_of(req));
      if (it == access_.end()) {
        reply_json(res, 401, Json{{"error", "unauthorized"}});
        return;
      }
      if (auth == Auth::Device && it->second.kind != TokenKind::Device) {
        reply_json(res, 403, Json{{"error", "device token required"}});
        return;
      }
      // A copy, so the pointer given to the handler stays valid even if the handler revokes this
      // token. It must not be kept after the handler returns.
      who = it->second;
    } else {
      // A token is optional here: a known one still identifies the caller, an unknown one is
      // ignored and the handler gets null.
      auto it = access_.find(bearer_of(req));
      if (it != access_.end()) who = it->second;
    }
    h(req, res, who ? &*who : nullptr);
  };
  if (method == "GET") svr_.Get(pattern, wrapped);
  else if (method == "POST") svr_.Post(pattern, wrapped);
  else if (method == "PUT") svr_.Put(pattern, wrapped);
  else if (method == "PATCH") svr_.Patch(pattern, wrapped);
  else if (method == "DELETE") svr_.Delete(pattern, wrapped);
  else throw std::invalid_argument("method " + method);
}

DevBackOffice::TokenPair DevBackOffice::issue_tokens(TokenKind kind, const std::string& subject) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  TokenPair p{random_token(kind == TokenKind::Device ? "dev-" : "csh-"), random_token("ref-")};
  access_[p.access] = TokenInfo{kind, subject};
  refresh_[p.refresh] = TokenInfo{kind, subject};
  return p;
}

std::optional<TokenInfo> DevBackOffice::check_access(const std::string& token) const {
  std::lock_guard<std::recursive_mutex> l(mu_);
  auto it = access_.find(token);
  if (it == access_.end()) return std::nullopt;
  return it->second;
}

// Only the refresh token is used up; the access token issued with it stays valid until
// revoke_access. An unknown or already used token gives nullopt.
std::optional<DevBackOffice::TokenPair> DevBackOffice::rotate(const std::string& refresh_token) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  auto it = refresh_.find(refresh_token);
  if (it == refresh_.end()) return std::nullopt;
  // Copied first because the erase invalidates the iterator. issue_tokens then locks mu_ again,
  // which the recursive mutex allows.
  TokenInfo info = it->second;
  refresh_.erase(it);
  return issue_tokens(info.kind, info.subject);
}

void DevBackOffice::revoke_access(const std::string& token) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  access_.erase(token);
}

// Replaces an earlier override of the same key, including what was left of its count.
void DevBackOffice::set_override(const std::string& method, const std::string& path, Override o) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  overrides_[method + " " + path] = std::move(o);
}

void DevBackOffice::clear_overrides() {
  {
    std::lock_guard<std::recursive_mutex> l(mu_);
    overrides_.clear();
  }
  release_held();
}

void DevBackOffice::hold(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> l(hold_mu_);
  if (stopping_) return;
  // If the number is 4 on entry, release_held makes it 5 and ends this wait; a delay that begins
  // later notes 5 and runs in full.
  const auto generation = hold_generation_;
  hold_cv_.wait_for(l, delay, [&] { return stopping_ || hold_generation_ != generation; });
}

void DevBackOffice::set_gate(const std::string& method, const std::string& path, bool closed) {
  {
    std::lock_guard<std::mutex> l(hold_mu_);
    if (closed) gates_.insert(method + " " + path);
    else gates_.erase(method + " " + path);
    // All keys are checked because the "* *" gate covers many. With tickets 0 to 2 waiting,
    // released_ becomes 3, so they pass even if the gate closes again, while ticket 3 waits for
    // the next opening.
    for (const auto& [key, arrived] : arrived_)
      if (!gate_closed_locked(key)) released_[key] = arrived;
  }
  hold_cv_.notify_all();
}

// The caller must hold hold_mu_. The space before /api/dev/ ties the match to the start of the
// path; a gate naming such a path exactly still holds it.
bool DevBackOffice::gate_closed_locked(const std::string& key) const {
  if (gates_.count(key)) return true;
  return gates_.count("* *") && key.find(" /api/dev/") == std::string::npos;
}

DevBackOffice::GateTurn DevBackOffice::pass_gate(const std::string& key) {
  std::unique_lock<std::mutex> l(hold_mu_);
  // Keys carry the path without its query string, unlike those of overrides. A request that finds
  // the gate open takes no ticket and does not queue behind released ones.
  if (stopping_ || !gate_closed_locked(key)) return {};
  ++held_[key];
  const std::uint64_t ticket = arrived_[key]++;
  // Two released requests have tickets 0 and 1 and released_ at 2. Ticket 0 runs while done_ is 0;
  // its end_turn makes that 1 and lets ticket 1 go.
  hold_cv_.wait(l, [&] { return stopping_ || (ticket < released_[key] && done_[key] == ticket); });
  if (--held_[key] == 0) held_.erase(key);
  if (stopping_) return {};
  return GateTurn(this, key);
}

void DevBackOffice::end_turn(const std::string& key) {
  {
    std::lock_guard<std::mutex> l(hold_mu_);
    ++done_[key];
  }
  // Waiters of all keys and delays share one condition variable, so waking just one could pick a
  // thread that cannot proceed.
  hold_cv_.notify_all();
}

// Counts under the request's own method and path even when the "* *" gate holds it. Released
// requests still queuing for their turn are included.
int DevBackOffice::held_at_gate(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> l(hold_mu_);
  auto it = held_.find(method + " " + path);
  return it == held_.end() ? 0 : it->second;
}

void DevBackOffice::release_held() {
  {
    std::lock_guard<std::mutex> l(hold_mu_);
    ++hold_generation_;
  }
  hold_cv_.notify_all();
}

std::vector<RecordedRequest> DevBackOffice::requests() const {
  std::lock_guard<std::recursive_mutex> l(mu_);
  return log_;
}

// A plain prefix match on the path without its query: "/api/products" also finds
// "/api/products/7".
std::vector<RecordedRequest> DevBackOffice::requests_to(const std::string& path_prefix) const {
  std::lock_guard<std::recursive_mutex> l(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_)
    if (r.path.rfind(path_prefix, 0) == 0) out.push_back(r);
  return out;
}

void DevBackOffice::clear_requests() {
  std::lock_guard<std::recursive_mutex> l(mu_);
  log_.clear();
}

void DevBackOffice::reply_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace vesko::dev
