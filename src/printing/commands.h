/*
 * Declares the call that adds the printing commands to a table.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_printing_commands(CommandTable& table);
}  // namespace vesko
