// Why this start of the program ends, told to the user in a box of its own:
// the program's name as title, the Hungarian text, one "Rendben" button large
// enough for a finger. The program ends once the box is closed.
#include <string>

#include "shell/app_config.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {

namespace {

constexpr const char* kNoticeCss = R"(
.vesko-startup-notice label.message { font-size: 16px; }
.vesko-startup-notice button { min-height: 48px; min-width: 120px; font-size: 16px; font-weight: bold; padding: 0 16px; }
)";

}  // namespace

void show_startup_notice(const std::string& text) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kNoticeCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* box = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(box), std::string(config::window_title).c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(box), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "vesko-startup-notice");

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_box_set_spacing(GTK_BOX(content), 16);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  GtkWidget* message = gtk_label_new(text.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(message), "message");
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  // A path has no blanks to break at.
  gtk_label_set_line_wrap_mode(GTK_LABEL(message), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  gtk_widget_set_margin_start(message, 12);
  gtk_widget_set_margin_end(message, 12);
  gtk_widget_set_margin_top(message, 12);
  gtk_box_pack_start(GTK_BOX(content), message, FALSE, FALSE, 0);

  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(box), "Rendben", GTK_RESPONSE_OK);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_widget_show_all(box);
  // The selectable text would otherwise take the focus, all of it selected.
  gtk_widget_grab_focus(ok);
  gtk_window_present(GTK_WINDOW(box));
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vesko::gtk
