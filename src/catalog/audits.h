#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/json.h"

namespace vesko {

struct StockAudit {
  std::int64_t id = 0;
  std::string pid;
  std::string status;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::int64_t total_items = 0;
  std::int64_t discrepancy_items = 0;
  std::optional<std::string> notes;

  OJson to_json() const;
};

struct StockAuditItem {
  std::int64_t id = 0;
  std::string pid;
  std::int64_t audit_id = 0;
  std::int64_t product_id = 0;
  std::string product_name;
  std::int64_t expected_quantity = 0;
  std::optional<std::int64_t> counted_quantity;
  std::optional<std::int64_t> difference;
  std::optional<std::string> note;

  OJson to_json() const;
};

struct StockAuditWithItems {
  StockAudit audit;
  std::vector<StockAuditItem> items;

  OJson to_json() const;
};

// Row readers: columns in the record's field order.
StockAudit audit_from_row(const Stmt& st);
StockAuditItem audit_item_from_row(const Stmt& st);

// The audit named by `pid` with its lines in product-name order. A missing
// audit fails with "Query returned no rows".
StockAuditWithItems load_audit_with_items(const Db& db, const std::string& pid);

}  // namespace vesko
