/*
 * Fills the command table with the catalog commands, tying each command name to its argument names
 * and kinds and to the handler that runs it. Handlers fetch arguments by position, not by name:
 * get_product reads its pid as a.text(0). The order and kinds in a list here therefore have to
 * change together with the handler's reads.
 */
#include "catalog/commands.h"

#include "catalog/handlers.h"
#include "shell/command_table.h"

namespace vesko {

void register_catalog_commands(CommandTable& t) {
  using K = ArgKind;
  namespace c = catalog;
  t.add({"get_products", 3, Mode::Async, {}, c::get_products});
  t.add({"get_categories", 3, Mode::Async, {}, c::get_categories});
  t.add({"get_product", 3, Mode::Async, {{"pid", K::Text}}, c::get_product});
  // Takes the numeric local id that the variants' product_id column refers to, whereas get_product
  // looks up by the text pid.
  t.add({"get_product_variants", 3, Mode::Async, {{"productId", K::Integer}}, c::get_product_variants});
  // An empty query becomes the pattern "%%", so it lists the active products instead of nothing.
  t.add({"search_products", 3, Mode::Async, {{"query", K::Text}}, c::search_products});
  t.add({"get_inventory", 3, Mode::Async, {}, c::get_inventory});
  t.add({"adjust_inventory", 3, Mode::Async,
         {{"productId", K::Integer}, {"quantityChange", K::Integer}, {"reason", K::OptText}}, c::adjust_inventory});
  t.add({"adjust_stock", 3, Mode::Async, {{"variantId", K::Integer}, {"quantity", K::Integer}, {"reason", K::Text}},
         c::adjust_stock});
  t.add({"get_stock_levels", 3, Mode::Async, {{"variantIds", K::OptIntList}}, c::get_stock_levels});
  t.add({"list_stock_movements", 3, Mode::Async, {{"productId", K::OptInteger}, {"limit", K::OptInteger}},
         c::list_stock_movements});
  t.add({"create_stock_audit", 3, Mode::Async, {{"notes", K::OptText}}, c::create_stock_audit});
  t.add({"list_stock_audits", 3, Mode::Async, {}, c::list_stock_audits});
  t.add({"get_stock_audit", 3, Mode::Async, {{"auditPid", K::Text}}, c::get_stock_audit});
  t.add({"set_audit_item_count", 3, Mode::Async,
         {{"auditPid", K::Text}, {"productId", K::Integer}, {"counted", K::Integer}, {"note", K::OptText}},
         c::set_audit_item_count});
  t.add({"clear_audit_item_count", 3, Mode::Async, {{"auditPid", K::Text}, {"productId", K::Integer}},
         c::clear_audit_item_count});
  t.add({"finalize_stock_audit", 3, Mode::Async, {{"auditPid", K::Text}}, c::finalize_stock_audit});
  t.add({"delete_stock_audit", 3, Mode::Async, {{"auditPid", K::Text}}, c::delete_stock_audit});
  t.add({"lookup_catalog_barcode", 3, Mode::Async, {{"barcode", K::Text}}, c::lookup_catalog_barcode});
  // AnyJson lets the payload through as it came; the handler posts it unchanged as the request
  // body.
  t.add({"quick_create_product", 3, Mode::Async, {{"payload", K::AnyJson}}, c::quick_create_product});
}

}  // namespace vesko
