/*
 * Declares the handlers behind the catalog commands, all with the one signature the command table
 * takes. A handler reads its arguments by position from Args and returns either its JSON answer or
 * an error text.
 */
#pragma once
#include "shell/command_table.h"

namespace vesko::catalog {

// Read-only catalog queries.
CommandResult get_products(CommandContext& ctx, const Args& a);
CommandResult get_categories(CommandContext& ctx, const Args& a);
// Finds inactive products too, since it filters by pid alone; an unknown pid is an error.
CommandResult get_product(CommandContext& ctx, const Args& a);
CommandResult get_product_variants(CommandContext& ctx, const Args& a);
CommandResult search_products(CommandContext& ctx, const Args& a);
// A product with three active variants gives up to three rows; one with none gives a single row
// with quantity 0.
CommandResult get_inventory(CommandContext& ctx, const Args& a);

// Stock levels and the movement log.
CommandResult adjust_inventory(CommandContext& ctx, const Args& a);
CommandResult adjust_stock(CommandContext& ctx, const Args& a);
CommandResult get_stock_levels(CommandContext& ctx, const Args& a);
CommandResult list_stock_movements(CommandContext& ctx, const Args& a);

// Stock-taking audits.
CommandResult create_stock_audit(CommandContext& ctx, const Args& a);
CommandResult list_stock_audits(CommandContext& ctx, const Args& a);
CommandResult get_stock_audit(CommandContext& ctx, const Args& a);
CommandResult set_audit_item_count(CommandContext& ctx, const Args& a);
CommandResult clear_audit_item_count(CommandContext& ctx, const Args& a);
CommandResult finalize_stock_audit(CommandContext& ctx, const Args& a);
CommandResult delete_stock_audit(CommandContext& ctx, const Args& a);

// The back office's central catalogue.
CommandResult lookup_catalog_barcode(CommandContext& ctx, const Args& a);
// Still returns the back office's answer when the local write fails, which is only logged.
CommandResult quick_create_product(CommandContext& ctx, const Args& a);

}  // namespace vesko::catalog
