#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace vesko {

class ProcessRunner;

struct SystemPrinterInfo {
  std::string name;
  bool is_default = false;
  std::string status;  // the whole lpstat line, trimmed
  OJson to_json() const;
  bool operator==(const SystemPrinterInfo&) const = default;
};

// The printers of an `lpstat -p -d` output, in its order, the default marked.
std::vector<SystemPrinterInfo> parse_lpstat(std::string_view output);

// Millimetres to the print system's points, rounded half away from zero.
std::int64_t mm_to_points(double mm);
// "PageSize=Custom.<w>x<h>" in points.
std::string media_option(double width_mm, double height_mm);
// A number in its shortest decimal form (50.0 as "50").
std::string shortest_number(double value);

// A printer name that may reach lp or lpoptions: not blank, not starting with
// "-", no control characters.
Result<void> check_printer_name(std::string_view name);
// Both sides finite, at least 1 mm and small enough to convert.
Result<void> check_label_size(double width_mm, double height_mm);

// The first headless-capable browser installed: chromium, chromium-browser, google-chrome.
std::optional<std::string> find_browser(ProcessRunner& runner);
// The browser's arguments for printing `url` to `pdf`. Chromium refuses to
// start as root unless its sandbox is switched off, so only then is it.
std::vector<std::string> browser_args(const std::filesystem::path& pdf, const std::string& url, bool as_root);

// How long lpstat and lpoptions may take: a print server that does not answer
// must not keep the command (and the screen waiting for it) for ever.
inline constexpr std::chrono::milliseconds kPrintSystemLimit{15000};

// "A nyomtatási rendszer (<program>) <n> másodperc alatt sem válaszolt, ..."
std::string print_system_timeout_text(const std::string& program, std::chrono::milliseconds limit);

struct DirectPrintOptions {
  std::filesystem::path temp_dir;
  // The browser is ended after this; a hung browser must not freeze the window.
  std::chrono::milliseconds browser_limit{60000};
  // lp is ended after this.
  std::chrono::milliseconds lp_limit{30000};
  // How long the PDF stays after lp has taken it.
  std::chrono::milliseconds keep_pdf{30000};
};

Result<std::vector<SystemPrinterInfo>> list_system_printers(ProcessRunner& runner,
                                                          std::chrono::milliseconds limit = kPrintSystemLimit);
Result<std::string> configure_printer_label_size(ProcessRunner& runner, const std::string& printer_name,
                                                 double width_mm, double height_mm,
                                                 std::chrono::milliseconds limit = kPrintSystemLimit);
Result<std::string> print_label_direct(ProcessRunner& runner, const DirectPrintOptions& options,
                                       const std::string& html, double width_mm, double height_mm,
                                       const std::string& printer_name);

}  // namespace vesko
