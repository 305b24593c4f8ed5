#include "shell/waiting_calls.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "shell/dispatcher.h"
#include "shell/ui_thread.h"
#include "shell/worker_pool.h"

using namespace vesko;
using namespace std::chrono_literals;

namespace {

// The UI thread as GLib runs it: one thread takes the posted tasks in turn,
// runs them and lets them go there. `quick` is the UI thread of a busy
// machine's worst moment for the workers: it takes a task at once, and the
// worker that posted it only goes on once the task has run.
class FakeUiThread final : public UiThread {
 public:
  explicit FakeUiThread(bool quick) : quick_(quick), thread_([this] { loop(); }) {}
  ~FakeUiThread() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> task) override {
    std::unique_lock<std::mutex> l(mu_);
    const std::uint64_t mine = ++posted_;
    tasks_.push_back(std::move(task));
    cv_.notify_all();
    if (quick_ && std::this_thread::get_id() != id()) cv_.wait(l, [&] { return ran_ >= mine; });
  }

  // Runs `task` on the UI thread and waits for it, as the page's message would.
  void run(std::function<void()> task) {
    std::mutex done_mu;
    std::condition_variable done_cv;
    bool done = false;
    post([&] {
      task();
      std::lock_guard<std::mutex> l(done_mu);
      done = true;
      done_cv.notify_all();
    });
    std::unique_lock<std::mutex> l(done_mu);
    done_cv.wait(l, [&] { return done; });
  }

  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      cv_.wait(l, [&] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      l.unlock();
      task();
      task = nullptr;
      l.lock();
      ++ran_;
      cv_.notify_all();
    }
  }

  const bool quick_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t posted_ = 0;
  std::uint64_t ran_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// What became of each call's reply: the text it was given, how often, and
// on which thread it was given and let go.
class Ledger {
 public:
  struct Entry {
    std::string text;
    int given = 0;
    std::thread::id given_on;
    std::thread::id released_on;
  };

  void given(int call, const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    Entry& e = entries_[call];
    e.text = text;
    ++e.given;
    e.given_on = std::this_thread::get_id();
  }
  void released(int call) {
    std::lock_guard<std::mutex> l(mu_);
    entries_[call].released_on = std::this_thread::get_id();
    ++released_;
    cv_.notify_all();
  }
  bool wait_released(int count) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, 60s, [&] { return released_ >= count; });
  }
  std::map<int, Entry> entries() {
    std::lock_guard<std::mutex> l(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, Entry> entries_;
  int released_ = 0;
};

// Stands for WebKit's reply handle and its JavaScript context.
class FakeReply final : public PageReply {
 public:
  FakeReply(Ledger& ledger, int call) : ledger_(ledger), call_(call) {}
  ~FakeReply() override { ledger_.released(call_); }
  void give(std::string text) override { ledger_.given(call_, text); }

 private:
  Ledger& ledger_;
  int call_;
};

// Commands that answer at random moments from the workers, fast and slow, with
// a value or an error, and one that runs on the UI thread.
CommandTable stress_table() {
  CommandTable t;
  t.add({"echo_slowly", 1, Mode::Async, {{"n", ArgKind::Integer}}, [](CommandContext&, const Args& a) -> CommandResult {
           thread_local std::mt19937 random(std::hash<std::thread::id>{}(std::this_thread::get_id()));
           std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
           return OJson("slow " + std::to_string(a.integer(0)));
         }});
  t.add({"echo_at_once", 1, Mode::Async, {{"n", ArgKind::Integer}},
         [](CommandContext&, const Args& a) -> CommandResult { return OJson("fast " + std::to_string(a.integer(0))); }});
  t.add({"refuse_politely", 1, Mode::Async, {{"n", ArgKind::Integer}},
         [](CommandContext&, const Args& a) -> CommandResult { return err("refused " + std::to_string(a.integer(0))); }});
  t.add({"echo_on_ui", 4, Mode::UiThread, {{"n", ArgKind::Integer}},
         [](CommandContext&, const Args& a) -> CommandResult { return OJson("ui " + std::to_string(a.integer(0))); }});
  return t;
}

const char* const kCommands[] = {"echo_slowly", "echo_at_once", "refuse_politely", "echo_on_ui"};

std::string expected_text(int call) {
  const std::string n = std::to_string(call);
  switch (call % 4) {
    case 0: return "\"slow " + n + "\"";
    case 1: return "\"fast " + n + "\"";
    case 2: return "!refused " + n;
    default: return "\"ui " + n + "\"";
  }
}

class WaitingCallsTest : public ::testing::TestWithParam<bool> {};

TEST_P(WaitingCallsTest, EveryReplyIsAnsweredOnceAndLetGoOnTheUiThreadWhoeverAnswers) {
  constexpr int kCalls = 600;
  FakeUiThread ui(GetParam());
  WaitingCalls calls(ui);
  Ledger ledger;
  const CommandTable table = stress_table();
  WorkerPool pool(2, 16);

  for (int i = 0; i < kCalls; ++i) {
    ui.run([&, i] {
      CommandCall call;
      call.name = kCommands[i % 4];
      call.args = Json{{"n", i}};
      call.respond = calls.keep(std::make_unique<FakeReply>(ledger, i));
      ASSERT_TRUE(command_dispatcher(table, CommandContext{}, pool, std::move(call)));
    });
  }
  ASSERT_TRUE(ledger.wait_released(kCalls));
  pool.wait_idle();

  const auto entries = ledger.entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCalls));
  int off_ui = 0;
  for (const auto& [call, e] : entries) {
    EXPECT_EQ(e.given, 1) << "call " << call;
    EXPECT_EQ(e.text, expected_text(call));
    EXPECT_EQ(e.given_on, ui.id()) << "call " << call << " was answered off the UI thread";
    if (e.released_on != ui.id()) ++off_ui;
  }
  EXPECT_EQ(off_ui, 0) << off_ui << " of " << kCalls << " replies were let go on a worker";
}

INSTANTIATE_TEST_SUITE_P(UiThreadPace, WaitingCallsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UiTakesEachAnswerAtOnce" : "UiTakesAnswersWhenItCan"; });

TEST(WaitingCalls, ASecondAnswerToTheSameCallIsDropped) {
  FakeUiThread ui(false);
  WaitingCalls calls(ui);
  Ledger ledger;
  std::function<void(CommandResult)> respond;
  ui.run([&] { respond = calls.keep(std::make_unique<FakeReply>(ledger, 7)); });
  respond(OJson("first"));
  respond(OJson("second"));
  ui.run([] {});  // after both answers' turns
  const auto e = ledger.entries().at(7);
  EXPECT_EQ(e.given, 1);
  EXPECT_EQ(e.text, "\"first\"");
}

// The GLib UI thread: a task posted from a worker runs on the thread that
// turns the loop, also while no thread holds the loop (before it starts and
// after it ends, when workers may still answer); one posted from the UI thread
// itself waits for the loop's next turn.
struct PostCase {
  const char* name;
  bool from_worker;
  bool loop_held;
};

void PrintTo(const PostCase& c, std::ostream* os) { *os << c.name; }

class MainContextThreadTest : public ::testing::TestWithParam<PostCase> {};

TEST_P(MainContextThreadTest, ATaskRunsOnlyWhenTheUiThreadTurnsTheLoop) {
  const PostCase c = GetParam();
  GMainContext* context = g_main_context_default();
  if (c.loop_held) {
    ASSERT_TRUE(g_main_context_acquire(context));
  }
  MainContextThread ui;
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  auto task = [&] {
    ran_on = std::this_thread::get_id();
    ran = true;
  };
  if (c.from_worker) {
    std::thread([&] { ui.post(task); }).join();
  } else {
    ui.post(task);
  }
  EXPECT_FALSE(ran) << "the task ran inside post()";
  for (int i = 0; i < 1000 && !ran; ++i) g_main_context_iteration(context, FALSE);
  if (c.loop_held) g_main_context_release(context);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Posts, MainContextThreadTest,
                         ::testing::Values(PostCase{"FromAWorkerWhileNoThreadHoldsTheLoop", true, false},
                                           PostCase{"FromAWorkerWhileTheUiThreadHoldsTheLoop", true, true},
                                           PostCase{"FromTheUiThreadInsideItsLoop", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
