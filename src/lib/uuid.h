#pragma once
#include <string>

namespace vesko {
// A random UUID version 4, lower-case and hyphenated (36 characters).
std::string generate_uuid();
}  // namespace vesko
