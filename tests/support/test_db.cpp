/*
 * Gives tests a throwaway folder, a prepared pos.db and a way to run commands without a front end.
 * TestDb opens the database, runs init_db on it and hands it to DbState; call finds a command by
 * name, runs it with the given context and returns its result.
 */
#include "support/test_db.h"

#include <random>

#include "db/schema.h"
#include "lib/json_text.h"
#include "shell/dispatcher.h"

namespace vesko::test {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("vesko-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means the folder already exists, so another name is drawn; other failures throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestDb::TestDb() : TestDb(std::filesystem::path()) {}

TestDb::TestDb(const std::filesystem::path& existing_file)
    : clock(TimePoint(std::chrono::seconds(1'765'000'000))) {
  // An existing file stays where it is, while the services' folders below still point into the
  // fresh dir.
  file = existing_file.empty() ? dir.path() / "pos.db" : existing_file;
  Db db = Db::open(file.string(), &creds);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  init_db(db);
  // state is declared after dir and creds, so it is destroyed before the credential store and the
  // folder go.
  state = std::make_unique<DbState>(std::move(db));
  services.clock = &clock;
  services.paths.data_dir = dir.path();
  services.paths.config_dir = dir.path();
  services.paths.log_dir = dir.path();
  services.paths.temp_dir = dir.path();
  services.paths.downloads_dir = dir.path();
}

Db& TestDb::db() { return state->lock().db(); }

CommandResult call(const CommandTable& table, CommandContext ctx, const std::string& name, const std::string& args_json) {
  const CommandSpec* spec = table.find(name);
  if (!spec) return err(unknown_command_text(name));
  CommandCall c;
  c.name = name;
  c.args = Json::parse(args_json);
  CommandResult r = run_command(*spec, ctx, c);
  // An answer given as JSON text is checked as the value the page gets from it.
  if (r.ok()) return answer_value(std::move(r).value());
  return r;
}

}  // namespace vesko::test
