/*
 * Builds the main window and its web view, answers the app scheme's requests from the embedded
 * assets, and decides where the page may navigate. create_main_window sets things up in order: web
 * context and scheme first, then the window with its saved placement, then the view with its
 * handlers, and the page load last. The callbacks share the Shell passed as their user data, so it
 * must outlive the window and the web context. Window events write size, position and flags back
 * into shell.state, the same record the next start reads its placement from.
 */
#include <libsoup/soup.h>

#include <cstring>

#include "build_config.h"
#include "shell/app_config.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {

namespace {

// The closing slash ends the host part, so an address whose host merely begins with the same
// characters does not match. The same string serves as the root page's address.
const std::string kOriginPrefix = std::string(config::app_origin) + "/";

// Runs for each request on the app scheme and answers it in full before returning;
// shell.context.assets must be set by then, as it is dereferenced unchecked.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  AppResponse res = serve_app_request(*shell->context.assets, webkit_uri_scheme_request_get_uri(request));
  gsize size = res.body.size();
  // The stream may be read after `res` is gone, so it gets its own copy, released by g_free.
  // g_malloc(0) returns null, so an empty body still allocates one byte while the stream length
  // stays 0.
  auto* copy = static_cast<char*>(g_malloc(size ? size : 1));
  if (size) std::memcpy(copy, res.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The main frame stays on the app's origin; no page opens windows of its own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // TRUE means the decision was made here; FALSE leaves it to WebKit's default handling.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      // A document the page made itself (a "download" link to a blob) is
      // saved, never shown in place of the app.
      if (is_own_blob(webkit_uri_request_get_uri(req))) {
        // Tested before the origin check because a blob address starts with "blob:", not with the
        // app's origin, and would be ignored there.
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      if (!on_app_origin(webkit_uri_request_get_uri(req))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // A link with target _blank: web addresses (invoices, parcel labels)
      // open in the desktop's browser; the page itself gets no new window.
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      open_in_system_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// window.open(): the same rule as a link to a new window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_in_system_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // With no view returned, the page's window.open() yields null.
  return nullptr;
}

// Only desktop notifications are granted to the page; everything else is refused.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// Destroying the window runs on_window_destroy, which clears both pointers, so a later close finds
// null and does nothing.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window) gtk_widget_destroy(GTK_WIDGET(shell->window));
}

// The view dies with its window, so both pointers are cleared together; code running afterwards
// must test them.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->window = nullptr;
  shell->view = nullptr;
}

// Automation drives the existing main view instead of getting a new one; after the window is
// destroyed this returns null.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::window_title).c_str());
  // Parts that sscanf does not find keep their 0: "1.4" is reported as 1.4.0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(build::version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Keeps the last normal geometry: a 1200x800 window that fills a 1920x1080 screen once flagged
  // maximized is still remembered as 1200x800.
  if (!shell->state.maximized && !shell->state.fullscreen) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    shell->state.width = w;
    shell->state.height = h;
    shell->state.x = x;
    shell->state.y = y;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell->state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Only a withdrawn window counts as not visible; a minimised one still does.
  shell->state.visible = (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0;
  return FALSE;
}

}  // namespace

bool on_app_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  // The bare origin has no slash and fails the prefix test, hence the separate equality.
  return u == config::app_origin || u.starts_with(kOriginPrefix);
}

// Must run before the first load, or WebKit has no handler for the root page. Registering the
// scheme as secure and CORS-enabled lets its pages count as a secure context and take part in
// cross-origin requests.
void register_app_scheme(Shell& shell) {
  const std::string scheme(config::app_scheme);
  webkit_web_context_register_uri_scheme(shell.web_context, scheme.c_str(), serve, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void track_window_state(Shell& shell) {
  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), &shell);
}

// Expects shell.app and the restored shell.state to be filled in already.
void create_main_window(Shell& shell) {
  shell.web_context = webkit_web_context_get_default();
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
    g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  register_app_scheme(shell);

  GtkWidget* window = gtk_application_window_new(shell.app);
  shell.window = GTK_WINDOW(window);
  gtk_window_set_title(shell.window, std::string(config::window_title).c_str());
  GdkGeometry hints{};
  hints.min_width = config::window_min_width;
  hints.min_height = config::window_min_height;
  gtk_window_set_geometry_hints(shell.window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  const WindowState& s = shell.state;
  gtk_window_set_default_size(shell.window, s.width, s.height);
  // Tests whether the coordinates are present, not their values, so a saved position of 0,0 is
  // honoured; if either is missing the window is centred.
  if (s.x && s.y) gtk_window_move(shell.window, *s.x, *s.y);
  else gtk_window_set_position(shell.window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(shell.window, s.decorated);
  // The normal size is set beforehand, so leaving the maximized or full-screen state has a size to
  // return to.
  if (s.maximized) gtk_window_maximize(shell.window);
  if (s.fullscreen) gtk_window_fullscreen(shell.window);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  WebKitUserContentManager* content = make_bridge(shell);
  // Context, content manager and the automation flag can be given only at construction, so the
  // bridge is made first. The view holds its own references, and the local ones to settings and
  // content are dropped below.
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context, "settings",
                                            settings, "user-content-manager", content,
                                            "is-controlled-by-automation", shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &shell);
  track_window_state(shell);
  install_print_shell(shell);
  handle_script_dialogs(shell);
  handle_downloads(shell);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  // Loaded only after the handlers are connected, so the first navigation already passes through
  // on_decide_policy.
  webkit_web_view_load_uri(shell.view, kOriginPrefix.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(shell.window);
}

}  // namespace vesko::gtk
