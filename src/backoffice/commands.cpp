#include "backoffice/commands.h"

#include "shell/command_table.h"

namespace vesko {

void register_backoffice_commands(CommandTable& t) {
  using K = ArgKind;
  t.add(placeholder("fetch_staff", 2, Mode::Async, {}));
  t.add(placeholder("pin_login", 2, Mode::Async, {{"userPid", K::Text}, {"pin", K::Text}}));
  t.add(placeholder("set_cashier_pin", 2, Mode::Async, {{"pin", K::Text}}));
  t.add(placeholder("cashier_logout", 2, Mode::Async, {}));
  t.add(placeholder("sync_with_server", 2, Mode::Async, {}));
  t.add(placeholder("get_pending_sync_count", 2, Mode::Async, {}));
  t.add(placeholder("pull_catalog", 2, Mode::Async, {}));
}

}  // namespace vesko
