// The data folder as start-up meets it: read-only, damaged, or held by another
// program. Each case runs the real start-up hook; the other program and the
// read-only mounts are real processes.
#include "lib/data_folder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "db/schema.h"
#include "db/settings.h"
#include "lib/app.h"
#include "support/app_fixture.h"
#include "support/test_db.h"

using namespace vesko;
using vesko::test::memory_seams;
using vesko::test::paths_in;
namespace fs = std::filesystem;

namespace {

// A file's size and a hash of its bytes (kept short for a failure message);
// nullopt when there is no such file.
std::optional<std::pair<size_t, size_t>> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  return std::make_pair(bytes.size(), std::hash<std::string>{}(bytes));
}

// Runs `fn` in a child process and gives back what it returned.
std::string in_child(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    try {
      out = fn();
    } catch (const std::exception& e) {
      out = std::string("threw ") + e.what();
    }
    if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// What a start-up hook did, in one line: "started" or "fatal|<message>|<notice>".
std::string start_up(const AppPaths& paths) {
  try {
    auto core = setup_app(paths, memory_seams(), false);
    auto db = core->state->lock();
    const bool wrote = store_setting(*db, "printer_name", "Zebra").ok();
    return wrote ? "started" : "started, but cannot write";
  } catch (const FatalError& e) {
    return "fatal|" + e.message() + "|" + e.notice();
  } catch (const TillAlreadyRunning& e) {
    return "running|" + e.notice();
  }
}

// A till that ran on `paths` and ended the way the program ends: without
// closing its connection, so pos.db-wal and pos.db-shm stay beside the file.
void leave_a_till_behind(const AppPaths& paths) {
  ASSERT_EQ(in_child([&] {
              auto core = setup_app(paths, memory_seams(), false);
              auto db = core->state->lock();
              if (!store_setting(*db, "printer_name", "HP").ok()) return "store failed";
              std::fflush(nullptr);
              ::_exit(0);
              return "";
            }),
            "");
}

// Makes `target` read-only for this process: a read-only bind mount in a mount
// namespace of its own where the process may make one, else its permission bits.
bool make_read_only(const fs::path& target) {
  if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
      ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
    return true;
  if (::geteuid() == 0) return false;  // the bits would not stop root
  return ::chmod(target.c_str(), fs::is_directory(target) ? 0500 : 0400) == 0;
}

TEST(DataFolder, AReadOnlyFolderOrFileStopsStartUpBeforeTheWindowIsUsed) {
  struct Case {
    const char* name;
    std::function<fs::path(const AppPaths&)> target;
  };
  const Case cases[] = {
      {"data folder", [](const AppPaths& p) { return p.data_dir; }},
      {"pos.db", [](const AppPaths& p) { return p.data_dir / "pos.db"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const AppPaths paths = paths_in(dir.path());
    leave_a_till_behind(paths);
    const fs::path target = c.target(paths);
    const auto before = read_file(paths.data_dir / "pos.db");
    const std::string outcome = in_child([&] {
      if (!make_read_only(target)) return std::string("cannot make it read-only");
      return start_up(paths);
    });
    ::chmod(target.c_str(), fs::is_directory(target) ? 0700 : 0600);
    EXPECT_EQ(outcome, "fatal|Failed to open database|" + read_only_notice(target));
    EXPECT_NE(outcome.find(target.string()), std::string::npos);
    EXPECT_EQ(read_file(paths.data_dir / "pos.db"), before);
  }
}

// What a refused start told standard error and the user: "<line>\n<notice>".
std::string refusal(const AppPaths& paths) {
  try {
    setup_app(paths, memory_seams(), false);
    return "started";
  } catch (const FatalError& e) {
    return std::string(e.what()) + "\n" + e.notice();
  } catch (const std::exception& e) {
    return std::string("other ") + e.what();
  }
}

TEST(DataFolder, EveryRefusedStartNamesThePlaceAndSaysWhatToDo) {
  struct Case {
    const char* name;
    std::function<std::string(const AppPaths&)> arrange;  // in the child; an error text, or ""
    std::function<fs::path(const AppPaths&)> place;
    const char* reason;
    const char* notice;  // how the notice begins, the place after it
  };
  const Case cases[] = {
      {"a read-only home where the data folder is not made yet",
       [](const AppPaths& p) {
         fs::create_directories(p.data_dir.parent_path());
         return make_read_only(p.data_dir.parent_path()) ? "" : "cannot make it read-only";
       },
       [](const AppPaths& p) { return p.data_dir; }, "Read-only file system",
       "A kassza nem tudja létrehozni az adatmappáját: "},
      {"pos.lock is a folder",
       [](const AppPaths& p) {
         fs::create_directories(p.data_dir / "pos.lock");
         return "";
       },
       [](const AppPaths& p) { return p.data_dir / "pos.lock"; }, "Is a directory",
       "A kassza nem tudja megnyitni az adatait: "},
      {"pos.db is a folder",
       [](const AppPaths& p) {
         fs::create_directories(p.data_dir / "pos.db");
         return "";
       },
       [](const AppPaths& p) { return p.data_dir / "pos.db"; }, "Is a directory",
       "A kassza nem tudja megnyitni az adatait: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const AppPaths paths = paths_in(dir.path());
    const std::string outcome = in_child([&] {
      const std::string trouble = c.arrange(paths);
      return trouble.empty() ? refusal(paths) : trouble;
    });
    const auto line_end = outcome.find('\n');
    ASSERT_NE(line_end, std::string::npos) << outcome;
    const std::string where = c.place(paths).string();
    EXPECT_EQ(outcome.substr(0, line_end), "Failed to open database: " + where + ": " + c.reason);
    const std::string notice = outcome.substr(line_end + 1);
    EXPECT_EQ(notice.rfind(c.notice + where, 0), 0u) << notice;
    EXPECT_NE(notice.find("indítsa újra a programot"), std::string::npos) << notice;
  }
}

// Overwrites one page of the file with bytes no page can start with.
void spoil_page(const fs::path& file, std::int64_t page, std::int64_t page_size) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp((page - 1) * page_size);
  const std::string junk(static_cast<size_t>(page_size), '\x5a');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// Spoils the page of the settings table in a file whose -wal is taken in and
// gone, as a failing disk would.
void spoil_settings_page(const fs::path& file) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
  sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT (SELECT rootpage FROM sqlite_master WHERE name = 'settings'), "
                        "(SELECT page_size FROM pragma_page_size)", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::int64_t page = sqlite3_column_int64(st, 0), page_size = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(h);
  spoil_page(file, page, page_size);
}

// A file of a till that has sold, with one page of its settings spoiled and
// later sales still in its -wal.
void damage_a_till(const AppPaths& paths) {
  leave_a_till_behind(paths);
  const fs::path file = paths.data_dir / "pos.db";
  spoil_settings_page(file);

  // Sales after the damage, left in the -wal as a till leaves them.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_exec(h, "INSERT INTO orders (pid, order_number, total) VALUES ('p1', 'R-1', 1990)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(h);
  sqlite3_close(h);
  ASSERT_TRUE(fs::exists(paths.data_dir / "pos.db-wal"));
}

TEST(DataFolder, ADamagedFileIsFoundBeforeAnythingIsWrittenToIt) {
  struct Case {
    const char* name;
    std::function<void(const AppPaths&)> damage;
  };
  const Case cases[] = {
      {"one bad page", damage_a_till},
      {"not a database",
       [](const AppPaths& p) {
         fs::create_directories(p.data_dir);
         std::ofstream(p.data_dir / "pos.db", std::ios::binary) << std::string(8192, 'x');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const AppPaths paths = paths_in(dir.path());
    c.damage(paths);
    const fs::path file = paths.data_dir / "pos.db";
    const auto db = read_file(file);
    const auto wal = read_file(file.string() + "-wal");
    try {
      setup_app(paths, memory_seams(), false);
      ADD_FAILURE() << "started on a damaged file";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), "Failed to open database");
      EXPECT_NE(e.cause().find(file.string()), std::string::npos) << e.cause();
      EXPECT_EQ(e.notice().rfind("A kassza adatfájlja megsérült: " + file.string() + ".", 0), 0u) << e.notice();
    }
    EXPECT_EQ(read_file(file), db);
    EXPECT_EQ(read_file(file.string() + "-wal"), wal);
  }
}

// The names in a folder, sorted.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A till's file closed the way SQLite closes its last connection: the -wal
// taken in, and no -wal or -shm left beside it.
void close_cleanly(const fs::path& file) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
  sqlite3_exec(h, "SELECT count(*) FROM settings", nullptr, nullptr, nullptr);
  sqlite3_close(h);
  ASSERT_FALSE(fs::exists(file.string() + "-wal"));
  ASSERT_FALSE(fs::exists(file.string() + "-shm"));
}

TEST(DataFolder, TheCheckLeavesTheFolderAsItFoundIt) {
  struct Case {
    const char* name;
    std::function<void(const AppPaths&)> arrange;
    bool damaged;
  };
  const Case cases[] = {
      {"a bad page, sales in the -wal", damage_a_till, true},
      {"a bad page, closed cleanly",
       [](const AppPaths& p) {
         leave_a_till_behind(p);
         close_cleanly(p.data_dir / "pos.db");
         spoil_settings_page(p.data_dir / "pos.db");
       },
       true},
      {"not a database",
       [](const AppPaths& p) {
         fs::create_directories(p.data_dir);
         std::ofstream(p.data_dir / "pos.db", std::ios::binary) << std::string(8192, 'x');
       },
       true},
      {"healthy, with the -wal and -shm a till leaves", leave_a_till_behind, false},
      {"healthy, closed cleanly",
       [](const AppPaths& p) {
         leave_a_till_behind(p);
         close_cleanly(p.data_dir / "pos.db");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const AppPaths paths = paths_in(dir.path());
    c.arrange(paths);
    const auto before = listing(paths.data_dir);
    bool found_damage = false;
    try {
      check_database_file(paths.data_dir / "pos.db");
    } catch (const FatalError&) {
      found_damage = true;
    }
    EXPECT_EQ(found_damage, c.damaged);
    EXPECT_EQ(listing(paths.data_dir), before);
  }
}

TEST(DataFolder, AHealthyFileLeftInWalModePassesTheCheck) {
  test::TempDir dir;
  const AppPaths paths = paths_in(dir.path());
  leave_a_till_behind(paths);
  ASSERT_TRUE(fs::exists(paths.data_dir / "pos.db-wal"));
  EXPECT_NO_THROW(check_database_file(paths.data_dir / "pos.db"));
  EXPECT_EQ(start_up(paths), "started");
}

// The first program, in a process of its own: it starts a till on `paths`,
// says "up" and keeps running until its parent closes the pipe.
struct FirstTill {
  pid_t pid = -1;
  int hold_fd = -1;

  explicit FirstTill(const AppPaths& paths) {
    int up[2], hold[2];
    if (::pipe(up) != 0 || ::pipe(hold) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(hold[1]);
      auto claim = claim_data_folder(paths.data_dir, "unix:path=/run/first-bus");
      auto core = setup_app(paths, memory_seams(), false, std::move(claim));
      if (::write(up[1], "up", 2) != 2) ::_exit(2);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(hold[0]);
    hold_fd = hold[1];
    char buf[2];
    if (::read(up[0], buf, 2) != 2) pid = -1;
    ::close(up[0]);
  }
  // Ends it as a power cut would: no chance to let anything go.
  void kill() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(hold_fd);
    pid = -1;
  }
  ~FirstTill() {
    if (pid > 0) {
      ::close(hold_fd);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(DataFolder, ASecondProgramOnTheSameFolderStopsBeforeOpeningTheDatabase) {
  test::TempDir dir;
  const AppPaths paths = paths_in(dir.path());
  FirstTill first(paths);
  ASSERT_GT(first.pid, 0);
  const fs::path file = paths.data_dir / "pos.db";
  const auto db = read_file(file);
  const auto wal = read_file(file.string() + "-wal");

  try {
    setup_app(paths, memory_seams(), false);
    ADD_FAILURE() << "a second till started on the same folder";
  } catch (const TillAlreadyRunning& e) {
    EXPECT_EQ(e.holder_pid(), first.pid);
    EXPECT_EQ(e.holder_note(), "unix:path=/run/first-bus");
    EXPECT_EQ(e.notice(), "A kassza már fut ezen a gépen, ugyanezzel az adatmappával (" + paths.data_dir.string() +
                              "). Használja a már megnyitott ablakát: egy adatmappán egyszerre csak egy kassza "
                              "dolgozhat.");
    EXPECT_NE(std::string(e.what()).find(paths.data_dir.string()), std::string::npos);
  }
  EXPECT_EQ(read_file(file), db);
  EXPECT_EQ(read_file(file.string() + "-wal"), wal);

  // Another folder is another till.
  EXPECT_EQ(start_up(paths_in(dir.path() / "other")), "started");

  // The hold ends with the program, even one that had no time to let go.
  first.kill();
  EXPECT_EQ(start_up(paths), "started");
}

}  // namespace
