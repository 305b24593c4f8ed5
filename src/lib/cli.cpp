/*
 * Runs the till's set-up from the command line. run_cli_command looks for the flag and hands over
 * to provision, which parses the arguments, builds the app core and stores the settings through
 * it. Its return value is the exit code.
 */
#include "lib/cli.h"

#include <iostream>
#include <string>
#include <vector>

#include "backoffice/provision.h"
#include "db/schema.h"
#include "lib/app.h"

namespace vesko {

namespace {

// Returns 0 when done or when help was asked for, 2 for bad arguments, 101 for a fatal start-up
// error, and 1 when another till is running or storing failed.
int provision(const std::vector<std::string>& args) {
  auto opts = parse_provision_args(args);
  if (!opts.ok()) {
    std::cerr << "vesko-pos --provision: " << opts.error() << "\n" << kProvisionUsage;
    return 2;
  }
  if (opts->help) {
    std::cout << kProvisionUsage;
    return 0;
  }
  // The same folders, file and schema as a normal start, without the sync loop.
  std::unique_ptr<AppCore> core;
  try {
    core = setup_app(resolve_app_paths(), AppSeams{}, /*start_sync_loop=*/false);
  } catch (const FatalError& e) {
    std::cerr << e.what() << "\n";
    if (!e.notice().empty()) std::cerr << e.notice() << "\n";
    return 101;
  } catch (const TillAlreadyRunning& e) {
    std::cerr << e.what() << "\n" << e.notice() << "\n";
    return 1;
  }
  Result<void> stored;
  {
    // The state lock ends with this block, before anything is printed.
    auto db = core->state->lock();
    stored = provision_till(*db, *core->clock, *opts);
  }
  if (!stored.ok()) {
    std::cerr << "vesko-pos --provision: " << stored.error() << "\n";
    return 1;
  }
  std::cout << "Till provisioned for " << opts->api_url << "\n";
  return 0;
}

}  // namespace

std::optional<int> run_cli_command(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args)
    if (a == "--provision") return provision(args);
  return std::nullopt;
}

}  // namespace vesko
