#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace vesko {

// What the build step makes of the front end's production folder; owns its
// bytes. The generator writes it out as C++; tests serve from it directly.
struct BuiltAssets {
  struct File {
    std::string path;        // "/" + path relative to the folder
    std::string compressed;  // one Brotli stream
  };
  std::vector<File> files;                  // sorted by path
  std::vector<std::string> script_hashes;   // one per ".js" file, in path order
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;  // HTML page -> inline-script hashes

  // A view for serving; valid while this object lives and is not changed.
  struct View {
    std::vector<AssetEntry> entries;
    std::vector<std::string_view> script_hashes;
    std::vector<std::vector<std::string_view>> page_lists;
    std::vector<PageHashes> pages;
    AssetTable table() const { return AssetTable{entries, script_hashes, pages}; }
  };
  View view() const;
};

// The text content of every inline <script> element that has content (those
// with a src attribute are external and skipped), in document order, with
// line breaks as the HTML parser gives them.
std::vector<std::string> inline_scripts(std::string_view html);

// Reads every regular file below `dir`. Throws std::runtime_error when the
// folder cannot be read.
BuiltAssets build_assets(const std::filesystem::path& dir, int brotli_quality = 11);

// C++ source defining vesko::embedded_assets() over the built table.
std::string emit_asset_source(const BuiltAssets& assets);

}  // namespace vesko
