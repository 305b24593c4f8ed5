// The print commands against a real CUPS: a private cupsd of the test's own
// (configuration, spool and socket in a temporary folder, reached through
// CUPS_SERVER) with one raw queue whose device writes each job to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "printing/printers.h"
#include "printing/process_runner.h"
#include "support/test_db.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScript = fs::path(VESKO_TEST_SOURCE_DIR) / "printing" / "private_cups.sh";
constexpr const char* kQueue = "Zebra_ZD420";

class PrivateCups : public ::testing::Test {
 protected:
  test::TempDir tmp;
  SystemProcessRunner runner;

  // The script's start could fail in two ways, so there are two checks: the process never ran, or
  // it ran and exited with an error. The variables are set only after both pass. The print
  // programs started later then talk to the socket in tmp instead of the machine's own print
  // system.
  void SetUp() override {
    auto started = runner.run({"sh", {kScript.string(), "start", tmp.path().string(), kQueue}, 60s});
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(started->success()) << started->err;
    ::setenv("CUPS_SERVER", (tmp.path() / "cups.sock").c_str(), 1);
    ::setenv("CUPS_SERVERROOT", tmp.path().c_str(), 1);
  }
  // Google Test calls this even when SetUp stopped at an ASSERT, so a half-started daemon is told
  // to stop as well. The result of stop is ignored. tmp is a member and outlives this call, so its
  // path still holds here.
  void TearDown() override {
    runner.run({"sh", {kScript.string(), "stop", tmp.path().string()}, 30s});
    ::unsetenv("CUPS_SERVER");
    ::unsetenv("CUPS_SERVERROOT");
  }
  // A failing program is recorded as a test failure but doesn't end the test: the caller gets
  // whatever was printed, or an empty string if the program couldn't start.
  std::string output_of(const std::string& program, std::vector<std::string> args) {
    auto r = runner.run({program, std::move(args), 30s});
    EXPECT_TRUE(r.ok() && r->success()) << program << ": " << (r.ok() ? r->err : r.error());
    return r.ok() ? r->out : "";
  }
};

TEST_F(PrivateCups, ListsTheQueueFromTheRealLpstat) {
  auto printers = list_system_printers(runner);
  ASSERT_TRUE(printers.ok()) << printers.error();
  ASSERT_EQ(printers->size(), 1u);
  EXPECT_EQ((*printers)[0].name, kQueue);
  EXPECT_FALSE((*printers)[0].is_default);
  EXPECT_TRUE((*printers)[0].status.starts_with("printer Zebra_ZD420 is idle.")) << (*printers)[0].status;

  output_of("lpadmin", {"-d", kQueue});
  printers = list_system_printers(runner);
  ASSERT_EQ(printers->size(), 1u);
  EXPECT_TRUE((*printers)[0].is_default);
}

TEST_F(PrivateCups, TheLabelSizeBecomesThePrintersDefaultPageSize) {
  auto r = configure_printer_label_size(runner, kQueue, 50, 30);
  ASSERT_TRUE(r.ok()) << r.error();
  // A point is 1/72 inch: 50 × 72 / 25.4 = 141.73 rounds to 142, and 30 mm gives 85.04, so 85.
  EXPECT_EQ(*r, "Zebra_ZD420 alapértelmezett papírmérete beállítva: 50 × 30 mm (142×85 pt)");
  EXPECT_NE(output_of("lpoptions", {"-p", kQueue}).find("PageSize=Custom.142x85"), std::string::npos);

  // A second size must replace the first: 40 mm is 113.39 pt and 20 mm is 56.69 pt, rounded to 113
  // and 57.
  ASSERT_TRUE(configure_printer_label_size(runner, kQueue, 40, 20).ok());
  EXPECT_NE(output_of("lpoptions", {"-p", kQueue}).find("PageSize=Custom.113x57"), std::string::npos);
}

TEST_F(PrivateCups, ADirectPrintArrivesAsAPdfOfTheLabelSize) {
  DirectPrintOptions options;
  options.temp_dir = tmp.path();
  const std::string html =
      "<!DOCTYPE html><html lang=\"hu\"><head><meta charset=\"utf-8\"><style>@page { size: 50mm 30mm; margin: 0 }"
      " html, body { margin: 0; width: 50mm; height: 30mm; font: 9pt sans-serif }</style></head>"
      "<body><b>Töltőkábel USB-C</b><br>4 990 Ft</body></html>";
  auto r = print_label_direct(runner, options, html, 50, 30, kQueue);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Nyomtatás elindítva: 50×30 mm → Zebra_ZD420");

  const fs::path out = tmp.path() / "out" / (std::string(kQueue) + ".pdf");
  // The print call returns once the job is handed over, and the device writes its file later. The
  // loop waits at most 600 × 50 ms = 30 s.
  for (int i = 0; i < 600 && !fs::exists(out); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(out)) << "no job arrived at the queue's device";
  const std::string info = output_of("pdfinfo", {out.string()});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) << info;
  // 50 x 30 mm is 141.73 x 85.04 pt; the browser lays pages out on whole pixels.
  EXPECT_NEAR(std::stod(m[1]), 141.73, 1.0);
  EXPECT_NEAR(std::stod(m[2]), 85.04, 1.0);
  // The newline in the pattern keeps a count such as 10 from matching.
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+1\n)"))) << info;
  const std::string text = output_of("pdftotext", {out.string(), "-"});
  EXPECT_NE(text.find("Töltőkábel USB-C"), std::string::npos) << text;
  EXPECT_NE(text.find("4 990 Ft"), std::string::npos) << text;
}

TEST_F(PrivateCups, AnUnknownQueueIsLpsOwnRefusal) {
  DirectPrintOptions options;
  options.temp_dir = tmp.path();
  auto r = print_label_direct(runner, options, "<p>x</p>", 50, 30, "Nincs_ilyen");
  ASSERT_FALSE(r.ok());
  // Only the prefix is compared, since the rest is lp's own wording.
  EXPECT_TRUE(r.error().starts_with("lp print command failed: ")) << r.error();
}

}  // namespace
}  // namespace vesko
