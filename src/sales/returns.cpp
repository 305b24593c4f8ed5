#include "sales/returns.h"

#include <algorithm>
#include <cmath>

#include "backoffice/sync_queue.h"
#include "catalog/stock.h"
#include "customers/loyalty_config.h"
#include "db/db_state.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/logging.h"
#include "lib/uuid.h"
#include "sales/sales_util.h"

namespace vesko {

namespace {

constexpr const char* kCashRefundTillClosed =
    "A készpénzes visszatérítés nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő "
    "készpénz (váltópénz) megadásával.";

std::optional<std::string> opt_text_strict(const Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.req_text(col);
}

std::string dump_or_empty(const Json& j) {
  try {
    return j.dump();
  } catch (const Json::exception&) {
    return {};
  }
}

// What the customer paid for the order, which its refunds together never go
// beyond: for a cash sale what the drawer took, its total to the nearest 5
// forints; for any other its total in whole forints. An order whose total
// cannot be read counts as 0.
double paid_for_order(const Db& db, std::int64_t order_id) {
  try {
    auto st = db.prepare("SELECT total, payment_method FROM orders WHERE id = ?1");
    st.bind_all(order_id);
    step_one(st);
    const double total = st.req_real(0);
    const bool cash = !st.is_null(1) && st.req_text(1) == "cash";
    return cash ? round_cash(total) : std::round(total);
  } catch (const DbError&) {
    return 0;
  }
}

// Whether every piece sold on the order has come back in a completed return;
// nullopt for an order without lines, whose pieces cannot be counted.
std::optional<bool> every_piece_back(const Db& db, std::int64_t order_id) {
  std::int64_t sold = 0, back = 0;
  try {
    auto st = db.prepare("SELECT COALESCE(SUM(quantity), 0) FROM order_items WHERE order_id = ?1");
    st.bind_all(order_id);
    step_one(st);
    sold = st.req_int64(0);
    auto rt = db.prepare(
        "SELECT COALESCE(SUM(quantity), 0) FROM returns WHERE order_id = ?1 AND status = 'completed' "
        "AND order_item_id IS NOT NULL");
    rt.bind_all(order_id);
    step_one(rt);
    back = rt.req_int64(0);
  } catch (const DbError&) {
    return std::nullopt;
  }
  if (sold <= 0) return std::nullopt;
  return back >= sold;
}

// The refund amounts of the order's returns with one of the given statuses
// (an SQL list such as "'pending','completed'"), leaving one return out.
double refunded_of_order(const Db& db, std::int64_t order_id, const char* statuses, std::int64_t except_return = 0) {
  try {
    auto st = db.prepare(std::string("SELECT COALESCE(SUM(refund_amount), 0) FROM returns WHERE order_id = ?1 AND id != ?2 "
                                     "AND status IN (") +
                         statuses + ")");
    st.bind_all(order_id, except_return);
    step_one(st);
    return st.req_real(0);
  } catch (const DbError&) {
    return 0;
  }
}

// Puts `quantity` pieces back on one variant's stock row (one is made when
// the variant has none).
void restock_variant(const Db& db, std::int64_t variant_id, std::int64_t quantity) {
  std::int64_t current = 0;
  auto read = db.prepare("SELECT quantity FROM stock_levels WHERE variant_id = ?1");
  read.bind_all(variant_id);
  if (read.step() && read.type(0) == SQLITE_INTEGER) current = read.int64(0);
  write_variant_stock(db, variant_id, current + quantity);
}

// What leaves the till for a refund of `amount`, when the order has `left` of
// what the customer paid: cash in multiples of 5 forints, as a cash sale takes
// it, so the drawer can pay it to the forint, to the nearest 5, or the 5 Ft
// step below where the nearest would pay back more than was paid; any other
// way the whole forints.
double paid_back(std::string_view refund_method, double amount, double left) {
  if (refund_method != "cash") return std::round(amount);
  const double nearest = round_cash(amount);
  return nearest <= left ? nearest : std::floor(std::max(left, 0.0) / 5) * 5;
}

}  // namespace

OJson Return::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["order_id"] = order_id;
  j["order_item_id"] = opt_json(order_item_id);
  j["quantity"] = quantity;
  j["reason"] = reason;
  j["type"] = type;
  j["status"] = status;
  j["refund_amount"] = refund_amount;
  j["refund_method"] = opt_json(refund_method);
  j["notes"] = opt_json(notes);
  j["order_number"] = opt_json(order_number);
  j["product_name"] = opt_json(product_name);
  j["customer_name"] = opt_json(customer_name);
  j["created_at"] = created_at;
  j["updated_at"] = updated_at;
  return j;
}

OJson create_return(DbState& state, const Services& services, const std::string& order_pid, std::int64_t order_item_id,
                    std::int64_t quantity, const std::string& reason, const std::string& refund_method) {
  auto db = state.lock();
  ensure_returns_schema(*db);
  const std::string now = now_text(services);
  return with_transaction(*db, [&]() -> OJson {
    std::int64_t order_id = 0;
    std::string order_number;
    try {
      auto st = db->prepare("SELECT id, order_number, customer_id FROM orders WHERE pid = ?1 OR order_number = ?1");
      st.bind_all(order_pid);
      step_one(st);
      order_id = st.req_int64(0);
      order_number = st.req_text(1);
    } catch (const DbError& e) {
      throw CommandError(std::string("Rendelés nem található: ") + e.what());
    }
    std::string product_name;
    std::int64_t purchased = 0;
    double unit_price = 0;
    try {
      auto st = db->prepare(
          "SELECT product_name, product_id, unit_price, quantity FROM order_items WHERE id = ?1 AND order_id = ?2");
      st.bind_all(order_item_id, order_id);
      step_one(st);
      product_name = st.req_text(0);
      unit_price = st.req_real(2);
      purchased = st.req_int64(3);
    } catch (const DbError& e) {
      throw CommandError(std::string("Tétel nem található: ") + e.what());
    }
    std::int64_t returned = 0;
    try {
      auto st = db->prepare(
          "SELECT COALESCE(SUM(quantity), 0) FROM returns WHERE order_item_id = ?1 AND status IN ('pending','completed')");
      st.bind_all(order_item_id);
      if (st.step()) returned = st.req_int64(0);
    } catch (const DbError&) {
      returned = 0;
    }
    if (quantity < 1) throw CommandError("A visszaküldendő mennyiségnek pozitívnak kell lennie");
    const std::int64_t returnable = purchased - returned;
    if (quantity > returnable) throw CommandError("Túl sok darab visszaküldése (max: " + std::to_string(returnable) + ")");

    // The customer gets back what these pieces cost them: their part of what
    // was paid for the order, so an order-wide discount (a loyalty tier,
    // redeemed points, cash rounding) is taken back in proportion. Money goes
    // back in whole forints, and cash in multiples of 5, so a drawer can
    // balance; the return that takes the order's last pieces gets whatever is
    // left, so a full return pays back what was paid, and the order's returns
    // together never pay out more than that.
    const double payable = paid_for_order(*db, order_id);
    double lines_total = 0;
    std::int64_t pieces_sold = 0;
    {
      auto st = db->prepare(
          "SELECT COALESCE(SUM(COALESCE(total_price, unit_price * quantity)), 0), COALESCE(SUM(quantity), 0) "
          "FROM order_items WHERE order_id = ?1");
      st.bind_all(order_id);
      step_one(st);
      lines_total = st.req_real(0);
      pieces_sold = st.req_int64(1);
    }
    std::int64_t pieces_returned = 0;
    try {
      auto st = db->prepare(
          "SELECT COALESCE(SUM(quantity), 0) FROM returns WHERE order_id = ?1 AND status IN ('pending','completed')");
      st.bind_all(order_id);
      if (st.step()) pieces_returned = st.req_int64(0);
    } catch (const DbError&) {
      pieces_returned = 0;
    }
    const double left =
        std::max(std::round(payable - refunded_of_order(*db, order_id, "'pending','completed'")), 0.0);
    const bool takes_the_rest = pieces_returned + quantity >= pieces_sold;
    const double list_amount = unit_price * static_cast<double>(quantity);
    const double share = lines_total > 0 ? std::round(list_amount * payable / lines_total) : 0;

    Return r;
    r.refund_amount = paid_back(refund_method, takes_the_rest ? left : std::clamp(share, 0.0, left), left);
    r.pid = generate_uuid();
    try {
      auto st = db->prepare("SELECT name FROM customers WHERE id = (SELECT customer_id FROM orders WHERE id = ?1)");
      st.bind_all(order_id);
      step_one(st);
      r.customer_name = opt_text_strict(st, 0);
    } catch (const DbError&) {
      r.customer_name.reset();
    }
    // Cash paid out of a drawer no shift counts would be in no X report and
    // no closing, and the next shift would expect it still there. A card
    // refund moves no cash: it is recorded while the till is closed as well.
    auto shift_id = open_shift_id(*db);
    if (!shift_id && refund_method == "cash") throw CommandError(kCashRefundTillClosed);
    db->prepare(
          "INSERT INTO returns (pid, order_id, order_item_id, quantity, reason, type, status, refund_amount, "
          "refund_method, notes, created_at, updated_at, shift_id) VALUES (?1, ?2, ?3, ?4, ?5, 'refund', 'pending', ?6, "
          "?7, NULL, ?8, ?8, ?9)")
        .bind_all(r.pid, order_id, order_item_id, quantity, reason, r.refund_amount, refund_method, now, shift_id)
        .run();
    r.id = db->last_insert_rowid();

    Json payload = Json::object();
    payload["order_pid"] = order_pid;
    payload["pid"] = r.pid;
    payload["product_name"] = product_name;
    payload["quantity"] = quantity;
    payload["reason"] = reason;
    payload["refund_amount"] = r.refund_amount;
    payload["refund_method"] = refund_method;
    payload["status"] = "pending";
    (void)enqueue_sync(*db, *services.clock, "return", r.id, dump_or_empty(payload));

    r.order_id = order_id;
    r.order_item_id = order_item_id;
    r.quantity = quantity;
    r.reason = reason;
    r.type = "refund";
    r.status = "pending";
    r.refund_method = refund_method;
    r.order_number = order_number;
    r.product_name = product_name;
    r.created_at = now;
    r.updated_at = now;
    return r.to_json();
  });
}

OJson get_returns(DbState& state) {
  auto db = state.lock();
  ensure_returns_schema(*db);
  auto st = db->prepare(
      "SELECT r.id, r.pid, r.order_id, r.order_item_id, r.quantity, r.reason, r.type, r.status, r.refund_amount, "
      "r.refund_method, r.notes, o.order_number, oi.product_name, c.name, r.created_at, r.updated_at FROM returns r "
      "LEFT JOIN orders o ON o.id = r.order_id LEFT JOIN order_items oi ON oi.id = r.order_item_id "
      "LEFT JOIN customers c ON c.id = o.customer_id ORDER BY r.created_at DESC");
  OJson out = OJson::array();
  while (st.step()) {
    Return r;
    r.id = st.req_int64(0);
    r.pid = st.req_text(1);
    r.order_id = st.req_int64(2);
    if (!st.is_null(3)) r.order_item_id = st.req_int64(3);
    r.quantity = st.req_int64(4);
    r.reason = st.req_text(5);
    r.type = st.req_text(6);
    r.status = st.req_text(7);
    r.refund_amount = st.req_real(8);
    r.refund_method = opt_text_strict(st, 9);
    r.notes = opt_text_strict(st, 10);
    r.order_number = opt_text_strict(st, 11);
    r.product_name = opt_text_strict(st, 12);
    r.customer_name = opt_text_strict(st, 13);
    r.created_at = st.req_text(14);
    r.updated_at = st.req_text(15);
    out.push_back(r.to_json());
  }
  return out;
}

OJson process_refund(DbState& state, const Services& services, const std::string& return_pid) {
  auto db = state.lock();
  ensure_returns_schema(*db);
  const std::string now = now_text(services);
  std::int64_t order_id = 0;
  double refund_amount = 0;
  std::string refund_method;
  std::string new_status;
  // Completion, restock, order status, points and the upload happen together
  // or not at all.
  with_transaction(*db, [&] {
    std::int64_t return_id = 0;
    std::optional<std::int64_t> order_item_id;
    std::int64_t quantity = 0;
    {
      auto st = db->prepare(
          "SELECT id, order_id, order_item_id, quantity, refund_amount, status, refund_method FROM returns WHERE pid = ?1");
      st.bind_all(return_pid);
      step_one(st);
      return_id = st.req_int64(0);
      order_id = st.req_int64(1);
      if (!st.is_null(2)) order_item_id = st.req_int64(2);
      quantity = st.req_int64(3);
      refund_amount = st.req_real(4);
      if (st.is_null(5) || st.req_text(5) != "pending") throw CommandError("A visszatérítés már feldolgozásra került");
      if (!st.is_null(6)) refund_method = st.req_text(6);
    }
    // A return recorded before a later one of the same order was completed (or
    // by an older version of the till) may ask for more than the order has left.
    const double left = std::max(
        std::round(paid_for_order(*db, order_id) - refunded_of_order(*db, order_id, "'completed'", return_id)), 0.0);
    refund_amount = paid_back(refund_method, std::clamp(refund_amount, 0.0, left), left);
    db->prepare("UPDATE returns SET status = 'completed', refund_amount = ?1, updated_at = ?2 WHERE id = ?3")
        .bind_all(refund_amount, now, return_id)
        .run();

    if (order_item_id) {
      std::optional<std::int64_t> product_id, variant_id;
      try {
        auto st = db->prepare("SELECT product_id, variant_id FROM order_items WHERE id = ?1");
        st.bind_all(*order_item_id);
        step_one(st);
        if (!st.is_null(0)) product_id = st.req_int64(0);
        if (!st.is_null(1)) variant_id = st.req_int64(1);
      } catch (const DbError&) {
        product_id.reset();
      }
      if (product_id) {
        // The pieces go back where they were sold from.
        if (variant_id)
          restock_variant(*db, *variant_id, quantity);
        else
          set_stock_for_product(*db, *product_id, stock_qty_for_product(*db, *product_id) + quantity);
        log_movement(*db, *product_id, "return", quantity, "Visszaküldés feldolgozva: " + return_pid);
      }
    }

    const double paid = paid_for_order(*db, order_id);
    double refunded = 0;
    try {
      auto st = db->prepare("SELECT COALESCE(SUM(refund_amount), 0) FROM returns WHERE order_id = ?1 AND status = 'completed'");
      st.bind_all(order_id);
      step_one(st);
      refunded = st.req_real(0);
    } catch (const DbError&) {
      refunded = 0;
    }
    // The order is refunded once every piece is back: the cash rounding may
    // have left a few forints unpaid, or paid them with an earlier piece.
    // Without lines to count, once its refunds reach what was paid.
    const bool refunded_all = every_piece_back(*db, order_id).value_or(refunded >= paid - 0.01);
    new_status = refunded_all ? "refunded" : "partially_refunded";
    db->prepare("UPDATE orders SET status = ?1, updated_at = ?2 WHERE id = ?3").bind_all(new_status, now, order_id).run();

    std::optional<std::int64_t> customer_id;
    try {
      auto st = db->prepare("SELECT customer_id FROM orders WHERE id = ?1");
      st.bind_all(order_id);
      step_one(st);
      if (!st.is_null(0)) customer_id = st.req_int64(0);
    } catch (const DbError&) {
      customer_id.reset();
    }
    if (customer_id) {
      const LoyaltyConfigDto cfg = read_loyalty_config(*db);
      const double raw = refund_amount / cfg.currency_per_point;
      const std::int64_t points = std::isfinite(raw) ? static_cast<std::int64_t>(std::floor(raw)) : 0;
      if (points >= 1) {
        std::optional<std::int64_t> account_id;
        std::int64_t balance = 0;
        try {
          auto st = db->prepare("SELECT id, pid, points_balance FROM loyalty_accounts WHERE customer_id = ?1");
          st.bind_all(*customer_id);
          step_one(st);
          account_id = st.req_int64(0);
          balance = st.is_null(2) ? 0 : st.req_int64(2);
        } catch (const DbError&) {
          account_id.reset();
        }
        if (account_id) {
          db->prepare("UPDATE loyalty_accounts SET points_balance = ?1, updated_at = ?2 WHERE id = ?3")
              .bind_all(std::max<std::int64_t>(balance - points, 0), now, *account_id)
              .run();
          db->prepare(
                "INSERT INTO loyalty_transactions (pid, loyalty_account_id, order_id, type, points, description) "
                "VALUES (?1, ?2, ?3, 'refund', ?4, ?5)")
              .bind_all(generate_uuid(), *account_id, order_id, -points, "Visszaküldés miatti pontlevonás")
              .run();
        }
      }
    }

    Json payload = Json::object();
    payload["order_pid"] = nullptr;
    try {
      auto st = db->prepare("SELECT pid FROM orders WHERE id = ?1");
      st.bind_all(order_id);
      if (st.step() && !st.is_null(0)) payload["order_pid"] = st.req_text(0);
    } catch (const DbError&) {
    }
    payload["product_name"] = nullptr;
    if (order_item_id) {
      try {
        auto st = db->prepare("SELECT product_name FROM order_items WHERE id = ?1");
        st.bind_all(*order_item_id);
        if (st.step() && !st.is_null(0)) payload["product_name"] = st.req_text(0);
      } catch (const DbError&) {
      }
    }
    payload["pid"] = return_pid;
    payload["quantity"] = quantity;
    payload["refund_amount"] = refund_amount;
    payload["status"] = "completed";
    (void)enqueue_sync(*db, *services.clock, "return", return_id, dump_or_empty(payload));
  });
  logger("app_lib")->info("Refund processed for return {} (order {}), amount: {}, order status: {}", return_pid, order_id,
                          refund_amount, new_status);
  return nullptr;
}

}  // namespace vesko
