/*
 * Offers one function that adds the back-office commands to a caller's table.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_backoffice_commands(CommandTable& table);
}  // namespace vesko
