/*
 * Lists printers, sets a printer's default paper size and prints HTML labels by running the print
 * system's commands through a ProcessRunner. Listing turns lpstat output into records; the other
 * two paths check the printer name and label size first, then convert millimetres to points for
 * the page option. Direct printing goes on from there: the HTML becomes a file in a private
 * folder, a headless browser turns it into a PDF, and lp queues that PDF. Failures come back as
 * texts in a Result.
 */
#include "printing/printers.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "lib/excerpt.h"
#include "lib/logging.h"
#include "lib/uuid.h"
#include "printing/files.h"
#include "printing/process_runner.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {

// The result is a view into s, so it lives only as long as the text behind it. Blank or empty
// input gives an empty view, which check_printer_name relies on.
std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Runs of spaces and tabs count as one break, so no empty word comes out and a blank line gives an
// empty list. The words are views into line; parse_lpstat copies the one it keeps.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Works on UTF-8 bytes: ASCII controls are a single byte, while U+0080 to U+009F are 0xC2 followed
// by 0x80 to 0x9F. U+0085 is 0xC2 0x85 and is caught; U+00E9 is 0xC3 0xA9 and passes.
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

auto log() { return logger("app_lib"); }

}  // namespace

OJson SystemPrinterInfo::to_json() const {
  OJson j;
  j["name"] = name;
  j["is_default"] = is_default;
  j["status"] = status;
  return j;
}

// The default is named on a line of its own that may follow the printers, so it is remembered
// during the pass and the flags are set after it. From "printer A is idle" and "system default
// destination: A" comes one record named A, marked as the default.
std::vector<SystemPrinterInfo> parse_lpstat(std::string_view output) {
  std::vector<SystemPrinterInfo> printers;
  std::string default_name;
  bool have_default = false;
  size_t pos = 0;
  // The <= lets a last line without a newline through; empty output gives one empty line that
  // matches neither prefix.
  while (pos <= output.size()) {
    size_t end = output.find('\n', pos);
    std::string_view line = output.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    static constexpr std::string_view kDefault = "system default destination:";
    if (line.starts_with(kDefault)) {
      std::string_view rest = line.substr(kDefault.size());
      // Text from the next colon on is dropped; without one, find gives npos and substr keeps the
      // whole rest.
      size_t colon = rest.find(':');
      default_name = std::string(trim(rest.substr(0, colon)));
      have_default = true;
    } else if (line.starts_with("printer ")) {
      auto w = words(line);
      if (w.size() >= 2) printers.push_back({std::string(w[1]), false, std::string(trim(line))});
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  // Without a default line no printer is marked, and a default that is not in the list marks none
  // either.
  if (have_default)
    for (auto& p : printers) p.is_default = p.name == default_name;
  return printers;
}

// An inch is 25.4 mm or 72 points: 50 mm is 141.73 points and gives 142, 1 mm is 2.83 and gives 3.
// Sizes should pass check_label_size first, since llround gives no meaningful result for NaN or
// huge values.
std::int64_t mm_to_points(double mm) { return std::llround(mm / 25.4 * 72.0); }

// Each side is rounded alone, so 50 × 30 mm gives PageSize=Custom.142x85. Both lpoptions and lp
// get this text, so the stored default and a printed job agree for the same size.
std::string media_option(double width_mm, double height_mm) {
  return "PageSize=Custom." + std::to_string(mm_to_points(width_mm)) + "x" + std::to_string(mm_to_points(height_mm));
}

// to_chars ignores the locale, so 62.5 keeps its point whatever the system language. 64 bytes are
// more than any double needs in this form, so the error field is not checked.
std::string shortest_number(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// The blank test comes first because front() on an empty view is undefined. The hyphen is looked
// for after trimming, but control characters in the name as given: a name ending in a newline is
// refused here, though configure_printer_label_size accepts it because it trims beforehand.
Result<void> check_printer_name(std::string_view name) {
  std::string_view t = trim(name);
  if (t.empty()) return err("A nyomtató neve nem lehet üres.");
  if (t.front() == '-') return err("Érvénytelen nyomtatónév (nem kezdődhet kötőjellel): " + quoted_excerpt(t));
  if (has_control(name)) return err("Érvénytelen nyomtatónév: vezérlőkaraktert tartalmaz.");
  return {};
}

Result<void> check_label_size(double width_mm, double height_mm) {
  // A millimetre is still a few points and pixels, so no side converts to
  // nothing; a kilometre is far beyond any label and keeps the point values
  // exact integers.
  auto fine = [](double v) { return std::isfinite(v) && v >= 1.0 && v <= 1e6; };
  if (!fine(width_mm) || !fine(height_mm))
    return err("Érvénytelen címkeméret: a szélesség és a magasság legalább 1 mm kell legyen.");
  return {};
}

// The order of the names is the order of preference. The bare name is returned, so the runner
// looks it up on PATH again at launch.
std::optional<std::string> find_browser(ProcessRunner& runner) {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
    if (runner.exists(name)) return std::string(name);
  return std::nullopt;
}

// The address goes last, as a plain argument. The PDF path is joined to its switch and needs no
// quoting for spaces, because the runner uses no shell.
std::vector<std::string> browser_args(const fs::path& pdf, const std::string& url, bool as_root) {
  std::vector<std::string> args{"--headless=new"};
  if (as_root) args.push_back("--no-sandbox");
  for (const char* a : {"--disable-gpu", "--disable-extensions", "--run-all-compositor-stages-before-draw",
                        "--disable-dev-shm-usage", "--no-pdf-header-footer", "--print-to-pdf-no-header"})
    args.push_back(a);
  args.push_back("--print-to-pdf=" + pdf.string());
  args.push_back(url);
  return args;
}

// The division keeps whole seconds only: 15000 ms reads as 15, 1500 ms as 1.
std::string print_system_timeout_text(const std::string& program, std::chrono::milliseconds limit) {
  return "A nyomtatási rendszer (" + program + ") " + std::to_string(limit.count() / 1000) +
         " másodperc alatt sem válaszolt, ezért leállítottuk.";
}

// Only a failed start or a time-out is an error. The exit code is not looked at, so a run that
// prints no printer lines gives an empty list.
Result<std::vector<SystemPrinterInfo>> list_system_printers(ProcessRunner& runner, std::chrono::milliseconds limit) {
  auto run = runner.run({"lpstat", {"-p", "-d"}, limit});
  if (!run.ok()) return err("Failed to execute lpstat: " + run.error());
  if (run->timed_out) return err(print_system_timeout_text("lpstat", limit));
  return parse_lpstat(lossy_utf8(run->out));
}

// The name is trimmed once and that form is used throughout. Both checks run before lpoptions is
// started, and a non-zero exit is an error that carries its stderr text.
Result<std::string> configure_printer_label_size(ProcessRunner& runner, const std::string& printer_name,
                                                 double width_mm, double height_mm, std::chrono::milliseconds limit) {
  const std::string name(trim(printer_name));
  if (name.empty()) return err("Printer name cannot be empty");
  if (auto ok = check_printer_name(name); !ok) return err(ok.error());
  if (auto ok = check_label_size(width_mm, height_mm); !ok) return err(ok.error());
  const auto wpt = mm_to_points(width_mm), hpt = mm_to_points(height_mm);
  const std::string media = media_option(width_mm, height_mm);
  auto run = runner.run({"lpoptions", {"-p", name, "-o", media}, limit});
  if (!run.ok()) return err("Failed to execute lpoptions: " + run.error());
  if (run->timed_out) return err(print_system_timeout_text("lpoptions", limit));
  if (!run->success()) return err("lpoptions failed: " + lossy_utf8(run->err));
  const std::string w = shortest_number(width_mm), h = shortest_number(height_mm);
  log()->info("Configured printer {} with {} ({}×{} mm = {}×{} pt)", name, media, w, h, wpt, hpt);
  return name + " alapértelmezett papírmérete beállítva: " + w + " × " + h + " mm (" + std::to_string(wpt) + "×" +
         std::to_string(hpt) + " pt)";
}

// The checks and the browser search come before the first file is written, so an early refusal
// leaves nothing to clean up. Once the HTML exists, errors go through failed until lp has been
// run; after that the HTML is removed at once and the PDF on a timer, whatever lp reported.
Result<std::string> print_label_direct(ProcessRunner& runner, const DirectPrintOptions& options,
                                       const std::string& html, double width_mm, double height_mm,
                                       const std::string& printer_name) {
  if (printer_name.empty()) return err("Printer name is empty – cannot print directly");
  if (auto ok = check_printer_name(printer_name); !ok) return err(ok.error());
  if (auto ok = check_label_size(width_mm, height_mm); !ok) return err(ok.error());
  auto browser = find_browser(runner);
  if (!browser) return err("Google Chrome not found on this system");

  auto dir = private_print_dir(options.temp_dir);
  if (!dir.ok()) return err("Failed to write label HTML: " + dir.error());
  // A fresh random name for each print keeps parallel prints apart and meets the rule of
  // write_new_file that the path must not exist yet.
  const fs::path html_path = *dir / ("label-" + generate_uuid() + ".html");
  if (auto w = write_new_file(html_path, html); !w) return err("Failed to write label HTML: " + w.error());
  const fs::path pdf_path = *dir / ("label-" + generate_uuid() + ".pdf");
  const std::string url = file_url(html_path);
  const std::string w = shortest_number(width_mm), h = shortest_number(height_mm);
  log()->info("print_label_direct: Chrome headless → PDF: {}×{} mm → \"{}\"", w, h, pdf_path.string());

  // A print that stops before the queue has the PDF leaves neither file in
  // the print folder: a full disk would otherwise fill up with them.
  auto failed = [&](std::string text) {
    // These overloads do not throw, so the cleanup cannot replace the error being reported, and a
    // PDF that was never made is no problem.
    std::error_code ignored;
    fs::remove(html_path, ignored);
    fs::remove(pdf_path, ignored);
    return err(std::move(text));
  };
  auto run = runner.run({*browser, browser_args(pdf_path, url, ::geteuid() == 0), options.browser_limit});
  if (!run.ok()) return failed("Failed to launch Chrome: " + run.error());
  if (run->timed_out)
    return failed("A böngésző " + std::to_string(options.browser_limit.count() / 1000) +
                  " másodperc alatt sem készítette el a címke PDF-jét, ezért leállítottuk.");
  std::error_code ec;
  // The presence of the PDF, not the browser's exit code, decides whether this step worked.
  if (!fs::exists(pdf_path, ec)) return failed("Chrome failed to produce PDF. Stderr: " + lossy_utf8(run->err));
  auto size = fs::file_size(pdf_path, ec);
  log()->info("print_label_direct: PDF generated ({} bytes), sending to printer {}", ec ? 0 : size, printer_name);

  auto lp = runner.run({"lp", {"-d", printer_name, "-o", media_option(width_mm, height_mm), "-o", "fit-to-page",
                               pdf_path.string()},
                        options.lp_limit});
  if (!lp.ok()) return failed("Failed to run lp: " + lp.error());

  fs::remove(html_path, ec);
  // lp has queued its own copy of the PDF by now; ours goes a little later.
  try {
    // The thread outlives this call, so it holds its own copies of the path and the delay.
    std::thread([pdf_path, keep = options.keep_pdf] {
      std::this_thread::sleep_for(keep);
      std::error_code ignored;
      fs::remove(pdf_path, ignored);
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started to remove the PDF later, so it goes now.
    fs::remove(pdf_path, ec);
  }

  if (lp->timed_out) return err(print_system_timeout_text("lp", options.lp_limit));
  if (!lp->success()) return err("lp print command failed: " + lossy_utf8(lp->err));
  log()->info("print_label_direct: lp job submitted for {}×{} mm to {}", w, h, printer_name);
  return "Nyomtatás elindítva: " + w + "×" + h + " mm → " + printer_name;
}

}  // namespace vesko
