/*
 * Checks how command-line arguments become the till's stored back office address and device
 * credential. Arguments go through parse_provision_args, and its result is handed to
 * provision_till, which writes to the test database and the credential store. The refusal cases
 * are run a second time through run_cli_command to check the exit code and the usage text.
 */
#include "backoffice/provision.h"

#include "backoffice/credentials.h"
#include "db/settings.h"
#include "lib/cli.h"
#include "support/test_db.h"
#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

TEST(Provision, WritesAddressAndDeviceCredential) {
  TestDb t;
  // Both spellings of an option are mixed on purpose: `--device-token=dev-1` and name and value as
  // separate arguments.
  auto o = parse_provision_args({"--provision", "--api-url", "http://127.0.0.1:8123", "--device-token=dev-1",
                                 "--refresh-token", "ref-1", "--expires", "3600"});
  ASSERT_TRUE(o.ok()) << o.error();
  ASSERT_TRUE(provision_till(t.db(), t.clock, *o).ok());
  Db& db = t.db();
  EXPECT_EQ(read_setting(db, "pos_api_url"), "http://127.0.0.1:8123");
  EXPECT_EQ(read_setting(db, "api_url"), "http://127.0.0.1:8123");
  EXPECT_EQ(t.creds.get("pos_token").value(), "dev-1");
  EXPECT_EQ(t.creds.get("pos_refresh_token").value(), "ref-1");
  EXPECT_EQ(read_setting(db, "pos_token_expires"), std::to_string(unix_seconds(t.clock.now()) + 3600));
  // The tokens never reach the settings table.
  Stmt st = db.prepare("SELECT COUNT(*) FROM settings WHERE key IN ('pos_token', 'pos_refresh_token')");
  st.step();
  EXPECT_EQ(st.int64(0), 0);
  // The parser also accepts a list without `--provision`. With no `--expires` the lifetime is
  // 82800 seconds, which is 23 hours.
  EXPECT_EQ(parse_provision_args({"--api-url", "https://x", "--device-token", "a", "--refresh-token", "b"})->lifetime_seconds,
            82800);
}

TEST(Provision, RefusesBadArguments) {
  // Apart from the bare first and last entries, each case breaks one thing: a missing refresh
  // token, a scheme other than http, an empty token, a space in a token, a negative or suffixed
  // lifetime, a repeated option, an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"--provision"},
      {"--provision", "--api-url", "http://x", "--device-token", "a"},
      {"--provision", "--api-url", "ftp://x", "--device-token", "a", "--refresh-token", "b"},
      {"--provision", "--api-url", "http://x", "--device-token", "", "--refresh-token", "b"},
      {"--provision", "--api-url", "http://x", "--device-token", "a b", "--refresh-token", "b"},
      {"--provision", "--api-url", "http://x", "--device-token", "a", "--refresh-token", "b", "--expires", "-5"},
      {"--provision", "--api-url", "http://x", "--device-token", "a", "--refresh-token", "b", "--expires", "10s"},
      {"--provision", "--api-url", "http://x", "--api-url", "http://y", "--device-token", "a", "--refresh-token", "b"},
      {"--provision", "--api-url", "http://x", "--device-token", "a", "--refresh-token", "b", "--colour", "red"},
      {"--provision", "--api-url"},
  };
  for (const auto& args : cases) {
    auto r = parse_provision_args(args);
    EXPECT_FALSE(r.ok()) << ::testing::PrintToString(args);
    // The subcommand answers a usage error without opening anything.
    std::vector<char*> argv{const_cast<char*>("vesko-pos")};
    // The pointers borrow from `args`, which outlives the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    ::testing::internal::CaptureStderr();
    auto rc = run_cli_command(static_cast<int>(argv.size()), argv.data());
    const std::string err_text = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 2);
    EXPECT_NE(err_text.find("usage: vesko-pos --provision"), std::string::npos);
  }
  // Without arguments the result is empty rather than an exit code, which tells "no subcommand
  // given" from "subcommand failed".
  char prog[] = "vesko-pos";
  char* plain[] = {prog};
  EXPECT_FALSE(run_cli_command(1, plain).has_value());
}

}  // namespace
