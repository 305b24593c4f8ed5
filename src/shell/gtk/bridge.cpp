// The invoke bridge: window.__POS_SHELL__.invoke(name, args, options) posts a
// message that lands here on the UI thread; the answer goes back on the UI
// thread whichever thread the command ran on.
#include "lib/heap.h"
#include "shell/app_config.h"
#include "shell/bridge_message.h"
#include "shell/deployment_script.h"
#include "shell/dispatcher.h"
#include "shell/gtk/bridge_js.h"
#include "shell/gtk/csp_observer_js.h"
#include "shell/gtk/shell.h"
#include "shell/plugins.h"
#include "shell/ui_thread.h"
#include "shell/waiting_calls.h"

#include <map>

namespace vesko::gtk {

namespace {

constexpr const char* kHandler = "vesko_pos";

// One waiting front-end call: WebKit's handle of it and the JavaScript
// context its answer is made in, both held until the one answer is given.
// Made, answered and dropped on the UI thread only (see waiting_calls.h).
class WebReply final : public PageReply {
 public:
  WebReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply_(webkit_script_message_reply_ref(r)), js_(JSC_CONTEXT(g_object_ref(c))) {}
  ~WebReply() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  WebReply(const WebReply&) = delete;
  WebReply& operator=(const WebReply&) = delete;

  void give(std::string text) override;
  // Answers with exactly `text`.
  void text(std::string_view text);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

MainContextThread& ui_thread() {
  static MainContextThread ui;
  return ui;
}

WaitingCalls& waiting_calls() {
  static WaitingCalls calls(ui_thread());
  return calls;
}

// Large answers being handed over in parts; touched on the UI thread only.
std::map<std::uint64_t, std::unique_ptr<AnswerParts>>& large_answers() {
  static std::map<std::uint64_t, std::unique_ptr<AnswerParts>> answers;
  return answers;
}

// A page that went away without taking every part does not keep the answer alive.
constexpr guint kLargeAnswerLifetimeSeconds = 120;

gboolean drop_large_answer(gpointer data) {
  if (large_answers().erase(GPOINTER_TO_SIZE(data))) give_back_free_memory();
  return G_SOURCE_REMOVE;
}

// The page gets the answer as text and parses it itself: a string crosses
// to the web process as one block, where building a JavaScript value here
// would cost a value tree on this thread and a serialisation of every member
// on the way across.
void WebReply::text(std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(js_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

void WebReply::give(std::string answer) {
  if (!answer_needs_parts(answer)) return text(answer);
  static std::uint64_t last_id = 0;
  const std::uint64_t id = ++last_id;
  auto parts = std::make_unique<AnswerParts>(std::move(answer));
  const std::string announce = parts->announce(id);
  large_answers()[id] = std::move(parts);
  g_timeout_add_seconds(kLargeAnswerLifetimeSeconds, drop_large_answer, GSIZE_TO_POINTER(id));
  text(announce);
}

// The page asks for the next part of a large answer.
void reply_part(WebReply& reply, std::uint64_t id) {
  auto& answers = large_answers();
  auto it = answers.find(id);
  if (it == answers.end()) return reply.text("!invalid answer part");
  const std::string_view part = it->second->next();
  reply.text(part);
  if (part == ".") {
    answers.erase(it);
    // The text was freed on this thread but built on a worker: what its
    // building left free in that worker's arena goes back too.
    give_back_free_memory();
  }
}

using Respond = std::function<void(CommandResult)>;

void answer_plugin(Shell& shell, const std::string& name, const Json& args, const Respond& respond) {
  auto granted = granted_notification_command(name);
  if (!granted) return respond(err(acl_refusal_text(name)));
  switch (*granted) {
    case NotificationCommand::IsPermissionGranted:
      return respond(OJson(true));
    case NotificationCommand::RequestPermission:
      return respond(OJson("granted"));
    case NotificationCommand::Notify: {
      auto req = read_notify_args(args);
      if (!req.ok()) return respond(err(req.error()));
      GNotification* n = g_notification_new(req->title.c_str());
      if (req->body) g_notification_set_body(n, req->body->c_str());
      g_application_send_notification(G_APPLICATION(shell.app), nullptr, n);
      g_object_unref(n);
      return respond(OJson(nullptr));
    }
  }
}

void dispatch(Shell& shell, CommandCall call) {
  const std::string name = call.name;
  const Respond respond = call.respond;
  CommandContext base = shell.core->context();
  base.app = shell.app;
  if (!command_dispatcher(shell.core->table, base, *shell.core->pool, std::move(call)))
    respond(err(unknown_command_text(name)));
}

}  // namespace

// Holds no object of the window system: its respond knows the call by number.
struct PendingCall {
  CommandCall call;
};

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto reply = std::make_unique<WebReply>(raw_reply, jsc_value_get_context(value));
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  // The bridge belongs to the app's own pages in the main window.
  const bool own_page = shell->view && on_app_origin(webkit_web_view_get_uri(shell->view));
  if (own_page) {
    if (auto part = read_part_request(text)) {
      reply_part(*reply, *part);
      return TRUE;
    }
  }
  const Respond respond = waiting_calls().keep(std::move(reply));
  if (!own_page) {
    respond(err("invoke is only available to the app's own pages"));
    return TRUE;
  }
  auto read = read_invoke_message(text);
  if (!read.ok()) {
    respond(err(read.error()));
    return TRUE;
  }
  CommandCall call = std::move(read).value();
  call.window = shell->view;
  call.respond = respond;

  if (is_plugin_command(call.name)) {
    answer_plugin(*shell, call.name, call.args, respond);
    return TRUE;
  }
  if (!shell->core) {
    shell->pending.push_back(std::make_shared<PendingCall>(PendingCall{std::move(call)}));
    return TRUE;
  }
  dispatch(*shell, std::move(call));
  return TRUE;
}

}  // namespace

void drain_pending_calls(Shell& shell) {
  auto waiting = std::move(shell.pending);
  shell.pending.clear();
  for (auto& p : waiting) dispatch(shell, std::move(p->call));
}

WebKitUserContentManager* make_bridge(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allow = std::string(config::app_origin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* bridge =
      webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  const std::string deployment = deployment_script();
  WebKitUserScript* addresses =
      webkit_user_script_new(deployment.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, addresses);
  webkit_user_script_unref(addresses);
  if (shell.automation) {
    WebKitUserScript* observer =
        webkit_user_script_new(csp_observer_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, observer);
    webkit_user_script_unref(observer);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_message), &shell);
  return content;
}

}  // namespace vesko::gtk
