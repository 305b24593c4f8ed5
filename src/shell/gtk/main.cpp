// The desktop program: a GtkApplication (one instance per user) around the
// till's core, showing the embedded front end in a WebKit web view.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "build_config.h"
#include "db/schema.h"
#include "lib/cli.h"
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
    shell.core = setup_app(shell.paths, {});
  } catch (const FatalError& e) {
    shell.fatal = e.what();
  } catch (const std::exception& e) {
    shell.fatal = std::string("Failed to start: ") + e.what();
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

void on_activate(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // A second start lands here in the running instance: show the one window.
  if (shell->window) {
    gtk_window_present(shell->window);
    return;
  }
  create_main_window(*shell);
  run_setup_hook(*shell);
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

  shell.app = gtk_application_new(std::string(vesko::build::app_identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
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
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(shell.app), nullptr, &error)) {
    std::string cause = error->message;
    g_error_free(error);
    vesko::die_fatal("error while running the application: " + cause);
  }
  int status = g_application_run(G_APPLICATION(shell.app), static_cast<int>(args.size()) - 1, args.data());
  if (shell.fatal) vesko::die_fatal(*shell.fatal);
  // The database connection and the background loop end with the process;
  // nothing is torn down by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
