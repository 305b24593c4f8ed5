#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vesko {

struct Customer {
  std::int64_t id = 0;
  std::string pid;
  std::string name;
  std::string email;
  std::string phone;
  std::string address;
  std::string loyalty_number;
  std::int64_t points_balance = 0;
  std::string tier = "bronze";
  OJson to_json() const;
};

struct CreateCustomerRequest {
  std::string name;
  std::string email;
  std::string phone;
  std::string address;
};

// The customer columns with the first account's balance and tier; every
// customer query appends its WHERE / ORDER BY to this.
extern const char* const kCustomerSelect;

// One row of kCustomerSelect. The id and the six texts must read as such (a
// NULL name, say, throws DbError); an unreadable balance or tier falls back to
// 0 and "bronze".
Customer customer_from_row(const Stmt& st);

// Reads a customer's request record field by field; the error text is the
// cause only (the caller wraps it as an argument error).
Result<CreateCustomerRequest> create_customer_request_from_json(const Json& v);

// Queues a "customer" snapshot (keys alphabetical) for upload. The caller holds
// the DbState lock. Gives the queue's result or the read error.
Result<int> enqueue_customer_sync(const Db& db, const Clock& clock, std::int64_t customer_id);

// Command bodies; the caller holds the lock. Database failures throw DbError.
std::vector<Customer> list_customers(const Db& db);
std::vector<Customer> search_customers(const Db& db, std::string_view query);
std::optional<Customer> lookup_customer(const Db& db, std::string_view query);
std::optional<Customer> lookup_customer_by_phone(const Db& db, std::string_view phone);
std::optional<Customer> customer_by_id(const Db& db, std::int64_t id);
// Inserts the customer, its empty account and its upload snapshot in one
// transaction; nothing is left behind when any of them fails.
Customer create_customer(const Db& db, const Clock& clock, const CreateCustomerRequest& req);

// Removes leading and trailing white space (Unicode's White_Space set).
std::string_view trim_white_space(std::string_view s);

}  // namespace vesko
