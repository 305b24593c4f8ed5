#include "lib/data_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/schema.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenFailed = "Failed to open database";

bool means_read_only(int err) { return err == EROFS || err == EACCES || err == EPERM; }
bool means_full(int err) { return err == ENOSPC || err == EDQUOT; }

[[noreturn]] void refuse_read_only(const fs::path& where, int err) {
  throw FatalError(kOpenFailed, where.string() + ": " + std::strerror(err), read_only_notice(where));
}

// Whatever the system said, the user reads which file or folder it was and
// what to do about it; standard error and the log keep the system's words.
[[noreturn]] void refuse(const fs::path& where, int err) {
  throw FatalError(kOpenFailed, where.string() + ": " + std::strerror(err), unusable_notice(where, err));
}

// The data folder itself could not be made: its place is read-only, full or
// not a folder at all (a first start from such a home).
[[noreturn]] void refuse_folder(const fs::path& data_dir, int err) {
  std::string notice = "A kassza nem tudja létrehozni az adatmappáját: " + data_dir.string();
  if (means_read_only(err))
    notice += ", mert a helye csak olvasható (írásvédett vagy csak olvashatóként csatolt meghajtó, hiányzó írási "
              "jog). Tegye írhatóvá ezt a helyet, majd indítsa újra a programot.";
  else if (means_full(err))
    notice += ", mert betelt a lemez. Szabadítson fel helyet a lemezen, majd indítsa újra a programot.";
  else
    notice += ". Ellenőrizze, hogy ez a hely elérhető és írható-e, majd indítsa újra a programot; ha így sem "
              "indul, kérjen segítséget a rendszergazdától.";
  throw FatalError(kOpenFailed, data_dir.string() + ": " + std::strerror(err), notice);
}

std::string already_running_notice(const fs::path& data_dir) {
  return "A kassza már fut ezen a gépen, ugyanezzel az adatmappával (" + data_dir.string() +
         "). Használja a már megnyitott ablakát: egy adatmappán egyszerre csak egy kassza dolgozhat.";
}

std::string damaged_notice(const fs::path& db_path) {
  return "A kassza adatfájlja megsérült: " + db_path.string() +
         ". A program nem írt bele, és így nem indul el. Ne törölje a fájlt: állíttassa vissza egy mentésből, "
         "vagy kérjen segítséget a rendszergazdától.";
}

// What the program holding the lock wrote about itself: "<pid>\n<note>\n".
std::pair<pid_t, std::string> read_holder(int fd) {
  char buf[4096];
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return {0, {}};
  std::string text(buf, static_cast<size_t>(n));
  const auto first = text.find('\n');
  pid_t pid = static_cast<pid_t>(std::atol(text.substr(0, first).c_str()));
  std::string note;
  if (first != std::string::npos) {
    note = text.substr(first + 1);
    if (const auto end = note.find('\n'); end != std::string::npos) note.resize(end);
  }
  return {pid, note};
}

void write_holder(int fd, const std::string& note) {
  const std::string text = std::to_string(::getpid()) + "\n" + note + "\n";
  // Only a courtesy for a later start; a full disk must not stop this one.
  if (::ftruncate(fd, 0) == 0) [[maybe_unused]] ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

TillAlreadyRunning::TillAlreadyRunning(const fs::path& data_dir, pid_t holder_pid, std::string holder_note)
    : std::runtime_error("Vesko POS is already running on the data folder " + data_dir.string() +
                         (holder_pid > 0 ? " (process " + std::to_string(holder_pid) + ")" : std::string())),
      notice_(already_running_notice(data_dir)),
      holder_pid_(holder_pid),
      holder_note_(std::move(holder_note)) {}

void DataFolderClaim::leave_note(const std::string& holder_note) { write_holder(fd_, holder_note); }

DataFolderClaim::~DataFolderClaim() {
  if (fd_ >= 0) ::close(fd_);
}

std::string read_only_notice(const fs::path& where) {
  return "A kassza nem tud írni az adatai közé: " + where.string() +
         " csak olvasható. Tegye írhatóvá az adatmappát és a pos.db fájlt (írásvédett vagy csak olvashatóként "
         "csatolt meghajtó, hiányzó írási jog), majd indítsa újra a programot.";
}

std::string unusable_notice(const fs::path& where, int err) {
  if (means_read_only(err)) return read_only_notice(where);
  if (means_full(err))
    return "A kassza nem tud írni az adatai közé: " + where.string() +
           ", mert betelt a lemez. Szabadítson fel helyet a lemezen, majd indítsa újra a programot.";
  if (err == EISDIR)
    return "A kassza nem tudja megnyitni az adatait: " + where.string() +
           " egy mappa, pedig ezen a néven a kassza saját fájljának kell lennie. Nevezze át vagy tegye máshová ezt "
           "a mappát (a tartalmát ne törölje), majd indítsa újra a programot.";
  return "A kassza nem tudja megnyitni az adatait: " + where.string() +
         ". Ellenőrizze, hogy az adatmappa elérhető és írható-e, majd indítsa újra a programot; ha így sem indul, "
         "kérjen segítséget a rendszergazdától.";
}

std::string database_failure_notice(const fs::path& db_path, int code) {
  switch (code & 0xff) {
    case SQLITE_READONLY: return read_only_notice(db_path);
    case SQLITE_FULL: return unusable_notice(db_path, ENOSPC);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return damaged_notice(db_path);
    default: return unusable_notice(db_path, 0);
  }
}

std::unique_ptr<DataFolderClaim> claim_data_folder(const fs::path& data_dir, const std::string& holder_note) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (!fs::is_directory(data_dir)) refuse_folder(data_dir, ec ? ec.value() : ENOTDIR);
  ::chmod(data_dir.c_str(), 0700);

  // The lock is a file of its own, never pos.db: a second program must be able
  // to find the first without opening the database at all.
  const fs::path lock_path = data_dir / "pos.lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    // Read-only or full, it is the folder the user has to see to.
    refuse(means_read_only(err) || means_full(err) ? data_dir : lock_path, err);
  }
  // flock, not fcntl: its lock belongs to this open file, so it goes when the
  // process ends, and a child started by the till (which never inherits the
  // descriptor, O_CLOEXEC) cannot keep it alive.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      auto [pid, note] = read_holder(fd);
      ::close(fd);
      throw TillAlreadyRunning(data_dir, pid, note);
    }
    ::close(fd);
    refuse(lock_path, err);
  }
  auto claim = std::make_unique<DataFolderClaim>(data_dir, fd);

  // SQLite makes its -wal and -shm files beside pos.db and would otherwise open
  // a file it cannot write read-only without a word, failing every sale later.
  if (::access(data_dir.c_str(), W_OK) != 0 && means_read_only(errno)) refuse_read_only(data_dir, errno);
  const fs::path db_path = claim->db_path();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path p = db_path.string() + suffix;
    if (::access(p.c_str(), F_OK) != 0) continue;
    if (::access(p.c_str(), W_OK) != 0 && means_read_only(errno)) refuse_read_only(p, errno);
    if (fs::is_directory(p)) refuse(p, EISDIR);
  }
  // Created here so it starts out readable by its owner only; SQLite gives
  // the -wal and -shm files the same mode.
  const int db_fd = ::open(db_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (db_fd < 0) refuse(db_path, errno);
  ::close(db_fd);

  write_holder(fd, holder_note);
  return claim;
}

void check_database_file(const fs::path& db_path) {
  // Even a read-only connection makes an empty -wal and a -shm beside a file
  // in WAL mode; the check leaves the folder as it found it.
  std::vector<fs::path> made;
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path p = db_path.string() + suffix;
    if (::access(p.c_str(), F_OK) != 0) made.push_back(p);
  }
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(db_path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string damage;
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(h, 1);
    // quick_check walks every page of every table and index; the full
    // integrity check would also compare each index with its table, which
    // costs several times as much and finds no damaged page this does not.
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(h, "PRAGMA quick_check(1)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (!text || std::strcmp(text, "ok") != 0) damage = text ? text : "no answer from the check";
        // One line for standard error and the log.
        std::replace(damage.begin(), damage.end(), '\n', ' ');
        rc = SQLITE_OK;
      }
    }
    const int primary = rc & 0xff;
    if (damage.empty() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)) damage = sqlite3_errmsg(h);
    sqlite3_finalize(st);
  } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
    damage = sqlite3_errstr(rc);
  }
  // A read-only connection never checkpoints, so closing it leaves the -wal as it was.
  sqlite3_close_v2(h);
  // No connection is left open on the file (the folder's lock keeps every
  // other program away), so what the check made holds nothing anyone needs:
  // the -shm is rebuilt from the -wal, and a -wal it made is empty.
  for (const auto& p : made) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0 && (st.st_size == 0 || p.string().ends_with("-shm"))) ::unlink(p.c_str());
  }
  if (!damage.empty())
    throw FatalError(kOpenFailed, db_path.string() + ": the file is damaged: " + damage,
                     damaged_notice(db_path));
}

}  // namespace vesko
