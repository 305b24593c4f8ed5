#pragma once
#include <nlohmann/json.hpp>

namespace vesko {
// Records for the front end keep their declaration order; objects we build for
// the back office use the sorted variant so their keys come out alphabetically.
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
}  // namespace vesko
