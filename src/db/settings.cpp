/*
 * Reads and writes key-value settings, sending credential keys to the credential store and the
 * others to the settings table. Two groups of functions share that split: read_setting,
 * store_setting and delete_settings report database errors as nullopt or an error Result, while
 * get_setting, save_setting and get_settings throw. The registered commands take the DbState lock
 * themselves and call the throwing group.
 */
#include "db/settings.h"

#include "db/credential_store.h"
#include "db/db_state.h"
#include "shell/command_table.h"

namespace vesko {

std::optional<std::string> read_setting(const Db& db, std::string_view key) {
  // No store, a failing store and a missing entry all give nullopt, so a caller cannot tell them
  // apart.
  if (is_credential_key(key)) {
    if (!db.has_credentials()) return std::nullopt;
    auto r = db.credentials().get(key);
    if (!r.ok()) return std::nullopt;
    return *r;
  }
  try {
    Stmt st = db.prepare("SELECT value FROM settings WHERE key = ?1");
    st.bind(1, key);
    // A value that is not text, such as NULL, reads as unset; get_setting throws for the same row.
    if (!st.step() || st.type(0) != SQLITE_TEXT) return std::nullopt;
    return st.text(0);
  } catch (const DbError&) {
    return std::nullopt;
  }
}

Result<void> store_setting(const Db& db, std::string_view key, std::string_view value) {
  if (is_credential_key(key)) {
    if (!db.has_credentials()) return err("Nincs elérhető jelszótár");
    return db.credentials().set(key, value);
  }
  try {
    // The key is the table's primary key, so storing it again replaces the row.
    db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, value).run();
    return {};
  } catch (const DbError& e) {
    return err(e.what());
  }
}

Result<void> delete_settings(const Db& db, const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  try {
    std::string sql = "DELETE FROM settings WHERE key IN (";
    // Placeholders count from 1 to match the bind calls below: three keys give "?1, ?2, ?3".
    for (size_t i = 0; i < keys.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    sql += ")";
    Stmt st = db.prepare(sql);
    for (size_t i = 0; i < keys.size(); ++i) st.bind(static_cast<int>(i + 1), keys[i]);
    st.run();
  } catch (const DbError& e) {
    return err(e.what());
  }
  // The table delete has already run for every key, credential keys included, so it also clears
  // rows left behind in the table. The first failed erase ends the loop, and the keys after it
  // keep their store entries.
  for (const auto& k : keys) {
    if (!is_credential_key(k) || !db.has_credentials()) continue;
    auto r = db.credentials().erase(k);
    if (!r.ok()) return r;
  }
  return {};
}

Json get_setting(const Db& db, std::string_view key) {
  if (is_credential_key(key)) {
    if (!db.has_credentials()) return nullptr;
    auto r = db.credentials().get(key);
    // Unlike read_setting, a store failure is thrown here, so null means no store or no entry.
    if (!r.ok()) throw CommandError(r.error());
    if (!r.value()) return nullptr;
    return *r.value();
  }
  Stmt st = db.prepare("SELECT value FROM settings WHERE key = ?1");
  st.bind(1, key);
  if (!st.step()) return nullptr;
  return st.req_text(0);
}

void save_setting(const Db& db, std::string_view key, std::string_view value) {
  if (is_credential_key(key)) {
    if (!db.has_credentials()) throw CommandError("Nincs elérhető jelszótár");
    auto r = db.credentials().set(key, value);
    if (!r.ok()) throw CommandError(r.error());
    return;
  }
  db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, value).run();
}

std::vector<Setting> get_settings(const Db& db) {
  // Credential keys never show up here, even when a failed move at start-up
  // left a row behind.
  Stmt st = db.prepare("SELECT key, value FROM settings");
  std::vector<Setting> out;
  while (st.step()) {
    Setting s{st.req_text(0), st.req_text(1)};
    if (is_credential_key(s.key)) continue;
    out.push_back(std::move(s));
  }
  return out;
}

void register_settings_commands(CommandTable& table) {
  table.add({"get_setting", 1, Mode::Async, {{"key", ArgKind::Text}},
             [](CommandContext& ctx, const Args& a) -> CommandResult {
               // The guard lives until the lambda returns, so the whole lookup runs under the
               // lock.
               auto db = ctx.state->lock();
               return OJson(get_setting(*db, a.text(0)));
             }});
  table.add({"save_setting", 1, Mode::Async, {{"key", ArgKind::Text}, {"value", ArgKind::Text}},
             [](CommandContext& ctx, const Args& a) -> CommandResult {
               auto db = ctx.state->lock();
               save_setting(*db, a.text(0), a.text(1));
               return OJson(nullptr);
             }});
  table.add({"get_settings", 1, Mode::Async, {},
             [](CommandContext& ctx, const Args&) -> CommandResult {
               auto db = ctx.state->lock();
               OJson out = OJson::array();
               for (const auto& s : get_settings(*db)) out.push_back(s.to_json());
               return out;
             }});
}

}  // namespace vesko
