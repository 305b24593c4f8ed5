#include "catalog/commands.h"

#include "shell/command_table.h"

namespace vesko {

void register_catalog_commands(CommandTable& t) {
  using K = ArgKind;
  t.add(placeholder("get_products", 3, Mode::Async, {}));
  t.add(placeholder("get_categories", 3, Mode::Async, {}));
  t.add(placeholder("get_product", 3, Mode::Async, {{"pid", K::Text}}));
  t.add(placeholder("get_product_variants", 3, Mode::Async, {{"productId", K::Integer}}));
  t.add(placeholder("search_products", 3, Mode::Async, {{"query", K::Text}}));
  t.add(placeholder("get_inventory", 3, Mode::Async, {}));
  t.add(placeholder("adjust_inventory", 3, Mode::Async,
                    {{"productId", K::Integer}, {"quantityChange", K::Integer}, {"reason", K::OptText}}));
  t.add(placeholder("adjust_stock", 3, Mode::Async,
                    {{"variantId", K::Integer}, {"quantity", K::Integer}, {"reason", K::Text}}));
  t.add(placeholder("get_stock_levels", 3, Mode::Async, {{"variantIds", K::OptIntList}}));
  t.add(placeholder("list_stock_movements", 3, Mode::Async, {{"productId", K::OptInteger}, {"limit", K::OptInteger}}));
  t.add(placeholder("create_stock_audit", 3, Mode::Async, {{"notes", K::OptText}}));
  t.add(placeholder("list_stock_audits", 3, Mode::Async, {}));
  t.add(placeholder("get_stock_audit", 3, Mode::Async, {{"auditPid", K::Text}}));
  t.add(placeholder("set_audit_item_count", 3, Mode::Async,
                    {{"auditPid", K::Text}, {"productId", K::Integer}, {"counted", K::Integer}, {"note", K::OptText}}));
  t.add(placeholder("finalize_stock_audit", 3, Mode::Async, {{"auditPid", K::Text}}));
  t.add(placeholder("delete_stock_audit", 3, Mode::Async, {{"auditPid", K::Text}}));
  t.add(placeholder("lookup_catalog_barcode", 3, Mode::Async, {{"barcode", K::Text}}));
  t.add(placeholder("quick_create_product", 3, Mode::Async, {{"payload", K::AnyJson}}));
}

}  // namespace vesko
