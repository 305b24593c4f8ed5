#pragma once
// A folder on a small tmpfs of its own, which a test fills to the last byte and
// empties again: the till meets a real full disk, with SQLite's and the
// system's own errors. Mounting needs the right to mount (root on the test
// machine); a test that cannot have it is skipped, not passed.
// No test framework here: the benchmarks use it too.
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/test_db.h"

namespace vesko::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes = 8 * 1024 * 1024);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why mounting failed, for the skip message.
  const std::string& why_not() const { return why_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  // Fills the disk with one filler file, then gives `room` bytes back (whole
  // pages); false when the filler could not be made.
  bool fill(std::size_t room = 0);
  // Removes the filler.
  void clear();

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vesko::test
