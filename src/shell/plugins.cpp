/*
 * Decides which plug-in calls the front end may make and reads the arguments of the one that takes
 * any. A single table feeds both the lookup by name and the JSON rows, so a command added there is
 * granted and listed together. Names are matched whole, prefix and plug-in part included.
 */
#include "shell/plugins.h"

#include <vector>

#include "lib/excerpt.h"

namespace vesko {

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

const std::vector<GrantedPluginCommand>& granted_plugin_commands() {
  // Built on the first call and kept for the program's life, so callers may hold the reference;
  // the names view string literals.
  static const std::vector<GrantedPluginCommand> granted{
      {"plugin:notification|is_permission_granted", NotificationCommand::IsPermissionGranted, {}},
      {"plugin:notification|request_permission", NotificationCommand::RequestPermission, {}},
      {"plugin:notification|notify", NotificationCommand::Notify, {{"options", ArgKind::Record}}},
  };
  return granted;
}

std::optional<NotificationCommand> granted_notification_command(std::string_view name) {
  for (const auto& g : granted_plugin_commands())
    if (g.name == name) return g.command;
  return std::nullopt;
}

OJson plugin_commands_json() {
  OJson rows = OJson::array();
  for (const auto& g : granted_plugin_commands())
    rows.push_back(OJson{{"name", std::string(g.name)}, {"args", args_json(g.args)}});
  return rows;
}

std::string acl_refusal_text(std::string_view name) {
  return "Command " + quoted_excerpt(name) + " not allowed by ACL";
}

Result<NotificationRequest> read_notify_args(const Json& args) {
  const Json* options = nullptr;
  if (args.is_object()) {
    auto it = args.find("options");
    // Points into `args`, so it is good only as long as the caller's object is.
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
  // A body that is no string is dropped, not refused: {"title": "A", "body": 5} gives title "A"
  // and no body.
  auto body = options->find("body");
  if (body != options->end() && body->is_string()) r.body = body->get<std::string>();
  return r;
}

}  // namespace vesko
