#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace vesko {

class DbState;
struct Services;

enum class Mode { Async, UiThread };

enum class ArgKind {
  Text,
  Integer,
  Number,
  Boolean,
  OptText,
  OptInteger,
  OptNumber,
  OptBoolean,
  OptIntList,
  Bytes,
  Record,
  AnyJson,
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// An optional argument may be left out or sent as null; every other one must be sent.
bool is_optional(ArgKind kind);

// What a command is handed besides its decoded arguments.
struct CommandContext {
  DbState* state = nullptr;
  Services* services = nullptr;
  void* window = nullptr;  // the calling window (print_window)
  void* app = nullptr;     // the application handle (print_label_html)
};

// The decoded arguments, in the table's order. Accessors take the position.
class Args {
 public:
  Args(std::string_view command, std::vector<const Json*> values, const std::vector<ArgSpec>* specs)
      : command_(command), values_(std::move(values)), specs_(specs) {}

  std::string text(size_t i) const { return values_[i]->get<std::string>(); }
  std::int64_t integer(size_t i) const;
  double number(size_t i) const { return values_[i]->get<double>(); }
  bool boolean(size_t i) const { return values_[i]->get<bool>(); }
  std::optional<std::string> opt_text(size_t i) const;
  std::optional<std::int64_t> opt_integer(size_t i) const;
  std::optional<double> opt_number(size_t i) const;
  std::optional<bool> opt_boolean(size_t i) const;
  std::optional<std::vector<std::int64_t>> opt_int_list(size_t i) const;
  std::vector<std::uint8_t> bytes(size_t i) const;
  // A record or any-JSON argument as it came (null when absent).
  const Json& json(size_t i) const;
  bool present(size_t i) const { return values_[i] != nullptr && !values_[i]->is_null(); }

  // The dispatcher's decoding error for a record field that cannot be read,
  // for command bodies that read their records field by field.
  std::string decode_error(size_t i, const std::string& cause) const;
  std::string_view command() const { return command_; }

 private:
  std::string_view command_;
  std::vector<const Json*> values_;
  const std::vector<ArgSpec>* specs_;
};

using CommandResult = Result<OJson>;
using Handler = std::function<CommandResult(CommandContext&, const Args&)>;

struct CommandSpec {
  std::string_view name;
  int subsystem;
  Mode mode;
  std::vector<ArgSpec> args;
  Handler handler;
};

// One row per command; every subsystem registers its own rows.
class CommandTable {
 public:
  void add(CommandSpec spec);
  // Replaces the body of a command already in the table.
  void set_handler(std::string_view name, Handler h);
  const CommandSpec* find(std::string_view name) const;
  size_t size() const { return rows_.size(); }
  const std::vector<CommandSpec>& rows() const { return rows_; }

 private:
  std::vector<CommandSpec> rows_;
  std::unordered_map<std::string_view, size_t> index_;
};

// A row whose subsystem is not built yet: it decodes its arguments and answers
// "Még nem elérhető: <name>".
CommandSpec placeholder(std::string_view name, int subsystem, Mode mode, std::vector<ArgSpec> args);

// The whole table: settings, back office, catalog, printing, customers,
// sales, online services, hospitality.
CommandTable build_command_table();

// Arguments as the contract check reads them: key, kind name and optional mark, in order.
OJson args_json(const std::vector<ArgSpec>& args);

// The table as the front end's contract check reads it: per row its name,
// subsystem, mode and arguments (key, kind, optional) in order.
OJson command_table_json(const CommandTable& table);

}  // namespace vesko
