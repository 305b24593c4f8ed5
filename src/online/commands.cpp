#include "online/commands.h"

#include "shell/command_table.h"

namespace vesko {

void register_online_commands(CommandTable& t) {
  using K = ArgKind;
  t.add(placeholder("fetch_web_orders", 7, Mode::Async, {{"status", K::OptText}, {"limit", K::OptInteger}}));
  t.add(placeholder("update_web_order_status", 7, Mode::Async, {{"orderPid", K::Text}, {"status", K::Text}}));
  t.add(placeholder("fetch_web_returns", 7, Mode::Async, {}));
  t.add(placeholder("process_web_return", 7, Mode::Async, {{"returnPid", K::Text}, {"action", K::Text}}));
  t.add(placeholder("fetch_repairs", 7, Mode::Async, {{"limit", K::OptInteger}}));
  t.add(placeholder("create_repair", 7, Mode::Async, {{"payload", K::AnyJson}}));
  t.add(placeholder("fetch_repair_history", 7, Mode::Async, {{"repairPid", K::Text}}));
  t.add(placeholder("lookup_imei", 7, Mode::Async, {{"imei", K::Text}}));
  t.add(placeholder("foxpost_create_parcel", 7, Mode::Async, {{"orderPid", K::Text}}));
  t.add(placeholder("foxpost_download_label", 7, Mode::Async, {{"orderPid", K::Text}}));
  t.add(placeholder("fetch_notifications", 7, Mode::Async, {{"unreadOnly", K::OptBoolean}, {"limit", K::OptInteger}}));
  t.add(placeholder("mark_notification_read", 7, Mode::Async, {{"pid", K::Text}}));
  t.add(placeholder("mark_all_notifications_read", 7, Mode::Async, {}));
  t.add(placeholder("pos_companion_session", 7, Mode::Async, {{"sessionId", K::OptText}, {"deviceName", K::OptText}}));
  t.add(placeholder("pos_companion_events", 7, Mode::Async, {{"sessionId", K::Text}}));
}

}  // namespace vesko
