/*
 * Checks which plug-in commands the page may use and how the arguments of notify are read. A name
 * is first recognised by its "plugin:" prefix, then either granted as one of three notification
 * commands or answered with the refusal text; read_notify_args takes title and body out of
 * "options".
 */
#include "shell/plugins.h"

#include <gtest/gtest.h>

namespace vesko {
namespace {

TEST(PluginCommands, OnlyTheNotificationCommandsAreGranted) {
  EXPECT_EQ(granted_notification_command("plugin:notification|is_permission_granted"),
            NotificationCommand::IsPermissionGranted);
  EXPECT_EQ(granted_notification_command("plugin:notification|request_permission"),
            NotificationCommand::RequestPermission);
  EXPECT_EQ(granted_notification_command("plugin:notification|notify"), NotificationCommand::Notify);
  // Another plug-in, an ungranted command of the same one, a capital letter and a trailing space
  // are all refused.
  for (const char* refused : {"plugin:sql|execute", "plugin:notification|cancel", "plugin:clipboard-manager|read_text",
                              "plugin:notification|Notify", "plugin:notification|notify "})
    EXPECT_EQ(granted_notification_command(refused), std::nullopt) << refused;
  // The prefix says nothing about permission: this command is refused above.
  EXPECT_TRUE(is_plugin_command("plugin:sql|execute"));
  EXPECT_FALSE(is_plugin_command("get_setting"));
  EXPECT_FALSE(is_plugin_command("Plugin:x"));
  EXPECT_EQ(acl_refusal_text("plugin:sql|execute"), "Command plugin:sql|execute not allowed by ACL");
  // A refused name comes back cut to its first 80 characters.
  const std::string huge = "plugin:" + std::string(1'000'000, 'x');
  // "plugin:" takes 7 of the 80 characters, which leaves 73.
  EXPECT_EQ(acl_refusal_text(huge), "Command plugin:" + std::string(73, 'x') + "… not allowed by ACL");
}

TEST(PluginCommands, NotifyReadsTitleAndBodyFromOptions) {
  auto ok = read_notify_args(Json::parse(R"({"options": {"title": "Új értesítés", "body": "Rendelés érkezett"}})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->title, "Új értesítés");
  EXPECT_EQ(ok->body, "Rendelés érkezett");
  auto no_body = read_notify_args(Json::parse(R"({"options": {"title": "T"}})"));
  ASSERT_TRUE(no_body.ok());
  // A missing body stays absent instead of becoming an empty text.
  EXPECT_EQ(no_body->body, std::nullopt);

  for (const char* bad : {R"({})", R"({"options": 3})", R"({"options": {"body": "x"}})", R"([])"}) {
    auto r = read_notify_args(Json::parse(bad));
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_TRUE(r.error().starts_with("invalid args `options` for command `notify`: ")) << r.error();
    }
  }
}

}  // namespace
}  // namespace vesko
