#include "shell/asset_build.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace vesko {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

size_t find_ci(const std::string& hay_lower, std::string_view needle, size_t from) { return hay_lower.find(needle, from); }

// True when the tag's attribute text names a src attribute.
bool has_src_attribute(std::string_view attrs) {
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/')) ++i;
    size_t name_start = i;
    while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) && attrs[i] != '=' && attrs[i] != '/')
      ++i;
    std::string name = lower(attrs.substr(name_start, i - name_start));
    while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        char q = attrs[i++];
        while (i < attrs.size() && attrs[i] != q) ++i;
        ++i;
      } else {
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      }
    }
    if (name == "src") return true;
    if (name.empty() && i == name_start) ++i;
  }
  return false;
}

// The end of a start tag whose attributes begin at `i` (quotes may hold ">").
size_t tag_end(std::string_view html, size_t i) {
  char quote = 0;
  for (; i < html.size(); ++i) {
    char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string compress(const std::string& bytes, int quality) {
  size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (out_size == 0) out_size = bytes.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(out_size);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The parser reads CR LF and a lone CR as LF, and the browser hashes the
// script text as parsed.
std::string parsed_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') out += text[i];
    else if (i + 1 < text.size() && text[i + 1] == '\n') continue;
    else out += '\n';
  }
  return out;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  size_t i = 0;
  while (i < html.size()) {
    size_t comment = find_ci(low, "<!--", i);
    size_t open = find_ci(low, "<script", i);
    if (open == std::string::npos) break;
    if (comment != std::string::npos && comment < open) {
      size_t close = low.find("-->", comment + 4);
      if (close == std::string::npos) break;
      i = close + 3;
      continue;
    }
    size_t after_name = open + 7;
    if (after_name < html.size() && !std::isspace(static_cast<unsigned char>(html[after_name])) &&
        html[after_name] != '>' && html[after_name] != '/') {
      i = after_name;  // <scripts>, <script-x>: not a script element
      continue;
    }
    size_t end = tag_end(html, after_name);
    if (end == std::string_view::npos) break;
    bool external = has_src_attribute(html.substr(after_name, end - after_name));
    size_t body = end + 1;
    size_t close = find_ci(low, "</script", body);
    if (close == std::string::npos) close = html.size();
    if (!external && close > body) out.push_back(parsed_newlines(html.substr(body, close - body)));
    i = close;
  }
  return out;
}

BuiltAssets build_assets(const fs::path& dir, int quality) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("not a folder: " + dir.string());
  std::vector<std::pair<std::string, fs::path>> found;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    found.emplace_back("/" + fs::relative(it->path(), dir).generic_string(), it->path());
  }
  std::sort(found.begin(), found.end());
  BuiltAssets out;
  for (const auto& [path, file] : found) {
    std::string bytes = read_file(file);
    if (ends_with(path, ".js")) out.script_hashes.push_back(csp_hash(bytes));
    if (ends_with(path, ".html")) {
      std::vector<std::string> hashes;
      for (const auto& s : inline_scripts(bytes)) hashes.push_back(csp_hash(s));
      if (!hashes.empty()) out.page_hashes.emplace_back(path, std::move(hashes));
    }
    out.files.push_back({path, compress(bytes, quality)});
  }
  return out;
}

BuiltAssets::View BuiltAssets::view() const {
  View v;
  for (const auto& f : files) v.entries.push_back({f.path, f.compressed});
  for (const auto& h : script_hashes) v.script_hashes.push_back(h);
  for (const auto& [page, hashes] : page_hashes) v.page_lists.emplace_back(hashes.begin(), hashes.end());
  for (size_t i = 0; i < page_hashes.size(); ++i) v.pages.push_back({page_hashes[i].first, v.page_lists[i]});
  return v;
}

std::string emit_asset_source(const BuiltAssets& a) {
  std::ostringstream o;
  o << "// Generated from the front end's production build. Do not edit.\n"
       "#include \"shell/assets.h\"\n\nnamespace vesko {\nnamespace {\n";
  // Files with the same bytes share one array.
  std::map<std::string, size_t> blob_of;
  std::vector<size_t> file_blob;
  size_t blobs = 0;
  for (const auto& f : a.files) {
    auto [it, fresh] = blob_of.emplace(f.compressed, blobs);
    file_blob.push_back(it->second);
    if (!fresh) continue;
    o << "alignas(16) const unsigned char blob" << blobs++ << "[] = {";
    for (size_t i = 0; i < f.compressed.size(); ++i) {
      if (i % 24 == 0) o << "\n";
      o << static_cast<unsigned>(static_cast<unsigned char>(f.compressed[i])) << ',';
    }
    o << "\n};\n";
  }
  auto blob_view = [&](size_t b, size_t size) {
    return "std::string_view(reinterpret_cast<const char*>(blob" + std::to_string(b) + "), " + std::to_string(size) + ")";
  };
  o << "const AssetEntry entries[] = {\n";
  for (size_t i = 0; i < a.files.size(); ++i)
    o << "  {" << cpp_string(a.files[i].path) << ", " << blob_view(file_blob[i], a.files[i].compressed.size()) << "},\n";
  if (a.files.empty()) o << "  {\"\", {}},\n";
  o << "};\nconst std::string_view script_hashes[] = {\n";
  for (const auto& h : a.script_hashes) o << "  " << cpp_string(h) << ",\n";
  if (a.script_hashes.empty()) o << "  \"\",\n";
  o << "};\n";
  for (size_t i = 0; i < a.page_hashes.size(); ++i) {
    o << "const std::string_view page" << i << "[] = {\n";
    for (const auto& h : a.page_hashes[i].second) o << "  " << cpp_string(h) << ",\n";
    o << "};\n";
  }
  o << "const PageHashes pages[] = {\n";
  for (size_t i = 0; i < a.page_hashes.size(); ++i)
    o << "  {" << cpp_string(a.page_hashes[i].first) << ", page" << i << "},\n";
  if (a.page_hashes.empty()) o << "  {\"\", {}},\n";
  o << "};\n}  // namespace\n\nconst AssetTable& embedded_assets() {\n"
    << "  static const AssetTable table{std::span<const AssetEntry>(entries, " << a.files.size() << "),\n"
    << "                                std::span<const std::string_view>(script_hashes, " << a.script_hashes.size()
    << "),\n"
    << "                                std::span<const PageHashes>(pages, " << a.page_hashes.size() << ")};\n"
    << "  return table;\n}\n\n}  // namespace vesko\n";
  return o.str();
}

}  // namespace vesko
