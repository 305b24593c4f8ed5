#include "lib/cli.h"

namespace vesko {

std::optional<int> run_cli_command(int, char**) { return std::nullopt; }

}  // namespace vesko
