#pragma once
#include <memory>
#include <optional>
#include <string>

#include "backoffice/http.h"
#include "db/credential_store.h"
#include "db/db_state.h"
#include "lib/clock.h"
#include "lib/data_folder.h"
#include "lib/services.h"
#include "shell/command_table.h"
#include "shell/worker_pool.h"

namespace vesko {

// The per-user folders named after the application identifier:
// data $XDG_DATA_HOME/<id> (else ~/.local/share/<id>), configuration
// $XDG_CONFIG_HOME/<id>, log $XDG_STATE_HOME/<id>. nullopt when neither the
// XDG variable nor HOME gives a place.
std::optional<AppPaths> resolve_app_paths();

// What names the data folder's own entries in the keyring: its absolute
// path with every link resolved.
std::string credential_folder(const std::filesystem::path& data_dir);

class BackgroundSync;

// Everything the running till holds: the connection, the command table, the
// worker pool and the seams to the outside world.
struct AppCore {
  std::unique_ptr<Clock> clock;
  std::unique_ptr<HttpTransport> http;
  std::unique_ptr<CredentialStore> credentials;
  Services services;
  // Held for the whole run, and let go only after the connection: no second
  // program works on the same folder.
  std::unique_ptr<DataFolderClaim> folder;
  std::unique_ptr<DbState> state;
  CommandTable table;
  std::unique_ptr<WorkerPool> pool;
  // The background sync loop; released first, so it stops before the state goes.
  std::shared_ptr<BackgroundSync> sync_loop;

  CommandContext context() { return CommandContext{state.get(), &services, nullptr, nullptr}; }
};

// The seams a start-up uses; any left empty get the real implementation.
struct AppSeams {
  std::unique_ptr<Clock> clock;
  std::unique_ptr<HttpTransport> http;
  std::unique_ptr<CredentialStore> credentials;
};

// The start-up hook's work: data directory (0700) and its lock, pos.db (0600)
// read whole before anything is written to it, its pragmas, init_db, DbState,
// the command table and the background sync loop. `claim` is the folder as the
// caller already claimed (and perhaps checked) it; null: claimed here.
// Throws FatalError ("Failed to get app data dir", "Failed to open database",
// "Failed to set pragmas", or init_db's own) or TillAlreadyRunning.
std::unique_ptr<AppCore> setup_app(std::optional<AppPaths> paths, AppSeams seams, bool start_sync_loop = true,
                                   std::unique_ptr<DataFolderClaim> claim = nullptr);

// Writes "<message>: <cause>" to standard error and exits with status 101.
[[noreturn]] void die_fatal(const std::string& line);

}  // namespace vesko
