/*
 * Answers requests for the app's pages and files from a table of Brotli-compressed entries. A
 * request URI is cut down to a decoded path, which is tried under several stored names; the first
 * entry that is found and decompresses becomes the body. The content type follows from the
 * requested name and the bytes, and HTML also gets a content security policy extended with script
 * hashes. The code keeps no state between requests, but lookup relies on the table being sorted by
 * path.
 */
#include "shell/assets.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>

#include "shell/app_config.h"

namespace vesko {

namespace {

// Upper limit for both the input handed over and the output taken per decoder step.
constexpr size_t kBlock = 4096;

// Returns nullopt for a corrupt, truncated or empty input, never a partial result.
std::optional<std::string> brotli_decompress(std::string_view in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(in.size());
  const std::uint8_t* next_in = nullptr;
  size_t avail_in = 0;
  size_t offset = 0;
  std::uint8_t block[kBlock];
  bool ok = false;
  for (;;) {
    // Refills only once the decoder has used up the last block, since it advances next_in itself.
    // An input of 10000 bytes goes in as 4096, 4096 and 1808.
    if (avail_in == 0 && offset < in.size()) {
      avail_in = std::min(kBlock, in.size() - offset);
      next_in = reinterpret_cast<const std::uint8_t*>(in.data()) + offset;
      offset += avail_in;
    }
    std::uint8_t* next_out = block;
    size_t avail_out = kBlock;
    auto r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder lowers avail_out by what it wrote, so the difference is the number of fresh
    // bytes. If it needs more output room, the loop simply comes round with an empty block.
    out.append(reinterpret_cast<const char*>(block), kBlock - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      ok = true;
      break;
    }
    if (r == BROTLI_DECODER_RESULT_ERROR) break;
    // Without this exit a cut-off stream would loop forever, with the decoder asking for input
    // that does not exist.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && offset >= in.size()) break;  // truncated
  }
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces every byte that does not start a well-formed UTF-8 sequence with U+FFFD.
std::string sanitize_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = 0;
    std::uint32_t cp = 0, min = 0;
    if (c < 0x80) len = 1, cp = c;
    else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    // A length of 0 marks a byte that cannot lead a sequence; the second test keeps the loop below
    // from reading past the end.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Rejects overlong forms, values beyond Unicode and surrogates. C0 AF decodes to 0x2F, below
    // the two-byte minimum of 0x80, so it is refused.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so the bytes after a bad lead are judged afresh; C0 AF becomes
      // two replacement characters.
      ++i;
    }
  }
  return out;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A malformed or cut-off escape
// stays as literal text.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  // Must come after all escapes are decoded, because one character may be spread over several of
  // them.
  return sanitize_utf8(out);
}

// The path part of "scheme://host/path?query#fragment".
std::string_view uri_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end != std::string_view::npos) {
    uri.remove_prefix(scheme_end + 3);
    // The host may be followed directly by a query or fragment, in which case the path comes out
    // empty.
    auto slash = uri.find_first_of("/?#");
    uri = slash == std::string_view::npos ? std::string_view{} : uri.substr(slash);
  }
  auto end = uri.find_first_of("?#");
  if (end != std::string_view::npos) uri = uri.substr(0, end);
  return uri;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Content signatures outrank the extension, except for ".svg". Names without a known extension
// count as HTML, which suits a page requested as "/about".
std::string content_type_for(std::string_view requested, const std::string& bytes) {
  if (ends_with(requested, ".svg")) return "image/svg+xml";
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  // Looks for the dot in the last segment only, so "/v1.2/page" has no extension.
  auto slash = requested.rfind('/');
  std::string_view last = slash == std::string_view::npos ? requested : requested.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view ext = last.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain";
  if (ext == "png") return "image/png";
  return "text/html";
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n') ++j;
    // Trailing blanks would otherwise add an empty word; page_policy relies on blank text giving
    // an empty list.
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::string csp_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes encode to 44 characters, plus one for the terminating NUL that EVP_EncodeBlock
  // writes but leaves out of n.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// The binary search needs entries in bytewise path order; otherwise it can miss a path that is
// present. A missing entry and one that fails to decompress both give nullopt.
std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view path) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == table.entries.end() || it->path != path) return std::nullopt;
  return brotli_decompress(it->data);
}

// Every page gets the hashes of all script files, and only its own inline ones on top.
std::vector<std::string> page_script_hashes(const AssetTable& table, std::string_view page) {
  std::vector<std::string> out(table.script_hashes.begin(), table.script_hashes.end());
  for (const auto& p : table.pages)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

std::string page_policy(const AssetTable& table, std::string_view page) {
  std::vector<std::vector<std::string>> directives;
  std::string_view rest = config::content_security_policy;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto words = split_ws(rest.substr(0, semi));
    if (!words.empty()) directives.push_back(std::move(words));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
  }
  auto hashes = page_script_hashes(table, page);
  if (!hashes.empty()) {
    auto it = std::find_if(directives.begin(), directives.end(), [](const auto& d) { return d[0] == "script-src"; });
    if (it == directives.end()) {
      directives.push_back({"script-src"});
      // Taken anew because push_back may have moved the elements.
      it = directives.end() - 1;
    }
    // A script-src directive replaces default-src for scripts, so 'self' has to be repeated here
    // or the app's own script files would lose that permission.
    if (std::find(it->begin() + 1, it->end(), "'self'") == it->end()) it->push_back("'self'");
    it->insert(it->end(), hashes.begin(), hashes.end());
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    for (size_t i = 0; i < d.size(); ++i) {
      if (i) out += ' ';
      out += d[i];
    }
  }
  return out;
}

AppResponse serve_app_request(const AssetTable& table, std::string_view uri) {
  std::string_view raw = uri_path(uri);
  // Done before decoding, so only a literal slash is dropped, not an escaped one. "/orders/"
  // becomes "/orders", and "/" becomes empty and leads to index.html.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  // Tried in order, exact name first. The last one answers unknown paths with the start page, so a
  // 404 remains only when that entry cannot be served either.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  AppResponse res;
  for (const auto& c : candidates) {
    auto bytes = asset_bytes(table, c);
    if (!bytes) continue;
    res.content_type = content_type_for("/" + path, *bytes);
    res.headers.emplace_back("Content-Type", res.content_type);
    res.headers.emplace_back("Access-Control-Allow-Origin", std::string(config::app_origin));
    // Uses the stored name, not the requested one, because the inline hashes are listed under it:
    // "/orders" may be served from "/orders.html".
    if (ends_with(c, ".html")) res.headers.emplace_back("Content-Security-Policy", page_policy(table, c));
    res.body = std::move(*bytes);
    return res;
  }
  res.status = 404;
  res.content_type = "text/plain";
  res.headers.emplace_back("Content-Type", res.content_type);
  return res;
}

}  // namespace vesko
