#pragma once
// A data folder on a small tmpfs of its own, which a test fills to the last
// byte and empties again: the till meets a real full disk, with SQLite's own
// errors. Mounting needs the right to mount (root in the test container); a
// test that cannot have it is skipped, not passed.
// No test framework here: the benchmarks use it too.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_db.h"

namespace vesko::test {

class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size = "8m") {
    root_ = dir_.path() / "disk";
    std::filesystem::create_directory(root_);
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
    else why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_; }
  const std::filesystem::path& path() const { return root_; }

  // Takes every free byte with a filler file; false when it could not.
  bool fill() {
    std::FILE* f = std::fopen((root_ / "filler").c_str(), "ab");
    if (!f) return false;
    std::vector<char> block(64 * 1024, 'x');
    // Whole blocks, then single bytes for the last partial block.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::clearerr(f);
    while (std::fputc('x', f) != EOF && std::fflush(f) == 0) {
    }
    std::fclose(f);
    return true;
  }
  void free() { std::filesystem::remove(root_ / "filler"); }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vesko::test
