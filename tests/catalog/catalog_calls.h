#pragma once
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_fixture.h"
#include "support/test_db.h"

namespace vesko::test {

// A migrated database and the full command table, called as the front end does.
struct CatalogCommands : ::testing::Test {
  TestDb t;
  Db& db = t.db();
  CommandTable table = build_command_table();

  CommandResult run(const std::string& name, const std::string& args = "{}") {
    return call(table, t.context(), name, args);
  }
  // The command's answer; a failure fails the test with its text.
  OJson ok(const std::string& name, const std::string& args = "{}") {
    auto r = run(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r.ok() ? r.value() : OJson();
  }
  std::string error(const std::string& name, const std::string& args = "{}") {
    auto r = run(name, args);
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r.value().dump() : "");
    return r.ok() ? std::string() : r.error();
  }
};

inline std::vector<std::string> keys_of(const OJson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace vesko::test
