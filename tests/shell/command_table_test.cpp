#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/dispatcher.h"

using namespace vesko;

namespace {

// A value the dispatcher accepts for an argument of the given kind name.
Json sample(const std::string& kind) {
  if (kind == "text" || kind == "opt_text") return "x";
  if (kind == "integer" || kind == "opt_integer") return 1;
  if (kind == "number" || kind == "opt_number") return 1.5;
  if (kind == "boolean" || kind == "opt_boolean") return true;
  if (kind == "opt_int_list" || kind == "bytes") return Json::array({1});
  return Json::object();  // record, any_json
}

TEST(CommandTableJson, ListsEveryRowWithItsArgumentsInTableOrder) {
  CommandTable table = build_command_table();
  OJson dump = command_table_json(table);
  ASSERT_EQ(dump["commands"].size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& row = table.rows()[i];
    const auto& out = dump["commands"][i];
    EXPECT_EQ(out["name"], std::string(row.name));
    EXPECT_EQ(out["subsystem"], row.subsystem);
    EXPECT_EQ(out["mode"], row.mode == Mode::UiThread ? "ui_thread" : "async") << row.name;
    ASSERT_EQ(out["args"].size(), row.args.size()) << row.name;
    for (size_t j = 0; j < row.args.size(); ++j) EXPECT_EQ(out["args"][j]["key"], std::string(row.args[j].key));
  }
  const OJson close_shift = dump["commands"][std::distance(
      table.rows().begin(), std::find_if(table.rows().begin(), table.rows().end(),
                                         [](const CommandSpec& r) { return r.name == "close_shift"; }))];
  EXPECT_EQ(close_shift.dump(),
            R"({"name":"close_shift","subsystem":6,"mode":"async","args":[)"
            R"({"key":"shiftPid","kind":"text","optional":false},)"
            R"({"key":"closingCashCounted","kind":"number","optional":false},)"
            R"({"key":"cardTerminalTotal","kind":"opt_number","optional":true},)"
            R"({"key":"notes","kind":"opt_text","optional":true}]})");
}

// The contract check lets the front end leave out exactly the arguments marked
// optional, so the mark must be what the dispatcher really accepts.
TEST(CommandTableJson, OptionalIsWhatTheDispatcherLetsTheCallerLeaveOut) {
  CommandTable table = build_command_table();
  OJson dump = command_table_json(table);
  for (const auto& row : dump["commands"]) {
    const CommandSpec* spec = table.find(row["name"].get<std::string>());
    ASSERT_NE(spec, nullptr) << row["name"];
    for (const auto& left_out : row["args"]) {
      CommandCall call;
      call.name = spec->name;
      for (const auto& a : row["args"])
        if (a["key"] != left_out["key"]) call.args[a["key"].get<std::string>()] = sample(a["kind"]);
      EXPECT_EQ(decode_args(*spec, call).ok(), left_out["optional"].get<bool>())
          << row["name"] << " without " << left_out["key"];
    }
  }
}

}  // namespace
