/*
 * Declares the hook that receives the command table for the sales commands.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_sales_commands(CommandTable& table);
}  // namespace vesko
