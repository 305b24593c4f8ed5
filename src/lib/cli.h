#pragma once
#include <optional>

namespace vesko {
// Command-line subcommands that do their job and exit (the till's set-up).
// nullopt when the arguments ask for the normal window.
std::optional<int> run_cli_command(int argc, char** argv);
}  // namespace vesko
