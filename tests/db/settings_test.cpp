/*
 * Runs the settings commands and the C++ settings helpers against a test database and a test
 * credential store, and checks which of the two a value ends up in. Commands go by name and JSON
 * text through the command table, while the helpers take the database directly, so the tests can
 * compare how each reports the same state. The database and the credential store both hang off one
 * test object, which lets a test write through one path and inspect the other.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include "support/test_db.h"

using namespace vesko;

namespace {

// GoogleTest builds a new fixture for each test, so rows, credentials and a failure set with
// fail_with do not carry over to the next one.
class SettingsTest : public ::testing::Test {
 protected:
  CommandTable table = build_command_table();
  test::TestDb t;
  CommandResult run(const std::string& name, const std::string& args) {
    return test::call(table, t.context(), name, args);
  }
  // Counts in the table itself, past the commands and helpers, so a credential that leaked into a
  // row shows up. COUNT yields a row even when nothing matches, so the single step needs no check.
  std::int64_t rows_for(const std::string& key) {
    Stmt st = t.db().prepare("SELECT COUNT(*) FROM settings WHERE key = ?1");
    st.bind(1, key);
    st.step();
    return st.int64(0);
  }
};

TEST_F(SettingsTest, CommandsReadWriteAndReplace) {
  // A key with no row is a successful null, whereas printer_name has an empty default row in a
  // fresh file and reads as an empty string.
  EXPECT_EQ(run("get_setting", R"({"key": "never_written"})").value(), nullptr);
  EXPECT_EQ(run("get_setting", R"({"key": "printer_name"})").value(), "");
  ASSERT_TRUE(run("save_setting", R"({"key": "printer_name", "value": "Zebra"})").ok());
  ASSERT_TRUE(run("save_setting", R"({"key": "printer_name", "value": "Epson"})").ok());
  EXPECT_EQ(run("get_setting", R"({"key": "printer_name"})").value(), "Epson");
  ASSERT_TRUE(run("save_setting", R"({"key": "notes", "value": ""})").ok());
  EXPECT_EQ(run("get_setting", R"({"key": "notes"})").value(), "");
  // Keys are compared byte for byte.
  EXPECT_EQ(run("get_setting", R"({"key": "API_URL"})").value(), nullptr);
}

TEST_F(SettingsTest, FreshFileListsTheSevenDefaultsOnce) {
  auto r = run("get_settings", "{}");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 7u);
  // The set drops duplicates, so seven entries and seven distinct keys together prove that no
  // default is listed twice.
  std::set<std::string> keys;
  for (const auto& s : r.value()) {
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.begin().key(), "key");
    keys.insert(s["key"].get<std::string>());
  }
  EXPECT_EQ(keys.size(), 7u);
}

TEST_F(SettingsTest, CredentialKeysLiveOnlyInTheCredentialStore) {
  for (const char* key : {"backend_token", "backend_refresh_token", "pos_token", "pos_refresh_token"}) {
    const std::string args = std::string(R"({"key": ")") + key + R"(", "value": "secret-)" + key + "\"}";
    ASSERT_TRUE(run("save_setting", args).ok()) << key;
    EXPECT_EQ(rows_for(key), 0) << key;
    EXPECT_EQ(run("get_setting", std::string(R"({"key": ")") + key + "\"}").value(), std::string("secret-") + key);
    EXPECT_EQ(t.creds.get(key).value(), std::optional<std::string>(std::string("secret-") + key));
  }
  // This must run before pos_token_expires is stored below, because that key contains "token" too
  // and would be listed from the table.
  const auto listed = run("get_settings", "{}");
  ASSERT_TRUE(listed.ok());
  for (const auto& s : listed.value()) EXPECT_EQ(s["key"].get<std::string>().find("token"), std::string::npos);
  // Expiry times are not secrets and stay in the table.
  ASSERT_TRUE(store_setting(t.db(), "pos_token_expires", "1800000000").ok());
  EXPECT_EQ(rows_for("pos_token_expires"), 1);
}

TEST_F(SettingsTest, StoreRefusalIsTheErrorText) {
  t.creds.fail_with("The keyring is locked");
  auto r = run("save_setting", R"({"key": "pos_token", "value": "x"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The keyring is locked");
  EXPECT_EQ(run("get_setting", R"({"key": "pos_token"})").error(), "The keyring is locked");
  // The helper returns an optional and so shows a store failure as absence; only the command
  // passes the text on.
  EXPECT_FALSE(read_setting(t.db(), "pos_token").has_value());
  EXPECT_FALSE(store_setting(t.db(), "pos_token", "x").ok());
  EXPECT_EQ(rows_for("pos_token"), 0);
}

TEST_F(SettingsTest, NullValueIsAbsentForTheHelperAndAnErrorForTheCommands) {
  // Plain SQL puts the NULL in place. One such row makes the whole get_settings call fail, not
  // just its own entry.
  t.db().exec("INSERT INTO settings (key, value) VALUES ('broken', NULL)");
  EXPECT_FALSE(read_setting(t.db(), "broken").has_value());
  EXPECT_FALSE(run("get_setting", R"({"key": "broken"})").ok());
  EXPECT_FALSE(run("get_settings", "{}").ok());
}

TEST_F(SettingsTest, DeleteSettingsRemovesRowsAndCredentials) {
  ASSERT_TRUE(store_setting(t.db(), "backend_token", "tok").ok());
  ASSERT_TRUE(store_setting(t.db(), "backend_token_expires", "123").ok());
  // backend_refresh_token was not stored here, so this first call already mixes present and absent
  // keys.
  ASSERT_TRUE(delete_settings(t.db(), {"backend_token", "backend_refresh_token", "backend_token_expires"}).ok());
  EXPECT_FALSE(read_setting(t.db(), "backend_token").has_value());
  EXPECT_FALSE(read_setting(t.db(), "backend_token_expires").has_value());
  // Deleting what is not there is no error.
  EXPECT_TRUE(delete_settings(t.db(), {"backend_token", "backend_refresh_token", "backend_token_expires"}).ok());
}

}  // namespace
