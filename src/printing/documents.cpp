/*
 * Turns HTML and PDF content into files and gets them shown or printed. Labels go to a print
 * window sized in pixels, documents and PDFs to the desktop's opener. In each case the file is
 * complete before its path or URL is handed on. A failed save fails the command, while an opener
 * that does not start is just logged, since the caller still gets the path of the saved file.
 */
#include "printing/documents.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "lib/logging.h"
#include "lib/uuid.h"
#include "printing/files.h"
#include "printing/print_shell.h"
#include "printing/printers.h"
#include "printing/process_runner.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {
auto log() { return logger("app_lib"); }

// The desktop's default opener; failing to start it never fails the command.
void open_with_system(ProcessRunner& runner, const fs::path& path, const char* what) {
  auto started = runner.start_detached({"xdg-open", {path.string()}});
  if (!started) log()->warn("Could not auto-open {} {}: {}", what, path.string(), started.error());
}
}  // namespace

// An inch is 25.4 mm, so 50 mm is 188.98 and gives 189 pixels.
std::uint32_t mm_to_pixels(double mm) {
  double px = std::round(mm / 25.4 * 96.0);
  // Written as a negated test so that NaN gives 0 too; "px <= 0" would let it through to the cast,
  // which is undefined for NaN. The cap below keeps oversized values from the same cast.
  if (!(px > 0)) return 0;
  if (px >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(px);
}

Result<void> print_window(PrintShell* shell, void* window) {
  log()->info("print_window invoked for webview window");
  if (!shell) return err("no window system to print with");
  return shell->print_view(window);
}

Result<void> print_label_html(PrintShell* shell, const fs::path& temp_dir, const std::string& html, double width_mm,
                              double height_mm) {
  // A window of no size would never print, and never go away.
  if (auto ok = check_label_size(width_mm, height_mm); !ok) return err(ok.error());
  const std::uint32_t wpx = mm_to_pixels(width_mm), hpx = mm_to_pixels(height_mm);
  auto dir = private_print_dir(temp_dir);
  if (!dir) return err("Failed to write temp label HTML: " + dir.error());
  // The random part gives each print a fresh name, which write_new_file needs because it refuses a
  // name already taken.
  const fs::path path = *dir / ("label-print-" + generate_uuid() + ".html");
  if (auto w = write_new_file(path, html); !w) return err("Failed to write temp label HTML: " + w.error());
  const std::string url = file_url(path);
  log()->info("print_label_html (dialog fallback): opening {}×{} px window for {}×{} mm label", wpx, hpx,
              shortest_number(width_mm), shortest_number(height_mm));
  if (!shell) return err("Failed to open label print window: no window system");
  // The window gets the file's URL instead of the HTML, so the file has to stay in place while the
  // window loads it.
  auto opened = shell->open_window({"label-print", "Nyomtatás...", wpx, hpx, url});
  if (!opened) return err("Failed to open label print window: " + opened.error());
  return {};
}

Result<fs::path> open_html_document(ProcessRunner& runner, const fs::path& temp_dir, const std::string& html,
                                    const std::optional<std::string>& prefix) {
  // The prefix comes from the caller, so separators are replaced before it joins a path: "a/b"
  // gives "a_b-", the UUID and ".html".
  const std::string name = sanitize_file_part(prefix.value_or("dokumentum")) + "-" + generate_uuid() + ".html";
  auto dir = private_print_dir(temp_dir);
  if (!dir) return err("A dokumentum nem menthető: " + dir.error() + ".");
  const fs::path path = *dir / name;
  if (auto w = write_new_file(path, html); !w) return err("A dokumentum nem menthető: " + w.error() + ".");
  open_with_system(runner, path, "HTML document");
  return path;
}

Result<fs::path> save_and_open_pdf(ProcessRunner& runner, const fs::path& downloads,
                                   const std::vector<std::uint8_t>& bytes, const std::string& filename) {
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(downloads, ec);
  if (ec) return err("A letöltési mappa nem hozható létre: " + file_error_text(ec.value()) + ".");
  // A view over the caller's bytes, not a copy; they outlive the write below.
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The file may get another name than asked for: if "x.pdf" is taken, "x (2).pdf" is tried next.
  // So the opener and the caller must use the returned path.
  auto path = write_unique_file(downloads, sanitize_download_name(filename), data);
  if (!path) return err("A fájl nem menthető a letöltési mappába: " + path.error() + ".");
  open_with_system(runner, *path, "PDF");
  return *path;
}

}  // namespace vesko
