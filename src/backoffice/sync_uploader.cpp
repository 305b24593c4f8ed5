#include "backoffice/sync_uploader.h"

#include <mutex>
#include <string>
#include <vector>

#include "backoffice/credentials.h"
#include "backoffice/http_util.h"
#include "db/transaction.h"
#include "lib/logging.h"

namespace vesko {

namespace {

constexpr std::chrono::milliseconds kUploadTimeout{10000};
// The run's one client keeps its connection to the back office between entries.
constexpr HttpClientOptions kUploadClient{std::chrono::seconds(15), std::chrono::seconds(30)};

struct QueueEntry {
  std::int64_t id;
  std::string action;
  std::string entity_type;
  std::int64_t entity_id;
  std::string data;
  // NULL from a writer other than the till's own: the entry is sent all the same.
  std::optional<std::string> created_at;
};

// Shared by the background loop and the sync command: a second run waits
// until the first has finished, so no entry is sent twice at once and no
// delete by id can reach an entry that a newer insert was given the same id.
std::mutex& upload_guard() {
  static std::mutex m;
  return m;
}

// Only these tables are ever named in the pid lookup.
const char* pid_table_for(const std::string& entity_type) {
  if (entity_type == "order") return "orders";
  if (entity_type == "customer") return "customers";
  if (entity_type == "return") return "returns";
  return nullptr;
}

Result<std::vector<QueueEntry>> read_batch(DbState& state) {
  auto db = state.lock_behind();
  try {
    Stmt st = db->prepare(
        "SELECT id, action, entity_type, entity_id, data, created_at FROM sync_queue ORDER BY created_at ASC LIMIT " +
        std::to_string(kSyncBatchSize));
    std::vector<QueueEntry> out;
    while (st.step()) {
      // A row that some other writer left unreadable waits where it is; it
      // must not keep every entry after it from being sent.
      try {
        out.push_back({st.req_int64(0), st.req_text(1), st.req_text(2), st.req_int64(3), st.req_text(4),
                       st.opt_text(5)});
      } catch (const DbError& e) {
        logger("app_lib")->warn("Sync skipped an unreadable queue row: {}", e.what());
      }
    }
    return out;
  } catch (const DbError& e) {
    return err(e.what());
  }
}

// An entry the server has leaves the queue, with its order marked synced in
// the same transaction, so a stop between the two writes can never leave an
// order unsynced with nothing queued to send it. Each is written as its
// answer arrives: a stop of the program in the middle of a run then sends
// again at most the entry whose answer was on its way. A failed write leaves
// the entry as it was, to be sent again; its error is returned.
Result<void> mark_accepted(DbState& state, const QueueEntry& e) {
  auto db = state.lock_behind();
  try {
    with_transaction(*db, [&] {
      // The entry may have been removed meanwhile (an invoiced order) and its
      // row id handed to a newer entry: the queuing time tells them apart.
      db->prepare("DELETE FROM sync_queue WHERE id = ?1 AND created_at IS ?2").bind_all(e.id, e.created_at).run();
      if (e.entity_type == "order")
        db->prepare("UPDATE orders SET synced = 1 WHERE id = ?1").bind_all(e.entity_id).run();
    });
    return {};
  } catch (const DbError& ex) {
    return err(ex.what());
  }
}

// Wraps the run's transport to tell "the back office did not answer" from
// "it answered and refused": only the first calls for looking again soon.
// A knocking run that met silence sends nothing more: a renewal that falls
// back to the device credential would otherwise knock a second time.
class AnswerWatch final : public HttpTransport {
 public:
  AnswerWatch(HttpTransport& inner, const SyncRunOptions& options) : inner_(inner), options_(options) {}
  Result<HttpResponse> send(const HttpRequest& req) override { return pass(inner_, req); }
  std::unique_ptr<HttpTransport> client(const HttpClientOptions& options) override {
    return std::make_unique<Client>(*this, inner_.client(options));
  }
  bool unreachable() const { return no_answer_ > 0 && answered_ == 0; }
  bool gave_up() const { return options_.knock && unreachable(); }
  const std::string& first_silence() const { return first_silence_; }

 private:
  class Client final : public HttpTransport {
   public:
    Client(AnswerWatch& watch, std::unique_ptr<HttpTransport> inner) : watch_(watch), inner_(std::move(inner)) {}
    Result<HttpResponse> send(const HttpRequest& req) override { return watch_.pass(*inner_, req); }

   private:
    AnswerWatch& watch_;
    std::unique_ptr<HttpTransport> inner_;
  };
  Result<HttpResponse> pass(HttpTransport& transport, const HttpRequest& req) {
    if (gave_up()) return err(first_silence_);
    auto r = transport.send(req);
    if (!r.ok()) {
      if (no_answer_++ == 0) first_silence_ = r.error();
    } else if (answered_++ == 0 && options_.on_first_answer) {
      options_.on_first_answer();
    }
    return r;
  }
  HttpTransport& inner_;
  const SyncRunOptions& options_;
  int answered_ = 0;
  int no_answer_ = 0;
  std::string first_silence_;
};

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

Json upload_body(DbState& state, const QueueEntry& e) {
  Json body = Json::parse(e.data, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) body = nullptr;
  if (body.is_object() && body.contains("pid") && body["pid"].is_string()) return body;
  const char* table = pid_table_for(e.entity_type);
  if (!table) return body;
  std::optional<std::string> pid;
  {
    auto db = state.lock_behind();
    try {
      Stmt st = db->prepare(std::string("SELECT pid FROM ") + table + " WHERE id = ?1");
      st.bind(1, e.entity_id);
      if (st.step() && st.type(0) != SQLITE_NULL) pid = st.text(0);
    } catch (const DbError&) {
    }
  }
  if (pid && body.is_object()) body["pid"] = *pid;
  return body;
}

}  // namespace

std::int64_t pending_sync_count(const Db& db) {
  Stmt st = db.prepare("SELECT COUNT(*) FROM sync_queue");
  st.step();
  return st.int64(0);
}

namespace {

Result<SyncRunResult> upload(DbState& state, const Services& services, const AnswerWatch& watch) {
  auto log = logger("app_lib");

  auto batch = read_batch(state);
  if (!batch.ok()) return err(batch.error());
  SyncRunResult result;
  if (batch->empty()) return result;

  auto cred = ensure_cashier_token(state, services);
  if (!cred.ok()) return err(cred.error());
  if (watch.gave_up()) return result;  // a knock met silence at the cashier's renewal: nothing is sent
  const std::string base = trim_trailing_slashes(cred->base_url);
  auto client = services.http->client(kUploadClient);

  for (const QueueEntry& e : *batch) {
    HttpRequest req;
    req.method = "POST";
    req.url = base + "/api/sync/" + e.entity_type + "/" + e.action + "/" + std::to_string(e.entity_id);
    req.headers.push_back(bearer_header(cred->token));
    req.headers.push_back(json_content_type());
    req.body = upload_body(state, e).dump();
    req.timeout = kUploadTimeout;

    auto resp = client->send(req);
    if (!resp.ok() && watch.gave_up()) {
      ++result.failed;
      break;
    }
    if (!resp.ok()) {
      log->warn("Sync network error for queue item id {} ({}/{}/{}): {}", e.id, e.entity_type, e.action, e.entity_id,
                resp.error());
      ++result.failed;
      continue;
    }
    if (resp->ok()) {
      log->info("Synced queue item id {} ({}/{}/{})", e.id, e.entity_type, e.action, e.entity_id);
      if (auto kept = mark_accepted(state, e); !kept.ok()) {
        // The next entry would meet the same wall (a full disk, a locked
        // file): the run ends here and the entry waits for the next one.
        log->warn("Sync stopped: queue item id {} ({}/{}/{}) was accepted but could not be removed: {}", e.id,
                  e.entity_type, e.action, e.entity_id, kept.error());
        ++result.failed;
        break;
      }
      ++result.synced;
      continue;
    }
    log->warn("Sync failed for queue item id {} ({}/{}/{}): HTTP {} - {}", e.id, e.entity_type, e.action, e.entity_id,
              status_line(resp->status), resp->body);
    ++result.failed;
  }
  return result;
}

}  // namespace

SyncRunOutcome run_upload(DbState& state, const Services& services, const SyncRunOptions& options) {
  std::lock_guard<std::mutex> run(upload_guard());
  AnswerWatch watch(*services.http, options);
  Services watched = services;
  watched.http = &watch;
  SyncRunOutcome out;
  out.result = upload(state, watched, watch);
  out.unreachable = watch.unreachable();
  out.no_answer = watch.first_silence();
  return out;
}

Result<SyncRunResult> sync_with_server_core(DbState& state, const Services& services) {
  return run_upload(state, services).result;
}

}  // namespace vesko
