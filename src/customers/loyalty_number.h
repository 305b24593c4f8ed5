#pragma once
#include <string>

#include "db/sqlite.h"
#include "lib/result.h"

namespace vesko {
// A free 8-digit loyalty number ("10000000".."99999999"); writes nothing.
Result<std::string> generate_loyalty_number(const Db& db);
}  // namespace vesko
