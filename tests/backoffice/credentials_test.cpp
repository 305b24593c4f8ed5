/*
 * Checks which back office address and token the till uses, when a token is renewed, and what
 * happens when renewal fails. CredentialsTest stores tokens issued by a development server and
 * asks for a credential: the cashier's is tried and renewed first, and the device's is the
 * fallback. The fixture's clock stands still unless a test moves it, so expiry times can be
 * compared exactly. The last test uses a till of its own and a log of reads to show that a local
 * command overtakes the credential reads of calls already waiting for the database.
 */
#include "backoffice/credentials.h"

#include <atomic>
#include <future>
#include <thread>

#include "backoffice_fixture.h"
#include "build_config.h"
#include "db/schema.h"
#include "shell/command_table.h"
#include "shell/dispatcher.h"
#include "shell/worker_pool.h"
#include "support/lock_order.h"

using namespace vesko;
using namespace vesko::test;

namespace {

TEST(CurrentApiUrl, PicksTheFirstUsableAddress) {
  const std::string dev(build::dev_api_url), retired(build::retired_api_url), fallback(build::default_api_url);
  struct Case {
    std::optional<std::string> pos_api_url, api_url;
    std::string expected;
  };
  // pos_api_url goes before api_url, and the built-in default comes last. Blanks around an address
  // are cut off, and one that is then empty is passed over. The development and retired addresses
  // are passed over too, but only on an exact match: with a slash added, the development address
  // is used.
  const Case cases[] = {
      {"  https://shop.example/ \t", "https://other.example", "https://shop.example/"},
      {"\xc2\xa0https://nbsp.example\xe2\x80\x83", std::nullopt, "https://nbsp.example"},  // Unicode blanks
      {dev, "https://second.example", "https://second.example"},
      {retired, " https://second.example ", "https://second.example"},
      {dev + "/", "https://second.example", dev + "/"},
      {"   ", "", fallback},
      {std::nullopt, std::nullopt, fallback},
      {std::nullopt, dev, fallback},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh database, so an address stored for one cannot decide the next.
    TestDb t;
    Db& db = t.db();
    // Takes out any api_url the new database may already hold, so that a case without one really
    // tests its absence.
    db.exec("DELETE FROM settings WHERE key = 'api_url'");
    if (c.pos_api_url) ASSERT_TRUE(store_setting(db, "pos_api_url", *c.pos_api_url).ok());
    if (c.api_url) ASSERT_TRUE(store_setting(db, "api_url", *c.api_url).ok());
    EXPECT_EQ(current_api_url(db), c.expected) << c.pos_api_url.value_or("<none>");
  }
}

TEST(ParseExpiry, WholeNumbersOnly) {
  // Text that is not entirely a number gives 0, including a lone sign or a blank at either end.
  // Numbers outside 64 bits also give 0 and are not clamped to the nearest limit. As an expiry, 0
  // lies long in the past, so an unreadable value leads to renewal.
  const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
      {"1765000000", 1765000000}, {"+42", 42},   {"-42", -42},  {std::nullopt, 0}, {"", 0},
      {"12a", 0},                 {" 12", 0},    {"12 ", 0},    {"+", 0},          {"1.5", 0},
      {"9223372036854775807", INT64_MAX},        {"9223372036854775808", 0},       {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_expiry(text), expected) << text.value_or("<none>");
}

class CredentialsTest : public BackOfficeTest {
 protected:
  // Issues a new pair and stores it as the signed-in cashier. With with_refresh false, the refresh
  // token is left unwritten but an older one is not removed, so a test that signs in repeatedly
  // has to erase it first.
  void sign_in_cashier(std::int64_t expires, bool with_refresh = true) {
    cashier = server.issue_tokens(dev::TokenKind::Cashier, "staff-1");
    set("backend_token", cashier.access);
    if (with_refresh) set("backend_refresh_token", cashier.refresh);
    set("backend_token_expires", std::to_string(expires));
  }
  dev::DevBackOffice::TokenPair cashier;
};

// A token is used while more than 60 seconds remain: with 61 left it is returned without a
// request, and one second later, with 60 left, it is renewed.
TEST_F(CredentialsTest, CashierTokenIsUsedUntilSixtySecondsBeforeExpiry) {
  auto device = provision();
  sign_in_cashier(now() + 61);
  auto r = ensure_cashier_token(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->token, cashier.access);
  EXPECT_EQ(r->base_url, server.base_url());
  EXPECT_TRUE(server.requests().empty());

  t.clock.advance(std::chrono::seconds(1));  // now expiry == now + 60
  r = ensure_cashier_token(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->token, cashier.access);
  // Tells a real renewal from the fallback, which would also return a token different from the old
  // one.
  EXPECT_NE(r->token, device.access);
  EXPECT_TRUE(server.check_access(r->token));
  EXPECT_EQ(setting("backend_token"), r->token);
  // The new expiry is counted from the till's clock: 82800 seconds, or 23 hours, after the
  // renewal.
  EXPECT_EQ(setting("backend_token_expires"), std::to_string(now() + 82800));
  EXPECT_NE(setting("backend_refresh_token"), cashier.refresh);  // rotated

  auto refresh = server.requests_to("/api/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  const std::string expected_body = Json{{"refresh_token", cashier.refresh}}.dump();
  EXPECT_EQ(refresh[0].body, expected_body);
  // The renewal is proved by the refresh token in the body alone. The access token about to be
  // replaced is not sent along.
  EXPECT_EQ(refresh[0].header("Authorization"), "");
  EXPECT_EQ(refresh[0].header("Content-Type"), "application/json");
  // The renewal has a limit of its own and a connect limit, like every call.
  auto sent = http.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].timeout, std::chrono::milliseconds(15000));
  EXPECT_GT(sent[0].connect_timeout.count(), 0);
}

TEST_F(CredentialsTest, UnparsableExpiryRenewsOnEveryCall) {
  provision();
  // The expiry of 0 is overwritten before each call. " 99999999999 " would be far in the future if
  // its blanks were ignored, so the renewal shows that they are not.
  sign_in_cashier(0);
  set("backend_token_expires", " 99999999999 ");
  ASSERT_TRUE(ensure_cashier_token(*t.state, t.services).ok());
  set("backend_token_expires", "soon");
  ASSERT_TRUE(ensure_cashier_token(*t.state, t.services).ok());
  EXPECT_EQ(server.requests_to("/api/auth/refresh").size(), 2u);
}

// What counts is that a token is stored and its expiry lies ahead, not whether its text is empty.
// There is no renewal and no fallback to the device credential here.
TEST_F(CredentialsTest, EmptyTokenWithFutureExpiryIsReturnedAsIs) {
  provision();
  set("backend_token", "");
  set("backend_token_expires", std::to_string(now() + 3600));
  auto r = ensure_cashier_token(*t.state, t.services);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->token, "");
}

TEST_F(CredentialsTest, AbsentTokenWithRefreshTokenIsRenewed) {
  provision();
  cashier = server.issue_tokens(dev::TokenKind::Cashier, "staff-1");
  set("backend_refresh_token", cashier.refresh);
  // No expiry is stored either, which reads as 0, so the refresh token is used at once. The kind
  // checked below shows that the result is a cashier token and not the device's.
  auto r = ensure_cashier_token(*t.state, t.services);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(setting("backend_token"), r->token);
  EXPECT_EQ(server.check_access(r->token)->kind, dev::TokenKind::Cashier);
}

TEST_F(CredentialsTest, FailedOrMissingRenewalFallsBackToTheDeviceCredential) {
  struct Case {
    const char* name;
    bool with_refresh;
    std::optional<dev::Override> refresh_answer;
  };
  const Case cases[] = {
      {"no refresh token", false, std::nullopt},
      {"refused", true, answer(401, R"({"error":"expired"})")},
      {"token is a number", true, answer(200, R"({"token": 42, "refresh_token": "x"})")},
      {"not JSON", true, answer(200, "<html>")},
      {"connection dropped", true, [] { dev::Override o; o.drop = true; return o; }()},
  };
  // Provisioned once for all the cases: the device credential stays valid throughout, so the
  // fallback has a token to return without a renewal of its own.
  auto device = provision();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_overrides();
    if (c.refresh_answer) server.set_override("POST", "/api/auth/refresh", *c.refresh_answer);
    t.db().exec("DELETE FROM settings WHERE key LIKE 'backend_%'");
    // The refresh token is also kept in the credential store, which the DELETE on settings does
    // not reach. Left there, it could be used by a case meant to have none.
    ASSERT_TRUE(t.creds.erase("backend_refresh_token").ok());
    // Ten seconds past expiry, so renewal is due in each case and the outcome depends on the
    // refresh token and the server's answer.
    sign_in_cashier(now() - 10, c.with_refresh);
    auto r = ensure_cashier_token(*t.state, t.services);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->token, device.access);
    // Nothing was deleted or replaced.
    EXPECT_EQ(setting("backend_token"), cashier.access);
    // A failed renewal leaves the old expiry in place, so the next call will try to renew again.
    EXPECT_EQ(setting("backend_token_expires"), std::to_string(now() - 10));
  }
}

TEST_F(CredentialsTest, RenewalWithoutRefreshTokenKeepsTheStoredOne) {
  provision();
  sign_in_cashier(now());
  // The answer names neither a new refresh token nor a lifetime. The stored refresh token must
  // survive, or the following renewal would have nothing to send, and the expiry is set to the
  // usual 82800 seconds.
  server.set_override("POST", "/api/auth/refresh", answer(200, R"({"token": "fresh"})"));
  auto r = ensure_cashier_token(*t.state, t.services);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->token, "fresh");
  EXPECT_EQ(setting("backend_refresh_token"), cashier.refresh);
  EXPECT_EQ(setting("backend_token_expires"), std::to_string(now() + 82800));
}

TEST_F(CredentialsTest, RefreshTokensErrorTexts) {
  struct Case {
    dev::Override o;
    std::string prefix;
  };
  // The status is looked at before the body: a 500 is reported as an expired sign-in although its
  // body holds a token. With status 200, a body that is no JSON gives the decoding error, and JSON
  // without a usable token gives the invalid answer text.
  const Case cases[] = {
      {answer(500, R"({"token":"x"})"), "A bejelentkezés lejárt"},
      {answer(200, R"({"refresh_token":"x"})"), "Érvénytelen token válasz"},
      {answer(200, R"(["token"])"), "Érvénytelen token válasz"},
      {answer(200, "not json"), "error decoding response body: "},
  };
  for (const auto& c : cases) {
    server.set_override("POST", "/api/auth/refresh", c.o);
    auto r = refresh_tokens(http, server.base_url(), "r");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  // Nothing listens on the port of a stopped server.
  dev::DevBackOffice gone(false);
  // Starting and stopping a server yields an address with a real port that was free a moment ago,
  // so the connection is refused.
  gone.start();
  const std::string url = gone.base_url();
  gone.stop();
  auto r = refresh_tokens(http, url, "r");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Token frissítési hiba: ", 0), 0u) << r.error();
}

TEST_F(CredentialsTest, DeviceRenewalRewritesBothAddressKeys) {
  auto device = provision();
  // With pos_api_url gone, the address has to come from api_url, which is stored with blanks
  // around it. After the renewal both keys hold the trimmed address.
  t.db().exec("DELETE FROM settings WHERE key = 'pos_api_url'");
  set("api_url", "  " + server.base_url() + "  ");
  set("pos_token_expires", std::to_string(now() + 60));
  auto r = ensure_device_token(*t.state, t.services);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->token, device.access);
  EXPECT_EQ(setting("pos_api_url"), server.base_url());
  EXPECT_EQ(setting("api_url"), server.base_url());
  EXPECT_EQ(setting("pos_token"), r->token);
  EXPECT_EQ(setting("pos_token_expires"), std::to_string(now() + 82800));
  EXPECT_NE(setting("pos_refresh_token"), device.refresh);
}

TEST_F(CredentialsTest, DeviceCredentialErrors) {
  // Nothing stored at all.
  auto r = ensure_device_token(*t.state, t.services);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(server.requests().empty());
  // An expired token whose renewal is refused.
  provision();
  set("pos_token_expires", "0");
  server.set_override("POST", "/api/auth/refresh", answer(401, "{}"));
  auto renewal = ensure_device_token(*t.state, t.services);
  ASSERT_FALSE(renewal.ok());
  EXPECT_NE(renewal.error(), "A bejelentkezés lejárt");  // the renewal's own text is not passed on
  // And through the cashier path, the same text.
  auto cashier_path = ensure_cashier_token(*t.state, t.services);
  ASSERT_FALSE(cashier_path.ok());
  EXPECT_EQ(cashier_path.error(), renewal.error());
}

TEST_F(CredentialsTest, StoringRenewedDeviceTokensFailsWithTheStoreText) {
  provision();
  set("pos_token_expires", "0");
  // Lets the renewal at the server succeed and then makes storing its result fail. The caller gets
  // the text raised by the trigger and not a token that was never saved.
  t.db().exec(
      "CREATE TRIGGER refuse_url BEFORE INSERT ON settings WHEN NEW.key = 'pos_api_url' "
      "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
  auto r = ensure_device_token(*t.state, t.services);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "settings are read-only");
}

// What the one connection runs and what is read from the credential store,
// in the order it happens: both happen only under the DbState lock.
struct ReadLog final : CredentialStore, StatementLog {
  // Holds the actual values. ReadLog only notes the reads: set, erase and the take-over pass
  // through unlogged, so the "credential" lines stand for get calls alone.
  MemoryCredentialStore inner;

  Result<std::optional<std::string>> get(std::string_view key) override {
    add("credential " + std::string(key));
    return inner.get(key);
  }
  Result<void> set(std::string_view key, std::string_view value) override { return inner.set(key, value); }
  Result<void> erase(std::string_view key) override { return inner.erase(key); }
  Result<int> take_over_application_entries() override { return inner.take_over_application_entries(); }
};

// A till with its back office's address and a device token stored, and a
// hundred calls to that back office started at once: the cashier's own
// command asked right behind them waits for the one holding the database at
// most, not for the credential reads of the hundred calls.
TEST(CredentialReads, ALocalCommandGoesBeforeTheTokenReadsOfCallsSentJustAhead) {
  dev::DevBackOffice server(false);
  server.start();
  TempDir dir;
  // Declared before the Db that receives its address, so it is destroyed after it.
  ReadLog log;
  Db opened = Db::open((dir.path() / "pos.db").string(), &log);
  opened.exec("PRAGMA journal_mode=WAL;");
  init_db(opened);
  DbState state(std::move(opened));
  FixedClock clock(TimePoint(std::chrono::seconds(1'765'000'000)));
  CurlTransport http;
  Services services;
  services.clock = &clock;
  services.http = &http;
  {
    auto db = state.lock();
    const auto device = server.issue_tokens(dev::TokenKind::Device, "device");
    ASSERT_TRUE(store_device_tokens(*db, clock, server.base_url(), device.access, device.refresh).ok());
  }
  const CommandTable table = build_command_table();
  const CommandContext context{&state, &services, nullptr, nullptr};
  WorkerPool pool;
  std::atomic<int> answered{0};
  std::promise<void> setting_answered;
  const std::pair<const char*, Json> calls[] = {
      {"fetch_staff", Json::object()},
      {"lookup_catalog_barcode", Json{{"barcode", "5999000000017"}}},
      {"search_orders", Json{{"query", "WEB-1"}}},
  };
  {
    // Held while the calls are sent, so that they pile up at the lock instead of being served one
    // by one as they arrive.
    auto held = state.lock();  // whoever holds the database now
    // Starts recording statements only now, so those that set up the schema and stored the tokens
    // are not in the log.
    log.follow(held->handle());
    // i % 3 deals the calls out in turn: 0 to 99 gives 34 of the first kind and 33 of each of the
    // others, the numbers checked at the end.
    for (int i = 0; i < 100; ++i) {
      CommandCall c;
      c.name = calls[i % 3].first;
      c.args = calls[i % 3].second;
      c.respond = [&](CommandResult) { ++answered; };
      ASSERT_TRUE(command_dispatcher(table, context, pool, std::move(c)));
    }
    while (state.lock_waiters() < 100) std::this_thread::yield();
    // Sent only after a hundred waiters are counted, so the local command is truly the last to
    // arrive. The lock is released once it waits as well, as number 101.
    CommandCall local = local_setting_read(setting_answered);
    ASSERT_TRUE(command_dispatcher(table, context, pool, std::move(local)));
    while (state.lock_waiters() < 101) std::this_thread::yield();
  }
  setting_answered.get_future().wait();
  // The local answer comes first, while many of the hundred calls are still under way. The counts
  // and the log are final only when the pool is idle.
  pool.wait_idle();
  // An empty mask and a null callback end the tracing, so nothing more is written to the log while
  // it is read below.
  sqlite3_trace_v2(state.lock()->handle(), 0, nullptr, nullptr);
  EXPECT_EQ(answered, 100);
  // Every call read its credential, and went to the back office with it.
  EXPECT_GE(log.count("credential pos_token"), 100u);
  EXPECT_EQ(server.requests_to("/api/auth/staff").size(), 34u);
  EXPECT_EQ(server.requests_to("/api/catalog/lookup").size(), 33u);
  EXPECT_EQ(server.requests_to("/api/orders/").size(), 33u);
  // Compares places in the log. The local command's read must come before the first credential
  // read and the first address read, although a hundred calls were queued ahead of it: the lock
  // must not be handed out simply in order of arrival.
  EXPECT_LT(log.first("'currency'"), log.first("credential "));
  EXPECT_LT(log.first("'currency'"), log.first("'pos_api_url'"));
}

}  // namespace
