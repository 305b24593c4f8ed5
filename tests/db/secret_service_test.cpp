// Against the desktop's real Secret Service (gnome-keyring in the private
// D-Bus session that the test script starts).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "db/credential_store.h"
#include "db/schema.h"
#include "db/settings.h"
#include "lib/uuid.h"
#include "support/test_db.h"

using namespace vesko;

namespace {
bool have_bus() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return a && *a;
}
}  // namespace

TEST(SecretService, StoresReadsReplacesAndErases) {
  if (!have_bus()) {
    if (std::getenv("VESKO_REQUIRE_SECRET_SERVICE")) FAIL() << "no D-Bus session for the Secret Service";
    GTEST_SKIP() << "no D-Bus session bus";
  }
  // A private application id, so a developer's own till entries are never touched.
  SecretServiceStore store("eu.corvalin.pos.test-" + generate_uuid(), "/a/data/folder");
  auto absent = store.get("pos_token");
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_FALSE(absent.value().has_value());

  ASSERT_TRUE(store.set("pos_token", "first-secret").ok());
  ASSERT_TRUE(store.set("pos_token", "second-secret").ok());
  auto got = store.get("pos_token");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), std::optional<std::string>("second-secret"));

  // Through the settings helpers: the value is in the keyring, never in the table.
  test::TempDir dir;
  Db db = Db::open((dir.path() / "pos.db").string(), &store);
  init_db(db);
  ASSERT_TRUE(store_setting(db, "backend_token", "cashier-secret").ok());
  EXPECT_EQ(read_setting(db, "backend_token"), std::optional<std::string>("cashier-secret"));
  Stmt st = db.prepare("SELECT COUNT(*) FROM settings WHERE value LIKE '%secret%'");
  st.step();
  EXPECT_EQ(st.int64(0), 0);

  ASSERT_TRUE(delete_settings(db, {"backend_token", "pos_token"}).ok());
  EXPECT_FALSE(read_setting(db, "backend_token").has_value());
  auto gone = store.get("pos_token");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone.value().has_value());
}

namespace {
// The schema as an earlier version filed its entries: no data folder.
const SecretSchema* earlier_schema() {
  static const SecretSchema s = {"eu.corvalin.pos.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

void store_as_earlier_version(const std::string& app, const char* key, const char* value) {
  GError* e = nullptr;
  ASSERT_TRUE(secret_password_store_sync(earlier_schema(), SECRET_COLLECTION_DEFAULT, (app + " " + key).c_str(), value,
                                         nullptr, &e, "application", app.c_str(), "key", key, nullptr))
      << (e ? e->message : "");
}

// The entries of `app` in the keyring that belong to no folder.
int earlier_entries(const std::string& app) {
  GError* e = nullptr;
  GHashTable* wanted = secret_attributes_build(earlier_schema(), "application", app.c_str(), nullptr);
  GList* items = secret_service_search_sync(nullptr, earlier_schema(), wanted, SECRET_SEARCH_ALL, nullptr, &e);
  g_hash_table_unref(wanted);
  int n = 0;
  for (GList* l = items; l; l = l->next) {
    GHashTable* attrs = secret_item_get_attributes(SECRET_ITEM(l->data));
    if (!g_hash_table_contains(attrs, "folder")) ++n;
    g_hash_table_unref(attrs);
  }
  g_list_free_full(items, g_object_unref);
  return e ? -1 : n;
}

void forget_everything_of(const std::string& app) {
  secret_password_clear_sync(earlier_schema(), nullptr, nullptr, "application", app.c_str(), nullptr);
}

std::optional<std::string> token_of(SecretServiceStore& store) {
  auto r = store.get("pos_token");
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : std::nullopt;
}
}  // namespace

TEST(SecretService, TwoDataFoldersKeepTheirOwnAndOnlyTheFolderAnEarlierVersionSetUpTakesItsEntries) {
  if (!have_bus()) {
    if (std::getenv("VESKO_REQUIRE_SECRET_SERVICE")) FAIL() << "no D-Bus session for the Secret Service";
    GTEST_SKIP() << "no D-Bus session bus";
  }
  const std::string app = "eu.corvalin.pos.test-" + generate_uuid();
  test::TempDir dir;
  const auto folder = [&](const char* name) { return (dir.path() / name).string(); };

  // A till of an earlier version: its entries filed under the application
  // alone. (Stored now, such an entry would replace every folder's entry of
  // that key: the keyring replaces what has all the attributes it is given.)
  store_as_earlier_version(app, "pos_token", "earlier-device");
  store_as_earlier_version(app, "pos_refresh_token", "earlier-refresh");
  ASSERT_EQ(earlier_entries(app), 2);

  // Provisioning the second folder leaves the first one's token alone.
  SecretServiceStore first(app, folder("first")), second(app, folder("second"));
  ASSERT_TRUE(first.set("pos_token", "first-device").ok());
  ASSERT_TRUE(second.set("pos_token", "second-device").ok());
  EXPECT_EQ(token_of(first), std::optional<std::string>("first-device"));
  EXPECT_EQ(token_of(second), std::optional<std::string>("second-device"));
  ASSERT_TRUE(second.erase("pos_token").ok());
  EXPECT_EQ(token_of(first), std::optional<std::string>("first-device"));
  EXPECT_EQ(token_of(second), std::nullopt);

  // A folder made by this version takes none of them.
  SecretServiceStore fresh(app, folder("fresh"));
  {
    Db db = Db::open(folder("fresh.db"), &fresh);
    init_db(db);
    EXPECT_FALSE(read_setting(db, "pos_token").has_value());
  }
  EXPECT_EQ(earlier_entries(app), 2);

  // The folder the earlier version had set up goes on with them, and they
  // are gone from the application's entries.
  SecretServiceStore earlier(app, folder("earlier"));
  {
    Db db = Db::open(folder("earlier.db"), &earlier);
    db.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
            "INSERT INTO settings VALUES ('pos_api_url', 'https://bo.example');");
    init_db(db);
    EXPECT_EQ(read_setting(db, "pos_token"), std::optional<std::string>("earlier-device"));
    EXPECT_EQ(read_setting(db, "pos_refresh_token"), std::optional<std::string>("earlier-refresh"));
  }
  EXPECT_EQ(earlier_entries(app), 0);
  EXPECT_EQ(token_of(first), std::optional<std::string>("first-device"));
  EXPECT_EQ(token_of(fresh), std::nullopt);
  forget_everything_of(app);
}
