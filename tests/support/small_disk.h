#pragma once
#include <cstddef>
#include <filesystem>

#include "support/test_db.h"

namespace vesko::test {

// A small tmpfs mounted on a fresh folder for as long as the object lives: a
// disk a test can fill. Mounting needs the right to mount (root in the test
// machine); `mounted()` says whether it worked.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes = 256 * 1024);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  // Fills the disk with one filler file, then gives `room` bytes back (whole pages).
  void fill(std::size_t room = 0);
  // Removes the filler.
  void clear();

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace vesko::test
