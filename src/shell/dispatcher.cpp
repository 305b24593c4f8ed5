/*
 * Takes a call from its name to its answer: finds the row, checks the arguments against the row's
 * kinds, runs the handler and hands the result to the call's respond. Commands marked UiThread run
 * at once on the calling thread, the others as jobs on the worker pool. Decoding copies no
 * argument values, so the call must stay alive until its handler returns. Exceptions derived from
 * std::exception become error results, so such a failure still reaches respond.
 */
#include "shell/dispatcher.h"

#include <limits>
#include <memory>

#include "db/sqlite.h"
#include "lib/excerpt.h"
#include "lib/logging.h"
#include "shell/worker_pool.h"

namespace vesko {

namespace {

std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe_json(v) + ", expected " + expected;
}

// The parser stores non-negative integers as unsigned, and is_number_integer is true for those
// too, so they need their own bound: 9223372036854775807 passes, 9223372036854775808 does not.
bool is_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Empty when the value fits the kind; else the cause.
std::string check_value(ArgKind kind, const Json& v) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptText:
      return v.is_string() ? "" : invalid_type(v, "a string");
    case ArgKind::Integer:
    case ArgKind::OptInteger:
      if (is_i64(v)) return "";
      // An unsigned number that failed is_i64 is an integer too large for the range, so it is
      // reported as a bad value; 1.5 or a string is reported as a bad type.
      if (v.is_number_unsigned()) return "invalid value: integer `" + v.dump() + "`, expected i64";
      return invalid_type(v, "i64");
    case ArgKind::Number:
    case ArgKind::OptNumber:
      return v.is_number() ? "" : invalid_type(v, "f64");
    case ArgKind::Boolean:
    case ArgKind::OptBoolean:
      return v.is_boolean() ? "" : invalid_type(v, "a boolean");
    case ArgKind::OptIntList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v)
        if (!is_i64(e)) return e.is_number_unsigned() ? "invalid value: integer `" + e.dump() + "`, expected i64"
                                                       : invalid_type(e, "i64");
      return "";
    case ArgKind::Bytes:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v) {
        // Unsigned numbers beyond the i64 range get past this test, so that they fail below as out
        // of range and not as the wrong type.
        if (!is_i64(e) && !e.is_number_unsigned()) return invalid_type(e, "u8");
        // Both integer forms are brought to one type, so a single comparison covers them: -1 and
        // 256 are refused, 0 and 255 pass.
        auto n = e.is_number_unsigned() ? static_cast<long double>(e.get<std::uint64_t>())
                                        : static_cast<long double>(e.get<std::int64_t>());
        if (n < 0 || n > 255) return "invalid value: integer `" + e.dump() + "`, expected u8";
      }
      return "";
    case ArgKind::Record:
      // A record may also come as the list of its field values in order;
      // the record's own reader checks the fields.
      return v.is_object() || v.is_array() ? "" : invalid_type(v, "a map");
    case ArgKind::AnyJson:
      return "";
  }
  return "";
}

std::string arg_error(const CommandSpec& spec, std::string_view key, const std::string& cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(spec.name) + "`: " + cause;
}

}  // namespace

std::string unknown_command_text(const std::string& name) { return "Command " + quoted_excerpt(name) + " not found"; }

// Pushes one entry per ArgSpec, null for an absent optional one, so that positions in Args match
// the row's order. The result points into both call.args and spec.args, and both must outlive it.
// The first argument that fails ends the decoding.
Result<Args> decode_args(const CommandSpec& spec, const CommandCall& call) {
  std::vector<const Json*> values;
  values.reserve(spec.args.size());
  for (const auto& a : spec.args) {
    // Tested inside the loop, so a command without arguments still accepts a call with a bytes
    // payload.
    if (call.bytes_payload)
      return err(arg_error(spec, a.key,
                           "command " + std::string(spec.name) + " expected a value for key " + std::string(a.key) +
                               " but the IPC call used a bytes payload"));
    const Json* v = nullptr;
    // Arguments that are not an object count as having no keys: a command with only optional
    // arguments still runs, and a required one is reported missing.
    if (call.args.is_object()) {
      auto it = call.args.find(a.key);
      if (it != call.args.end()) v = &*it;
    }
    if (!v) {
      if (is_optional(a.kind)) {
        values.push_back(nullptr);
        continue;
      }
      return err(arg_error(spec, a.key,
                           "command " + std::string(spec.name) + " missing required key " + std::string(a.key)));
    }
    // A null for a required argument goes on to check_value, which refuses it for every kind but
    // AnyJson.
    if (v->is_null() && is_optional(a.kind)) {
      values.push_back(nullptr);
      continue;
    }
    std::string cause = check_value(a.kind, *v);
    if (!cause.empty()) return err(arg_error(spec, a.key, cause));
    values.push_back(v);
  }
  return Args(spec.name, std::move(values), &spec.args);
}

namespace {
// Pieces of the database's and the system's own English. A command answers
// such a text unchanged and the front end shows the cashier a Hungarian
// sentence in its place, so the text itself is kept here, in the log.
constexpr std::string_view kForeignTexts[] = {
    "database or disk is full", "No space left on device", "Disk quota exceeded", "attempt to write a readonly database",
    "Read-only file system", "database disk image is malformed", "file is not a database", "database is locked",
    "database table is locked", "disk I/O error", "unable to open database file", "Failed to write temp label HTML: ",
    "Failed to write label HTML: ",
};

CommandResult run_body(const CommandSpec& spec, CommandContext& ctx, const Args& args) {
  try {
    return spec.handler(ctx, args);
  } catch (const DbError& e) {
    return err(e.what());
  } catch (const CommandError& e) {
    return err(e.what());
  } catch (const Json::exception& e) {
    return err(e.what());
  } catch (const std::exception& e) {
    return err(e.what());
  }
}
}  // namespace

// The context is taken by value, so whatever a handler changes in it ends with this run. A
// decoding error returns before the handler starts and is not logged here.
CommandResult run_command(const CommandSpec& spec, CommandContext ctx, const CommandCall& call) {
  auto args = decode_args(spec, call);
  if (!args.ok()) return err(args.error());
  CommandResult r = run_body(spec, ctx, args.value());
  if (!r.ok()) {
    // Stops at the first piece found, so an error containing several of them is logged once.
    for (std::string_view piece : kForeignTexts) {
      if (r.error().find(piece) == std::string::npos) continue;
      logger("app_lib")->warn("Command {} failed: {}", spec.name, r.error());
      break;
    }
  }
  return r;
}

// False means the name is unknown and respond was not called, which leaves the answer to the
// caller. True means the call was answered or handed to the pool.
bool command_dispatcher(const CommandTable& table, const CommandContext& base, WorkerPool& pool, CommandCall call) {
  const CommandSpec* spec = table.find(call.name);
  if (!spec) return false;
  // A copy, so that setting the window leaves the shared base alone and a queued job doesn't
  // depend on base still existing.
  CommandContext ctx = base;
  ctx.window = call.window;
  if (spec->mode == Mode::UiThread) {
    auto respond = std::move(call.respond);
    respond(run_command(*spec, ctx, call));
    return true;
  }
  // Copies of the job share this one call, which keeps the JSON that the decoded arguments point
  // to alive until respond has run.
  auto shared = std::make_shared<CommandCall>(std::move(call));
  // The job holds a plain pointer to the row, so the table must outlive queued jobs and gain no
  // rows while they wait.
  pool.submit([spec, ctx, shared] {
    CommandResult r = run_command(*spec, ctx, *shared);
    shared->respond(std::move(r));
  });
  return true;
}

}  // namespace vesko
