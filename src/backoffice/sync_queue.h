#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/result.h"

namespace vesko {

// Queues one "create" entry for upload. The caller holds the DbState lock.
// Returns the number of rows inserted (1) or the database error.
Result<int> enqueue_sync(const Db& db, const Clock& clock, std::string_view entity_type, std::int64_t entity_id,
                         std::string_view data);

}  // namespace vesko
