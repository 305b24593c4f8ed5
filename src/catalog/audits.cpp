/*
 * Runs a stock count from snapshot to correction. Creating an audit copies the stock-tracked
 * products with their current quantities into audit lines, and counts are then recorded against
 * that snapshot. Finalizing writes the counted quantities to the stock, logs the movements and
 * queues a summary for upload. Counting, clearing, finalizing and deleting first look up the audit
 * as open, inside the same locked transaction as their writes, so the status cannot change in
 * between. They report refusals by throwing, which leaves the transaction body before later writes
 * are made.
 */
#include "catalog/audits.h"

#include "backoffice/sync_queue.h"
#include "catalog/handlers.h"
#include "catalog/records.h"
#include "catalog/stock.h"
#include "db/db_state.h"
#include "db/transaction.h"
#include "lib/clock.h"
#include "lib/logging.h"
#include "lib/services.h"
#include "lib/uuid.h"

namespace vesko {

namespace {

// The column order is a contract with audit_from_row, which reads by index; change both together.
// The trailing space lets callers append a WHERE or ORDER BY clause.
constexpr const char* kAuditColumns =
    "SELECT id, pid, status, started_at, finished_at, total_items, discrepancy_items, notes FROM stock_audits ";
// Read by index in audit_item_from_row, so the order here must match it.
constexpr const char* kItemColumns =
    "SELECT id, pid, audit_id, product_id, product_name, expected_quantity, counted_quantity, difference, note "
    "FROM stock_audit_items ";

// A missing value goes out as an explicit null, so the key is present in the JSON either way.
template <class T>
OJson or_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

// Only NULL gives an empty result. Any other value goes through the strict reader, so one it
// cannot read raises an error and does not pass for "not counted".
std::optional<std::int64_t> opt_req_int64(const Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.req_int64(col);
}
std::optional<std::string> opt_req_text(const Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.req_text(col);
}

}  // namespace

OJson StockAudit::to_json() const {
  return OJson{{"id", id},
               {"pid", pid},
               {"status", status},
               {"started_at", started_at},
               {"finished_at", or_null(finished_at)},
               {"total_items", total_items},
               {"discrepancy_items", discrepancy_items},
               {"notes", or_null(notes)}};
}

OJson StockAuditItem::to_json() const {
  return OJson{{"id", id},
               {"pid", pid},
               {"audit_id", audit_id},
               {"product_id", product_id},
               {"product_name", product_name},
               {"expected_quantity", expected_quantity},
               {"counted_quantity", or_null(counted_quantity)},
               {"difference", or_null(difference)},
               {"note", or_null(note)}};
}

OJson StockAuditWithItems::to_json() const {
  OJson out = OJson::object();
  out["audit"] = audit.to_json();
  out["items"] = to_json_array(items);
  return out;
}

StockAudit audit_from_row(const Stmt& st) {
  StockAudit a;
  a.id = st.req_int64(0);
  a.pid = st.req_text(1);
  a.status = st.req_text(2);
  a.started_at = st.req_text(3);
  a.finished_at = opt_req_text(st, 4);
  a.total_items = st.req_int64(5);
  a.discrepancy_items = st.req_int64(6);
  a.notes = opt_req_text(st, 7);
  return a;
}

StockAuditItem audit_item_from_row(const Stmt& st) {
  StockAuditItem i;
  i.id = st.req_int64(0);
  i.pid = st.req_text(1);
  i.audit_id = st.req_int64(2);
  i.product_id = st.req_int64(3);
  i.product_name = st.req_text(4);
  i.expected_quantity = st.req_int64(5);
  i.counted_quantity = opt_req_int64(st, 6);
  i.difference = opt_req_int64(st, 7);
  i.note = opt_req_text(st, 8);
  return i;
}

// Throws DbError when the pid is unknown. An audit without lines is still a valid result, with an
// empty item list.
StockAuditWithItems load_audit_with_items(const Db& db, const std::string& pid) {
  StockAuditWithItems out;
  {
    auto st = db.prepare(std::string(kAuditColumns) + "WHERE pid = ?1");
    st.bind_all(pid);
    if (!st.step()) throw DbError("Query returned no rows");
    out.audit = audit_from_row(st);
  }
  auto st = db.prepare(std::string(kItemColumns) + "WHERE audit_id = ?1 ORDER BY product_name");
  st.bind_all(out.audit.id);
  while (st.step()) out.items.push_back(audit_item_from_row(st));
  return out;
}

namespace catalog {

namespace {

// The open audit's id; anything else (unknown, finalized, unreadable) is refused.
std::int64_t open_audit_id(const Db& db, const std::string& pid) {
  try {
    auto st = db.prepare("SELECT id FROM stock_audits WHERE pid = ?1 AND status = 'open'");
    st.bind_all(pid);
    if (st.step()) return st.int64(0);
  } catch (const DbError&) {
  }
  throw CommandError("Nyitott leltár nem található");
}

struct Snapshotted {
  std::int64_t id;
  std::string name;
};

// One audit line as read for finalizing. An empty `counted` means nobody counted the product,
// which is different from a count of zero.
struct FinalLine {
  std::int64_t product_id;
  std::string product_name;
  std::int64_t expected;
  std::optional<std::int64_t> counted;
  std::optional<std::int64_t> difference;
};

// The line's expected quantity; none for a product that is not in the audit (or an unreadable line).
std::optional<std::int64_t> expected_of(const Db& db, std::int64_t audit_id, std::int64_t product_id) {
  try {
    auto st = db.prepare("SELECT expected_quantity FROM stock_audit_items WHERE audit_id = ?1 AND product_id = ?2");
    st.bind_all(audit_id, product_id);
    if (st.step()) return st.req_int64(0);
  } catch (const DbError&) {
  }
  return std::nullopt;
}

// After a line's count changed: the header's discrepancy tally counted again, and the line as stored.
OJson recounted_line(const Db& db, std::int64_t audit_id, std::int64_t product_id) {
  std::int64_t discrepancies = 0;
  {
    // Counted from the lines and not stepped up or down, because a line can be counted repeatedly:
    // with 10 expected, a count of 7 adds a discrepancy and a later count of 10 must take it away
    // again.
    auto st = db.prepare(
        "SELECT COUNT(*) FROM stock_audit_items WHERE audit_id = ?1 AND counted_quantity IS NOT NULL AND "
        "difference != 0");
    st.bind_all(audit_id);
    if (st.step()) discrepancies = st.int64(0);
  }
  db.prepare("UPDATE stock_audits SET discrepancy_items = ?1 WHERE id = ?2").bind_all(discrepancies, audit_id).run();

  auto st = db.prepare(std::string(kItemColumns) + "WHERE audit_id = ?1 AND product_id = ?2");
  st.bind_all(audit_id, product_id);
  if (!st.step()) throw DbError("Query returned no rows");
  return audit_item_from_row(st).to_json();
}

// Negative means stock is short: 7 counted against 10 expected gives -3. A subtraction that leaves
// the 64-bit range, such as the largest integer minus -1, is refused, since signed overflow is
// undefined in C++.
std::int64_t checked_difference(std::int64_t counted, std::int64_t expected) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(counted, expected, &out)) throw CommandError("Érvénytelen mennyiség");
  return out;
}

}  // namespace

// Header, lines and total are written in one transaction, so no audit becomes visible with only
// part of its lines.
CommandResult create_stock_audit(CommandContext& ctx, const Args& a) {
  const auto notes = a.opt_text(0);
  auto db = ctx.state->lock();
  return with_transaction(*db, [&]() -> CommandResult {
    const std::string pid = generate_uuid();
    db->prepare("INSERT INTO stock_audits (pid, status, notes) VALUES (?1, 'open', ?2)").bind_all(pid, notes).run();
    const std::int64_t audit_id = db->last_insert_rowid();

    // Collected in full before any line is written, so the product query is finished when the
    // stock lookups and inserts run. The size of this list also becomes total_items.
    std::vector<Snapshotted> products;
    {
      auto st = db->prepare("SELECT id, name FROM products WHERE " + is_stock_tracked("") + " ORDER BY name");
      while (st.step()) products.push_back({st.req_int64(0), st.req_text(1)});
    }
    auto insert = db->prepare(
        "INSERT INTO stock_audit_items (pid, audit_id, product_id, product_name, expected_quantity) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const auto& p : products) {
      // The expected quantity is frozen here. Stock changes made while the count goes on do not
      // alter it, and differences are measured against this figure.
      const std::int64_t expected = stock_qty_for_product(*db, p.id);
      insert.bind_all(generate_uuid(), audit_id, p.id, p.name, expected);
      insert.run();
      // SQLite takes new bindings only on a statement that was reset after its last step, so each
      // round must end with this before the next product is bound.
      insert.reset();
    }
    db->prepare("UPDATE stock_audits SET total_items = ?1 WHERE id = ?2")
        .bind_all(static_cast<std::int64_t>(products.size()), audit_id)
        .run();
    return load_audit_with_items(*db, pid).to_json();
  });
}

CommandResult list_stock_audits(CommandContext& ctx, const Args&) {
  auto db = ctx.state->lock();
  // The id settles the order of audits that share a started_at, with the later insert first.
  auto st = db->prepare(std::string(kAuditColumns) + "ORDER BY started_at DESC, id DESC");
  std::vector<StockAudit> rows;
  while (st.step()) rows.push_back(audit_from_row(st));
  return to_json_array(rows);
}

// Needs no open status, so finalized audits can be read as well.
CommandResult get_stock_audit(CommandContext& ctx, const Args& a) {
  auto db = ctx.state->lock();
  return load_audit_with_items(*db, a.text(0)).to_json();
}

CommandResult set_audit_item_count(CommandContext& ctx, const Args& a) {
  const std::string audit_pid = a.text(0);
  const std::int64_t product_id = a.integer(1);
  const std::int64_t counted = a.integer(2);
  const auto note = a.opt_text(3);
  // Zero is a valid count and means an empty shelf. A negative one is refused before the lock is
  // taken.
  if (counted < 0) return err("A megszámolt mennyiség nem lehet negatív");

  auto db = ctx.state->lock();
  return with_transaction(*db, [&]() -> CommandResult {
    const std::int64_t audit_id = open_audit_id(*db, audit_pid);
    // A product without a line, for example one created after the audit began, cannot be counted
    // into it.
    const auto expected = expected_of(*db, audit_id, product_id);
    if (!expected) throw CommandError("Tétel nem található a leltárban");
    const std::int64_t difference = checked_difference(counted, *expected);

    // A given note replaces the stored one. Without it the column is left out of the UPDATE, so
    // counting a line again keeps an earlier remark.
    if (note) {
      db->prepare(
            "UPDATE stock_audit_items SET counted_quantity = ?1, difference = ?2, note = ?3 "
            "WHERE audit_id = ?4 AND product_id = ?5")
          .bind_all(counted, difference, *note, audit_id, product_id)
          .run();
    } else {
      db->prepare(
            "UPDATE stock_audit_items SET counted_quantity = ?1, difference = ?2 WHERE audit_id = ?3 AND product_id = ?4")
          .bind_all(counted, difference, audit_id, product_id)
          .run();
    }

    // Must follow the UPDATE, so that the tally and the returned line include the count just
    // written.
    return recounted_line(*db, audit_id, product_id);
  });
}

CommandResult clear_audit_item_count(CommandContext& ctx, const Args& a) {
  const std::string audit_pid = a.text(0);
  const std::int64_t product_id = a.integer(1);
  auto db = ctx.state->lock();
  return with_transaction(*db, [&]() -> CommandResult {
    const std::int64_t audit_id = open_audit_id(*db, audit_pid);
    // Without this check the UPDATE below would match no row for an unknown product, and the
    // caller would get a less telling error from the reload.
    if (!expected_of(*db, audit_id, product_id)) throw CommandError("Tétel nem található a leltárban");
    // The line is as it was before any count: finalising leaves its stock alone. Its note stays.
    db->prepare(
          "UPDATE stock_audit_items SET counted_quantity = NULL, difference = NULL WHERE audit_id = ?1 AND product_id = ?2")
        .bind_all(audit_id, product_id)
        .run();
    return recounted_line(*db, audit_id, product_id);
  });
}

// Works once per audit: the lookup demands the open status and the end of the transaction sets
// 'finalized', so a second call is refused and the corrections are not applied twice.
CommandResult finalize_stock_audit(CommandContext& ctx, const Args& a) {
  const std::string audit_pid = a.text(0);
  const Clock& clock = *ctx.services->clock;
  auto db = ctx.state->lock();
  return with_transaction(*db, [&]() -> CommandResult {
    const std::int64_t audit_id = open_audit_id(*db, audit_pid);

    std::vector<FinalLine> lines;
    {
      auto st = db->prepare(
          "SELECT product_id, product_name, expected_quantity, counted_quantity, difference FROM stock_audit_items "
          "WHERE audit_id = ?1 ORDER BY id");
      st.bind_all(audit_id);
      while (st.step())
        lines.push_back({st.req_int64(0), st.req_text(1), st.req_int64(2), opt_req_int64(st, 3), opt_req_int64(st, 4)});
    }

    std::int64_t applied = 0;
    for (const auto& l : lines) {
      // An uncounted line leaves its product's stock alone, whereas a count of zero goes on and
      // can set the stock to zero.
      if (!l.counted) continue;
      // The stored difference is used when there is one, otherwise it is worked out again. With 10
      // expected and 7 counted, delta is -3: the stock is set to 7 and the movement records -3. If
      // the stock has meanwhile dropped to 8, both figures stay the same.
      const std::int64_t delta = l.difference ? *l.difference : checked_difference(*l.counted, l.expected);
      // A count equal to the snapshot writes neither stock nor movement, even when the stock has
      // moved since the audit was created.
      if (delta == 0) continue;
      // The count replaces the stock as it stands now; the movement records the
      // change against the snapshot.
      set_stock_for_product(*db, l.product_id, *l.counted);
      log_movement(*db, l.product_id, "audit", delta, "Leltár korrekció");
      ++applied;
    }

    // Taken once, so the audit row and the queued summary carry the same time.
    const std::string finished_at = rfc3339(clock.now());
    db->prepare("UPDATE stock_audits SET status = 'finalized', finished_at = ?1, discrepancy_items = ?2 WHERE id = ?3")
        .bind_all(finished_at, applied, audit_id)
        .run();

    Json items = Json::array();
    // The summary holds all lines, not just the corrected ones; an uncounted line appears with a
    // null count.
    for (const auto& l : lines) {
      items.push_back(Json{{"counted_quantity", l.counted ? Json(*l.counted) : Json(nullptr)},
                           {"difference", l.difference ? Json(*l.difference) : Json(nullptr)},
                           {"expected_quantity", l.expected},
                           {"product_id", l.product_id},
                           {"product_name", l.product_name}});
    }
    const Json payload{{"discrepancy_items", applied},
                       {"finished_at", finished_at},
                       {"items", items},
                       {"pid", audit_pid},
                       {"status", "finalized"}};
    // The corrections are already true of the shelf; a summary that cannot be
    // queued is no reason to undo them.
    auto queued = enqueue_sync(*db, clock, "stock_audit", audit_id, payload.dump());
    if (!queued.ok()) logger("catalog")->warn("Stock audit {} summary not queued: {}", audit_id, queued.error());

    // Read back from the database, so the answer shows the final status, time and tally as stored.
    return load_audit_with_items(*db, audit_pid).to_json();
  });
}

// Only an open audit can be deleted. A finalized one stays as the record behind corrections
// already made to the stock.
CommandResult delete_stock_audit(CommandContext& ctx, const Args& a) {
  const std::string audit_pid = a.text(0);
  auto db = ctx.state->lock();
  return with_transaction(*db, [&]() -> CommandResult {
    const std::int64_t audit_id = open_audit_id(*db, audit_pid);
    // The lines go before their header, so at no point does a line refer to an audit that is gone.
    db->prepare("DELETE FROM stock_audit_items WHERE audit_id = ?1").bind_all(audit_id).run();
    db->prepare("DELETE FROM stock_audits WHERE id = ?1").bind_all(audit_id).run();
    return OJson(nullptr);
  });
}

}  // namespace catalog
}  // namespace vesko
