// The page's alert, confirm and prompt boxes as the till's own: the program's
// name as title, Hungarian buttons large enough for a finger, Enter for "OK"
// and Escape for "Mégse", modal over the main window while the page waits.
#include <cstdlib>
#include <string>

#include "shell/app_config.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {

namespace {

constexpr const char* kBoxClass = "vesko-script-dialog";

// Under a coarse pointer every control is at least 44 px; these are 48.
constexpr const char* kBoxCss = R"(
.vesko-script-dialog label.message { font-size: 16px; }
.vesko-script-dialog button { min-height: 48px; min-width: 120px; font-size: 16px; font-weight: bold; padding: 0 16px; }
.vesko-script-dialog entry { min-height: 48px; font-size: 16px; }
)";

void install_css_once() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kBoxCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

struct Pending {
  WebKitScriptDialog* dialog;
  GtkWidget* entry = nullptr;
};

void on_response(GtkDialog* box, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->dialog, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() answers null, as for a cancelled box.
      if (ok) webkit_script_dialog_prompt_set_text(pending->dialog, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
    default:
      break;
  }
  g_signal_handlers_disconnect_by_data(box, pending);
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
  // Escape and the close button answer from inside the window's own delete
  // handling, which goes on after this; the box goes once that is over.
  gtk_widget_hide(GTK_WIDGET(box));
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        return G_SOURCE_REMOVE;
      },
      box);
}

GtkWidget* add_button(GtkWidget* box, const char* text, gint response) {
  GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(box), text, response);
  gtk_widget_set_can_default(button, TRUE);
  return button;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // WebDriver reads and answers only the boxes WebKit draws itself, so under
  // automation those stay unless the test asks for the till's own.
  if (shell->automation && !shell->own_script_dialogs) return FALSE;
  install_css_once();

  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* box = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(box), std::string(config::window_title).c_str());
  if (shell->window) gtk_window_set_transient_for(GTK_WINDOW(box), shell->window);
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(box), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), kBoxClass);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_box_set_spacing(GTK_BOX(content), 16);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  GtkWidget* message = gtk_label_new(webkit_script_dialog_get_message(dialog));
  gtk_style_context_add_class(gtk_widget_get_style_context(message), "message");
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 50);
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_widget_set_margin_start(message, 12);
  gtk_widget_set_margin_end(message, 12);
  gtk_widget_set_margin_top(message, 12);
  gtk_box_pack_start(GTK_BOX(content), message, FALSE, FALSE, 0);

  auto* pending = new Pending{webkit_script_dialog_ref(dialog)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(pending->entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    gtk_widget_set_margin_start(pending->entry, 12);
    gtk_widget_set_margin_end(pending->entry, 12);
    gtk_box_pack_start(GTK_BOX(content), pending->entry, FALSE, FALSE, 0);
  }
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) add_button(box, "Mégse", GTK_RESPONSE_CANCEL);
  GtkWidget* ok = add_button(box, "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  g_signal_connect(box, "response", G_CALLBACK(on_response), pending);

  gtk_widget_show_all(box);
  if (pending->entry) gtk_widget_grab_focus(pending->entry);
  else gtk_widget_grab_focus(ok);
  gtk_window_present(GTK_WINDOW(box));
  return TRUE;
}

}  // namespace

void handle_script_dialogs(Shell& shell) {
  // The test seam: honoured only with the automation flag.
  const char* own = std::getenv("VESKO_OWN_SCRIPT_DIALOGS");
  shell.own_script_dialogs = shell.automation && own && std::string(own) == "1";
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
}

}  // namespace vesko::gtk
