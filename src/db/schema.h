#pragma once
#include <stdexcept>
#include <string>

#include "db/sqlite.h"

namespace vesko {

// A start-up failure that leaves the program unusable: the message, then ": "
// and the cause, on standard error, and exit status 101.
class FatalError : public std::runtime_error {
 public:
  // `notice` is what the user is told in the window, in Hungarian; empty for
  // the failures that only end the program.
  FatalError(const std::string& message, const std::string& cause, const std::string& notice = {})
      : std::runtime_error(message + ": " + cause), message_(message), cause_(cause), notice_(notice) {}
  const std::string& message() const { return message_; }
  const std::string& cause() const { return cause_; }
  const std::string& notice() const { return notice_; }

 private:
  std::string message_, cause_, notice_;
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
