/*
 * Checks the JSON description of the command table against the table and the dispatcher it
 * describes. Names, modes and argument order are compared row by row, the spelling of kinds and
 * modes against a fixed text, and the optional marks by decoding real calls with one argument left
 * out. The plug-in commands, which are not in the table, are held against the functions that grant
 * them and read their arguments.
 */
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/dispatcher.h"
#include "shell/plugins.h"

using namespace vesko;

namespace {

// A value the dispatcher accepts for an argument of the given kind name.
Json sample(const std::string& kind) {
  // An optional kind takes the same value as its plain one.
  if (kind == "text" || kind == "opt_text") return "x";
  if (kind == "integer" || kind == "opt_integer") return 1;
  if (kind == "number" || kind == "opt_number") return 1.5;
  if (kind == "boolean" || kind == "opt_boolean") return true;
  // The single 1 fits both lists: it is a whole number and also within the range of a byte.
  if (kind == "opt_int_list" || kind == "bytes") return Json::array({1});
  return Json::object();  // record, any_json
}

TEST(CommandTableJson, ListsEveryRowWithItsArgumentsInTableOrder) {
  // The real table is compared with its own dump, so a new command needs no change here.
  CommandTable table = build_command_table();
  OJson dump = command_table_json(table);
  // A different length stops the test here, before the loop indexes both lists side by side.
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
}

TEST(CommandTableJson, NamesEveryKindAndMode) {
  using K = ArgKind;
  // Placeholder rows are enough, since only their description is read and nothing is called.
  CommandTable table;
  table.add(placeholder("every_plain_kind", 3, Mode::Async,
                        {{"t", K::Text}, {"i", K::Integer}, {"n", K::Number}, {"b", K::Boolean}, {"y", K::Bytes},
                         {"r", K::Record}, {"j", K::AnyJson}}));
  table.add(placeholder("every_optional_kind", 4, Mode::UiThread,
                        {{"t", K::OptText}, {"i", K::OptInteger}, {"n", K::OptNumber}, {"b", K::OptBoolean},
                         {"l", K::OptIntList}}));
  // The dump is compared as text, so the order of the keys counts as well as their spelling.
  EXPECT_EQ(command_table_json(table).dump(),
            R"({"commands":[)"
            R"({"name":"every_plain_kind","subsystem":3,"mode":"async","args":[)"
            R"({"key":"t","kind":"text","optional":false},{"key":"i","kind":"integer","optional":false},)"
            R"({"key":"n","kind":"number","optional":false},{"key":"b","kind":"boolean","optional":false},)"
            R"({"key":"y","kind":"bytes","optional":false},{"key":"r","kind":"record","optional":false},)"
            R"({"key":"j","kind":"any_json","optional":false}]},)"
            R"({"name":"every_optional_kind","subsystem":4,"mode":"ui_thread","args":[)"
            R"({"key":"t","kind":"opt_text","optional":true},{"key":"i","kind":"opt_integer","optional":true},)"
            R"({"key":"n","kind":"opt_number","optional":true},{"key":"b","kind":"opt_boolean","optional":true},)"
            R"({"key":"l","kind":"opt_int_list","optional":true}]}]})");
}

// The contract check lets the front end leave out exactly the arguments marked
// optional, so the mark must be what the dispatcher really accepts.
TEST(CommandTableJson, OptionalIsWhatTheDispatcherLetsTheCallerLeaveOut) {
  CommandTable table = build_command_table();
  OJson dump = command_table_json(table);
  for (const auto& row : dump["commands"]) {
    const CommandSpec* spec = table.find(row["name"].get<std::string>());
    ASSERT_NE(spec, nullptr) << row["name"];
    // Each round leaves out one argument and fills in the others. For save_setting that means one
    // call with only "value" and one with only "key", and both must be refused.
    for (const auto& left_out : row["args"]) {
      CommandCall call;
      call.name = spec->name;
      for (const auto& a : row["args"])
        if (a["key"] != left_out["key"]) call.args[a["key"].get<std::string>()] = sample(a["kind"]);
      // The samples must be accepted for the remaining arguments. A wrong one would make an
      // optional argument look required, and would hide a required argument that the dispatcher
      // does not insist on.
      EXPECT_EQ(decode_args(*spec, call).ok(), left_out["optional"].get<bool>())
          << row["name"] << " without " << left_out["key"];
    }
  }
}

// The shell's plug-in commands reach the contract check through the same list
// that grants them, with the key the notification reader requires.
TEST(PluginCommandsJson, ListsTheGrantedCommandsWithTheKeysTheyRead) {
  OJson rows = plugin_commands_json();
  std::vector<std::string> names;
  for (const auto& row : rows) {
    names.push_back(row["name"]);
    EXPECT_TRUE(granted_notification_command(row["name"].get<std::string>()).has_value()) << row["name"];
  }
  // The order is fixed too; the next check relies on notify being the third row.
  EXPECT_EQ(names, (std::vector<std::string>{"plugin:notification|is_permission_granted",
                                             "plugin:notification|request_permission", "plugin:notification|notify"}));
  EXPECT_EQ(rows[2]["args"].dump(), R"([{"key":"options","kind":"record","optional":false}])");
  // The reader refuses a call without "options" and accepts one with it, which is what
  // "optional":false promises.
  EXPECT_FALSE(read_notify_args(Json::object()).ok());
  EXPECT_TRUE(read_notify_args(Json{{"options", {{"title", "Új rendelés"}}}}).ok());
}

}  // namespace
