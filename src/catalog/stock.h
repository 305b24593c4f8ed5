#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace vesko {

// The pid of the variant that stands for a product the back office lists
// without variants; the catalog pull writes that variant under this pid.
inline std::string default_variant_pid(const std::string& product_pid) { return product_pid + "-default"; }

// Product-level stock helpers. The caller holds the DbState lock; database
// failures are thrown as DbError.

// The product's active variant with the lowest id, or none. Inactive variants
// are hidden everywhere (stock list, variant list), so they never take a
// product-level change.
std::optional<std::int64_t> default_variant_id(const Db& db, std::int64_t product_id);
// The default variant's id, creating it (and its zero stock row) when the
// product has no active variant.
std::int64_t ensure_default_variant(const Db& db, std::int64_t product_id);
// The default variant's stock (first stock row): 0 when there is no variant,
// no stock row or a NULL quantity. Never creates anything.
std::int64_t stock_qty_for_product(const Db& db, std::int64_t product_id);
// Sets the default variant's stock to `quantity`.
void set_stock_for_product(const Db& db, std::int64_t product_id, std::int64_t quantity);
// Sets every stock row of the variant to `quantity`, inserting one when it has none.
void write_variant_stock(const Db& db, std::int64_t variant_id, std::int64_t quantity);
// Appends one row to the stock movement log.
// log_movement for the lines of one operation: the statement is prepared once.
class MovementLog {
 public:
  explicit MovementLog(const Db& db);
  void write(std::int64_t product_id, std::string_view movement_type, std::int64_t quantity_change,
             std::optional<std::string_view> reason);

 private:
  Stmt insert_;
};

void log_movement(const Db& db, std::int64_t product_id, std::string_view movement_type, std::int64_t quantity_change,
                  std::optional<std::string_view> reason);

}  // namespace vesko
