/*
 * Wraps SQLite connections and prepared statements so that destructors release the handles and
 * failures surface as DbError, or as false from try_exec. A Stmt is prepared on construction,
 * bound with indexes from 1, then stepped or run; its columns count from 0 and hold a row only
 * after step() has returned true. Error text comes from the connection, so it is read before
 * another call there can replace it.
 */
#include "db/sqlite.h"

namespace vesko {

std::string sqlite_error_text(sqlite3* db) {
  return db ? std::string(sqlite3_errmsg(db)) : std::string("database not open");
}

namespace {
[[noreturn]] void fail(sqlite3* db) {
  throw DbError(sqlite_error_text(db), db ? sqlite3_extended_errcode(db) : SQLITE_ERROR);
}
}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // The length is passed because a string_view need not end in NUL. On failure SQLite leaves st_
  // null, so throwing from the constructor leaks no statement.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
    fail(db);
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int idx, std::nullptr_t) {
  if (sqlite3_bind_null(st_, idx) != SQLITE_OK) fail(db_);
  return *this;
}
Stmt& Stmt::bind(int idx, std::int64_t v) {
  if (sqlite3_bind_int64(st_, idx, v) != SQLITE_OK) fail(db_);
  return *this;
}
Stmt& Stmt::bind(int idx, double v) {
  if (sqlite3_bind_double(st_, idx, v) != SQLITE_OK) fail(db_);
  return *this;
}
Stmt& Stmt::bind(int idx, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement runs.
  if (sqlite3_bind_text(st_, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

int Stmt::run() {
  while (step()) {
  }
  // The count belongs to the connection's latest INSERT, UPDATE or DELETE, so it says nothing
  // about a statement of another kind.
  return sqlite3_changes(db_);
}

void Stmt::reset() {
  sqlite3_reset(st_);
  // A reset alone keeps the old bindings; clearing them makes a parameter that is not bound again
  // NULL.
  sqlite3_clear_bindings(st_);
}

std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  // The byte count is asked for after the text, when it is the length of the UTF-8 form, and it
  // keeps embedded NULs.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::optional<std::int64_t> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
std::optional<double> Stmt::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

namespace {
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

std::int64_t Stmt::req_int64(int col) const {
  // The type is taken before the value is read, since reading can convert the column.
  int t = type(col);
  if (t != SQLITE_INTEGER)
    throw DbError("Invalid column type " + std::string(type_name(t)) + " at index: " + std::to_string(col) +
                  ", name: " + sqlite3_column_name(st_, col));
  return int64(col);
}
double Stmt::req_real(int col) const {
  int t = type(col);
  // Integers pass too, so 5 reads as 5.0, while req_int64 refuses 5.0.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER)
    throw DbError("Invalid column type " + std::string(type_name(t)) + " at index: " + std::to_string(col) +
                  ", name: " + sqlite3_column_name(st_, col));
  return real(col);
}
std::string Stmt::req_text(int col) const {
  int t = type(col);
  if (t != SQLITE_TEXT)
    throw DbError("Invalid column type " + std::string(type_name(t)) + " at index: " + std::to_string(col) +
                  ", name: " + sqlite3_column_name(st_, col));
  return text(col);
}

Db::~Db() {
  // With statements still open, close_v2 puts off the real close until the last is finalized.
  if (h_) sqlite3_close_v2(h_);
}

Db Db::open(const std::string& path, CredentialStore* creds) {
  sqlite3* h = nullptr;
  // No SQLite mutex: DbState serialises every use of the one connection.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite gives no handle when it cannot allocate one; the text then comes from the code alone.
    std::string text = h ? sqlite_error_text(h) : std::string(sqlite3_errstr(rc));
    if (h) sqlite3_close_v2(h);
    throw DbError(text, rc);
  }
  sqlite3_busy_timeout(h, 5000);
  sqlite3_extended_result_codes(h, 1);
  return Db(h, creds);
}

void Db::exec(std::string_view sql) const {
  // sqlite3_exec needs a NUL-terminated string, hence the copy.
  std::string s(sql);
  char* msg = nullptr;
  if (sqlite3_exec(h_, s.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : sqlite_error_text(h_);
    sqlite3_free(msg);
    throw DbError(text, sqlite3_extended_errcode(h_));
  }
}

bool Db::try_exec(std::string_view sql) const noexcept {
  std::string s(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(h_, s.c_str(), nullptr, nullptr, &msg);
  sqlite3_free(msg);
  return rc == SQLITE_OK;
}

}  // namespace vesko
