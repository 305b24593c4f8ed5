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

#include <map>

namespace vesko::gtk {

namespace {

constexpr const char* kHandler = "vesko_pos";

// One waiting front-end call: exactly one answer goes through it.
struct Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  Reply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~Reply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
};

struct Delivery {
  std::shared_ptr<Reply> reply;
  std::string text;
};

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
void reply_text(const Reply& reply, std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(reply.js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply.reply, value);
  g_object_unref(value);
}

gboolean deliver_on_ui(gpointer data) {
  std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
  if (!answer_needs_parts(d->text)) {
    reply_text(*d->reply, d->text);
    return G_SOURCE_REMOVE;
  }
  static std::uint64_t last_id = 0;
  const std::uint64_t id = ++last_id;
  auto parts = std::make_unique<AnswerParts>(std::move(d->text));
  const std::string announce = parts->announce(id);
  large_answers()[id] = std::move(parts);
  g_timeout_add_seconds(kLargeAnswerLifetimeSeconds, drop_large_answer, GSIZE_TO_POINTER(id));
  reply_text(*d->reply, announce);
  return G_SOURCE_REMOVE;
}

// The page asks for the next part of a large answer.
void reply_part(const Reply& reply, std::uint64_t id) {
  auto& answers = large_answers();
  auto it = answers.find(id);
  if (it == answers.end()) return reply_text(reply, "!invalid answer part");
  const std::string_view part = it->second->next();
  reply_text(reply, part);
  if (part == ".") {
    answers.erase(it);
    // The text was freed on this thread but built on a worker: what its
    // building left free in that worker's arena goes back too.
    give_back_free_memory();
  }
}

// Safe from any thread: the reply is touched only on the UI thread. The text
// is built on the calling thread (a worker, for asynchronous commands), so
// the UI thread only hands it over.
void answer(const std::shared_ptr<Reply>& reply, CommandResult result) {
  g_main_context_invoke(nullptr, deliver_on_ui, new Delivery{reply, answer_text(std::move(result))});
}

void answer_plugin(Shell& shell, const std::string& name, const Json& args, const std::shared_ptr<Reply>& reply) {
  auto granted = granted_notification_command(name);
  if (!granted) return answer(reply, err(acl_refusal_text(name)));
  switch (*granted) {
    case NotificationCommand::IsPermissionGranted:
      return answer(reply, OJson(true));
    case NotificationCommand::RequestPermission:
      return answer(reply, OJson("granted"));
    case NotificationCommand::Notify: {
      auto req = read_notify_args(args);
      if (!req.ok()) return answer(reply, err(req.error()));
      GNotification* n = g_notification_new(req->title.c_str());
      if (req->body) g_notification_set_body(n, req->body->c_str());
      g_application_send_notification(G_APPLICATION(shell.app), nullptr, n);
      g_object_unref(n);
      return answer(reply, OJson(nullptr));
    }
  }
}

void dispatch(Shell& shell, CommandCall call, const std::shared_ptr<Reply>& reply) {
  std::string name = call.name;
  call.respond = [reply](CommandResult r) { answer(reply, std::move(r)); };
  CommandContext base = shell.core->context();
  base.app = shell.app;
  if (!command_dispatcher(shell.core->table, base, *shell.core->pool, std::move(call)))
    answer(reply, err(unknown_command_text(name)));
}

}  // namespace

struct PendingCall {
  CommandCall call;
  std::shared_ptr<Reply> reply;
};

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto reply = std::make_shared<Reply>(raw_reply, jsc_value_get_context(value));
  // The bridge belongs to the app's own pages in the main window.
  if (!shell->view || !on_app_origin(webkit_web_view_get_uri(shell->view))) {
    answer(reply, err("invoke is only available to the app's own pages"));
    return TRUE;
  }
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  if (auto part = read_part_request(text)) {
    reply_part(*reply, *part);
    return TRUE;
  }
  auto read = read_invoke_message(text);
  if (!read.ok()) {
    answer(reply, err(read.error()));
    return TRUE;
  }
  CommandCall call = std::move(read).value();
  call.window = shell->view;

  if (is_plugin_command(call.name)) {
    answer_plugin(*shell, call.name, call.args, reply);
    return TRUE;
  }
  if (!shell->core) {
    shell->pending.push_back(std::make_shared<PendingCall>(PendingCall{std::move(call), reply}));
    return TRUE;
  }
  dispatch(*shell, std::move(call), reply);
  return TRUE;
}

}  // namespace

void drain_pending_calls(Shell& shell) {
  auto waiting = std::move(shell.pending);
  shell.pending.clear();
  for (auto& p : waiting) dispatch(shell, std::move(p->call), p->reply);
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
