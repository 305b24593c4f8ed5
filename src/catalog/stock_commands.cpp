/*
 * Books manual stock changes and reads stock figures back as JSON. A change runs in one
 * transaction under the database lock: the current quantity is read, the change is added with an
 * overflow check, a negative result is refused, and only then is the new figure written. One path
 * takes a product and works through its default variant; the other takes a variant and looks up
 * the owning product, because movements are logged per product.
 */
#include <string>
#include <vector>

#include "catalog/handlers.h"
#include "catalog/records.h"
#include "catalog/stock.h"
#include "db/db_state.h"
#include "db/transaction.h"
#include "lib/logging.h"

namespace vesko::catalog {

namespace {

// Stock figures are 64-bit; a change that would not fit is refused rather than
// wrapped round into a nonsense quantity.
std::int64_t checked_sum(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) throw CommandError("Érvénytelen mennyiség");
  return out;
}

bool product_exists(const Db& db, std::int64_t product_id) {
  auto st = db.prepare("SELECT 1 FROM products WHERE id = ?1");
  st.bind_all(product_id);
  return st.step();
}

}  // namespace

CommandResult adjust_inventory(CommandContext& ctx, const Args& a) {
  const std::int64_t product_id = a.integer(0);
  const std::int64_t change = a.integer(1);
  const auto reason = a.opt_text(2);
  auto db = ctx.state->lock();
  return with_transaction(*db, [&]() -> CommandResult {
    // An unknown id would otherwise get an orphan variant, stock row and movement.
    if (!product_exists(*db, product_id)) throw CommandError("Termék nem található");
    // With no active variant the current figure is 0. A change of 5 then gives 5 and
    // set_stock_for_product creates the variant, while a change of -1 is refused before anything
    // is created.
    const std::int64_t updated = checked_sum(stock_qty_for_product(*db, product_id), change);
    if (updated < 0) throw CommandError("Nincs elegendő készlet");
    set_stock_for_product(*db, product_id, updated);
    // The log takes the signed change, not the new total: going from 8 to 5 is logged as -3.
    log_movement(*db, product_id, "adjustment", change, reason);
    return OJson(updated);
  });
}

CommandResult adjust_stock(CommandContext& ctx, const Args& a) {
  const std::int64_t variant_id = a.integer(0);
  const std::int64_t change = a.integer(1);
  const std::string reason = a.text(2);
  {
    auto db = ctx.state->lock();
    with_transaction(*db, [&] {
      std::int64_t current = 0;
      auto st = db->prepare("SELECT quantity FROM stock_levels WHERE variant_id = ?1");
      st.bind_all(variant_id);
      // A missing stock row or a NULL quantity counts as 0; write_variant_stock then inserts or
      // updates as needed.
      if (st.step() && !st.is_null(0)) current = st.int64(0);
      const std::int64_t updated = checked_sum(current, change);
      if (updated < 0) throw CommandError("Insufficient stock");
      write_variant_stock(*db, variant_id, updated);
      // The stock screen books a variant's own changes here; the movement log
      // must show them like any other adjustment of the product.
      auto owner = db->prepare("SELECT product_id FROM product_variants WHERE id = ?1");
      owner.bind_all(variant_id);
      // Movements are keyed by product, so a variant without an owner gets its stock change but no
      // log row.
      if (owner.step() && !owner.is_null(0)) log_movement(*db, owner.int64(0), "adjustment", change, reason);
    });
  }
  logger("catalog")->info("Stock adjusted for variant {}: {} (reason: {})", variant_id, change, reason);
  return OJson(nullptr);
}

CommandResult get_stock_levels(CommandContext& ctx, const Args& a) {
  const auto ids = a.opt_int_list(0);
  // No list at all means every stock row, while an empty list means none, so the two must not be
  // merged.
  if (ids && ids->empty()) return OJson::array();
  std::string sql = "SELECT id, variant_id, quantity, reserved FROM stock_levels";
  if (ids) {
    std::string marks;
    // Three ids give "?,?,?"; the ids themselves are bound below and never become part of the SQL
    // text.
    for (size_t i = 0; i < ids->size(); ++i) marks += i ? ",?" : "?";
    sql += " WHERE variant_id IN (" + marks + ")";
  }
  auto db = ctx.state->lock();
  auto st = db->prepare(sql);
  // SQLite numbers parameters from 1, hence i + 1.
  if (ids)
    for (size_t i = 0; i < ids->size(); ++i) st.bind(static_cast<int>(i + 1), (*ids)[i]);
  std::vector<StockLevel> rows;
  while (st.step()) rows.push_back(StockLevel::from_row(st));
  return to_json_array(rows);
}

CommandResult list_stock_movements(CommandContext& ctx, const Args& a) {
  const auto product_id = a.opt_integer(0);
  const std::int64_t limit = a.opt_integer(1).value_or(100);
  // The inner join leaves out movements whose product row no longer exists.
  constexpr const char* kSelect =
      "SELECT m.id, m.pid, m.product_id, p.name, m.movement_type, m.quantity_change, m.reason, m.created_at "
      "FROM stock_movements m JOIN products p ON p.id = m.product_id ";
  auto db = ctx.state->lock();
  // The limit is ?2 with a product filter and ?1 without, so the bindings below must branch the
  // same way. The id breaks ties between equal times.
  Stmt st = product_id ? db->prepare(std::string(kSelect) +
                                     "WHERE m.product_id = ?1 ORDER BY m.created_at DESC, m.id DESC LIMIT ?2")
                       : db->prepare(std::string(kSelect) + "ORDER BY m.created_at DESC, m.id DESC LIMIT ?1");
  if (product_id)
    st.bind_all(*product_id, limit);
  else
    st.bind_all(limit);
  std::vector<StockMovement> rows;
  while (st.step()) rows.push_back(StockMovement::from_row(st));
  return to_json_array(rows);
}

}  // namespace vesko::catalog
