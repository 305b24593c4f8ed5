#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesko {

// One file of the front end's production build, Brotli-compressed.
struct AssetEntry {
  std::string_view path;  // "/index.html", "/_app/version.json"
  std::string_view data;
};

// The hashes that only one page's policy gets (its inline scripts).
struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// The embedded front end: entries sorted by path, the hashes of every script
// module, and the per-page hashes of inline scripts.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashes> pages;
};

// The table compiled into the program (generated at build time; linked only
// into the desktop program).
const AssetTable& embedded_assets();

// "'sha256-<base64>'" of the bytes, as a policy source.
std::string csp_hash(std::string_view bytes);

// The decompressed bytes of the entry at exactly `path`; nullopt when there is
// none or its data does not decompress.
std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view path);

// Every module hash, then the page's own inline-script hashes.
std::vector<std::string> page_script_hashes(const AssetTable& table, std::string_view page);

// The configured policy with "'self'" and the page's hashes added to script-src.
std::string page_policy(const AssetTable& table, std::string_view page);

struct AppResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string body;
};

// Answers one request of the app's origin (the whole URI, query and fragment
// included). Every path is answered: unknown ones fall back to the boot page.
AppResponse serve_app_request(const AssetTable& table, std::string_view uri);

}  // namespace vesko
