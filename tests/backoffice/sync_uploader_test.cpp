#include "backoffice/sync_uploader.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "backoffice/http_util.h"
#include "backoffice/sync_queue.h"
#include "backoffice_fixture.h"
#include "db/settings.h"
#include "support/small_disk.h"
#include "lib/uuid.h"
#include "shell/command_table.h"

using namespace vesko;
using namespace vesko::test;

namespace {

class SyncUploaderTest : public BackOfficeTest {
 protected:
  void enqueue(const std::string& type, std::int64_t id, const std::string& data) {
    auto db = t.state->lock();
    ASSERT_TRUE(enqueue_sync(*db, t.clock, type, id, data).ok());
    t.clock.advance(std::chrono::milliseconds(1));  // distinct, increasing created_at
  }
  std::int64_t queued() {
    auto db = t.state->lock();
    return pending_sync_count(*db);
  }
  std::int64_t insert_order(const std::string& pid) {
    Db& db = t.db();
    db.prepare("INSERT INTO orders (pid, order_number, total, synced) VALUES (?1, ?1, 100, 0)").bind_all(pid).run();
    return db.last_insert_rowid();
  }
  CommandTable table = build_command_table();
};

TEST_F(SyncUploaderTest, EmptyQueueAsksForNothing) {
  auto r = call(table, t.context(), "sync_with_server", "{}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"failed":0,"synced":0})");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncUploaderTest, UrlsAndBodies) {
  provision();
  set("pos_api_url", server.base_url() + "//");
  const std::string order_pid = generate_uuid();
  const std::int64_t order_id = insert_order(order_pid);
  t.db().prepare("INSERT INTO returns (id, pid, order_id, reason) VALUES (7, 'return-pid', 1, 'x')").run();
  t.db().prepare("INSERT INTO customers (id, pid, name) VALUES (9, 'customer-pid', 'Vevő')").run();
  enqueue("order", order_id, R"({"total": 100, "pid": ")" + order_pid + R"(", "a_first": true})");
  enqueue("return", 7, R"({"reason": "x"})");
  enqueue("customer", 9, R"({"pid": null, "name": "Vevő"})");
  enqueue("stock_audit", 7, R"({"pid": 5, "items": []})");
  enqueue("customer", 404, R"({"name": "gone"})");
  enqueue("return", 7, "not json at all");

  auto r = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  auto sent = server.requests_to("/api/sync/");
  ASSERT_EQ(sent.size(), 6u);
  const std::pair<std::string, std::string> expected[] = {
      {"/api/sync/order/create/" + std::to_string(order_id),
       R"({"a_first":true,"pid":")" + order_pid + R"(","total":100})"},
      {"/api/sync/return/create/7", R"({"pid":"return-pid","reason":"x"})"},
      {"/api/sync/customer/create/9", R"({"name":"Vevő","pid":"customer-pid"})"},
      {"/api/sync/stock_audit/create/7", R"({"items":[],"pid":5})"},  // never looked up
      {"/api/sync/customer/create/404", R"({"name":"gone"})"},       // no row: unchanged
      {"/api/sync/return/create/7", "null"},
  };
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sent[i].path, expected[i].first);
    EXPECT_EQ(sent[i].body, expected[i].second);
    EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[i].header("Authorization").rfind("Bearer dev-", 0), 0u);
  }
  EXPECT_EQ(http.sent().back().timeout, std::chrono::milliseconds(10000));
  // The three with a pid were accepted; the rest were refused and wait.
  EXPECT_EQ(r->synced, 3);
  EXPECT_EQ(r->failed, 3);
  EXPECT_EQ(queued(), 3);
  EXPECT_EQ(server.data()["sync"]["order"][order_pid]["total"], 100);
  Stmt st = t.db().prepare("SELECT synced FROM orders WHERE id = ?1");
  st.bind(1, order_id);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 1);
}

TEST_F(SyncUploaderTest, OnlyTwoHundredsCountAsAccepted) {
  provision();
  const std::pair<int, bool> cases[] = {{200, true}, {201, true}, {204, true}, {300, false}, {404, false}, {500, false}};
  for (const auto& [status, accepted] : cases) {
    SCOPED_TRACE(status);
    t.db().exec("DELETE FROM sync_queue");
    enqueue("stock_audit", 1, R"({"pid": "a"})");
    server.set_override("POST", "/api/sync/stock_audit/create/1", answer(status, status == 204 ? "" : "{}"));
    LogCapture logs("app_lib");
    auto r = sync_with_server_core(*t.state, t.services);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->synced, accepted ? 1 : 0);
    EXPECT_EQ(r->failed, accepted ? 0 : 1);
    EXPECT_EQ(queued(), accepted ? 0 : 1);
    if (!accepted) {
      EXPECT_TRUE(logs.contains("(stock_audit/create/1): HTTP " + std::to_string(status) + " ")) << logs.lines().back();
    }
  }
  EXPECT_EQ(status_line(404), "404 Not Found");
}

TEST_F(SyncUploaderTest, SendsTheFiftyOldestPerRun) {
  provision();
  for (int i = 0; i < 60; ++i) enqueue("stock_audit", i, Json{{"pid", "audit-" + std::to_string(i)}}.dump());
  EXPECT_EQ(call(table, t.context(), "get_pending_sync_count", "{}")->get<int>(), 60);
  auto first = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->synced, 50);
  auto sent = server.requests_to("/api/sync/");
  ASSERT_EQ(sent.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(sent[i].path, "/api/sync/stock_audit/create/" + std::to_string(i));
  EXPECT_EQ(call(table, t.context(), "get_pending_sync_count", "{}")->get<int>(), 10);
  ASSERT_EQ(sync_with_server_core(*t.state, t.services)->synced, 10);
  EXPECT_EQ(queued(), 0);
}

TEST_F(SyncUploaderTest, RefusedOldestEntriesHoldBackNewerOnes) {
  provision();
  for (int i = 0; i < 51; ++i) enqueue("stock_audit", i, R"({"pid": "p"})");
  for (int i = 0; i < 50; ++i) server.set_override("POST", "/api/sync/stock_audit/create/" + std::to_string(i), answer(500, "{}"));
  for (int run = 0; run < 2; ++run) {
    auto r = sync_with_server_core(*t.state, t.services);
    EXPECT_EQ(r->failed, 50);
    EXPECT_EQ(r->synced, 0);
  }
  EXPECT_TRUE(server.requests_to("/api/sync/stock_audit/create/50").empty());
}

TEST_F(SyncUploaderTest, NoCredentialEndsTheRunBeforeAnyUpload) {
  enqueue("stock_audit", 1, R"({"pid": "a"})");
  auto r = call(table, t.context(), "sync_with_server", "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ensure_device_token(*t.state, t.services).error());
  EXPECT_EQ(queued(), 1);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncUploaderTest, NetworkFailureKeepsEntriesAndLogs) {
  provision();
  set("pos_api_url", "http://127.0.0.1:1");
  enqueue("stock_audit", 3, R"({"pid": "a"})");
  LogCapture logs("app_lib");
  auto r = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->failed, 1);
  EXPECT_EQ(queued(), 1);
  EXPECT_TRUE(logs.contains("Sync network error for queue item id 1 (stock_audit/create/3): "));
}

TEST_F(SyncUploaderTest, OverlappingRunsNeverSendAnEntryTwice) {
  provision();
  const int n = 8;
  for (int i = 0; i < n; ++i) enqueue("stock_audit", i, Json{{"pid", "audit-" + std::to_string(i)}}.dump());
  // The first upload is slow, so the second run starts while the first is sending.
  dev::Override slow;
  slow.status = 201;
  slow.body = "{}";
  slow.delay = std::chrono::milliseconds(150);
  slow.times = 1;
  server.set_override("POST", "/api/sync/stock_audit/create/0", slow);
  Result<SyncRunResult> a = err("not run");
  CommandResult b = err("not run");
  std::thread first([&] { a = sync_with_server_core(*t.state, t.services); });
  // Start the command's run once the first has put its first request on the wire.
  while (server.requests_to("/api/sync/").empty()) std::this_thread::yield();
  std::thread second([&] { b = call(table, t.context(), "sync_with_server", "{}"); });
  first.join();
  second.join();
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a->synced, n);
  EXPECT_EQ(b->dump(), R"({"failed":0,"synced":0})");  // waited, then found nothing left
  EXPECT_EQ(server.requests_to("/api/sync/").size(), static_cast<size_t>(n));
  EXPECT_EQ(queued(), 0);
}

// The till's data folder is full: the back office takes an entry but the
// till cannot delete its queue row. The run stops there (the next entry
// would meet the same full disk) and counts the entry as failed; once there
// is room again the queue drains and only that entry was sent more than once.
TEST_F(SyncUploaderTest, AnAcceptedEntryTheTillCannotRemoveEndsTheRunAsAFailure) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.why_not();
  TestDb till(disk.path() / "pos.db");
  till.services.http = &http;
  const std::vector<std::string> pids = queue_orders_for(till, server, 5);
  auto queued_here = [&] {
    auto db = till.state->lock();
    return pending_sync_count(*db);
  };
  ASSERT_TRUE(disk.fill());
  // The disk is really full for the database: the same delete fails by hand.
  EXPECT_THROW(till.db().exec("DELETE FROM sync_queue WHERE id = (SELECT MIN(id) FROM sync_queue)"), DbError);

  LogCapture logs("app_lib");
  auto r = sync_with_server_core(*till.state, till.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->to_json().dump(), R"({"failed":1,"synced":0})");
  EXPECT_EQ(server.requests_to("/api/sync/").size(), 1u);
  EXPECT_EQ(queued_here(), 5);
  EXPECT_TRUE(logs.contains("was accepted but could not be removed: database or disk is full")) << logs.lines().back();
  // The command answers the same, and sends nothing past the entry it cannot remove.
  auto answered = call(table, till.context(), "sync_with_server", "{}");
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->dump(), R"({"failed":1,"synced":0})");
  EXPECT_EQ(server.requests_to("/api/sync/").size(), 2u);

  disk.clear();
  auto after = sync_with_server_core(*till.state, till.services);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->to_json().dump(), R"({"failed":0,"synced":5})");
  EXPECT_EQ(queued_here(), 0);
  std::map<std::string, int> posts;
  for (const auto& req : server.requests_to("/api/sync/order/")) ++posts[Json::parse(req.body)["pid"].get<std::string>()];
  ASSERT_EQ(posts.size(), 5u);
  for (const auto& [pid, n] : posts) EXPECT_EQ(n, pid == pids[0] ? 3 : 1) << pid;
  Stmt synced = till.db().prepare("SELECT COUNT(*) FROM orders WHERE synced = 1");
  ASSERT_TRUE(synced.step());
  EXPECT_EQ(synced.int64(0), 5);
}

// Runs `during` once, while the first request is on its way to the server.
class InterruptingTransport final : public HttpTransport {
 public:
  std::function<void()> during;
  Result<HttpResponse> send(const HttpRequest& req) override {
    if (during) std::exchange(during, nullptr)();
    return inner_.send(req);
  }

 private:
  CurlTransport inner_;
};

TEST_F(SyncUploaderTest, AnAcceptedEntryNeverTakesANewerOneWithTheSameIdAlong) {
  provision();
  enqueue("customer", 1, R"({"pid": "c1"})");
  InterruptingTransport transport;
  // While the entry is being sent it is removed (as issuing an invoice does)
  // and the next entry queued is given the freed row id.
  transport.during = [&] {
    t.db().exec("DELETE FROM sync_queue");
    enqueue("customer", 2, R"({"pid": "c2"})");
    Stmt reused = t.db().prepare("SELECT id FROM sync_queue");
    ASSERT_TRUE(reused.step());
    EXPECT_EQ(reused.int64(0), 1);
  };
  t.services.http = &transport;
  auto r = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->synced, 1);
  Stmt left = t.db().prepare("SELECT entity_id FROM sync_queue");
  ASSERT_TRUE(left.step());
  EXPECT_EQ(left.int64(0), 2);  // still waiting for its own upload
  EXPECT_FALSE(left.step());
}

TEST_F(SyncUploaderTest, AnOrderLeavesTheQueueOnlyTogetherWithItsSyncedMark) {
  provision();
  const std::string pid = generate_uuid();
  const std::int64_t order_id = insert_order(pid);
  enqueue("order", order_id, Json{{"pid", pid}}.dump());
  // The second of the two writes fails, as a stop of the program between
  // them would leave it undone.
  t.db().exec(
      "CREATE TRIGGER refuse_synced BEFORE UPDATE OF synced ON orders BEGIN SELECT RAISE(ABORT, 'disk gone'); END;");
  auto r = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  // The server has it, but the entry is still queued: not counted as synced.
  EXPECT_EQ(r->synced, 0);
  EXPECT_EQ(r->failed, 1);
  // Nothing half-done: the entry waits to be sent again, the order is unsynced.
  EXPECT_EQ(queued(), 1);
  Stmt st = t.db().prepare("SELECT synced FROM orders WHERE id = ?1");
  st.bind(1, order_id);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 0);
  EXPECT_FALSE(t.db().in_transaction());

  t.db().exec("DROP TRIGGER refuse_synced");
  ASSERT_EQ(sync_with_server_core(*t.state, t.services)->synced, 1);
  EXPECT_EQ(queued(), 0);
  Stmt again = t.db().prepare("SELECT synced FROM orders WHERE id = ?1");
  again.bind(1, order_id);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.int64(0), 1);
}

TEST_F(SyncUploaderTest, RowsFromOtherWritersDoNotStopTheRun) {
  provision();
  enqueue("stock_audit", 1, R"({"pid": "a"})");
  // Written by hand: no queuing time, and one with no payload at all.
  t.db().exec("INSERT INTO sync_queue (action, entity_type, entity_id, data, created_at) "
              "VALUES ('create', 'stock_audit', 2, '{\"pid\": \"b\"}', NULL)");
  t.db().exec("INSERT INTO sync_queue (action, entity_type, entity_id, data, created_at) "
              "VALUES ('create', 'stock_audit', 3, NULL, '2000-01-01T00:00:00+00:00')");
  enqueue("stock_audit", 4, R"({"pid": "d"})");
  LogCapture logs("app_lib");
  auto r = sync_with_server_core(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->synced, 3);
  EXPECT_EQ(r->failed, 0);
  EXPECT_TRUE(logs.contains("Sync skipped an unreadable queue row: "));
  // Only the row that cannot be read is left, and it holds up nothing.
  Stmt left = t.db().prepare("SELECT entity_id FROM sync_queue");
  ASSERT_TRUE(left.step());
  EXPECT_EQ(left.int64(0), 3);
  EXPECT_FALSE(left.step());
  EXPECT_EQ(server.requests_to("/api/sync/stock_audit/create/").size(), 3u);
}

TEST_F(SyncUploaderTest, ARunSendsEverythingOverOneKeptConnection) {
  provision();
  for (int i = 0; i < 5; ++i) enqueue("stock_audit", i, Json{{"pid", "audit-" + std::to_string(i)}}.dump());
  ASSERT_EQ(sync_with_server_core(*t.state, t.services)->synced, 5);
  auto sent = server.requests_to("/api/sync/");
  ASSERT_EQ(sent.size(), 5u);
  for (const auto& req : sent) EXPECT_EQ(req.remote_port, sent[0].remote_port);
  auto clients = http.clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].idle_timeout, std::chrono::seconds(15));
  EXPECT_EQ(clients[0].tcp_keep_alive, std::chrono::seconds(30));
  for (const auto& req : http.sent()) EXPECT_EQ(req.timeout, std::chrono::milliseconds(10000));
}

// Each accepted entry is written as its answer arrives (one commit each);
// a refused one writes nothing.
TEST_F(SyncUploaderTest, ARunCommitsEachAcceptedEntryAsItsAnswerArrives) {
  provision();
  for (int i = 0; i < 6; ++i) enqueue("order", insert_order(generate_uuid()), "{}");
  enqueue("stock_audit", 1, R"({"pid": "refused"})");
  server.set_override("POST", "/api/sync/stock_audit/create/1", answer(500, "{}"));
  int commits = 0;
  sqlite3_commit_hook(
      t.db().handle(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  auto r = sync_with_server_core(*t.state, t.services);
  sqlite3_commit_hook(t.db().handle(), nullptr, nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->synced, 6);
  EXPECT_EQ(r->failed, 1);
  EXPECT_EQ(commits, 6);
  EXPECT_EQ(queued(), 1);
  Stmt st = t.db().prepare("SELECT COUNT(*) FROM orders WHERE synced = 1");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 6);
}

// The program is killed in the middle of upload runs, each time while the
// back office is taking an entry: the runs after it send again only that
// entry, and no order is ever left unsynced with nothing queued for it.
TEST_F(SyncUploaderTest, AKilledRunSendsAgainAtMostTheEntryInFlight) {
  provision();
  constexpr int kOrders = 120;
  for (int i = 0; i < kOrders; ++i) {
    const std::string pid = generate_uuid();
    enqueue("order", insert_order(pid), Json{{"pid", pid}}.dump());
  }
  auto stranded_or_doubled = [&] {
    Stmt st = t.db().prepare(
        "SELECT COUNT(*) FROM orders o WHERE (o.synced = 0) = "
        "(NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_type = 'order' AND q.entity_id = o.id))");
    st.step();
    return st.int64(0);
  };

  // An upload run in a process of its own, with its own connection to the
  // till's file, as the program runs it; killed when the back office
  // receives the run's `kill_at`-th entry, before it answers.
  const std::filesystem::path file = t.file;
  const int kill_points[] = {1, 7, 23, 50, 12};
  for (int kill_at : kill_points) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      Db db = Db::open(file.string(), &t.creds);
      DbState state(std::move(db));
      CurlTransport transport;
      Services services = t.services;
      services.http = &transport;
      auto r = sync_with_server_core(state, services);
      _exit(r.ok() ? 0 : 2);
    }
    close(go[0]);
    std::atomic<int> seen{0};
    server.on_request([&](const dev::RecordedRequest& req) {
      if (req.path.rfind("/api/sync/", 0) == 0 && ++seen == kill_at) kill(child, SIGKILL);
    });
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    server.on_request(nullptr);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before its kill point " << kill_at;
    EXPECT_EQ(stranded_or_doubled(), 0) << "after the kill at " << kill_at;
  }

  for (int run = 0; run < 10 && queued() > 0; ++run) ASSERT_TRUE(sync_with_server_core(*t.state, t.services).ok());
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(stranded_or_doubled(), 0);
  std::map<std::string, int> posts;
  for (const auto& req : server.requests_to("/api/sync/order/")) ++posts[Json::parse(req.body)["pid"].get<std::string>()];
  EXPECT_EQ(posts.size(), static_cast<size_t>(kOrders));
  int resent = 0;
  for (const auto& [pid, n] : posts) resent += n - 1;
  EXPECT_LE(resent, static_cast<int>(std::size(kill_points)));
  Stmt synced = t.db().prepare("SELECT COUNT(*) FROM orders WHERE synced = 1");
  ASSERT_TRUE(synced.step());
  EXPECT_EQ(synced.int64(0), kOrders);
}

}  // namespace
