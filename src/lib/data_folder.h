#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vesko {

// Another program holds the data folder. `notice` is the Hungarian text for the
// user; `holder_note` is what that program wrote about itself (see
// claim_data_folder), `holder_pid` 0 when it gave none.
class TillAlreadyRunning : public std::runtime_error {
 public:
  TillAlreadyRunning(const std::filesystem::path& data_dir, pid_t holder_pid, std::string holder_note);
  const std::string& notice() const { return notice_; }
  pid_t holder_pid() const { return holder_pid_; }
  const std::string& holder_note() const { return holder_note_; }

 private:
  std::string notice_;
  pid_t holder_pid_;
  std::string holder_note_;
};

// This program's hold on its data folder: an exclusive lock on "pos.lock" in
// the folder, released when the process ends however it ends.
class DataFolderClaim {
 public:
  DataFolderClaim(std::filesystem::path data_dir, int fd) : data_dir_(std::move(data_dir)), fd_(fd) {}
  ~DataFolderClaim();
  DataFolderClaim(const DataFolderClaim&) = delete;
  DataFolderClaim& operator=(const DataFolderClaim&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path db_path() const { return data_dir_ / "pos.db"; }
  // Set once check_database_file has passed for this run.
  bool file_checked = false;
  // Replaces the line a later start reads about this program (see
  // claim_data_folder): the folder is claimed before the program knows how
  // it can be reached.
  void leave_note(const std::string& holder_note);

 private:
  std::filesystem::path data_dir_;
  int fd_;
};

// Before anything opens pos.db: creates the data folder (0700) when missing,
// refuses a folder or database file that cannot be made, written or opened
// (FatalError "Failed to open database" with a Hungarian notice naming it)
// and takes the folder's lock, or throws TillAlreadyRunning when another
// program holds it. Creates an empty pos.db (0600) when there is none.
// `holder_note` is one line kept in the lock file for a later start to read
// (the shell leaves how to reach its window over D-Bus).
std::unique_ptr<DataFolderClaim> claim_data_folder(const std::filesystem::path& data_dir,
                                                   const std::string& holder_note = {});

// Reads the whole of pos.db, with what its -wal holds, through a read-only
// connection, so a damaged file is found before the till writes a byte to it.
// The -wal and -shm the connection makes are removed again.
// Throws FatalError ("Failed to open database", the file named in the cause and
// in the Hungarian notice). A file SQLite cannot read for another reason (a
// lock, a journal only a writer may roll back) is left to the normal open.
void check_database_file(const std::filesystem::path& db_path);

// The Hungarian notice for a data folder or database file that cannot be written.
std::string read_only_notice(const std::filesystem::path& where);

// The Hungarian notice for a file or folder of the till that the system
// refused with `err` (an errno value): read-only, full, a folder where a file
// belongs, or anything else.
std::string unusable_notice(const std::filesystem::path& where, int err);
// The same for pos.db when SQLite refused it with `code` (a result code).
std::string database_failure_notice(const std::filesystem::path& db_path, int code);

}  // namespace vesko
