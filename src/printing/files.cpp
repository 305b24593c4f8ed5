#include "printing/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib/uuid.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {

bool ours_and_private(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Ours: tighten it if someone (or an old umask) loosened it.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string file_error_text(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return "a fájlnév túl hosszú";
    case EACCES:
    case EPERM:
      return "nincs jogosultság a mappához vagy a fájlhoz";
    case ENOSPC:
    case EDQUOT:
      return "nincs elég hely a lemezen; szabadítson fel helyet, majd próbálja újra";
    case EROFS:
      return "a lemez csak olvasható";
    case ENOENT:
      return "a mappa nem létezik";
    case ENOTDIR:
      return "az útvonal egy része nem mappa";
    case EEXIST:
      return "ilyen nevű fájl már létezik";
    case EISDIR:
      return "ezen a néven mappa van";
    case EMFILE:
    case ENFILE:
      return "túl sok a megnyitott fájl";
    case ELOOP:
      return "az útvonal körbe mutató hivatkozást tartalmaz";
    case EIO:
      return "lemezhiba";
    default:
      return "rendszerhiba (" + std::to_string(error) + ")";
  }
}

Result<fs::path> private_print_dir(const fs::path& temp_dir) {
  const fs::path dir = temp_dir / ("vesko-pos-" + std::to_string(::geteuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error{file_error_text(errno)};
  if (ours_and_private(dir)) return dir;
  // Someone else holds the name (or planted a link there): a folder of our own.
  std::string tmpl = (temp_dir / "vesko-pos-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return Error{file_error_text(errno)};
  return fs::path(tmpl);
}

namespace {
// 0 or the errno of the failure.
int write_all(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// A file is written whole under a hidden name of its own in the folder and
// only then given the name the user sees, so a full disk or a crash never
// leaves a cut-off document (or an empty one) under that name. Gives the
// hidden file's path, or the errno; a failed write leaves nothing behind.
int write_hidden(const fs::path& dir, std::string_view data, unsigned mode, fs::path& out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = dir / (".vesko-" + generate_uuid() + ".part");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int e = write_all(fd, data);
    // Space a file system hands out late is only refused here.
    if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
      ::unlink(path.c_str());
      return e;
    }
    out = path;
    return 0;
  }
  return EEXIST;
}

// Gives the hidden file `from` the name `to` when no file has it yet; never
// replaces one, and never follows a link planted under that name.
int name_file(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without the no-replace rename: a hard link also refuses a taken name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int create_and_write(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path hidden;
  if (int e = write_hidden(path.parent_path(), data, mode, hidden); e != 0) return e;
  if (int e = name_file(hidden, path); e != 0) {
    ::unlink(hidden.c_str());
    return e;
  }
  return 0;
}
}  // namespace

Result<void> write_new_file(const fs::path& path, std::string_view data, unsigned mode) {
  int e = create_and_write(path, data, mode);
  if (e != 0) return Error{file_error_text(e)};
  return {};
}

std::string sanitize_file_part(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) c = '_';
  }
  return out;
}

std::string sanitize_download_name(std::string_view name) {
  std::string out = sanitize_file_part(name);
  if (out.empty()) return "dokumentum.pdf";
  // A leading dot would hide the file, and "." or ".." would name a folder.
  for (char& c : out) {
    if (c != '.') break;
    c = '_';
  }
  return out;
}

fs::path resolve_downloads_dir() {
  const char* home = std::getenv("HOME");
  const bool have_home = home && *home;
  fs::path config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) config = x;
  else if (have_home) config = fs::path(home) / ".config";
  if (!config.empty()) {
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_DOWNLOAD_DIR=\"";
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME", 0) == 0) {
        if (!have_home) continue;
        value = std::string(home) + value.substr(5);
      }
      fs::path p = fs::path(value).lexically_normal();
      // "$HOME/" alone means the folder is switched off.
      if (!p.is_absolute() || (have_home && p == (fs::path(home) / "").lexically_normal())) continue;
      return p;
    }
  }
  if (have_home) return fs::path(home) / "Downloads";
  return fs::path(".") / "Downloads";
}

Result<fs::path> write_unique_file(const fs::path& dir, const std::string& name, std::string_view bytes) {
  const fs::path first(name);
  std::string stem = first.stem().string();
  std::string ext = first.extension().string();
  if (stem.empty()) {
    stem = name;
    ext.clear();
  }
  // A name the folder cannot take is refused before any byte is written.
  if (name.size() > NAME_MAX) return Error{file_error_text(ENAMETOOLONG)};
  fs::path hidden;
  if (int e = write_hidden(dir, bytes, 0666, hidden); e != 0) return Error{file_error_text(e)};
  for (int n = 1; n < 10000; ++n) {
    fs::path path = dir / (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    int e = name_file(hidden, path);
    if (e == 0) return path;
    if (e != EEXIST) {
      ::unlink(hidden.c_str());
      return Error{file_error_text(e)};
    }
  }
  ::unlink(hidden.c_str());
  return Error{file_error_text(EEXIST)};
}

std::string file_url(const fs::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  static const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  size_t i = 0;
  while (i < n) {
    const unsigned char c = at(i);
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 1) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // How many bytes form a valid start of a sequence: a broken sequence is
    // replaced once, as far as it went right.
    size_t good = len == 0 ? 0 : 1;
    for (size_t k = 1; good == k && k < len && i + k < n; ++k) {
      const unsigned char b = at(i + k);
      unsigned char lo = 0x80, hi = 0xBF;
      if (k == 1) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (b >= lo && b <= hi) ++good;
    }
    if (len > 0 && good == len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += replacement;
      i += std::max<size_t>(good, 1);
    }
  }
  return out;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.string()); }

}  // namespace vesko
