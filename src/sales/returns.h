/*
 * Records goods that come back against an order and refunds them in two steps: create_return
 * stores a pending return with its pid, and process_refund, called with that pid, completes it,
 * puts the pieces back in stock and updates the order's status.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/services.h"

namespace vesko {

class DbState;

struct Return {
  std::int64_t id = 0;
  std::string pid;
  std::int64_t order_id = 0;
  // Empty for a return without an order line; process_refund then restocks nothing.
  std::optional<std::int64_t> order_item_id;
  std::int64_t quantity = 0;
  std::string reason;
  std::string type;
  std::string status;
  double refund_amount = 0;
  std::optional<std::string> refund_method;
  std::optional<std::string> notes;
  std::optional<std::string> order_number;
  std::optional<std::string> product_name;
  std::optional<std::string> customer_name;
  std::string created_at;
  std::string updated_at;
  OJson to_json() const;
};

// Command bodies (they take the lock themselves).
OJson create_return(DbState& state, const Services& services, const std::string& order_pid, std::int64_t order_item_id,
                    std::int64_t quantity, const std::string& reason, const std::string& refund_method);
OJson get_returns(DbState& state);
OJson process_refund(DbState& state, const Services& services, const std::string& return_pid);

}  // namespace vesko
