#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace vesko {

class CredentialStore;

// A database failure; what() is SQLite's own text, which commands pass on unchanged.
class DbError : public std::runtime_error {
 public:
  DbError(const std::string& text, int code = SQLITE_ERROR) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// One prepared statement. Bind values with bind(), walk rows with step().
class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(Stmt&& o) noexcept : db_(o.db_), st_(std::exchange(o.st_, nullptr)) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int idx, std::nullptr_t);
  Stmt& bind(int idx, std::int64_t v);
  Stmt& bind(int idx, int v) { return bind(idx, static_cast<std::int64_t>(v)); }
  Stmt& bind(int idx, bool v) { return bind(idx, static_cast<std::int64_t>(v ? 1 : 0)); }
  Stmt& bind(int idx, double v);
  Stmt& bind(int idx, std::string_view v);
  Stmt& bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
  Stmt& bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
  template <class T>
  Stmt& bind(int idx, const std::optional<T>& v) {
    if (v) return bind(idx, *v);
    return bind(idx, nullptr);
  }
  // Binds ?1, ?2, ... in order.
  template <class... A>
  Stmt& bind_all(A&&... a) {
    int i = 1;
    (bind(i++, std::forward<A>(a)), ...);
    return *this;
  }

  // True when a row is ready; false when the statement is done.
  bool step();
  // Runs to completion; returns the number of rows changed.
  int run();
  void reset();

  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  int type(int col) const { return sqlite3_column_type(st_, col); }
  std::int64_t int64(int col) const { return sqlite3_column_int64(st_, col); }
  double real(int col) const { return sqlite3_column_double(st_, col); }
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<std::int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  // Strict readers: a NULL (or, for text, a non-text value) is an error, as a
  // typed row reader would report it.
  std::int64_t req_int64(int col) const;
  double req_real(int col) const;
  std::string req_text(int col) const;

  sqlite3_stmt* raw() { return st_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// The program's connection, plus the credential store that the settings
// helpers route the secret keys to.
class Db {
 public:
  Db() = default;
  Db(sqlite3* handle, CredentialStore* creds) : h_(handle), creds_(creds) {}
  Db(Db&& o) noexcept : h_(std::exchange(o.h_, nullptr)), creds_(o.creds_) {}
  Db& operator=(Db&& o) noexcept {
    std::swap(h_, o.h_);
    creds_ = o.creds_;
    return *this;
  }
  ~Db();

  // Opens (creating when missing) with the till's connection parameters.
  static Db open(const std::string& path, CredentialStore* creds);

  sqlite3* handle() const { return h_; }
  CredentialStore& credentials() const { return *creds_; }
  bool has_credentials() const { return creds_ != nullptr; }

  Stmt prepare(std::string_view sql) const { return Stmt(h_, sql); }
  // Runs one or more statements; throws DbError on the first failure.
  void exec(std::string_view sql) const;
  // Runs one or more statements; a failure is swallowed (returns false).
  bool try_exec(std::string_view sql) const noexcept;
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(h_); }
  int changes() const { return sqlite3_changes(h_); }
  bool in_transaction() const { return h_ && !sqlite3_get_autocommit(h_); }

 private:
  sqlite3* h_ = nullptr;
  CredentialStore* creds_ = nullptr;
};

std::string sqlite_error_text(sqlite3* db);

}  // namespace vesko
