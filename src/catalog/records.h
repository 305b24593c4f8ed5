#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/json.h"

namespace vesko {

// The catalog as the front end sees it. Each reader takes a row whose columns
// come in the record's field order; a NULL (or a text where a number belongs)
// in a field that is not nullable fails with the column-type error.

struct Product {
  std::int64_t id = 0;
  std::string pid;
  std::string name;
  std::string slug;
  std::string sku;
  double price = 0.0;
  std::int64_t category_id = 0;
  std::string image_url;
  bool is_active = false;
  std::string barcode;
  std::string updated_at;

  static Product from_row(const Stmt& st);
  OJson to_json() const;
};

struct ProductVariant {
  std::int64_t id = 0;
  std::string pid;
  std::int64_t product_id = 0;
  std::string sku;
  std::string name;
  double price = 0.0;
  std::int64_t stock_quantity = 0;
  bool is_active = false;

  static ProductVariant from_row(const Stmt& st);
  OJson to_json() const;
};

struct Category {
  std::int64_t id = 0;
  std::string pid;
  std::string name;
  std::string slug;
  std::optional<std::int64_t> parent_id;

  static Category from_row(const Stmt& st);
  OJson to_json() const;
};

struct InventoryRow {
  std::int64_t product_id = 0;
  std::string product_pid;
  std::string product_name;
  std::string sku;
  double price = 0.0;
  std::int64_t category_id = 0;
  std::int64_t quantity = 0;

  static InventoryRow from_row(const Stmt& st);
  OJson to_json() const;
};

struct StockLevel {
  std::int64_t id = 0;
  std::int64_t variant_id = 0;
  std::int64_t quantity = 0;
  std::int64_t reserved = 0;

  static StockLevel from_row(const Stmt& st);
  OJson to_json() const;
};

struct StockMovement {
  std::int64_t id = 0;
  std::string pid;
  std::int64_t product_id = 0;
  std::string product_name;
  std::string movement_type;
  std::int64_t quantity_change = 0;
  std::optional<std::string> reason;
  std::string created_at;

  static StockMovement from_row(const Stmt& st);
  OJson to_json() const;
};

// SQL condition of a stock-tracked product on the table alias `p` (empty for
// none): active, not drop-shipped, and an SKU outside the FD-/PT-/TT- lines.
// LIKE compares the prefixes without regard to ASCII case.
std::string is_stock_tracked(const std::string& p);
// The SKU rule alone, on any SKU expression.
std::string sku_is_stock_tracked(const std::string& sku_expr);

template <class R>
OJson to_json_array(const std::vector<R>& rows) {
  OJson out = OJson::array();
  for (const auto& r : rows) out.push_back(r.to_json());
  return out;
}

}  // namespace vesko
