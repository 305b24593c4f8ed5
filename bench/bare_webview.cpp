// The floor for the shell's start-up and memory figures: a plain GTK window
// with one WebKit web view loading a page from disk, and nothing else.
// Usage: vesko_bare_webview [--automation] <file URI>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {
WebKitWebView* g_view = nullptr;

WebKitWebView* hand_over(WebKitAutomationSession*, gpointer) { return g_view; }
void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over), nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  const char* uri = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    else uri = argv[i];
  }
  if (!uri) return 2;
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation), nullptr);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", settings,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  webkit_web_view_load_uri(g_view, uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
