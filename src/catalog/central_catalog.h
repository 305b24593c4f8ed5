#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/json.h"

namespace vesko {

// What the till keeps of a product the back office has just created.
struct QuickCreatedProduct {
  std::optional<std::string> pid;  // none when the answer has no text pid
  std::string name;
  std::string sku;
  double price = 0.0;     // store_price, else price, else 0
  std::int64_t stock = 1;  // stock_quantity when it is a whole 64-bit count
  std::string updated_at;
};

QuickCreatedProduct read_quick_created_product(const OJson& answer, const Clock& clock);

// Upserts the product (by pid), its variant (pid = the product's pid) and the
// variant's stock row in one transaction; the caller holds the lock. Throws
// DbError with everything rolled back.
void write_quick_created_product(const Db& db, const QuickCreatedProduct& p);

}  // namespace vesko
