/*
 * Checks how printers are listed, named, sized and printed to, with a scripted process runner in
 * place of lpstat, lpoptions, lp and the browser. The first tests call the functions for parsing,
 * units and input checks directly. The later ones call the commands and then read runner.runs to
 * see which programs were started, in what order, with which arguments and time limits. The
 * browser script reads the document handed to it and writes a PDF, so a direct print passes
 * through real files in a temporary folder. Error texts are compared in full, so a changed message
 * has to be changed here too.
 */
#include "printing/printers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "printing/fake_processes.h"
#include "support/test_db.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::FakeProcessRunner;

struct LpstatCase {
  const char* what;
  std::string output;
  std::vector<SystemPrinterInfo> expected;
};

// A printer is taken only from a line that starts with "printer " and goes on with a name, so the
// indented line for C and the bare "printer " give nothing. The status is the whole line without
// its line end, including a trailing carriage return. The default may be named before or after its
// printer, so it can only be applied once all lines are read. In "system default destination:  B
// :x" the name is the trimmed text between the first and second colon, B.
TEST(Lpstat, ParsesPrintersAndTheDefaultDestination) {
  const std::vector<LpstatCase> cases = {
      {"one default printer",
       "printer Zebra_ZD420 is idle.  enabled since Thu 01 Jan 2026\nsystem default destination: Zebra_ZD420\n",
       {{"Zebra_ZD420", true, "printer Zebra_ZD420 is idle.  enabled since Thu 01 Jan 2026"}}},
      {"no default",
       "printer A is idle.\nprinter B disabled since x -\n\treason unknown\nno system default destination\n",
       {{"A", false, "printer A is idle."}, {"B", false, "printer B disabled since x -"}}},
      {"the default is the second, named before its line",
       "system default destination: B\nprinter A is idle.\n  printer C indented is skipped\nprinter B now printing B-12.\r\n",
       {{"A", false, "printer A is idle."}, {"B", true, "printer B now printing B-12."}}},
      {"a later default line wins; text after a second colon is not the name",
       "printer A is idle.\nprinter B is idle.\nsystem default destination: A\nsystem default destination:  B :x\n",
       {{"A", false, "printer A is idle."}, {"B", true, "printer B is idle."}}},
      {"nothing printed", "", {}},
      {"a line with the word printer alone", "printer \nprinter\n", {}},
      {"another language",
       "Drucker Zebra ist inaktiv.  aktiviert seit Do 01 Jan 2026\nStandardzielort des Systems: Zebra\n",
       {}},
  };
  for (const auto& c : cases) {
    // Adds the case's description to a failure message, since the loop runs the same expectation
    // for all cases.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_lpstat(c.output), c.expected);
  }
}

TEST(Units, MillimetresToPointsAndTheMediaOption) {
  struct Case {
    double w, h;
    const char* media;
  };
  // Points are mm × 72 / 25.4, rounded to the nearest whole: 50 mm is 141.73 and becomes 142, 30
  // mm is 85.04 and becomes 85. The pairs cover rounding in both directions, such as 20 mm (56.69
  // to 57) beside 40 mm (113.39 to 113).
  for (const Case& c : {Case{50, 30, "PageSize=Custom.142x85"}, Case{40, 20, "PageSize=Custom.113x57"},
                        Case{70, 35, "PageSize=Custom.198x99"}, Case{60, 40, "PageSize=Custom.170x113"},
                        Case{70, 37, "PageSize=Custom.198x105"}}) {
    EXPECT_EQ(media_option(c.w, c.h), c.media) << c.w << "x" << c.h;
  }
  // Half a point rounds away from zero.
  EXPECT_EQ(mm_to_points(25.4 / 72 * 2.5), 3);
  // Whole numbers lose their decimal point, and 0.1 comes back as "0.1" rather than with the long
  // tail of its binary value. The messages shown to the user rely on this.
  EXPECT_EQ(shortest_number(50.0), "50");
  EXPECT_EQ(shortest_number(50.5), "50.5");
  EXPECT_EQ(shortest_number(0.1), "0.1");
}

// Inner spaces, accented letters and inner hyphens are allowed. The name is trimmed before the
// hyphen test, which is why " -d x" is refused and quoted as "-d x". A leading hyphen matters
// because lp and lpoptions read such words as options.
TEST(Checks, PrinterNamesThatMayReachThePrintSystem) {
  for (const char* good : {"Zebra_ZD420", "Címke nyomtató", "a-b"}) EXPECT_TRUE(check_printer_name(good).ok()) << good;
  struct Bad {
    std::string name;
    const char* error;
  };
  // Control characters are more than the ASCII ones below the space: 0x7f counts, and so does the
  // byte pair C2 85, which is U+0085 in UTF-8. The check therefore has to look at code points and
  // not at single bytes below 0x20.
  for (const Bad& b : {Bad{"", "A nyomtató neve nem lehet üres."}, Bad{"  \t", "A nyomtató neve nem lehet üres."},
                       Bad{"-oraw", "Érvénytelen nyomtatónév (nem kezdődhet kötőjellel): -oraw"},
                       Bad{" -d x", "Érvénytelen nyomtatónév (nem kezdődhet kötőjellel): -d x"},
                       Bad{"Zebra\nlp", "Érvénytelen nyomtatónév: vezérlőkaraktert tartalmaz."},
                       Bad{std::string("Zebra\x7f"), "Érvénytelen nyomtatónév: vezérlőkaraktert tartalmaz."},
                       Bad{"Zebra\xc2\x85", "Érvénytelen nyomtatónév: vezérlőkaraktert tartalmaz."}}) {
    auto r = check_printer_name(b.name);
    ASSERT_FALSE(r.ok()) << b.name;
    EXPECT_EQ(r.error(), b.error);
  }
}

// The lower bound is inclusive: 1 mm passes and 0.99 does not. NaN fails every ordered comparison,
// so a check written as "refuse if less than 1" would let it through. 1e300 is finite yet refused,
// so there is an upper bound too, somewhere above 1000, and it shares the same message.
TEST(Checks, LabelSizesAreFiniteAndAtLeastAMillimetre) {
  EXPECT_TRUE(check_label_size(50, 30).ok());
  EXPECT_TRUE(check_label_size(1, 1000).ok());
  // 5e-324 mm is positive but converts to 0 points and 0 pixels.
  for (auto [w, h] : std::vector<std::pair<double, double>>{
           {0, 30}, {50, -1}, {NAN, 30}, {50, INFINITY}, {1e300, 30}, {50, 5e-324}, {0.5, 30}, {50, 0.99}}) {
    auto r = check_label_size(w, h);
    ASSERT_FALSE(r.ok()) << w << "x" << h;
    EXPECT_EQ(r.error(), "Érvénytelen címkeméret: a szélesség és a magasság legalább 1 mm kell legyen.");
  }
}

// Declared here because a test above the definition already uses it. The default for produce may
// be given only once, so it stands here and not at the definition.
FakeProcessRunner::Script fake_browser(std::vector<std::string>* seen_html, bool produce = true);

TEST(ListPrinters, RunsLpstatAndIgnoresItsExitStatus) {
  FakeProcessRunner runner;
  // The arguments are standard output, exit status and standard error. With status 1 and a warning
  // the list is still taken from the output, so a complaint from lpstat does not hide the printers
  // it did print.
  runner.scripts["lpstat"] = FakeProcessRunner::answers("printer P is idle.\nsystem default destination: P\n", 1,
                                                        "lpstat: some warning");
  auto r = list_system_printers(runner);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE((*r)[0].is_default);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].args, (std::vector<std::string>{"-p", "-d"}));

  // A runner without a script for a program answers as if that program were not installed. Unlike
  // a non-zero status, a failed start is an error.
  FakeProcessRunner none;
  auto missing = list_system_printers(none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to execute lpstat: No such file or directory");
}

// lpstat, lpoptions and lp each run with a time limit; a print server that
// does not answer ends the command with a message instead of hanging it.
TEST(PrintSystem, EveryProgramHasATimeLimitAndATimeOutIsReported) {
  // A time-out arrives as a successful Result with timed_out set, not as an error. Callers have to
  // look at the flag themselves before they use the output or the exit code.
  auto hung = [](const ProcessRequest&) -> Result<ProcessOutcome> {
    ProcessOutcome o;
    o.timed_out = true;
    return o;
  };
  FakeProcessRunner runner;
  runner.scripts["lpstat"] = hung;
  runner.scripts["lpoptions"] = hung;
  auto printers = list_system_printers(runner);
  EXPECT_EQ(printers.error(), "A nyomtatási rendszer (lpstat) 15 másodperc alatt sem válaszolt, ezért leállítottuk.");
  auto configured = configure_printer_label_size(runner, "Zebra", 50, 30);
  EXPECT_EQ(configured.error(),
            "A nyomtatási rendszer (lpoptions) 15 másodperc alatt sem válaszolt, ezért leállítottuk.");
  ASSERT_EQ(runner.runs.size(), 2u);
  // This loop has to come before the direct print below, which adds runs with other limits: 60
  // seconds for the browser and 30 for lp.
  for (const auto& r : runner.runs) EXPECT_EQ(r.timeout, std::chrono::milliseconds(15000)) << r.program;

  test::TempDir tmp;
  std::vector<std::string> seen;
  DirectPrintOptions options;
  options.temp_dir = tmp.path();
  options.keep_pdf = std::chrono::milliseconds(0);
  // installed decides which browser is found, while scripts decides what happens when it is run. A
  // working browser needs both entries, and the browser has to succeed here for the print to get
  // as far as lp.
  runner.installed = {"chromium"};
  runner.scripts["chromium"] = fake_browser(&seen);
  runner.scripts["lp"] = hung;
  auto direct = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra");
  EXPECT_EQ(direct.error(), "A nyomtatási rendszer (lp) 30 másodperc alatt sem válaszolt, ezért leállítottuk.");
  EXPECT_EQ(runner.runs.back().program, "lp");
  EXPECT_EQ(runner.runs.back().timeout, std::chrono::milliseconds(30000));
}

// The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, in both
// the name and the status. The name ends at the first space, which leaves "Bad" and the
// replacement. JSON text has to be valid UTF-8, so the replacement must happen before to_json is
// dumped.
TEST(ListPrinters, ReplacesBytesThatAreNotUtf8) {
  FakeProcessRunner runner;
  runner.scripts["lpstat"] = FakeProcessRunner::answers("printer Bad\xff name is idle.\n");
  auto r = list_system_printers(runner);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0].name, "Bad\xEF\xBF\xBD");
  EXPECT_EQ(OJson((*r)[0].to_json()).dump(), R"({"name":"Bad�","is_default":false,"status":"printer Bad� name is idle."})");
}

TEST(ConfigureLabelSize, SetsTheCustomPageSizeWithLpoptions) {
  FakeProcessRunner runner;
  runner.scripts["lpoptions"] = FakeProcessRunner::answers("");
  // The surrounding spaces are gone from both the argument list and the message, so the trimmed
  // name is the one used throughout.
  auto r = configure_printer_label_size(runner, "  Zebra_ZD420 ", 50, 30);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Zebra_ZD420 alapértelmezett papírmérete beállítva: 50 × 30 mm (142×85 pt)");
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].program, "lpoptions");
  EXPECT_EQ(runner.runs[0].args, (std::vector<std::string>{"-p", "Zebra_ZD420", "-o", "PageSize=Custom.142x85"}));

  // 50.5 mm is 143.15 points, so the width becomes 143. The millimetres are printed in their
  // shortest form, 50.5 here and plain 50 above.
  auto half = configure_printer_label_size(runner, "Zebra_ZD420", 50.5, 30);
  EXPECT_EQ(*half, "Zebra_ZD420 alapértelmezett papírmérete beállítva: 50.5 × 30 mm (143×85 pt)");
}

TEST(ConfigureLabelSize, RefusesBeforeRunningAnythingAndReportsFailures) {
  FakeProcessRunner runner;
  struct Case {
    std::string name;
    double w, h;
    const char* error;
  };
  // A blank name gets this command's own English message, while the other two texts are those of
  // check_printer_name and check_label_size.
  for (const Case& c : {Case{"   ", 50, 30, "Printer name cannot be empty"},
                        Case{"-E", 50, 30, "Érvénytelen nyomtatónév (nem kezdődhet kötőjellel): -E"},
                        Case{"Zebra", 0, 30, "Érvénytelen címkeméret: a szélesség és a magasság legalább 1 mm kell legyen."}}) {
    auto r = configure_printer_label_size(runner, c.name, c.w, c.h);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(runner.runs.empty());

  // The input is valid now, so the call gets as far as the runner, which has no lpoptions script
  // yet. With the script set below, the status counts, unlike for lpstat, and standard error is
  // appended unchanged, line end included.
  auto missing = configure_printer_label_size(runner, "Zebra", 50, 30);
  EXPECT_EQ(missing.error(), "Failed to execute lpoptions: No such file or directory");
  runner.scripts["lpoptions"] = FakeProcessRunner::answers("", 1, "lpoptions: The printer or class does not exist.\n");
  auto failed = configure_printer_label_size(runner, "Zebra", 50, 30);
  EXPECT_EQ(failed.error(), "lpoptions failed: lpoptions: The printer or class does not exist.\n");
}

// A browser that prints what it was given to the file of --print-to-pdf.
FakeProcessRunner::Script fake_browser(std::vector<std::string>* seen_html, bool produce) {
  // The lambda copies the pointer and not the vector, so seen_html has to outlive the script. Each
  // run adds two entries: the document's text, then its permission bits.
  return [=](const ProcessRequest& r) -> Result<ProcessOutcome> {
    std::string pdf;
    // The prefix is 15 characters long, and its "=" keeps the separate option
    // --print-to-pdf-no-header from matching.
    for (const auto& a : r.args)
      if (a.rfind("--print-to-pdf=", 0) == 0) pdf = a.substr(15);
    std::string url = r.args.back();
    std::string file = url.substr(7);
    std::ifstream in(file);
    seen_html->push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    struct stat st {};
    ::stat(file.c_str(), &st);
    // The mask removes the file type bits. The number is written in decimal, so mode 0600 is
    // stored as "384", and the expected value has to be built with to_string as well.
    seen_html->push_back(std::to_string(st.st_mode & 0777));
    // Without produce the exit code is still 0 and only the PDF is absent, so a caller has to
    // check for the file and not just for the status.
    if (produce) std::ofstream(pdf) << "%PDF-1.4 label";
    ProcessOutcome o;
    o.exit_code = 0;
    o.err = produce ? "" : "boom";
    return o;
  };
}

// Sets up a print that succeeds: chromium is installed and scripted, lp accepts the job, and
// keep_pdf is zero so the PDF is removed without a long pause. Tests then break one part at a
// time.
class DirectPrint : public ::testing::Test {
 protected:
  test::TempDir tmp;
  FakeProcessRunner runner;
  DirectPrintOptions options;
  std::vector<std::string> seen;
  void SetUp() override {
    options.temp_dir = tmp.path();
    options.keep_pdf = std::chrono::milliseconds(0);
    runner.installed = {"chromium"};
    runner.scripts["chromium"] = fake_browser(&seen);
    runner.scripts["lp"] = FakeProcessRunner::answers("request id is Zebra-1 (1 file(s))\n");
  }
  // Searches recursively because each print puts its files in a folder of its own below temp_dir.
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
      if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }
};

TEST_F(DirectPrint, RendersThroughTheBrowserAndQueuesThePdfWithTheLabelSize) {
  auto r = print_label_direct(runner, options, "<p>Töltő</p>", 50, 30, "Zebra");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Nyomtatás elindítva: 50×30 mm → Zebra");
  ASSERT_EQ(runner.programs(), (std::vector<std::string>{"chromium", "lp"}));

  const auto& browser = runner.runs[0];
  EXPECT_EQ(browser.timeout, std::chrono::milliseconds(60000));
  // Chromium does not start its sandbox as root, so --no-sandbox is expected only then. The test
  // follows the user it runs as and passes in both situations.
  const bool root = ::geteuid() == 0;
  std::vector<std::string> expected{"--headless=new"};
  if (root) expected.push_back("--no-sandbox");
  for (const char* a : {"--disable-gpu", "--disable-extensions", "--run-all-compositor-stages-before-draw",
                        "--disable-dev-shm-usage", "--no-pdf-header-footer", "--print-to-pdf-no-header"})
    expected.push_back(a);
  // The two extra arguments are the PDF target, right after the fixed options, and the document's
  // URL, which has to be last.
  ASSERT_EQ(browser.args.size(), expected.size() + 2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), browser.args.begin()));
  const std::string pdf = browser.args[expected.size()].substr(15);
  const std::string url = browser.args.back();
  EXPECT_EQ(fs::path(pdf).parent_path(), fs::path(url.substr(7)).parent_path());
  EXPECT_EQ(fs::path(pdf).parent_path().parent_path(), tmp.path());
  EXPECT_TRUE(fs::path(pdf).filename().string().starts_with("label-"));
  EXPECT_TRUE(url.starts_with("file://") && url.ends_with(".html"));
  // The browser read the document from a file only its owner may read.
  EXPECT_EQ(seen, (std::vector<std::string>{"<p>Töltő</p>", std::to_string(0600)}));

  EXPECT_EQ(runner.runs[1].args,
            (std::vector<std::string>{"-d", "Zebra", "-o", "PageSize=Custom.142x85", "-o", "fit-to-page", pdf}));
  // The document is gone at once, the PDF shortly after.
  EXPECT_FALSE(fs::exists(url.substr(7)));
  // The PDF is removed in the background, so the test polls for up to 200 × 10 ms, 2 seconds,
  // instead of checking once.
  for (int i = 0; i < 200 && fs::exists(pdf); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(DirectPrint, RefusesBadInputBeforeAnyFileOrProgram) {
  struct Case {
    std::string printer;
    double w;
    const char* error;
  };
  // An empty name and a blank one give different messages: the first is caught by the command
  // itself, the second by check_printer_name.
  for (const Case& c : {Case{"", 50, "Printer name is empty – cannot print directly"},
                        Case{"   ", 50, "A nyomtató neve nem lehet üres."},
                        Case{"--help", 50, "Érvénytelen nyomtatónév (nem kezdődhet kötőjellel): --help"},
                        Case{"Zebra", -50, "Érvénytelen címkeméret: a szélesség és a magasság legalább 1 mm kell legyen."}}) {
    auto r = print_label_direct(runner, options, "<p>x</p>", c.w, 30, c.printer);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // The input is valid from here on, so the refusal comes from the browser lookup. The empty
  // folder checked below shows that the lookup comes before any file is written.
  runner.installed.clear();
  auto none = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra");
  EXPECT_EQ(none.error(), "Google Chrome not found on this system");
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(files().empty());
}

TEST_F(DirectPrint, PrefersChromiumThenChromiumBrowserThenGoogleChrome) {
  // google-chrome stands first in this list and is still not chosen, so the order of preference
  // comes from the code under test and not from the list.
  runner.installed = {"google-chrome", "chromium-browser"};
  runner.scripts["chromium-browser"] = fake_browser(&seen);
  ASSERT_TRUE(print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra").ok());
  EXPECT_EQ(runner.runs[0].program, "chromium-browser");
}

TEST_F(DirectPrint, ReportsEachFailingStep) {
  runner.scripts["chromium"] = fake_browser(&seen, false);
  auto no_pdf = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra");
  EXPECT_EQ(no_pdf.error(), "Chrome failed to produce PDF. Stderr: boom");
  EXPECT_EQ(runner.programs(), (std::vector<std::string>{"chromium"}));
  // A print that stopped leaves nothing in the print folder.
  EXPECT_EQ(files(), std::vector<fs::path>{});

  runner.scripts["chromium"] = [](const ProcessRequest&) -> Result<ProcessOutcome> {
    ProcessOutcome o;
    o.timed_out = true;
    return o;
  };
  auto hung = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra");
  EXPECT_EQ(hung.error(), "A böngésző 60 másodperc alatt sem készítette el a címke PDF-jét, ezért leállítottuk.");

  // The browser still counts as installed but has no script, so it is found and then fails to
  // start. That gives another message than a browser that is not found.
  runner.scripts.erase("chromium");
  auto no_start = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra");
  EXPECT_EQ(no_start.error(), "Failed to launch Chrome: No such file or directory");

  runner.scripts["chromium"] = fake_browser(&seen);
  runner.scripts["lp"] = FakeProcessRunner::answers("", 1, "lp: The printer or class does not exist.\n");
  // Clears the earlier runs so that runs[0] below is the browser call of this print, whose last
  // argument leads to the document.
  runner.runs.clear();
  auto refused = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Nincs");
  EXPECT_EQ(refused.error(), "lp print command failed: lp: The printer or class does not exist.\n");
  // Cleaned up whether or not lp took the job.
  EXPECT_FALSE(fs::exists(runner.runs[0].args.back().substr(7)));

  runner.scripts.erase("lp");
  auto no_lp = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Zebra");
  EXPECT_EQ(no_lp.error(), "Failed to run lp: No such file or directory");
  // (The PDF lp did take goes after its own pause; the documents are gone now.)
  for (const auto& f : files()) EXPECT_NE(f.extension(), ".html") << f;
}

}  // namespace
}  // namespace vesko
