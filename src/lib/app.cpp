#include "lib/app.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "backoffice/sync_loop.h"
#include "build_config.h"
#include "db/schema.h"
#include "lib/logging.h"
#include "lib/data_folder.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path> xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && *v && fs::path(v).is_absolute()) return fs::path(v) / std::string(build::app_identifier);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / fallback_under_home / std::string(build::app_identifier);
}
}  // namespace

std::string credential_folder(const fs::path& data_dir) {
  // The folder where it is: a backup of pos.db put back in its place finds
  // the credentials again, and a copy of the folder elsewhere, a folder of
  // its own, has none until it is set up.
  std::error_code ec;
  fs::path p = fs::canonical(data_dir, ec);
  if (ec) p = fs::absolute(data_dir, ec).lexically_normal();
  return p.string();
}

namespace {
// The XDG variables that name no place, of those a missing HOME leaves
// nothing else for: the box names exactly these.
std::vector<std::string> missing_places() {
  std::vector<std::string> out;
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
    const char* v = std::getenv(var);
    if (!v || !*v || !fs::path(v).is_absolute()) out.emplace_back(var);
  }
  return out;
}
}  // namespace

std::optional<AppPaths> resolve_app_paths() {
  auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
  auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
  auto state = xdg_dir("XDG_STATE_HOME", ".local/state");
  if (!data || !config || !state) return std::nullopt;
  AppPaths p;
  p.data_dir = *data;
  p.config_dir = *config;
  p.log_dir = *state;
  std::error_code ec;
  p.temp_dir = fs::temp_directory_path(ec);
  if (ec) p.temp_dir = "/tmp";
  const char* home = std::getenv("HOME");
  p.downloads_dir = home ? fs::path(home) / "Downloads" : p.temp_dir;
  return p;
}

void die_fatal(const std::string& line) {
  std::cerr << line << std::endl;
  std::exit(101);
}

std::unique_ptr<AppCore> setup_app(std::optional<AppPaths> paths, AppSeams seams, bool start_sync_loop,
                                   std::unique_ptr<DataFolderClaim> claim) {
  if (!paths) {
    const auto missing = missing_places();
    std::string names, cause = "HOME is not set";
    for (size_t i = 0; i < missing.size(); ++i) {
      names += (i == 0 ? "az " : i + 1 == missing.size() ? " és az " : ", az ") + missing[i];
      cause += (i == 0 ? ", nor " : ", ") + missing[i];
    }
    throw FatalError("Failed to get app data dir", cause,
                     "A kassza nem tudja, hová mentse az adatait és a beállításait: a HOME környezeti változó nincs "
                     "beállítva" + (names.empty() ? std::string() : ", és " + names + " sem") +
                         ". Indítsa a programot a saját felhasználójával bejelentkezve, vagy kérjen segítséget a "
                         "rendszergazdától.");
  }
  auto core = std::make_unique<AppCore>();
  core->clock = seams.clock ? std::move(seams.clock) : std::make_unique<SystemClock>();
  core->http = seams.http ? std::move(seams.http) : std::make_unique<CurlTransport>();
  core->services.clock = core->clock.get();
  core->services.http = core->http.get();
  core->services.paths = *paths;

  // Lock, writability and a whole read of the file come before the first
  // write: a second program, a read-only folder or a damaged file end here
  // with the folder left as it was.
  if (!claim) claim = claim_data_folder(paths->data_dir);
  if (!claim->file_checked) check_database_file(claim->db_path());
  const fs::path db_path = claim->db_path();
  core->credentials = seams.credentials ? std::move(seams.credentials)
                                        : std::make_unique<SecretServiceStore>(std::string(build::app_identifier),
                                                                               credential_folder(claim->data_dir()));

  Db db;
  try {
    db = Db::open(db_path.string(), core->credentials.get());
  } catch (const DbError& e) {
    throw FatalError("Failed to open database", db_path.string() + ": " + e.what(),
                     database_failure_notice(db_path, e.code()));
  }
  // SQLite opens a file it may not write read-only without complaint.
  if (sqlite3_db_readonly(db.handle(), "main") == 1)
    throw FatalError("Failed to open database", db_path.string() + ": attempt to write a readonly database",
                     read_only_notice(db_path));
  try {
    db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  } catch (const DbError& e) {
    throw FatalError("Failed to set pragmas", e.what(), database_failure_notice(db_path, e.code()));
  }
  try {
    init_db(db);
  } catch (const FatalError& e) {
    if (!e.notice().empty()) throw;
    // The connection still holds the code of the statement that failed.
    throw FatalError(e.message(), e.cause(), database_failure_notice(db_path, sqlite3_extended_errcode(db.handle())));
  }
  core->state = std::make_unique<DbState>(std::move(db));
  core->folder = std::move(claim);
  core->table = build_command_table();
  core->pool = std::make_unique<WorkerPool>();
  if (start_sync_loop) start_background_sync_loop(*core);
  return core;
}

}  // namespace vesko
