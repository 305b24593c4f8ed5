#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/json.h"
#include "lib/services.h"

namespace vesko {

class DbState;

struct Order {
  std::int64_t id = 0;
  std::string pid;
  std::string order_number;
  std::optional<std::int64_t> customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::string status;
  double subtotal = 0;
  double tax_amount = 0;
  double total = 0;
  std::string payment_method;
  bool synced = false;
  std::string created_at;
  std::optional<std::string> invoice_number;
  std::optional<std::string> items_summary;
  OJson to_json() const;
};

struct CreateOrderItem {
  std::int64_t product_id = 0;
  std::optional<std::int64_t> variant_id;
  std::string product_name;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double total_price = 0;
};

struct CreateOrderRequest {
  std::optional<std::int64_t> customer_id;
  double subtotal = 0;
  double tax_amount = 0;
  double total = 0;
  std::string payment_method;
  std::vector<CreateOrderItem> items;
};

struct ReturnableItem {
  std::int64_t order_item_id = 0;
  std::string product_name;
  std::int64_t purchased_quantity = 0;
  std::int64_t already_returned = 0;
  std::int64_t returnable_quantity = 0;
  double unit_price = 0;
  OJson to_json() const;
};

// Decodes the `order` argument; a failure is thrown as RecordError.
CreateOrderRequest decode_create_order(const Json& v);

// "ORD-" and the next free number, at least six digits. The caller holds the lock.
std::string generate_order_number(const Db& db);

// The order upload's payload for a stored order (also the invoice's order_data).
// The caller holds the lock.
Json order_sync_payload(const Db& db, std::int64_t order_id);
// The customer object of that payload, or null when it cannot be read.
Json payload_customer(const Db& db, std::optional<std::int64_t> customer_id);

// The order reference as a path segment; nullopt for a reference that would
// name another resource (".", "..", empty).
std::optional<std::string> order_path_segment(const std::string& reference);

// Command bodies (they take the lock themselves).
OJson create_order(DbState& state, const Services& services, const CreateOrderRequest& req);
OJson get_orders(DbState& state, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);
OJson get_order(DbState& state, const std::string& pid);
OJson search_orders(DbState& state, const Services& services, const std::string& query);
OJson get_order_items(DbState& state, const Services& services, const std::string& order_pid);
OJson update_order_invoice_number(DbState& state, const std::string& order_pid, const std::string& invoice_number);
// The daily report's key for the orders that carry no payment method.
inline constexpr const char* kUnknownPaymentMethod = "unknown";

OJson get_daily_sales(DbState& state, const std::string& date);

}  // namespace vesko
