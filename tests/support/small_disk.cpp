/*
 * Mounts a tmpfs over a temporary folder and uses up its space with one filler file. The
 * constructor keeps either success or the system's error text, fill appends until a write fails
 * and then cuts the file back, and clear deletes it. Check mounted() before fill, which without
 * the mount would write to the disk under the folder.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vesko::test {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFiller = ".filler";
}

SmallDisk::SmallDisk(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) why_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Runs before dir_ is destroyed, so TempDir finds a plain folder; MNT_DETACH works even while
  // files are open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallDisk::fill(std::size_t room) {
  const fs::path filler = path() / kFiller;
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  // With 40960 bytes in the filler and room 8192, 32768 are kept; a room as large as the filler or
  // larger empties it.
  const off_t keep = size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0;
  if (::ftruncate(fd, keep) != 0) {
    // the disk stays full; the test sees it
  }
  ::close(fd);
  return true;
}

void SmallDisk::clear() {
  std::error_code ignored;
  fs::remove(path() / kFiller, ignored);
}

}  // namespace vesko::test
