#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "printing/print_shell.h"
#include "shell/assets.h"
#include "shell/window_state.h"

namespace vesko::gtk {

// What the context thread builds before the application runs: the fixed
// configuration and the embedded front end.
struct AppContext {
  const AssetTable* assets = nullptr;
  std::string index_policy;  // the boot page's policy, built once as a self-check
};

// A bridge call that arrived before the start-up hook had finished.
struct PendingCall;

struct Shell {
  GtkApplication* app = nullptr;
  bool automation = false;
  // Under automation the page's alert, confirm and prompt stay WebKit's (for
  // WebDriver) unless a test asks for the till's own boxes.
  bool own_script_dialogs = false;
  AppContext context;
  std::optional<AppPaths> paths;

  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;

  std::unique_ptr<AppCore> core;
  // Printing and the label window (printing.cpp); handed to the core's services.
  std::unique_ptr<PrintShell> print_shell;
  std::vector<std::shared_ptr<PendingCall>> pending;
  std::optional<std::string> fatal;  // "<message>: <cause>", reported after the loop ends
  std::string fatal_notice;          // what the user is told of it, in Hungarian; may be empty

  // The data folder, claimed before the window opens, and the check of pos.db
  // that runs beside the window's start; the start-up hook waits for both.
  std::unique_ptr<DataFolderClaim> claim;
  bool window_made = false;
  bool file_check_done = false;
  bool setup_started = false;

  WindowState state;
  std::filesystem::path state_file;
};

// The window with its web view, loading the app's root page.
void create_main_window(Shell& shell);
// Keeps `shell.state` in step with the window so it can be saved at exit.
void track_window_state(Shell& shell);

// Registers the app scheme on the web context.
void register_app_scheme(Shell& shell);

// The user content manager with the bridge script and its message handler.
WebKitUserContentManager* make_bridge(Shell& shell);
// Answers calls that waited for the start-up hook.
void drain_pending_calls(Shell& shell);

// The menu bar model and the actions behind it.
void install_menu(Shell& shell);

bool on_app_origin(const char* uri);

// The print service of the shell, also answering the views' own print requests.
void install_print_shell(Shell& shell);
// Hands an http or https address to the desktop's browser (xdg-open); any
// other address is dropped.
void open_in_system_browser(const char* uri);

// Tells the user in a modal box why this start ends; returns once it is closed.
void show_startup_notice(const std::string& text);

// The page's alert, confirm and prompt as the till's own boxes (script_dialogs.cpp).
void handle_script_dialogs(Shell& shell);

// The event the page receives once a download of its own has ended: its detail
// is {path, name} where the file was saved, or {error} with the reason.
inline constexpr std::string_view kDownloadEvent = "vesko-download";
// A blob address made by the app's own page.
bool is_own_blob(const char* uri);
// Saves the main window's own downloads in the download folder (downloads.cpp).
void handle_downloads(Shell& shell);

}  // namespace vesko::gtk
