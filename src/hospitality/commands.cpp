#include "hospitality/commands.h"

#include "shell/command_table.h"

namespace vesko {

void register_hospitality_commands(CommandTable& t) {
  t.add(placeholder("record_hospitality_payment", 8, Mode::Async, {{"payload", ArgKind::Record}}));
}

}  // namespace vesko
