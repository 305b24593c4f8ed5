#pragma once
// A till's folders under one test folder, and seams that keep credentials in
// memory: what the start-up tests hand to setup_app.
#include <filesystem>
#include <memory>

#include "db/credential_store.h"
#include "lib/app.h"

namespace vesko::test {

inline AppPaths paths_in(const std::filesystem::path& root) {
  AppPaths p;
  p.data_dir = root / "data" / "eu.corvalin.pos";
  p.config_dir = root / "config";
  p.log_dir = root / "state";
  p.temp_dir = root;
  p.downloads_dir = root;
  return p;
}

inline AppSeams memory_seams() {
  AppSeams s;
  s.credentials = std::make_unique<MemoryCredentialStore>();
  return s;
}

}  // namespace vesko::test
