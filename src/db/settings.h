#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vesko {

class CommandTable;

// Helpers for code that already holds the DbState lock. The four credential
// keys are routed to the credential store.
std::optional<std::string> read_setting(const Db& db, std::string_view key);
Result<void> store_setting(const Db& db, std::string_view key, std::string_view value);
Result<void> delete_settings(const Db& db, const std::vector<std::string>& keys);

struct Setting {
  std::string key;
  std::string value;
  OJson to_json() const { return OJson{{"key", key}, {"value", value}}; }
};

// Command bodies (the caller holds the lock); failures throw DbError/CommandError.
Json get_setting(const Db& db, std::string_view key);
void save_setting(const Db& db, std::string_view key, std::string_view value);
std::vector<Setting> get_settings(const Db& db);

void register_settings_commands(CommandTable& table);

}  // namespace vesko
