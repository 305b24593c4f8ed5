/*
 * Declares the call that adds the online commands to a table.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_online_commands(CommandTable& table);
}  // namespace vesko
