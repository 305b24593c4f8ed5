/*
 * Tests how printable documents are named, stored and opened, first through the functions
 * themselves and then through the command table. File contents, modes and links are checked on a
 * real file system in temporary folders, while programs and windows are replaced by fakes that
 * record what they were asked to do. The path followed is the same for each kind of document: a
 * name is cleaned, a file is created without replacing another, and its path goes to an opener or
 * a label window. Failures are checked for their exact text and for what they leave behind.
 */
#include "printing/documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "printing/fake_processes.h"
#include "shell/dispatcher.h"
#include "shell/worker_pool.h"
#include "printing/files.h"
#include "printing/print_shell.h"
#include "support/small_disk.h"
#include "support/test_db.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::FakeProcessRunner;

// A file that can't be opened reads as an empty string, so a comparison with real content fails
// without a separate check.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
unsigned mode_of(const fs::path& p) {
  // lstat reports on a link itself, not on what it points to. The struct starts zeroed, so a
  // missing path gives mode 0, which matches none of the expected modes.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Sets an environment variable for one scope (nullptr: unset).
class EnvVar {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. The name is kept as a bare pointer and must outlive the object; the value is needed
  // only during the constructor, as setenv copies it.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Objects for the same variable undo themselves in reverse order of construction, so an inner
  // scope gives the outer one's value back.
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  // Empty optional means the variable was unset, which is restored differently from one set to an
  // empty string.
  std::optional<std::string> old_;
};

TEST(FileNames, SanitisedPiecesAndDownloadNames) {
  struct Case {
    std::string in, part, download;
  };
  // Both functions turn separators and control characters into one underscore each; the download
  // name also replaces leading dots. "../x.pdf" thus becomes ".._x.pdf" as a part and "___x.pdf"
  // as a download, so it is neither a parent path nor a hidden file. Only the download name has a
  // default for empty input.
  for (const Case& c : {Case{"a/b:c", "a_b_c", "a_b_c"}, Case{"../x.pdf", ".._x.pdf", "___x.pdf"},
                        Case{"..", "..", "__"}, Case{".", ".", "_"}, Case{".rejtett.pdf", ".rejtett.pdf", "_rejtett.pdf"},
                        Case{"C:\\Users\\x.pdf", "C__Users_x.pdf", "C__Users_x.pdf"},
                        Case{"számla\n\t2026.pdf", "számla__2026.pdf", "számla__2026.pdf"},
                        Case{"", "", "dokumentum.pdf"}, Case{"Cimkék", "Cimkék", "Cimkék"}}) {
    EXPECT_EQ(sanitize_file_part(c.in), c.part) << c.in;
    EXPECT_EQ(sanitize_download_name(c.in), c.download) << c.in;
  }
}

TEST(PrivateFiles, TheFolderIsTheUsersOwnAndFilesAreCreatedExclusively) {
  test::TempDir tmp;
  auto dir = private_print_dir(tmp.path());
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, tmp.path() / ("vesko-pos-" + std::to_string(::geteuid())));
  EXPECT_EQ(mode_of(*dir), 0700u);

  // Loosened by someone: tightened again.
  ::chmod(dir->c_str(), 0755);
  // The existing folder is reused under the same name, not replaced by a second one.
  EXPECT_EQ(*private_print_dir(tmp.path()), *dir);
  EXPECT_EQ(mode_of(*dir), 0700u);

  const fs::path f = *dir / "a.html";
  ASSERT_TRUE(write_new_file(f, "<p>1</p>").ok());
  EXPECT_EQ(mode_of(f), 0600u);
  // Creation fails when the name is taken, and the first content has to survive the attempt.
  auto again = write_new_file(f, "<p>2</p>");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "ilyen nevű fájl már létezik");
  EXPECT_EQ(read(f), "<p>1</p>");
  // A planted link is never followed.
  fs::create_symlink(tmp.path() / "elsewhere", *dir / "b.html");
  EXPECT_FALSE(write_new_file(*dir / "b.html", "x").ok());
  // The link pointed at a path that doesn't exist, so a create that followed it would have made
  // this file.
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere"));
}

TEST(PrivateFiles, ANamePlantedByAnotherIsNotUsed) {
  test::TempDir tmp;
  fs::create_directory(tmp.path() / "target");
  // The link sits at exactly the name the first choice would use, with the user's id in it, and
  // leads to a usable folder. Merely checking that a folder exists there would accept it.
  fs::create_directory_symlink(tmp.path() / "target", tmp.path() / ("vesko-pos-" + std::to_string(::geteuid())));
  auto dir = private_print_dir(tmp.path());
  ASSERT_TRUE(dir.ok()) << dir.error();
  // Both sides are resolved first, since the link's path differs from the target's even when they
  // lead to the same folder. The call still succeeds, with another private folder directly under
  // the same parent.
  EXPECT_NE(fs::canonical(*dir), fs::canonical(tmp.path() / "target"));
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_EQ(dir->parent_path(), tmp.path());
}

TEST(Downloads, TheXdgDownloadDirectoryElseHomeElseTheWorkingDirectory) {
  test::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home / ".config");
  EnvVar h("HOME", home.c_str());
  EnvVar x("XDG_CONFIG_HOME", nullptr);
  // No user-dirs.dirs exists yet, so this is the fallback under HOME.
  EXPECT_EQ(resolve_downloads_dir(), home / "Downloads");

  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DESKTOP_DIR=\"$HOME/Asztal\"\n"
                                                        "XDG_DOWNLOAD_DIR=\"$HOME/Letöltések\"\n";
  // The comment line and the desktop entry are passed over, and $HOME in the value is expanded.
  EXPECT_EQ(resolve_downloads_dir(), home / "Letöltések");

  fs::create_directories(tmp.path() / "cfg");
  std::ofstream(tmp.path() / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/letoltes\"\n";
  {
    // XDG_CONFIG_HOME takes the place of ~/.config, and an absolute value is used as it stands.
    // The inner scope unsets the variable again, so the next case reads the file under home.
    EnvVar x2("XDG_CONFIG_HOME", (tmp.path() / "cfg").c_str());
    EXPECT_EQ(resolve_downloads_dir(), fs::path("/srv/letoltes"));
  }
  // "$HOME/" alone switches the folder off.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
  EXPECT_EQ(resolve_downloads_dir(), home / "Downloads");

  EnvVar no_home("HOME", nullptr);
  // With neither variable set there is no configuration to find, and the answer is a relative
  // path.
  EXPECT_EQ(resolve_downloads_dir(), fs::path(".") / "Downloads");
}

TEST(Urls, FileAddressesAndLossyText) {
  EXPECT_EQ(file_url("/tmp/vesko-pos-0/label-1.html"), "file:///tmp/vesko-pos-0/label-1.html");
  // Each UTF-8 byte of é is escaped on its own, as C3 and A9. A bare # or ? would end the path and
  // begin a fragment or a query.
  EXPECT_EQ(file_url("/tmp/a b/é#?.html"), "file:///tmp/a%20b/%C3%A9%23%3F.html");
  EXPECT_EQ(lossy_utf8("ok é"), "ok é");
  // The literal is split because "\xffb" would be read as one longer hex escape.
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  // A sequence cut off at the end counts as one error, so two bytes give one replacement
  // character.
  EXPECT_EQ(lossy_utf8("\xe2\x82"), "\xEF\xBF\xBD");
  // These bytes would encode a surrogate, which UTF-8 forbids. After ED the next byte can't be A0,
  // so no valid start is formed and each of the three bytes is replaced separately.
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Pixels, LabelWindowSizes) {
  // At 96 pixels to the inch, 50 × 96 / 25.4 = 188.98, which rounds to 189; 20 mm is 75.59 and
  // rounds up to 76. A negative length gives 0 instead of wrapping round in the unsigned result.
  EXPECT_EQ(mm_to_pixels(50), 189u);
  EXPECT_EQ(mm_to_pixels(30), 113u);
  EXPECT_EQ(mm_to_pixels(40), 151u);
  EXPECT_EQ(mm_to_pixels(20), 76u);
  EXPECT_EQ(mm_to_pixels(-5), 0u);
}

// Records the windows it was asked to print or open. While refuse holds a text, both calls fail
// with it and record nothing, so the lists contain accepted requests only.
struct FakePrintShell : PrintShell {
  std::vector<void*> printed;
  std::vector<WindowRequest> opened;
  std::optional<std::string> refuse;
  Result<void> print_view(void* w) override {
    if (refuse) return err(*refuse);
    printed.push_back(w);
    return {};
  }
  Result<void> open_window(const WindowRequest& r) override {
    if (refuse) return err(*refuse);
    opened.push_back(r);
    return {};
  }
};

TEST(PrintWindow, PrintsTheCallingWindowOrPassesTheRefusalOn) {
  FakePrintShell shell;
  int window = 0;
  EXPECT_TRUE(print_window(&shell, &window).ok());
  EXPECT_EQ(shell.printed, std::vector<void*>{&window});
  shell.refuse = "no web view to print";
  EXPECT_EQ(print_window(&shell, &window).error(), "no web view to print");
  // A missing shell must come back as an error, not as a call through a null pointer.
  EXPECT_FALSE(print_window(nullptr, &window).ok());
}

TEST(LabelWindow, OpensALabelSizedWindowOnThePrivateDocument) {
  test::TempDir tmp;
  FakePrintShell shell;
  ASSERT_TRUE(print_label_html(&shell, tmp.path(), "<p>címke</p>", 50, 30).ok());
  ASSERT_EQ(shell.opened.size(), 1u);
  const WindowRequest& w = shell.opened[0];
  EXPECT_EQ(w.label, "label-print");
  EXPECT_EQ(w.title, "Nyomtatás...");
  EXPECT_EQ(w.width, 189u);
  EXPECT_EQ(w.height, 113u);
  ASSERT_TRUE(w.url.starts_with("file://"));
  const fs::path file = w.url.substr(7);
  EXPECT_TRUE(file.filename().string().starts_with("label-print-"));
  EXPECT_EQ(read(file), "<p>címke</p>");
  EXPECT_EQ(mode_of(file), 0600u);

  // Sizes that would give a window of nothing are refused before any file or window.
  for (auto [w, h] : std::vector<std::pair<double, double>>{{-5, 30}, {50, 5e-324}, {0, 0}, {NAN, 30}}) {
    // 5e-324 is greater than zero yet comes to 0 pixels, so a plain sign check would let it
    // through. NaN makes every ordered comparison false, so a test written as "less than the
    // minimum" would miss it.
    auto bad = print_label_html(&shell, tmp.path(), "<p>x</p>", w, h);
    ASSERT_FALSE(bad.ok()) << w << "x" << h;
    EXPECT_EQ(bad.error(), "Érvénytelen címkeméret: a szélesség és a magasság legalább 1 mm kell legyen.");
  }
  EXPECT_EQ(shell.opened.size(), 1u);
  size_t documents = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path())) documents += e.is_regular_file();
  // The one file is the first label's: the refused sizes wrote nothing.
  EXPECT_EQ(documents, 1u);

  shell.refuse = "a window with label `label-print` already exists";
  auto again = print_label_html(&shell, tmp.path(), "<p>x</p>", 40, 20);
  EXPECT_EQ(again.error(), "Failed to open label print window: a window with label `label-print` already exists");
}

TEST(OpenHtmlDocument, SavesUnderTheSanitisedPrefixAndStartsTheOpener) {
  test::TempDir tmp;
  FakeProcessRunner runner;
  auto path = open_html_document(runner, tmp.path(), "<h1>Munkalap</h1>", std::string("a/b:c"));
  ASSERT_TRUE(path.ok()) << path.error();
  const std::string name = path->filename().string();
  EXPECT_TRUE(name.starts_with("a_b_c-") && name.ends_with(".html")) << name;
  // The name is the prefix, 36 further characters and the five of ".html": 6 + 36 + 5 = 47 here.
  EXPECT_EQ(name.size(), std::string("a_b_c-").size() + 36 + 5);
  EXPECT_EQ(read(*path), "<h1>Munkalap</h1>");
  EXPECT_EQ(mode_of(*path), 0600u);
  EXPECT_EQ(mode_of(path->parent_path()), 0700u);
  ASSERT_EQ(runner.detached.size(), 1u);
  EXPECT_EQ(runner.detached[0].program, "xdg-open");
  EXPECT_EQ(runner.detached[0].args, std::vector<std::string>{path->string()});

  auto defaulted = open_html_document(runner, tmp.path(), "<p/>", std::nullopt);
  EXPECT_TRUE(defaulted->filename().string().starts_with("dokumentum-"));
  // An empty prefix isn't the same as a missing one: only the missing one becomes "dokumentum",
  // while the empty one leaves the name starting with the dash.
  auto empty = open_html_document(runner, tmp.path(), "<p/>", std::string(""));
  EXPECT_TRUE(empty->filename().string().starts_with("-"));

  // Without an opener the document is still saved and its path answered.
  runner.detached_fails = true;
  auto unopened = open_html_document(runner, tmp.path(), "<p/>", std::nullopt);
  ASSERT_TRUE(unopened.ok());
  EXPECT_TRUE(fs::exists(*unopened));
}

// Names the file system cannot take are answered in Hungarian, like every
// other failure of these commands.
TEST(FileErrors, TooLongNamesAndOtherSystemErrorsAreHungarian) {
  test::TempDir tmp;
  FakeProcessRunner runner;
  // The name has 304 characters, above the 255 bytes Linux file systems commonly allow. Cleaning
  // doesn't shorten it, so the refusal comes from the system and is translated.
  auto pdf = save_and_open_pdf(runner, tmp.path() / "Downloads", {1}, std::string(300, 'a') + ".pdf");
  ASSERT_FALSE(pdf.ok());
  EXPECT_EQ(pdf.error(), "A fájl nem menthető a letöltési mappába: a fájlnév túl hosszú.");
  auto html = open_html_document(runner, tmp.path(), "<p/>", std::string(5000, 'x'));
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error(), "A dokumentum nem menthető: a fájlnév túl hosszú.");
  // Saving comes before opening, so a failed save must not start the opener.
  EXPECT_TRUE(runner.detached.empty());

  // A plain file stands where a folder is needed, which makes creating anything below it fail.
  std::ofstream(tmp.path() / "file") << "x";
  auto folder = save_and_open_pdf(runner, tmp.path() / "file" / "Downloads", {1}, "a.pdf");
  EXPECT_EQ(folder.error(), "A letöltési mappa nem hozható létre: az útvonal egy része nem mappa.");
  // 12345 is no real error number and checks the fallback: even that mustn't pass on the system's
  // English text.
  for (int e : {ENAMETOOLONG, EACCES, ENOSPC, EROFS, ENOENT, ENOTDIR, EEXIST, EIO, 12345}) {
    const std::string text = file_error_text(e);
    EXPECT_EQ(text.find("File"), std::string::npos) << text;
    EXPECT_NE(text, std::strerror(e));
  }
}

TEST(SaveAndOpenPdf, KeepsTheFileInDownloadsAndNeverOverwrites) {
  test::TempDir tmp;
  FakeProcessRunner runner;
  // Neither "nincs" nor "Downloads" exists, so saving has to create both levels.
  const fs::path downloads = tmp.path() / "nincs" / "Downloads";
  // The zero and 255 bytes show that the content is written by length and not treated as text.
  const std::vector<std::uint8_t> first{'%', 'P', 'D', 'F', 0, 255};
  auto a = save_and_open_pdf(runner, downloads, first, "../x.pdf");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, downloads / "___x.pdf");
  // The length is given because a string built from the literal alone would stop at the zero byte.
  EXPECT_EQ(read(*a), std::string("%PDF\0\xff", 6));
  auto b = save_and_open_pdf(runner, downloads, {1}, "../x.pdf");
  EXPECT_EQ(*b, downloads / "___x (2).pdf");
  auto c = save_and_open_pdf(runner, downloads, {2}, "___x.pdf");
  // The name is already clean and meets the two files made from "../x.pdf". Numbering starts at 2
  // and takes the first free number, so this one gets 3.
  EXPECT_EQ(*c, downloads / "___x (3).pdf");
  EXPECT_EQ(read(*a), std::string("%PDF\0\xff", 6));
  ASSERT_EQ(runner.detached.size(), 3u);
  EXPECT_EQ(runner.detached[2].args, std::vector<std::string>{c->string()});
  // This is where "../x.pdf" would have landed had it been joined to the folder uncleaned.
  EXPECT_FALSE(fs::exists(tmp.path() / "nincs" / "x.pdf"));

  runner.detached_fails = true;
  // The document is already saved when the opener fails, so the command still succeeds.
  EXPECT_TRUE(save_and_open_pdf(runner, downloads, {3}, "szamla.pdf").ok());
  // A folder that cannot be made is the system's error.
  std::ofstream(tmp.path() / "file") << "x";
  auto bad = save_and_open_pdf(runner, tmp.path() / "file" / "Downloads", {1}, "a.pdf");
  EXPECT_FALSE(bad.ok());
}

// Every file in the folder and below it, the disk's own filler left out.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != ".filler") out.push_back(e.path().filename().string());
  return out;
}

// A full disk cuts a document short: what was written is removed, the
// cashier reads why in Hungarian, and the retry gets the name the first
// one should have had.
TEST(FullDisk, NoCutOffOrEmptyDocumentStaysUnderTheUsersName) {
  test::SmallDisk disk(128 * 1024);
  // Mounting needs rights that not every machine grants, so the test is skipped there instead of
  // failing.
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
  FakeProcessRunner runner;
  FakePrintShell shell;
  const fs::path downloads = disk.path() / "Downloads";
  const fs::path temp = disk.path() / "tmp";
  fs::create_directories(downloads);
  fs::create_directories(temp);
  // The private folder is made while there is still room, so the later calls find it in place.
  ASSERT_TRUE(private_print_dir(temp).ok());
  const std::string full = "nincs elég hely a lemezen; szabadítson fel helyet, majd próbálja újra";

  // Each document is 40 KiB on a 128 KiB disk: it fits when the disk is clear, as the last save
  // shows, and fails only once the filler has taken the room.
  std::vector<std::uint8_t> pdf(40 * 1024, 'P');
  disk.fill(16 * 1024);
  auto cut = save_and_open_pdf(runner, downloads, pdf, "szamla.pdf");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "A fájl nem menthető a letöltési mappába: " + full + ".");

  const std::string html(40 * 1024, 'h');
  auto doc = open_html_document(runner, temp, html, std::string("munkalap"));
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error(), "A dokumentum nem menthető: " + full + ".");

  disk.fill(0);
  auto label = print_label_html(&shell, temp, html, 50, 30);
  ASSERT_FALSE(label.ok());
  EXPECT_EQ(label.error(), "Failed to write temp label HTML: " + full);
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(runner.detached.empty());
  // The whole disk is searched, so a remnant under any name in either folder would show up.
  EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{});

  disk.clear();
  auto again = save_and_open_pdf(runner, downloads, pdf, "szamla.pdf");
  ASSERT_TRUE(again.ok()) << again.error();
  // A remnant of the failed save would have pushed this one to "szamla (2).pdf".
  EXPECT_EQ(*again, downloads / "szamla.pdf");
  EXPECT_EQ(read(*again), std::string(pdf.begin(), pdf.end()));
  EXPECT_EQ(names_in(downloads), std::vector<std::string>{"szamla.pdf"});
}

TEST(Commands, ThePrintingRowsGoThroughTheTableWithTheirSeams) {
  test::TempDir tmp;
  FakeProcessRunner runner;
  FakePrintShell shell;
  runner.scripts["lpstat"] = FakeProcessRunner::answers("printer Zebra is idle.\nsystem default destination: Zebra\n");
  Services services;
  services.processes = &runner;
  services.print_shell = &shell;
  services.paths.temp_dir = tmp.path();
  // The other pointers stay null: the printing commands called here get by with the services and
  // the window.
  CommandContext ctx{nullptr, &services, nullptr, nullptr};
  int window = 0;
  ctx.window = &window;
  const CommandTable table = build_command_table();

  auto printers = test::call(table, ctx, "list_system_printers", "{}");
  ASSERT_TRUE(printers.ok()) << printers.error();
  // The default flag comes from matching the name in the second line of output with the printer's.
  EXPECT_EQ(printers->dump(), R"([{"name":"Zebra","is_default":true,"status":"printer Zebra is idle."}])");

  auto printed = test::call(table, ctx, "print_window", "{}");
  ASSERT_TRUE(printed.ok());
  EXPECT_TRUE(printed->is_null());
  EXPECT_EQ(shell.printed, std::vector<void*>{&window});

  // A JSON null prefix counts as missing and gets the default name, unlike an empty string.
  auto doc = test::call(table, ctx, "open_html_document", R"({"html": "<p>x</p>", "filenamePrefix": null})");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_TRUE(fs::path(doc->get<std::string>()).filename().string().starts_with("dokumentum-"));
  // The private folder lies between the temporary folder and the file, hence two parents.
  EXPECT_EQ(fs::path(doc->get<std::string>()).parent_path().parent_path(), tmp.path());

  // save_and_open_pdf finds its folder through the environment, so without these two the file
  // would go to the real user's downloads.
  EnvVar home("HOME", tmp.path().c_str());
  EnvVar xdg("XDG_CONFIG_HOME", nullptr);
  // The four numbers are the bytes of "%PDF".
  auto pdf = test::call(table, ctx, "save_and_open_pdf", R"({"bytes": [37, 80, 68, 70], "filename": "szamla.pdf"})");
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  EXPECT_EQ(pdf->get<std::string>(), (tmp.path() / "Downloads" / "szamla.pdf").string());

  auto label = test::call(table, ctx, "print_label_html", R"({"html": "<p/>", "labelWidthMm": 40, "labelHeightMm": 20})");
  ASSERT_TRUE(label.ok()) << label.error();
  EXPECT_EQ(shell.opened.at(0).width, 151u);
  EXPECT_EQ(shell.opened.at(0).height, 76u);

  auto direct = test::call(table, ctx, "print_label_direct",
                           R"({"html": "<p/>", "labelWidthMm": 50, "labelHeightMm": 30, "printerName": ""})");
  EXPECT_EQ(direct.error(), "Printer name is empty – cannot print directly");
  auto configure = test::call(table, ctx, "configure_printer_label_size",
                              R"({"printerName": " ", "widthMm": 50, "heightMm": 30})");
  // A name of blanks alone is refused like an empty one.
  EXPECT_EQ(configure.error(), "Printer name cannot be empty");
}

// The window's thread hands a print-system command to the workers and goes on:
// while lpstat hangs, the dispatcher has long returned and other calls are answered.
TEST(Commands, ThePrintSystemIsAskedOffTheCallingThread) {
  std::promise<void> release;
  // The script is stored in a std::function, which needs a copyable callable; a plain future can't
  // be copied, a shared one can.
  auto released = release.get_future().share();
  std::promise<std::thread::id> ran_on;
  FakeProcessRunner runner;
  runner.scripts["lpstat"] = [&, released](const ProcessRequest&) -> Result<ProcessOutcome> {
    ran_on.set_value(std::this_thread::get_id());
    released.wait();
    ProcessOutcome o;
    o.exit_code = 0;
    o.out = "printer Zebra is idle.\n";
    return o;
  };
  Services services;
  services.processes = &runner;
  CommandContext ctx{nullptr, &services, nullptr, nullptr};
  const CommandTable table = build_command_table();
  // Declared after the promises and the runner, the pool is destroyed before them, so its workers
  // don't outlive what the callbacks refer to.
  WorkerPool pool(2, 8);
  std::promise<CommandResult> answer;
  CommandCall call;
  call.name = "list_system_printers";
  call.respond = [&](CommandResult r) { answer.set_value(std::move(r)); };
  ASSERT_TRUE(command_dispatcher(table, ctx, pool, std::move(call)));
  // Back on the calling thread while lpstat is still running elsewhere.
  auto started = ran_on.get_future();
  // Waiting until lpstat has really begun gives the next check its meaning: no answer yet then
  // means the command is blocked, not that no worker has picked it up.
  ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(started.get(), std::this_thread::get_id());
  auto answered = answer.get_future();
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto r = answered.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->at(0).at("name"), "Zebra");
  // The answer is set from inside respond, so the worker may still be finishing the call. The
  // locals it uses by reference have to stay until it is done.
  pool.wait_idle();
}

}  // namespace
}  // namespace vesko
