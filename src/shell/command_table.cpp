/*
 * Holds the command rows and gives handlers typed access to their decoded arguments. Each
 * subsystem adds its rows when the table is built; a vector keeps them in registration order and a
 * map leads from a name to its position. Args keeps pointers into the call's JSON and converts a
 * value only when an accessor is called, so the kind checks in the dispatcher's decode_args have
 * to come first. The last functions write the same rows out as JSON.
 */
#include "shell/command_table.h"

#include <stdexcept>

#include "backoffice/commands.h"
#include "catalog/commands.h"
#include "customers/commands.h"
#include "db/settings.h"
#include "hospitality/commands.h"
#include "online/commands.h"
#include "printing/commands.h"
#include "sales/commands.h"

namespace vesko {

std::int64_t Args::integer(size_t i) const { return values_[i]->get<std::int64_t>(); }

// The optional accessors give nullopt for a null pointer and a JSON null alike, so a handler can't
// tell a left-out argument from one sent as null.
std::optional<std::string> Args::opt_text(size_t i) const {
  if (!present(i)) return std::nullopt;
  return values_[i]->get<std::string>();
}
std::optional<std::int64_t> Args::opt_integer(size_t i) const {
  if (!present(i)) return std::nullopt;
  return values_[i]->get<std::int64_t>();
}
std::optional<double> Args::opt_number(size_t i) const {
  if (!present(i)) return std::nullopt;
  return values_[i]->get<double>();
}
std::optional<bool> Args::opt_boolean(size_t i) const {
  if (!present(i)) return std::nullopt;
  return values_[i]->get<bool>();
}
std::optional<std::vector<std::int64_t>> Args::opt_int_list(size_t i) const {
  if (!present(i)) return std::nullopt;
  std::vector<std::int64_t> out;
  for (const auto& v : *values_[i]) out.push_back(v.get<std::int64_t>());
  return out;
}
// The cast keeps only the low eight bits: an unchecked 256 would become 0. The check for
// ArgKind::Bytes admits 0 to 255 only, so after it no value changes here.
std::vector<std::uint8_t> Args::bytes(size_t i) const {
  std::vector<std::uint8_t> out;
  out.reserve(values_[i]->size());
  for (const auto& v : *values_[i]) out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
  return out;
}
// The static null gives an absent argument something to refer to after the return. Otherwise the
// reference points into the call's JSON and lasts only as long as that does.
const Json& Args::json(size_t i) const {
  static const Json null_value;
  return values_[i] ? *values_[i] : null_value;
}
std::string Args::decode_error(size_t i, const std::string& cause) const {
  return "invalid args `" + std::string((*specs_)[i].key) + "` for command `" + std::string(command_) +
         "`: " + cause;
}

// decode_args passes a missing or null argument as a null pointer only for the kinds listed here;
// an optional kind left out of this list would be refused when missing.
bool is_optional(ArgKind kind) {
  return kind == ArgKind::OptText || kind == ArgKind::OptInteger || kind == ArgKind::OptNumber ||
         kind == ArgKind::OptBoolean || kind == ArgKind::OptIntList;
}

namespace {

const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::Integer: return "integer";
    case ArgKind::Number: return "number";
    case ArgKind::Boolean: return "boolean";
    case ArgKind::OptText: return "opt_text";
    case ArgKind::OptInteger: return "opt_integer";
    case ArgKind::OptNumber: return "opt_number";
    case ArgKind::OptBoolean: return "opt_boolean";
    case ArgKind::OptIntList: return "opt_int_list";
    case ArgKind::Bytes: return "bytes";
    case ArgKind::Record: return "record";
    case ArgKind::AnyJson: return "any_json";
  }
  return "unknown";
}

}  // namespace

// The map stores positions, not pointers, because push_back may move the rows. The size is read
// before the push, so the first row gets 0. Map keys are views: the name's characters must outlive
// the table.
void CommandTable::add(CommandSpec spec) {
  if (index_.count(spec.name)) throw std::logic_error("duplicate command " + std::string(spec.name));
  index_.emplace(spec.name, rows_.size());
  rows_.push_back(std::move(spec));
}

void CommandTable::set_handler(std::string_view name, Handler h) {
  auto it = index_.find(name);
  if (it == index_.end()) throw std::logic_error("unknown command " + std::string(name));
  rows_[it->second].handler = std::move(h);
}

// The pointer leads into the row vector, so a later add can invalidate it. The length bounds must
// cover every registered name, since add doesn't check them.
const CommandSpec* CommandTable::find(std::string_view name) const {
  // The known names are 9 to 28 characters long; anything else is unknown at once.
  if (name.size() < 9 || name.size() > 28) return nullptr;
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

// The handler captures the view, not a copy of the text, so the name must stay alive as long as
// the row.
CommandSpec placeholder(std::string_view name, int subsystem, Mode mode, std::vector<ArgSpec> args) {
  return CommandSpec{name, subsystem, mode, std::move(args),
                     [name](CommandContext&, const Args&) -> CommandResult {
                       return err("Még nem elérhető: " + std::string(name));
                     }};
}

// Registration order is also the row order in command_table_json. A name registered by two
// subsystems throws here, before any command is served.
CommandTable build_command_table() {
  CommandTable t;
  register_settings_commands(t);
  register_backoffice_commands(t);
  register_catalog_commands(t);
  register_printing_commands(t);
  register_customer_commands(t);
  register_sales_commands(t);
  register_online_commands(t);
  register_hospitality_commands(t);
  return t;
}

OJson args_json(const std::vector<ArgSpec>& args) {
  OJson out = OJson::array();
  for (const auto& a : args)
    out.push_back(OJson{{"key", std::string(a.key)}, {"kind", kind_name(a.kind)}, {"optional", is_optional(a.kind)}});
  return out;
}

OJson command_table_json(const CommandTable& table) {
  OJson rows = OJson::array();
  for (const auto& row : table.rows()) {
    rows.push_back(OJson{{"name", std::string(row.name)},
                         {"subsystem", row.subsystem},
                         {"mode", row.mode == Mode::UiThread ? "ui_thread" : "async"},
                         {"args", args_json(row.args)}});
  }
  return OJson{{"commands", std::move(rows)}};
}

}  // namespace vesko
