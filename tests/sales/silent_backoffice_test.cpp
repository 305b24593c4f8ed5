// A back office that takes the connection and never answers must not hang the
// till: with a hundred look-ups waiting on it, a sale is still answered.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "devbackoffice/server.h"
#include "sales/sales_fixture.h"
#include "shell/dispatcher.h"
#include "shell/worker_pool.h"

namespace vesko {
namespace {

// The real transport, counting the requests that are waiting for an answer.
class CountingTransport final : public HttpTransport {
 public:
  Result<HttpResponse> send(const HttpRequest& req) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      ++waiting_;
    }
    cv_.notify_all();
    auto r = inner_.send(req);
    {
      std::lock_guard<std::mutex> l(mu_);
      --waiting_;
    }
    return r;
  }
  bool wait_for_waiting(int n, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, [&] { return waiting_ >= n; });
  }
  int waiting() {
    std::lock_guard<std::mutex> l(mu_);
    return waiting_;
  }

 private:
  CurlTransport inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
};

struct SilentBackOffice : test::SalesTest {
  dev::DevBackOffice bo{false};
  CountingTransport http;
  WorkerPool pool;  // as the till runs it

  void SetUp() override {
    bo.start();
    t.services.http = &http;
    auto tokens = bo.issue_tokens(dev::TokenKind::Device, "device");
    ASSERT_TRUE(store_device_tokens(db, t.clock, bo.base_url(), tokens.access, std::nullopt).ok());
    dev::Override silent;
    silent.delay = std::chrono::minutes(5);
    bo.set_override("GET", "/api/orders/WEB-404", silent);
  }
  // Whatever happened, the held look-ups end before the pool waits for them.
  void TearDown() override { bo.clear_overrides(); }

  void dispatch(const std::string& name, Json args, std::function<void(CommandResult)> respond) {
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.respond = std::move(respond);
    ASSERT_TRUE(command_dispatcher(table, t.context(), pool, std::move(c)));
  }
};

TEST_F(SilentBackOffice, ASaleIsAnsweredWhileAHundredLookUpsWait) {
  open_shift();
  const auto p = test::add_product(db, "Tok");
  const auto v = test::add_variant(db, p);
  test::add_stock_row(db, v, 5);

  std::mutex mu;
  std::condition_variable cv;
  int lookups_answered = 0;
  for (int i = 0; i < 100; ++i)
    dispatch("search_orders", {{"query", "WEB-404"}}, [&](CommandResult) {
      std::lock_guard<std::mutex> l(mu);
      ++lookups_answered;
      cv.notify_all();
    });
  ASSERT_TRUE(http.wait_for_waiting(100, std::chrono::seconds(60))) << "not every look-up reached the back office";

  std::promise<CommandResult> sale;
  dispatch("create_order",
           {{"order",
             {{"subtotal", 1000},
              {"tax_amount", 212.6},
              {"total", 1000},
              {"payment_method", "cash"},
              {"items", {{{"product_id", p}, {"variant_id", v}, {"product_name", "Tok"}, {"quantity", 1},
                          {"unit_price", 1000}, {"total_price", 1000}}}}}}},
           [&](CommandResult r) { sale.set_value(std::move(r)); });
  auto answer = sale.get_future();
  // Bounded only so that a regression fails instead of hanging the suite.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto r = answer.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["status"], "completed");
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(lookups_answered, 0) << "the sale was answered only after the back office spoke";
  }

  // The back office speaks again: every look-up gets its answer.
  bo.clear_overrides();
  std::unique_lock<std::mutex> l(mu);
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return lookups_answered == 100; }));
  l.unlock();
  pool.wait_idle();
}

// A hundred look-ups that the back office lets go at once each import the
// order they found. Local commands asked meanwhile do not wait for them all.
TEST_F(SilentBackOffice, LocalCommandsGoBeforeTheLookUpsThatEndTogether) {
  open_shift();
  const auto p = test::add_product(db, "Tok");
  const auto v = test::add_variant(db, p);
  test::add_stock_row(db, v, 500);
  constexpr int kLookUps = 100;
  for (int i = 0; i < kLookUps; ++i) {
    bo.data()["orders"]["web-" + std::to_string(i)] =
        Json{{"pid", "web-" + std::to_string(i)}, {"order_number", "WEB-" + std::to_string(i)},
             {"status", "completed"}, {"subtotal", 1000}, {"tax", 212.6}, {"total", 1000},
             {"created_at", "2026-12-17T08:00:00+00:00"},
             {"items", {{{"product_name", "Tok"}, {"quantity", 1}, {"unit_price", 1000}}}}};
    dev::Override slow;
    slow.delay = std::chrono::minutes(5);
    slow.then_route = true;
    bo.set_override("GET", "/api/orders/WEB-" + std::to_string(i), slow);
  }

  std::mutex mu;
  std::condition_variable cv;
  int lookups_answered = 0;
  for (int i = 0; i < kLookUps; ++i)
    dispatch("search_orders", {{"query", "WEB-" + std::to_string(i)}}, [&](CommandResult) {
      std::lock_guard<std::mutex> l(mu);
      ++lookups_answered;
      cv.notify_all();
    });
  ASSERT_TRUE(http.wait_for_waiting(kLookUps, std::chrono::seconds(60))) << "not every look-up reached the back office";

  auto wait_until = [](auto&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  std::promise<int> setting_after, sale_after;
  {
    // The database is busy (a sale being written) while the back office
    // answers every look-up, so they all stand in line for it.
    auto busy = t.state->lock();
    bo.clear_overrides();
    ASSERT_TRUE(wait_until([&] { return http.waiting() == 0 && t.state->lock_waiters() == kLookUps; }));
    auto answered_now = [&] {
      std::lock_guard<std::mutex> l(mu);
      return lookups_answered;
    };
    dispatch("get_setting", {{"key", "currency"}}, [&](CommandResult r) {
      EXPECT_TRUE(r.ok());
      setting_after.set_value(answered_now());
    });
    dispatch("create_order",
             {{"order",
               {{"subtotal", 1000},
                {"tax_amount", 212.6},
                {"total", 1000},
                {"payment_method", "cash"},
                {"items", {{{"product_id", p}, {"variant_id", v}, {"product_name", "Tok"}, {"quantity", 1},
                            {"unit_price", 1000}, {"total_price", 1000}}}}}}},
             [&](CommandResult r) {
               EXPECT_TRUE(r.ok()) << r.error();
               sale_after.set_value(answered_now());
             });
    ASSERT_TRUE(wait_until([&] { return t.state->lock_waiters() == kLookUps + 2; }));
  }
  // Each went ahead of the hundred imports (one may slip in as the lock changes hands).
  EXPECT_LE(setting_after.get_future().get(), 1);
  EXPECT_LE(sale_after.get_future().get(), 2);

  std::unique_lock<std::mutex> l(mu);
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return lookups_answered == kLookUps; }));
  l.unlock();
  pool.wait_idle();
  EXPECT_EQ(count("orders"), kLookUps + 1);
}

}  // namespace
}  // namespace vesko
#endif
