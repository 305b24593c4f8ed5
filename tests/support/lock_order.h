#pragma once
// Who gets the one database connection first when many calls ask for it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "shell/dispatcher.h"

namespace vesko::test {

// The cashier's own command (a setting read, answered from pos.db alone),
// asked behind the calls already waiting; `answered` is kept once it is answered.
inline CommandCall local_setting_read(std::promise<void>& answered) {
  CommandCall local;
  local.name = "get_setting";
  local.args = {{"key", "currency"}};
  local.respond = [&answered](CommandResult r) {
    EXPECT_TRUE(r.ok());
    answered.set_value();
  };
  return local;
}

// What one connection runs, as its trace hook sees it, with whatever else a
// test notes between the statements: in the order it happens, from any thread.
class StatementLog {
 public:
  // Records every statement `db` runs from now on; the caller ends it with
  // sqlite3_trace_v2(db, 0, nullptr, nullptr) before the log goes.
  void follow(sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::record, this); }
  void add(std::string event) {
    std::lock_guard<std::mutex> l(mu_);
    events_.push_back(std::move(event));
  }
  // Where the first event holding `piece` happened; the count when none did.
  size_t first(const std::string& piece) {
    std::lock_guard<std::mutex> l(mu_);
    for (size_t i = 0; i < events_.size(); ++i)
      if (events_[i].find(piece) != std::string::npos) return i;
    return events_.size();
  }
  size_t count(const std::string& piece) {
    std::lock_guard<std::mutex> l(mu_);
    return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](const std::string& e) {
      return e.find(piece) != std::string::npos;
    }));
  }

 private:
  static int record(unsigned, void* self, void* stmt, void*) {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<StatementLog*>(self)->add(text ? text : "");
    sqlite3_free(text);
    return 0;
  }

  std::mutex mu_;
  std::vector<std::string> events_;
};

}  // namespace vesko::test
