#include "shell/plugins.h"

namespace vesko {

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

std::optional<NotificationCommand> granted_notification_command(std::string_view name) {
  if (name == "plugin:notification|is_permission_granted") return NotificationCommand::IsPermissionGranted;
  if (name == "plugin:notification|request_permission") return NotificationCommand::RequestPermission;
  if (name == "plugin:notification|notify") return NotificationCommand::Notify;
  return std::nullopt;
}

std::string acl_refusal_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

Result<NotificationRequest> read_notify_args(const Json& args) {
  const Json* options = nullptr;
  if (args.is_object()) {
    auto it = args.find("options");
    if (it != args.end()) options = &*it;
  }
  auto bad = [](const std::string& cause) {
    return err("invalid args `options` for command `notify`: " + cause);
  };
  if (!options) return bad("command notify missing required key options");
  if (!options->is_object()) return bad("invalid type: expected a map");
  NotificationRequest r;
  auto title = options->find("title");
  if (title == options->end() || !title->is_string()) return bad("missing field `title`");
  r.title = title->get<std::string>();
  auto body = options->find("body");
  if (body != options->end() && body->is_string()) r.body = body->get<std::string>();
  return r;
}

}  // namespace vesko
