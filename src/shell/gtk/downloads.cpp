// Files the app's own pages hand out (a document saved through a blob link)
// land in the download folder under the name the page gave, cleaned and never
// over an existing file, the way save_and_open_pdf keeps PDFs; the page is told
// where the file went, or why it could not be saved.
#include <filesystem>
#include <string>

#include "lib/json.h"
#include "lib/logging.h"
#include "printing/files.h"
#include "shell/app_config.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPathKey = "vesko-download-path";
constexpr const char* kErrorKey = "vesko-download-error";

auto log() { return logger("app_lib"); }

void tell_page(Shell& shell, const Json& detail) {
  if (!shell.view) return;
  const std::string script =
      "window.dispatchEvent(new CustomEvent('" + std::string(kDownloadEvent) + "', { detail: " + detail.dump() + " }));";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const fs::path dir = resolve_downloads_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  Result<fs::path> path = ec ? Result<fs::path>(Error{file_error_text(ec.value())})
                             : write_unique_file(dir, sanitize_download_name(suggested ? suggested : ""), "");
  if (!path) {
    g_object_set_data_full(G_OBJECT(download), kErrorKey,
                           g_strdup(("A fájl nem menthető a letöltési mappába: " + path.error() + ".").c_str()), g_free);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The empty file holds the name until the download replaces it.
  g_object_set_data_full(G_OBJECT(download), kPathKey, g_strdup(path->c_str()), g_free);
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  if (!g_object_get_data(G_OBJECT(download), kErrorKey)) {
    g_object_set_data_full(G_OBJECT(download), kErrorKey,
                           g_strdup("A fájl letöltése nem sikerült."), g_free);
  }
  log()->warn("download failed: {}", error ? error->message : "unknown error");
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPathKey));
  const char* failure = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kErrorKey));
  if (failure) {
    // The held name goes when nothing came of it.
    std::error_code ec;
    if (path && fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0) fs::remove(path, ec);
    tell_page(*shell, Json{{"error", failure}});
    return;
  }
  if (!path) return;
  log()->info("download saved: {}", path);
  tell_page(*shell, Json{{"path", path_text(path)}, {"name", path_text(fs::path(path).filename())}});
}

// Only the app's own documents are downloaded, and only from the main window.
bool own_download(Shell& shell, WebKitDownload* download) {
  if (!shell.view || webkit_download_get_web_view(download) != shell.view) return false;
  WebKitURIRequest* request = webkit_download_get_request(download);
  return is_own_blob(request ? webkit_uri_request_get_uri(request) : nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!own_download(*shell, download)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), shell);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), shell);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), shell);
}

}  // namespace

bool is_own_blob(const char* uri) {
  if (!uri) return false;
  const std::string prefix = "blob:" + std::string(config::app_origin) + "/";
  return std::string_view(uri).starts_with(prefix);
}

void handle_downloads(Shell& shell) {
  g_signal_connect(shell.web_context, "download-started", G_CALLBACK(on_download_started), &shell);
}

}  // namespace vesko::gtk
