// Against the desktop's real Secret Service (gnome-keyring in the private
// D-Bus session that the test script starts).
#include <gtest/gtest.h>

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
  SecretServiceStore store("eu.corvalin.pos.test-" + generate_uuid());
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
