#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "db/credential_store.h"
#include "db/db_state.h"
#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/services.h"
#include "shell/command_table.h"

namespace vesko::test {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A migrated pos.db in a temporary folder with an in-memory credential store
// and a fixed clock, wrapped in DbState the way the running till has it.
struct TestDb {
  TestDb();
  explicit TestDb(const std::filesystem::path& existing_file);
  TempDir dir;
  MemoryCredentialStore creds;
  FixedClock clock;
  Services services;
  std::unique_ptr<DbState> state;
  std::filesystem::path file;

  Db& db();  // direct access for fixtures (no lock taken)
  CommandContext context() { return CommandContext{state.get(), &services, nullptr, nullptr}; }
};

// Runs a whole command through the table as the front end would, on this thread.
CommandResult call(const CommandTable& table, CommandContext ctx, const std::string& name, const std::string& args_json);

}  // namespace vesko::test
