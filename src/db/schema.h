#pragma once
#include <stdexcept>
#include <string>

#include "db/sqlite.h"

namespace vesko {

// A start-up failure that leaves the program unusable: the message, then ": "
// and the cause, on standard error, and exit status 101.
class FatalError : public std::runtime_error {
 public:
  FatalError(const std::string& message, const std::string& cause)
      : std::runtime_error(message + ": " + cause), message_(message), cause_(cause) {}
  const std::string& message() const { return message_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string message_, cause_;
};

// Brings pos.db to the current schema at every start, clears drop-ship and
// demonstration rows, back-fills loyalty numbers, seeds default settings and
// moves legacy credential rows into the credential store. Throws FatalError
// for the two failures that stop start-up; every other failure is ignored.
void init_db(const Db& db);

// Idempotent; never fail. Called by the sales commands under the lock.
void ensure_returns_schema(const Db& db);
void ensure_shifts_schema(const Db& db);

}  // namespace vesko
