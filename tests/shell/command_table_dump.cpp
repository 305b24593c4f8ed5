// Prints the command table as JSON for the front end's contract check
// (ui/scripts/command-contract.mjs), so the front end is compared with the
// table the binary really dispatches from.
#include <iostream>

#include "shell/command_table.h"
#include "shell/plugins.h"

int main() {
  vesko::OJson out = vesko::command_table_json(vesko::build_command_table());
  out["plugin_commands"] = vesko::plugin_commands_json();
  std::cout << out.dump(1, '\t') << '\n';
  return 0;
}
