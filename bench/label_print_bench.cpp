// One roll label printed directly (label HTML -> headless browser PDF -> job
// queued with lp on a private CUPS queue) beside its floor: the bare browser
// run on the same file with the same arguments. Needs chromium and cups.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lib/uuid.h"
#include "printing/files.h"
#include "printing/printers.h"
#include "printing/process_runner.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times a label print through print_label_direct against a bare browser run that only makes the
// PDF from the same HTML. Both use one private print server, started on first use and stopped at
// process exit. The benchmarks time themselves with a steady clock and also keep their samples in
// two vectors, from which main prints the medians and their ratio once the runs are over.
const std::string kLabel =
    "<!DOCTYPE html><html lang=\"hu\"><head><meta charset=\"utf-8\"><style>@page { size: 50mm 30mm; margin: 0 }"
    " html, body { margin: 0; width: 50mm; height: 30mm; font: 9pt sans-serif }</style></head>"
    "<body><b>Töltőkábel USB-C 1 m</b><br>TK-001<br><b>4 990 Ft</b></body></html>";

// Starts a cupsd in its own temporary directory and points this process's environment at it, so
// that child processes started later use that server and a throwaway home. The unique directory
// name keeps parallel runs apart. If the server doesn't start, the whole program exits, since a
// direct print would have no queue.
struct Cups {
  fs::path dir;
  SystemProcessRunner runner;
  Cups() {
    dir = fs::temp_directory_path() / ("vesko-bench-cups-" + generate_uuid());
    fs::create_directories(dir / "home");
    auto r = runner.run({"sh", {std::string(VESKO_SOURCE_DIR) + "/tests/printing/private_cups.sh", "start", dir.string(), "Zebra_ZD420"}});
    if (!r.ok() || !r->success()) {
      std::fprintf(stderr, "private cupsd did not start: %s\n", r.ok() ? r->err.c_str() : r.error().c_str());
      std::exit(1);
    }
    ::setenv("CUPS_SERVER", (dir / "cups.sock").c_str(), 1);
    ::setenv("CUPS_SERVERROOT", dir.c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
  }
  // The server is stopped before its directory is removed, as its socket lives there. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~Cups() {
    runner.run({"sh", {std::string(VESKO_SOURCE_DIR) + "/tests/printing/private_cups.sh", "stop", dir.string()}});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Cups& cups() {
  static Cups c;
  return c;
}

std::vector<double> bare_ms, direct_ms;

// Takes a copy, so sorting leaves the samples in their run order. Seven samples give index 3, the
// true middle; an empty list gives 0, which main reads as "not measured".
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_BareBrowser(benchmark::State& state) {
  auto& c = cups();
  auto browser = find_browser(c.runner);
  if (!browser) return state.SkipWithError("no chromium");
  const fs::path html = c.dir / "label.html";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the browser opens it.
  std::ofstream(html) << kLabel;
  for (auto _ : state) {
    // A new name per run means the existence check below can only be met by this run's PDF, not by
    // one left from before.
    const fs::path pdf = c.dir / ("bare-" + generate_uuid() + ".pdf");
    auto t0 = Clock::now();
    auto r = c.runner.run({*browser, browser_args(pdf, file_url(html), ::geteuid() == 0), std::chrono::seconds(60)});
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r.ok() || !fs::exists(pdf)) return state.SkipWithError("the browser made no PDF");
    // Manual time is given in seconds: a run of 850 ms is passed on as 0.85.
    state.SetIterationTime(ms / 1000);
    bare_ms.push_back(ms);
    fs::remove(pdf);
  }
}

void BM_DirectLabelPrint(benchmark::State& state) {
  auto& c = cups();
  DirectPrintOptions options;
  options.temp_dir = c.dir;
  options.keep_pdf = std::chrono::milliseconds(0);
  for (auto _ : state) {
    auto t0 = Clock::now();
    // The 50 and 30 repeat the page size in millimetres from the label's @page rule, and the queue
    // name is the one the private server was started with.
    auto r = print_label_direct(c.runner, options, kLabel, 50, 30, "Zebra_ZD420");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    state.SetIterationTime(ms / 1000);
    direct_ms.push_back(ms);
  }
}

BENCHMARK(BM_BareBrowser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_DirectLabelPrint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
}  // namespace vesko

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using vesko::median;
  const double bare = median(vesko::bare_ms), direct = median(vesko::direct_ms);
  // A benchmark that was skipped or filtered out leaves its median at 0, and the ratio would then
  // be meaningless or divide by zero.
  if (bare > 0 && direct > 0)
    std::printf("median: direct label print %.0f ms, bare browser %.0f ms, ratio %.2f\n", direct, bare, direct / bare);
  return 0;
}
