#pragma once
#include <exception>
#include <type_traits>

#include "db/sqlite.h"
#include "lib/result.h"

namespace vesko {

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT. The transaction is rolled back
// when the body throws (the exception goes on) or returns a failed Result (which
// is handed back). A failed COMMIT rolls back and throws. Statements whose
// failure a caller wants to ignore must catch inside the body.
template <class F>
auto with_transaction(const Db& db, F&& body) -> decltype(body()) {
  using R = decltype(body());
  db.exec("BEGIN IMMEDIATE");
  auto rollback = [&] { db.try_exec("ROLLBACK"); };
  auto commit = [&] {
    try {
      db.exec("COMMIT");
    } catch (...) {
      rollback();
      throw;
    }
  };
  try {
    if constexpr (std::is_void_v<R>) {
      body();
      commit();
    } else {
      R r = body();
      if constexpr (detail::is_result<R>::value) {
        if (!r.ok()) {
          rollback();
          return r;
        }
      }
      commit();
      return r;
    }
  } catch (...) {
    if (db.in_transaction()) rollback();
    throw;
  }
}

}  // namespace vesko
