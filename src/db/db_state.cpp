/*
 * Remembers the main database's file so that further read-only connections can be opened to it.
 * Such a reader is handed out only once it reports WAL mode.
 */
#include "db/db_state.h"

namespace vesko {

DbState::DbState(Db db) : db_(std::move(db)) {
  if (db_.handle())
    if (const char* file = sqlite3_db_filename(db_.handle(), "main")) path_ = file;
}

std::optional<Db> DbState::open_reader() const {
  if (path_.empty()) return std::nullopt;
  sqlite3* h = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path_.c_str(), &h, flags, nullptr) != SQLITE_OK) {
    if (h) sqlite3_close_v2(h);
    return std::nullopt;
  }
  sqlite3_busy_timeout(h, 5000);
  sqlite3_extended_result_codes(h, 1);
  // From here the Db owns the handle, so the early returns below close it.
  Db reader(h, nullptr);
  try {
    // Outside WAL a reader would hold up the writers instead.
    Stmt mode = reader.prepare("PRAGMA journal_mode");
    if (!mode.step() || mode.text(0) != "wal") return std::nullopt;
  } catch (const DbError&) {
    return std::nullopt;
  }
  return reader;
}

}  // namespace vesko
