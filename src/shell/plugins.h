#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"
#include "shell/command_table.h"

namespace vesko {

// Calls named "plugin:<plugin>|<command>" are the shell's own. Of them the
// front end is granted only the notification commands; every other one is
// refused with the ACL text.
bool is_plugin_command(std::string_view name);

enum class NotificationCommand { IsPermissionGranted, RequestPermission, Notify };
std::optional<NotificationCommand> granted_notification_command(std::string_view name);

// The plug-in commands the front end may call, with the argument keys each reads.
struct GrantedPluginCommand {
  std::string_view name;
  NotificationCommand command;
  std::vector<ArgSpec> args;
};
const std::vector<GrantedPluginCommand>& granted_plugin_commands();

// The granted plug-in commands in the shape of command_table_json's rows (name
// and arguments), for the front end's contract check.
OJson plugin_commands_json();

std::string acl_refusal_text(std::string_view name);

struct NotificationRequest {
  std::string title;
  std::optional<std::string> body;
};

// Reads "plugin:notification|notify"'s argument object {"options": {"title", "body"}}.
Result<NotificationRequest> read_notify_args(const Json& args);

}  // namespace vesko
