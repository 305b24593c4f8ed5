#pragma once
#include <functional>
#include <optional>
#include <string>

#include "lib/json.h"
#include "shell/command_table.h"

namespace vesko {

class WorkerPool;

// One call from the front end, as the shell hands it over.
struct CommandCall {
  std::string name;
  Json args = Json::object();
  // True when the call carried raw bytes instead of a JSON argument object.
  bool bytes_payload = false;
  void* window = nullptr;
  // Called exactly once with the answer. For an asynchronous command it is
  // called, and then dropped, on a worker thread: the shell's respond holds
  // nothing of the window system and hands the answer's text to the UI thread
  // (waiting_calls.h).
  std::function<void(CommandResult)> respond;
};

// Decodes the call's arguments for `spec`; on failure gives the decoding error text.
Result<Args> decode_args(const CommandSpec& spec, const CommandCall& call);

// Decodes and runs `spec` on the calling thread and returns its answer.
CommandResult run_command(const CommandSpec& spec, CommandContext ctx, const CommandCall& call);

// Matches the name exactly. Unknown: returns false without answering (the
// shell answers "Command <name> not found"). Asynchronous commands go to the
// pool and return true at once; UI-thread commands run inside the call.
bool command_dispatcher(const CommandTable& table, const CommandContext& base, WorkerPool& pool, CommandCall call);

std::string unknown_command_text(const std::string& name);

}  // namespace vesko
