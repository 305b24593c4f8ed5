/*
 * Declares the function that adds the restaurant payment commands to a table.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_hospitality_commands(CommandTable& table);
}  // namespace vesko
