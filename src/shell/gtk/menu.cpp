// The menu bar: the application, File, Edit, View, Window and Help submenus
// with the Linux forms of the standard items.
#include "build_config.h"
#include "shell/app_config.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {

namespace {

// The "authors" property takes a string array without a length, so the closing nullptr marks its
// end and has to stay last.
constexpr const char* kAboutAuthors[] = {"Corvalin Kft.", "Vesko Mobil", nullptr};
constexpr const char* kAboutCredits = "Készült a Vesko Mobil üzletei számára.\nFejlesztés és üzemeltetés: Corvalin Kft.";
constexpr const char* kAboutNotice = "© Corvalin Kft. Minden jog fenntartva.";

// The pointer is the &shell that install_menu hands over with the action entries, so the Shell
// must outlive the application's actions.
Shell* shell_of(gpointer data) { return static_cast<Shell*>(data); }

void show_about(GSimpleAction*, GVariant*, gpointer data) {
  Shell* s = shell_of(data);
  // Variadic arguments are passed without conversion, so the dialog call needs real C strings, and
  // these copies keep them alive until it returns.
  const std::string name(config::window_title), version(build::version);
  // The About data leaves the icon unset: the window's own icon applies.
  gtk_show_about_dialog(s->window, "program-name", name.c_str(), "version", version.c_str(), "authors",
                        kAboutAuthors, "comments", kAboutCredits, "copyright", kAboutNotice, "title",
                        ("About " + name).c_str(), nullptr);
}

void hide_app(GSimpleAction*, GVariant*, gpointer data) {
  // The list belongs to the application and must not be freed here. Iconifying leaves it
  // unchanged, so walking it directly is fine.
  for (GList* w = gtk_application_get_windows(shell_of(data)->app); w; w = w->next) gtk_window_iconify(GTK_WINDOW(w->data));
}

// Ends the main loop without asking the windows to close. The shutdown signal still fires, so
// on_shutdown can save the window state before g_application_run returns to main.
void quit_app(GSimpleAction*, GVariant*, gpointer data) { g_application_quit(G_APPLICATION(shell_of(data)->app)); }

// Gives the application's most recently focused window, or null when it has none, so callers test
// the result.
GtkWindow* focused_window(Shell* s) { return gtk_application_get_active_window(s->app); }

void close_window(GSimpleAction*, GVariant*, gpointer data) {
  // Works like the title bar's close button: the window gets a delete-event, and a handler of it
  // may refuse. quit_app skips that step.
  if (GtkWindow* w = focused_window(shell_of(data))) gtk_window_close(w);
}

void minimize(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = focused_window(shell_of(data))) gtk_window_iconify(w);
}

void zoom(GSimpleAction*, GVariant*, gpointer data) {
  GtkWindow* w = focused_window(shell_of(data));
  if (!w) return;
  if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
  else gtk_window_maximize(w);
}

void toggle_fullscreen(GSimpleAction*, GVariant*, gpointer data) {
  Shell* s = shell_of(data);
  GtkWindow* w = focused_window(s);
  if (!w) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // The state is read from the GdkWindow, so it also reflects a change made by the window manager.
  // A window not yet realized has no GdkWindow and counts as not full screen.
  bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  if (full) gtk_window_unfullscreen(w);
  else gtk_window_fullscreen(w);
}

// Edit items act on the focused element of the web view.
template <const char* Command>
void edit(GSimpleAction*, GVariant*, gpointer data) {
  Shell* s = shell_of(data);
  // The actions exist from startup, before on_activate creates the main window, so the view may
  // still be null.
  if (s->view) webkit_web_view_execute_editing_command(s->view, Command);
}

// A string literal cannot be a template argument, so each command is a named array whose address
// edit<> can take.
constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// GMenu copies labels and action names, so the pointers need only last for the call. The caller
// owns the returned menu.
GMenu* section(std::initializer_list<std::pair<const char*, const char*>> items) {
  GMenu* m = g_menu_new();
  for (const auto& [label, action] : items) g_menu_append(m, label, action);
  return m;
}

// Takes over the caller's reference: the parent menu holds its own, so sec must not be used
// afterwards. The null label leaves the section without a heading.
void append_section(GMenu* menu, GMenu* sec) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(sec));
  g_object_unref(sec);
}

void append_submenu(GMenu* bar, const char* title, GMenu* sub) {
  g_menu_append_submenu(bar, title, G_MENU_MODEL(sub));
  g_object_unref(sub);
}

}  // namespace

// Runs from on_startup, because GTK accepts a menu bar only once the application is registered.
void install_menu(Shell& shell) {
  // Names stand here without a prefix, while menus and accelerators address them through the
  // application's "app." group: "copy" here is "app.copy" there. A renamed action must change in
  // all these places, or its item goes insensitive.
  const GActionEntry actions[] = {
      {"about", show_about, nullptr, nullptr, nullptr, {}},
      {"hide", hide_app, nullptr, nullptr, nullptr, {}},
      {"quit", quit_app, nullptr, nullptr, nullptr, {}},
      {"close", close_window, nullptr, nullptr, nullptr, {}},
      {"undo", edit<kUndo>, nullptr, nullptr, nullptr, {}},
      {"redo", edit<kRedo>, nullptr, nullptr, nullptr, {}},
      {"cut", edit<kCut>, nullptr, nullptr, nullptr, {}},
      {"copy", edit<kCopy>, nullptr, nullptr, nullptr, {}},
      {"paste", edit<kPaste>, nullptr, nullptr, nullptr, {}},
      {"select-all", edit<kSelectAll>, nullptr, nullptr, nullptr, {}},
      {"fullscreen", toggle_fullscreen, nullptr, nullptr, nullptr, {}},
      {"minimize", minimize, nullptr, nullptr, nullptr, {}},
      {"zoom", zoom, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(shell.app), actions, G_N_ELEMENTS(actions), &shell);

  // Room for two key combinations and the null that ends the list.
  struct Accel {
    const char* action;
    const char* keys[3];
  };
  // <Primary> is Ctrl on Linux, so Ctrl+C activates app.copy, which runs edit<kCopy> on the web
  // view.
  const Accel accels[] = {
      {"app.hide", {"<Primary>h", nullptr}},       {"app.quit", {"<Primary>q", nullptr}},
      {"app.close", {"<Primary>w", nullptr}},      {"app.undo", {"<Primary>z", nullptr}},
      {"app.redo", {"<Primary><Shift>z", nullptr}}, {"app.cut", {"<Primary>x", nullptr}},
      {"app.copy", {"<Primary>c", nullptr}},       {"app.paste", {"<Primary>v", nullptr}},
      {"app.select-all", {"<Primary>a", nullptr}}, {"app.fullscreen", {"F11", nullptr}},
      {"app.minimize", {"<Primary>m", nullptr}},
  };
  for (const auto& a : accels) gtk_application_set_accels_for_action(shell.app, a.action, a.keys);

  const std::string name(config::window_title);
  const std::string about = "About " + name, hide = "Hide " + name, quit = "Quit " + name;

  GMenu* app_menu = g_menu_new();
  append_section(app_menu, section({{about.c_str(), "app.about"}}));
  append_section(app_menu, section({{hide.c_str(), "app.hide"}}));
  append_section(app_menu, section({{quit.c_str(), "app.quit"}}));

  // A single section needs no wrapping menu, so it serves as the submenu itself, and
  // append_submenu releases it.
  GMenu* file = section({{"Close Window", "app.close"}});

  GMenu* edit_menu = g_menu_new();
  append_section(edit_menu, section({{"Undo", "app.undo"}, {"Redo", "app.redo"}}));
  append_section(edit_menu,
                 section({{"Cut", "app.cut"}, {"Copy", "app.copy"}, {"Paste", "app.paste"}, {"Select All", "app.select-all"}}));

  GMenu* view = section({{"Toggle Full Screen", "app.fullscreen"}});

  GMenu* window = g_menu_new();
  append_section(window, section({{"Minimize", "app.minimize"}, {"Zoom", "app.zoom"}}));
  append_section(window, section({{"Close Window", "app.close"}}));

  GMenu* help = g_menu_new();

  GMenu* bar = g_menu_new();
  append_submenu(bar, name.c_str(), app_menu);
  append_submenu(bar, "File", file);
  append_submenu(bar, "Edit", edit_menu);
  append_submenu(bar, "View", view);
  append_submenu(bar, "Window", window);
  append_submenu(bar, "Help", help);
  gtk_application_set_menubar(shell.app, G_MENU_MODEL(bar));
  // The application keeps its own reference to the bar, so the local one is dropped.
  g_object_unref(bar);
}

}  // namespace vesko::gtk
