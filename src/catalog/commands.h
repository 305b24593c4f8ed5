/*
 * Adds the catalog commands to a CommandTable, which is only forward-declared here.
 */
#pragma once

namespace vesko {
class CommandTable;
void register_catalog_commands(CommandTable& table);
}  // namespace vesko
