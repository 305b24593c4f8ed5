// The desktop program: a GtkApplication around the till's core, showing the
// embedded front end in a WebKit web view. One program per data folder (the
// folder's lock decides), however many run in one desktop session.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "build_config.h"
#include "db/schema.h"
#include "lib/cli.h"
#include "lib/data_folder.h"
#include "lib/heap.h"
#include "lib/logging.h"
#include "shell/app_config.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {
namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  AppContext context;
  bool failed = false;
  std::string failure;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context.assets = &embedded_assets();
    job->context.index_policy = page_policy(*job->context.assets, "/index.html");
  } catch (const std::exception& e) {
    job->failed = true;
    job->failure = e.what();
  }
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack.
AppContext build_app_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) die_fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "ctx_creation");  // Linux names hold at most 15 characters
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::cerr << "creating the application context failed: " << job.failure << std::endl;
    std::_Exit(101);
  }
  return job.context;
}

void on_startup(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->paths = resolve_app_paths();
  if (shell->paths) {
    init_logging(shell->paths->log_dir);
    shell->state_file = shell->paths->config_dir / std::string(config::window_state_file);
    shell->state = initial_window_state(load_window_state(shell->state_file, config::window_label));
  } else {
    shell->state = initial_window_state(std::nullopt);
  }
  install_menu(*shell);
}

void run_setup_hook(Shell& shell) {
  try {
    shell.core = setup_app(shell.paths, {}, true, std::move(shell.claim));
  } catch (const FatalError& e) {
    shell.fatal = e.what();
    shell.fatal_notice = e.notice();
  } catch (const std::exception& e) {
    shell.fatal = std::string("Failed to start: ") + e.what();
    if (shell.paths) shell.fatal_notice = unusable_notice(shell.paths->data_dir, 0);
  }
  if (shell.fatal) {
    // Nothing may run against a half-started till: stop the loop and report after it.
    if (shell.window) gtk_widget_destroy(GTK_WIDGET(shell.window));
    g_application_quit(G_APPLICATION(shell.app));
    return;
  }
  shell.core->services.print_shell = shell.print_shell.get();
  drain_pending_calls(shell);
}

// The hook needs both the window (it runs once the window exists) and the
// verdict on pos.db; whichever comes second starts it.
void run_setup_hook_when_ready(Shell& shell) {
  if (shell.setup_started || !shell.window_made || !shell.file_check_done) return;
  shell.setup_started = true;
  run_setup_hook(shell);
}

struct FileCheck {
  Shell* shell;
  std::filesystem::path db_path;
  std::optional<FatalError> damage;
};

gboolean on_file_checked(gpointer data) {
  std::unique_ptr<FileCheck> check(static_cast<FileCheck*>(data));
  Shell& shell = *check->shell;
  shell.file_check_done = true;
  if (check->damage) {
    // Nothing has been written to the file: end before anything is.
    shell.claim.reset();
    shell.setup_started = true;
    shell.fatal = check->damage->what();
    shell.fatal_notice = check->damage->notice();
    if (shell.window) gtk_widget_destroy(GTK_WIDGET(shell.window));
    g_application_quit(G_APPLICATION(shell.app));
    return G_SOURCE_REMOVE;
  }
  if (shell.claim) shell.claim->file_checked = true;
  run_setup_hook_when_ready(shell);
  return G_SOURCE_REMOVE;
}

// Reading the whole file takes a while on a shop's years of sales; it runs
// while the window and its web process start, not after them.
void start_file_check(Shell& shell) {
  auto* check = new FileCheck{&shell, shell.claim->db_path(), std::nullopt};
  std::thread([check] {
    try {
      check_database_file(check->db_path);
    } catch (const FatalError& e) {
      check->damage = e;
    }
    g_idle_add(on_file_checked, check);
  }).detach();
}

void on_activate(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // A later start on this data folder asks for this over D-Bus: show the one window.
  if (shell->window) {
    logger("shell")->info("another start of the program: the window is brought forward");
    gtk_window_present(shell->window);
    return;
  }
  if (shell->fatal) return;
  create_main_window(*shell);
  shell->window_made = true;
  run_setup_hook_when_ready(*shell);
}

// How a later start on this folder reaches this program: its name on the
// session bus and that bus's address ("<name> <address>"), left in the
// folder's lock. The name is the connection's own: several tills may run in
// one session, each on its own folder, so the application's name is no one's.
std::string own_reach(GApplication* app) {
  GDBusConnection* connection = g_application_get_dbus_connection(app);
  if (!connection) return {};
  const gchar* name = g_dbus_connection_get_unique_name(connection);
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::string out = name && address ? std::string(name) + " " + address : "";
  g_free(address);
  return out;
}

// How long a start waits for the program holding its folder to answer:
// connecting to that program's bus and its answer together. A bus that is
// frozen, or an address that accepts and never speaks, would otherwise hold
// the start for minutes without a word before the box says the till runs.
constexpr guint kBringForwardLimitMs = 3000;

struct BringForward {
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  std::string name, object_path;
  GDBusConnection* bus = nullptr;
  GError* error = nullptr;
};

void on_activated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<BringForward*>(data);
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &job->error))
    g_variant_unref(reply);
  g_main_loop_quit(job->loop);
}

void on_holder_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<BringForward*>(data);
  job->bus = g_dbus_connection_new_for_address_finish(result, &job->error);
  if (!job->bus) {
    g_main_loop_quit(job->loop);
    return;
  }
  g_dbus_connection_call(job->bus, job->name.c_str(), job->object_path.c_str(), "org.freedesktop.Application",
                         "Activate", g_variant_new_parsed("(@a{sv} {},)"), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         static_cast<gint>(kBringForwardLimitMs), job->cancel, on_activated, job);
}

gboolean on_bring_forward_limit(gpointer data) {
  auto* job = static_cast<BringForward*>(data);
  g_cancellable_cancel(job->cancel);
  // What was started may not notice the cancelling at once: the start goes on
  // without it (and the process ends soon after).
  g_main_loop_quit(job->loop);
  return G_SOURCE_REMOVE;
}

// Asks the program holding the folder, on its own session bus, to show its
// window, waiting kBringForwardLimitMs at most. Runs before the application's
// own loop, on a context of its own.
void bring_forward(const std::string& reach) {
  const auto blank = reach.find(' ');
  if (blank == std::string::npos) return;
  // Left to the process's end: a connection still trying when the limit
  // passes may call back into it.
  auto* job = new BringForward;
  job->name = reach.substr(0, blank);
  const std::string bus_address = reach.substr(blank + 1);
  job->object_path = "/" + std::string(build::app_identifier);
  for (char& c : job->object_path)
    if (c == '.') c = '/';
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  job->loop = g_main_loop_new(context, FALSE);
  job->cancel = g_cancellable_new();
  GSource* limit = g_timeout_source_new(kBringForwardLimitMs);
  g_source_set_callback(limit, on_bring_forward_limit, job, nullptr);
  g_source_attach(limit, context);
  g_dbus_connection_new_for_address(bus_address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, job->cancel, on_holder_bus, job);
  g_main_loop_run(job->loop);
  g_source_destroy(limit);
  g_source_unref(limit);
  g_main_context_pop_thread_default(context);
  if (g_cancellable_is_cancelled(job->cancel) && !job->error)
    logger("shell")->warn("the running till's window could not be brought forward: no answer from its bus within {} ms",
                          kBringForwardLimitMs);
  else if (job->error)
    logger("shell")->warn("the running till's window could not be brought forward: {}", job->error->message);
}

// The line for standard error and the log, then the box for the user.
void tell_user(const std::string& line, const std::string& notice) {
  logger("shell")->error("{}", line);
  std::cerr << line << std::endl;
  if (notice.empty()) return;
  std::cerr << notice << std::endl;
  show_startup_notice(notice);
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void on_shutdown(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window != nullptr || !shell->state_file.empty()) {
    if (!shell->fatal && !shell->state_file.empty() && shell->state.width > 0)
      save_window_state(shell->state_file, config::window_label, shell->state);
  }
}

}  // namespace
}  // namespace vesko::gtk

int main(int argc, char** argv) {
  vesko::map_large_blocks_apart();
  if (auto rc = vesko::run_cli_command(argc, argv)) return *rc;

  using namespace vesko::gtk;
  static Shell shell;
  // "--automation" is ours; GApplication would refuse it as unknown.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) shell.automation = true;
    else args.push_back(argv[i]);
  }
  args.push_back(nullptr);

  shell.context = build_app_context();

  // Not unique in the session: GApplication's own rule would hand a start on
  // another data folder to whichever till came first.
  shell.app = gtk_application_new(std::string(vesko::build::app_identifier).c_str(), G_APPLICATION_NON_UNIQUE);
  g_set_application_name(std::string(vesko::config::window_title).c_str());
  g_signal_connect(shell.app, "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(shell.app, "activate", G_CALLBACK(on_activate), &shell);
  g_signal_connect(shell.app, "shutdown", G_CALLBACK(on_shutdown), &shell);

  // GTK itself would exit with status 1 when there is no display, and
  // g_application_run likewise when registering fails; both are start-up
  // failures of the program and end it as such.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    vesko::die_fatal(std::string("error while running the application: cannot open display ") + (display ? display : ""));
  }
  // The folder is claimed before anything talks to the session bus: a start
  // on a held folder whose session bus does not answer (the holder's is
  // frozen, and so this one's) still says at once that the till runs.
  if (auto paths = vesko::resolve_app_paths()) {
    try {
      shell.claim = vesko::claim_data_folder(paths->data_dir);
    } catch (const vesko::FatalError& e) {
      tell_user(e.what(), e.notice());
      end_process(101);
    } catch (const vesko::TillAlreadyRunning& e) {
      bring_forward(e.holder_note());
      tell_user(e.what(), e.notice());
      end_process(0);
    }
  }
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(shell.app), nullptr, &error)) {
    std::string cause = error->message;
    g_error_free(error);
    vesko::die_fatal("error while running the application: " + cause);
  }
  const int argn = static_cast<int>(args.size()) - 1;
  // Registering ran on_startup, which resolved the same folders.
  if (shell.claim) {
    shell.claim->leave_note(own_reach(G_APPLICATION(shell.app)));
    start_file_check(shell);
  } else {
    shell.file_check_done = true;  // setup_app reports the missing folder
  }
  int status = g_application_run(G_APPLICATION(shell.app), argn, args.data());
  if (shell.fatal) {
    if (shell.fatal_notice.empty()) vesko::die_fatal(*shell.fatal);
    tell_user(*shell.fatal, shell.fatal_notice);
    end_process(101);
  }
  // The database connection and the background loop end with the process;
  // nothing is torn down by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
