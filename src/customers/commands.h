/*
 * Declares the function that adds customer commands to a CommandTable.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_customer_commands(CommandTable& table);
}  // namespace vesko
