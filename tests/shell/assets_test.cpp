/*
 * Checks the way from a folder of built UI files to the answers the app gives its web view.
 * build_assets compresses the files and hashes their scripts, and the table taken from its view
 * feeds the look-ups, the page policy and serve_app_request. AssetsTest does this once per test on
 * a small temporary build, and some tests then change a file and build again. The remaining tests
 * cover the helpers on their own: csp_hash, inline_scripts, the policy for an empty table and the
 * C++ source emitted for a table.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/app_config.h"
#include "shell/asset_build.h"
#include "support/test_db.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;

// The line breaks and indentation belong to the script: its hash covers the exact text between the
// tags, so trimming it would give a different hash.
const std::string kBootScript = "\n      window.__boot = 1;\n    ";
// Holds one external script, one inside a comment and one inline; only the last may produce a page
// hash.
const std::string kIndex = "<!doctype html><html><head><title>x</title>\n"
                           "<script type=\"module\" src=\"/_app/immutable/entry/start.abc.js\"></script>\n"
                           "<!-- <script>commented out</script> -->\n"
                           "</head><body><script>" + kBootScript + "</script></body></html>";
// Includes CR LF and a byte above 0x7F, so a text conversion anywhere between writing, compressing
// and serving would change it and fail the comparison.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

// A small production build on disk, run through the same build step as the program's.
class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("index.html", kIndex);
    write("_app/version.json", R"({"version":"1"})");
    write("_app/immutable/entry/start.abc.js", "export const start = 1;");
    write("_app/immutable/chunks/x1.js", "export const x = 2;");
    write("_app/immutable/assets/0.css", "body{}");
    write("robots.txt", "User-agent: *");
    write("logo.png", kPng);
    write("500.jpg", kJpeg);
    write("logo-icon.svg", "<svg/>");
    write("vesko_logo_white.svg", "<svg/>");
    write("login.html", "<html>login page</html>");
    write("restaurant/index.html", "<html>restaurant index</html>");
    // The order matters: all files must be on disk before the build reads the folder, the view is
    // taken from the build, and the table from the view.
    built = build_assets(dir.path(), 5);
    view = built.view();
    table = view.table();
  }
  // Creates missing parent folders and replaces a file that already exists, which the
  // changed-module test depends on. The stream is a temporary, so the file is closed and complete
  // when the statement ends.
  void write(const std::string& rel, const std::string& bytes) {
    fs::path p = dir.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Returns the first header with exactly this name, case included. No value means the header is
  // absent, which is different from present but empty.
  std::optional<std::string> header(const AppResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return std::nullopt;
  }

  test::TempDir dir;
  // The build, its view and the table are all kept as members so that what the table was made from
  // lives as long as the test uses it.
  BuiltAssets built;
  BuiltAssets::View view;
  AssetTable table;
};

TEST_F(AssetsTest, BuildStepStoresEveryFileCompressedAndHashesScripts) {
  ASSERT_EQ(built.files.size(), 12u);
  EXPECT_TRUE(std::is_sorted(built.files.begin(), built.files.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  EXPECT_EQ(asset_bytes(table, "/_app/immutable/entry/start.abc.js"), "export const start = 1;");
  EXPECT_EQ(asset_bytes(table, "/logo.png"), kPng);
  // Compares the stored bytes with the decompressed ones; they would be equal if the build had
  // kept the file as it was.
  EXPECT_NE(built.files[0].compressed, *asset_bytes(table, built.files[0].path));  // stored compressed
  EXPECT_EQ(asset_bytes(table, "/logo-icon.svg"), asset_bytes(table, "/vesko_logo_white.svg"));
  EXPECT_EQ(asset_bytes(table, "/missing.js"), std::nullopt);
  EXPECT_EQ(asset_bytes(table, "index.html"), std::nullopt);  // exact path only

  // One hash per module, each the digest of the module's bytes.
  ASSERT_EQ(built.script_hashes.size(), 2u);
  // Hashes follow path order, so the module under chunks comes before the one under entry. Tests
  // that index script_hashes rely on this.
  EXPECT_EQ(built.script_hashes[0], csp_hash("export const x = 2;"));
  EXPECT_EQ(built.script_hashes[1], csp_hash("export const start = 1;"));
  // The boot page's inline script (not the external one, not the comment).
  ASSERT_EQ(built.page_hashes.size(), 1u);
  // The login and restaurant pages have no inline script and so get no entry at all.
  EXPECT_EQ(built.page_hashes[0].first, "/index.html");
  EXPECT_EQ(built.page_hashes[0].second, std::vector<std::string>{csp_hash(kBootScript)});
}

// The first build is kept as the reference while the same folder is built again. Only the edited
// module's hash may differ; the other shows that hashes do not depend on their neighbours.
TEST_F(AssetsTest, ChangingOneByteOfAModuleChangesItsHash) {
  write("_app/immutable/chunks/x1.js", "export const x = 3;");
  auto again = build_assets(dir.path(), 5);
  EXPECT_NE(again.script_hashes[0], built.script_hashes[0]);
  EXPECT_EQ(again.script_hashes[1], built.script_hashes[1]);
}

TEST(CspHash, IsBase64OfSha256InQuotes) {
  // SHA-256 of "" is e3b0c442...; its Base64 is well known.
  EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // The length is fixed: 8 characters for the opening quote and "sha256-", 44 for the Base64 of 32
  // bytes, and 1 for the closing quote.
  EXPECT_EQ(csp_hash("alert(1)").size(), 53u);
}

TEST_F(AssetsTest, PageScriptHashesAreModulesThenThePagesOwn) {
  auto hashes = page_script_hashes(table, "/index.html");
  std::vector<std::string> expected = built.script_hashes;
  expected.push_back(csp_hash(kBootScript));
  EXPECT_EQ(hashes, expected);
  // A page without inline scripts still gets the module hashes, as any page may load the modules.
  EXPECT_EQ(page_script_hashes(table, "/login.html"), built.script_hashes);
}

TEST_F(AssetsTest, BootPagePolicyAddsSelfAndHashesToScriptSrc) {
  // script-src is appended as a directive of its own. Browsers ignore a repeated directive, so the
  // configured policy must not bring one too.
  std::string expected = std::string(config::content_security_policy) + "; script-src 'self'";
  for (const auto& h : page_script_hashes(table, "/index.html")) expected += " " + h;
  EXPECT_EQ(page_policy(table, "/index.html"), expected);
}

// With no hashes nothing is appended, not even 'self'.
TEST(PagePolicy, NoHashesLeavesTheConfiguredPolicy) {
  AssetTable empty{};
  EXPECT_EQ(page_policy(empty, "/index.html"), config::content_security_policy);
}

TEST_F(AssetsTest, ServesPathsByTheFallbackOrder) {
  struct Case {
    const char* uri;
    std::string body;
    const char* type;
    bool policy;
  };
  const std::string restaurant = "<html>restaurant index</html>";
  // A path may name a file directly, a page without its .html (/login), or a folder with an
  // index.html (/restaurant). Query, fragment and a closing slash are dropped, and %2D is decoded
  // before the look-up. What matches nothing gets the boot page with status 200, as do bytes that
  // are not valid UTF-8 and a path with "..". /restaurant/planner also ends at the boot page, not
  // at the restaurant index.
  const Case cases[] = {
      {"vesko://localhost/", kIndex, "text/html", true},
      {"vesko://localhost", kIndex, "text/html", true},
      {"vesko://localhost/settings", kIndex, "text/html", true},
      {"vesko://localhost/restaurant/planner", kIndex, "text/html", true},
      {"vesko://localhost/index", kIndex, "text/html", true},
      {"vesko://localhost/login/", "<html>login page</html>", "text/html", true},
      {"vesko://localhost/login?next=/x#top", "<html>login page</html>", "text/html", true},
      {"vesko://localhost/restaurant", restaurant, "text/html", true},
      {"vesko://localhost/logo.png?v=2", kPng, "image/png", false},
      {"vesko://localhost/500.jpg", kJpeg, "image/jpeg", false},
      {"vesko://localhost/logo%2Dicon.svg", "<svg/>", "image/svg+xml", false},
      {"vesko://localhost/_app/version.json", R"({"version":"1"})", "application/json", false},
      {"vesko://localhost/robots.txt", "User-agent: *", "text/plain", false},
      {"vesko://localhost/_app/immutable/assets/0.css", "body{}", "text/css", false},
      {"vesko://localhost/_app/immutable/chunks/x1.js", "export const x = 2;", "text/javascript", false},
      {"vesko://localhost/%FF%FE", kIndex, "text/html", true},
      {"vesko://localhost/../index.html", kIndex, "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    AppResponse r = serve_app_request(table, c.uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(header(r, "Content-Type"), c.type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), std::string(config::app_origin));
    // Only HTML pages carry the policy; scripts, styles and images go out without it.
    EXPECT_EQ(header(r, "Content-Security-Policy").has_value(), c.policy);
    // Bodies are sent already decompressed. Naming an encoding here would make the receiver try to
    // decode plain bytes.
    EXPECT_EQ(header(r, "Content-Encoding"), std::nullopt);
  }
  // A page other than the boot page gets the module hashes only.
  EXPECT_EQ(header(serve_app_request(table, "vesko://localhost/login"), "Content-Security-Policy"),
            page_policy(table, "/login.html"));
  EXPECT_EQ(header(serve_app_request(table, "vesko://localhost/"), "Content-Security-Policy"),
            page_policy(table, "/index.html"));
}

TEST_F(AssetsTest, AnEntryThatDoesNotDecompressCountsAsMissing) {
  // Works on a copy of the entries, so the fixture's table stays intact. The vector has to outlive
  // the table built from it below.
  std::vector<AssetEntry> entries(view.entries.begin(), view.entries.end());
  for (auto& e : entries)
    if (e.path == "/login.html") e.data = "not brotli at all";
  AssetTable broken{entries, view.script_hashes, view.pages};
  EXPECT_EQ(asset_bytes(broken, "/login.html"), std::nullopt);
  // The damaged page is passed over like a missing file, so the request falls through to the boot
  // page and does not fail.
  EXPECT_EQ(serve_app_request(broken, "vesko://localhost/login").body, kIndex);
}

TEST_F(AssetsTest, LargeFilesDecompressAcrossManyBlocks) {
  std::string big;
  // The product is an int and stays below 2^31 here; it would overflow at roughly 271 000 rounds,
  // so a bigger file needs a wider type. The letters repeat every 26 characters, so a small
  // compressed input has to expand to 200000 bytes.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  write("big.js", big);
  auto b = build_assets(dir.path(), 5);
  auto v = b.view();
  EXPECT_EQ(asset_bytes(v.table(), "/big.js"), big);
}

// The input covers an upper-case tag, a script with src, a ">" inside a quoted attribute, an empty
// script, a longer tag name, a comment and a line break after the tag name. Just three of these
// scripts have inline content to hash.
TEST(InlineScripts, FindsContentOfInlineScriptElementsOnly) {
  const std::string html =
      "<SCRIPT>a()</SCRIPT><script src='x.js'>ignored()</script><script type=\"module\" data-x=\">\">b()</script>"
      "<script></script><scripts>no</scripts><!-- <script>c()</script> --><script\nasync>d()</script>";
  EXPECT_EQ(inline_scripts(html), (std::vector<std::string>{"a()", "b()", "d()"}));
  // The browser hashes the parsed text, in which every line break is LF.
  EXPECT_EQ(inline_scripts("<script>a();\r\nb();\rc();\n</script>"),
            std::vector<std::string>{"a();\nb();\nc();\n"});
}

TEST(AssetSource, EmitsTheTableAsCpp) {
  BuiltAssets a;
  // Both files hold the same two bytes, which is why the length is 2 in each expected entry and
  // one array is enough.
  a.files.push_back({"/a.js", "\x01\x02"});
  a.files.push_back({"/b.js", "\x01\x02"});
  a.script_hashes = {"'sha256-x'"};
  a.page_hashes.push_back({"/index.html", {"'sha256-y'"}});
  std::string src = emit_asset_source(a);
  EXPECT_NE(src.find("const AssetTable& embedded_assets()"), std::string::npos);
  EXPECT_NE(src.find("{\"/a.js\", std::string_view(reinterpret_cast<const char*>(blob0), 2)}"), std::string::npos);
  // Identical bytes share one array.
  EXPECT_NE(src.find("{\"/b.js\", std::string_view(reinterpret_cast<const char*>(blob0), 2)}"), std::string::npos);
  // A second array would be called blob1, so its absence shows that nothing was stored twice.
  EXPECT_EQ(src.find("blob1"), std::string::npos);
  EXPECT_NE(src.find("\"'sha256-y'\""), std::string::npos);
}

// A wrong folder has to stop the build with an exception; an empty table would otherwise go
// unnoticed until a page is requested.
TEST(BuildAssets, AMissingFolderIsAnError) {
  EXPECT_THROW(build_assets("/nonexistent/vesko/ui"), std::runtime_error);
}

}  // namespace
}  // namespace vesko
