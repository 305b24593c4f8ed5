/*
 * Records till sales, reads and searches orders, and brings in orders known only to the back
 * office. A new sale writes the order, its lines, its queued upload and the stock change in one
 * transaction, and answers from the values it just wrote. Look-ups try the local database first,
 * release its lock while the back office is asked, then take it again to import the result.
 * Helpers that receive a Db rely on their caller holding the lock. Reads share one query whose
 * column order is tied to the row reader.
 */
#include "sales/orders.h"

#include <cstdio>
#include <limits>

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "catalog/stock.h"
#include "customers/customers.h"
#include "db/db_state.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/logging.h"
#include "lib/uuid.h"
#include "sales/sales_util.h"

namespace vesko {

namespace {

// Callers append their own WHERE, ORDER BY and LIMIT. The column order is a contract with
// read_order, which reads by position. The LEFT JOIN keeps orders that have no customer, and the
// summary is NULL for an order without lines because GROUP_CONCAT over no rows gives NULL.
constexpr const char* kOrderQuery =
    "SELECT o.id, o.pid, o.order_number, o.customer_id, c.name, c.phone, o.status, o.subtotal, o.tax_amount, o.total, "
    "o.payment_method, o.synced, o.created_at, o.invoice_number, "
    "(SELECT GROUP_CONCAT(oi.product_name || ' (' || oi.quantity || ' db)', ', ') FROM order_items oi "
    "WHERE oi.order_id = o.id) AS items_summary "
    "FROM orders o LEFT JOIN customers c ON o.customer_id = c.id ";

constexpr const char* kShiftClosedText =
    "A vásárlás nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő készpénz "
    "(váltópénz) megadásával.";

// Only NULL is turned into an empty optional; a present value goes through the same reader as a
// required column.
std::optional<std::string> opt_text_strict(const Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.req_text(col);
}

// Indexes 0 to 14 follow the select list of kOrderQuery, so a column added or moved there must be
// changed here too. Only columns 3, 4, 5, 13 and 14 may be NULL.
Order read_order(const Stmt& st) {
  Order o;
  o.id = st.req_int64(0);
  o.pid = st.req_text(1);
  o.order_number = st.req_text(2);
  if (!st.is_null(3)) o.customer_id = st.req_int64(3);
  o.customer_name = opt_text_strict(st, 4);
  o.customer_phone = opt_text_strict(st, 5);
  o.status = st.req_text(6);
  o.subtotal = st.req_real(7);
  o.tax_amount = st.req_real(8);
  o.total = st.req_real(9);
  o.payment_method = st.req_text(10);
  o.synced = st.req_int64(11) != 0;
  o.created_at = st.req_text(12);
  o.invoice_number = opt_text_strict(st, 13);
  o.items_summary = opt_text_strict(st, 14);
  return o;
}

// Expects a statement that is already bound. One unreadable row fails the whole list, and no rows
// give an empty list.
std::vector<Order> read_orders(Stmt& st) {
  std::vector<Order> out;
  while (st.step()) out.push_back(read_order(st));
  return out;
}

OJson to_json_list(const std::vector<Order>& orders) {
  OJson out = OJson::array();
  for (const auto& o : orders) out.push_back(o.to_json());
  return out;
}

// Must produce the same text as the items_summary subquery, so an order answered from memory looks
// like one read back later. Tea with 2 and Coffee with 1 gives "Tea (2 db), Coffee (1 db)"; no
// lines give no summary, matching the NULL of the query.
std::optional<std::string> summary_of(const std::vector<std::pair<std::string, std::int64_t>>& lines) {
  if (lines.empty()) return std::nullopt;
  std::string s;
  for (const auto& [name, qty] : lines) {
    if (!s.empty()) s += ", ";
    s += name + " (" + std::to_string(qty) + " db)";
  }
  return s;
}

// The JSON library counts unsigned values as integers too, so they are split off and compared with
// the signed maximum. 9223372036854775807 passes, while 9223372036854775808 is refused, since
// converting it to a signed value would change it.
bool fits_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() &&
         v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// ---- the back office's order look-up and its import -------------------------

struct RemoteItem {
  std::string product_name;
  std::int64_t quantity = 1;
  double unit_price = 0;
  double total_price = 0;
};

// The back office's order after defaults are filled in, so the import and the search answer need
// no further checks for missing fields.
struct RemoteOrder {
  std::string pid;
  std::string order_number;
  std::string status;
  double subtotal = 0;
  double tax = 0;
  double total = 0;
  std::string created_at;
  std::vector<RemoteItem> items;
};

// Reads leniently: a field that is missing or of the wrong type takes its default instead of
// failing the order. The reference the user asked for stands in for both the pid and the order
// number.
RemoteOrder parse_remote_order(const Json& j, const std::string& reference) {
  auto text = [&](const char* k, const std::string& def) {
    if (j.is_object() && j.contains(k) && j[k].is_string()) return j[k].get<std::string>();
    return def;
  };
  auto number = [&](const Json& o, const char* k) -> std::optional<double> {
    if (o.is_object() && o.contains(k) && o[k].is_number()) return o[k].get<double>();
    return std::nullopt;
  };
  RemoteOrder r;
  r.pid = text("pid", reference);
  r.order_number = text("order_number", reference);
  r.status = text("status", "completed");
  r.subtotal = number(j, "subtotal").value_or(0);
  r.tax = number(j, "tax").value_or(0);
  r.total = number(j, "total").value_or(0);
  r.created_at = text("created_at", "");
  if (j.is_object() && j.contains("items") && j["items"].is_array()) {
    for (const auto& e : j["items"]) {
      RemoteItem it;
      it.product_name = "Termék";
      if (e.is_object() && e.contains("product_name") && e["product_name"].is_string())
        it.product_name = e["product_name"].get<std::string>();
      // A quantity that is not a whole number in range keeps the default of 1, so 2.5 or "3" in
      // quotes is read as 1.
      if (e.is_object() && e.contains("quantity") && fits_i64(e["quantity"]))
        it.quantity = e["quantity"].get<std::int64_t>();
      it.unit_price = number(e, "unit_price").value_or(0);
      // A line total that was not sent is worked out from the line itself: quantity 3 at 450 gives
      // 1350. This needs the quantity and the unit price to be set first.
      it.total_price = number(e, "total_price").value_or(static_cast<double>(it.quantity) * it.unit_price);
      r.items.push_back(std::move(it));
    }
  }
  return r;
}

// Asks the back office for one order; nullopt on any failure.
std::optional<Json> fetch_remote_order(DbState& state, const Services& services, const std::string& reference) {
  auto segment = order_path_segment(reference);
  // A reference that cannot form a path segment ends here, before a token is asked for.
  if (!segment) return std::nullopt;
  auto token = ensure_cashier_token(state, services);
  if (!token.ok()) return std::nullopt;
  HttpRequest req;
  req.method = "GET";
  req.url = token->base_url + "/api/orders/" + *segment;
  req.headers.emplace_back("Authorization", "Bearer " + token->token);
  auto res = services.http->send(req);
  // No answer at all and an answer reporting failure are treated alike, so callers simply carry on
  // with what is stored locally.
  if (!res.ok() || !res->ok()) return std::nullopt;
  Json body = Json::parse(res->body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

// order_id has a meaning only when created is true; otherwise it stays 0 and must not be used.
struct ImportOutcome {
  bool created = false;
  std::int64_t order_id = 0;
};

// Writes the imported order and its lines in one transaction. Lines go only to
// an order this import created: an existing order with the same pid or number
// is left exactly as it is.
ImportOutcome import_remote_order(const Db& db, const RemoteOrder& r) {
  return with_transaction(db, [&]() -> ImportOutcome {
    ImportOutcome out;
    try {
      // OR IGNORE turns a clash with a unique pid or order number into no insert rather than an
      // error. The row is stored as already synced, because it came from the back office and needs
      // no upload, and created_at also fills updated_at.
      db.prepare(
            "INSERT OR IGNORE INTO orders (pid, order_number, customer_id, status, subtotal, tax_amount, total, "
            "payment_method, synced, created_at, updated_at) VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6, 'web', 1, ?7, ?7)")
          .bind_all(r.pid, r.order_number, r.status, r.subtotal, r.tax, r.total, r.created_at)
          .run();
      // The change count leaves out rows touched by triggers, such as the order counter's, so 1
      // means this insert took place and 0 means it was ignored. The row id is read only in the
      // first case, since an ignored insert leaves the id of some earlier insert behind.
      out.created = db.changes() == 1;
      if (out.created) out.order_id = db.last_insert_rowid();
    } catch (const DbError&) {
      out.created = false;
    }
    if (!out.created) return out;
    for (const auto& it : r.items) {
      try {
        auto seen = db.prepare("SELECT 1 FROM order_items WHERE order_id = ?1 AND product_name = ?2");
        seen.bind_all(out.order_id, it.product_name);
        if (seen.step()) continue;
        db.prepare(
              "INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, "
              "total_price) VALUES (?1, NULL, NULL, ?2, ?3, ?4, ?5)")
            .bind_all(out.order_id, it.product_name, it.quantity, it.unit_price, it.total_price)
            .run();
      } catch (const DbError&) {
        // a line the table refuses is left out; the order stays importable
      }
    }
    return out;
  });
}

// The returnable lines of a local order found by pid or number; empty when the
// order is missing or has no lines.
std::vector<ReturnableItem> local_returnable(const Db& db, const std::string& reference) {
  std::optional<std::int64_t> order_id;
  {
    // One parameter serves both comparisons, so the caller need not know whether it holds a pid or
    // an order number.
    auto st = db.prepare("SELECT id FROM orders WHERE pid = ?1 OR order_number = ?1");
    st.bind_all(reference);
    if (st.step()) order_id = st.req_int64(0);
  }
  // Has to run before the next query is prepared, because that query reads the returns table.
  ensure_returns_schema(db);
  std::vector<ReturnableItem> out;
  if (!order_id) return out;
  // Pending returns count as well as completed ones, so a quantity already being returned is not
  // offered again. Returns in another status do not reduce it, and a line without returns gets 0
  // through COALESCE.
  auto st = db.prepare(
      "SELECT oi.id, oi.product_name, oi.quantity, oi.unit_price, COALESCE((SELECT SUM(r.quantity) FROM returns r "
      "WHERE r.order_item_id = oi.id AND r.status IN ('pending','completed')), 0) FROM order_items oi "
      "WHERE oi.order_id = ?1 ORDER BY oi.id");
  st.bind_all(*order_id);
  while (st.step()) {
    ReturnableItem it;
    it.order_item_id = st.req_int64(0);
    it.product_name = st.req_text(1);
    it.purchased_quantity = st.req_int64(2);
    it.unit_price = st.req_real(3);
    it.already_returned = st.req_int64(4);
    // Bought 5 with 2 returned leaves 3. The floor of 0 keeps the result from going negative if
    // the returns add up to more than was bought.
    it.returnable_quantity = std::max<std::int64_t>(it.purchased_quantity - it.already_returned, 0);
    out.push_back(std::move(it));
  }
  return out;
}

OJson to_json_list(const std::vector<ReturnableItem>& items) {
  OJson out = OJson::array();
  for (const auto& it : items) out.push_back(it.to_json());
  return out;
}

}  // namespace

OJson Order::to_json() const {
  OJson j;
  j["id"] = id;
  j["pid"] = pid;
  j["order_number"] = order_number;
  j["customer_id"] = opt_json(customer_id);
  j["customer_name"] = opt_json(customer_name);
  j["customer_phone"] = opt_json(customer_phone);
  j["status"] = status;
  j["subtotal"] = subtotal;
  j["tax_amount"] = tax_amount;
  j["total"] = total;
  j["payment_method"] = payment_method;
  j["synced"] = synced;
  j["created_at"] = created_at;
  j["invoice_number"] = opt_json(invoice_number);
  j["items_summary"] = opt_json(items_summary);
  return j;
}

OJson ReturnableItem::to_json() const {
  OJson j;
  j["order_item_id"] = order_item_id;
  j["product_name"] = product_name;
  j["purchased_quantity"] = purchased_quantity;
  j["already_returned"] = already_returned;
  j["returnable_quantity"] = returnable_quantity;
  j["unit_price"] = unit_price;
  return j;
}

// Only customer_id and the variant_id of a line may be absent. Each entry of items gets its own
// reader with its own field list, so one bad line fails the whole request before anything is
// written.
CreateOrderRequest decode_create_order(const Json& v) {
  RecordReader r(v, "struct CreateOrderRequest",
                 {"customer_id", "subtotal", "tax_amount", "total", "payment_method", "items"});
  CreateOrderRequest req;
  req.customer_id = r.opt_integer("customer_id");
  req.subtotal = r.number("subtotal");
  req.tax_amount = r.number("tax_amount");
  req.total = r.number("total");
  req.payment_method = r.text("payment_method");
  for (const auto& e : r.array("items")) {
    RecordReader ir(e, "struct CreateOrderItem",
                    {"product_id", "variant_id", "product_name", "quantity", "unit_price", "total_price"});
    CreateOrderItem it;
    it.product_id = ir.integer("product_id");
    it.variant_id = ir.opt_integer("variant_id");
    it.product_name = ir.text("product_name");
    it.quantity = ir.integer("quantity");
    it.unit_price = ir.number("unit_price");
    it.total_price = ir.number("total_price");
    req.items.push_back(std::move(it));
  }
  return req;
}

namespace {
// Six digits is the minimum width, not a limit: 42 gives ORD-000042 and 1234567 gives ORD-1234567.
std::string format_order_number(std::int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "ORD-%06lld", static_cast<long long>(n));
  return buf;
}

bool order_number_taken(const Db& db, const std::string& number) {
  auto st = db.prepare("SELECT 1 FROM orders WHERE order_number = ?1");
  st.bind_all(number);
  return st.step();
}
}  // namespace

namespace {
// The number of order rows, kept up to date by triggers that live only on this
// connection (the temporary schema): counting them on every sale would read
// the whole table, which grows by every sale. The count is set up from the
// table on first use and then follows every insert and delete of orders made
// through this connection, rolled back with them when their transaction is.
std::int64_t order_row_count(const Db& db) {
  // The usual path reads one small row. On a connection where the temporary table does not exist
  // yet, preparing the query fails, and that error is what leads to the set-up below.
  try {
    auto st = db.prepare("SELECT n FROM temp.order_row_count");
    if (st.step()) return st.int64(0);
  } catch (const DbError&) {
    // not set up yet on this connection
  }
  // A savepoint is used because this can run inside create_order's transaction, where a BEGIN
  // would be refused. The set-up stands or falls as a whole, so triggers never exist without their
  // count. Clearing the table before the INSERT keeps it at a single row, and the count is taken
  // before the triggers start to follow changes.
  db.exec(
      "SAVEPOINT order_row_count;"
      "CREATE TEMP TABLE IF NOT EXISTS order_row_count (n INTEGER NOT NULL);"
      "DELETE FROM temp.order_row_count;"
      "INSERT INTO temp.order_row_count (n) SELECT COUNT(*) FROM main.orders;"
      "CREATE TEMP TRIGGER IF NOT EXISTS order_row_count_insert AFTER INSERT ON main.orders "
      "BEGIN UPDATE order_row_count SET n = n + 1; END;"
      "CREATE TEMP TRIGGER IF NOT EXISTS order_row_count_delete AFTER DELETE ON main.orders "
      "BEGIN UPDATE order_row_count SET n = n - 1; END;"
      "RELEASE order_row_count;");
  auto st = db.prepare("SELECT n FROM temp.order_row_count");
  return st.step() ? st.int64(0) : 0;
}
}  // namespace

// Proposes the row count plus one, so 41 stored orders give ORD-000042, and looks further only
// when that number is taken. Nothing is reserved: the caller has to insert the order under the
// same lock and transaction, as create_order does, or a second call could return the same number.
std::string generate_order_number(const Db& db) {
  std::int64_t count = 0;
  try {
    count = order_row_count(db);
  } catch (const DbError&) {
    // Undoes a half-finished set-up and then removes the savepoint, leaving the surrounding
    // transaction open for the sale.
    db.try_exec("ROLLBACK TO order_row_count; RELEASE order_row_count;");
    // Without the kept count the table is counted.
    try {
      auto st = db.prepare("SELECT COUNT(*) FROM orders");
      count = st.step() ? st.int64(0) : 0;
    } catch (const DbError&) {
      count = 0;
    }
  }
  std::string candidate = format_order_number(count + 1);
  try {
    if (!order_number_taken(db, candidate)) return candidate;
    // The count no longer names a free number (an imported or removed row):
    // continue above the highest till number instead of colliding forever.
    auto st = db.prepare(
        "SELECT MAX(CAST(SUBSTR(order_number, 5) AS INTEGER)) FROM orders "
        "WHERE order_number GLOB 'ORD-[0-9]*' AND SUBSTR(order_number, 5) NOT GLOB '*[^0-9]*'");
    // SUBSTR from position 5 skips "ORD-", and the two GLOB tests admit only numbers made of
    // digits after it: ORD-000120 counts as 120, ORD-12A is left out. With no such number MAX
    // gives NULL and highest stays 0.
    std::int64_t highest = 0;
    if (st.step() && !st.is_null(0)) highest = st.int64(0);
    // Starting above both values avoids numbers known to be used: a count of 41 and a highest
    // number of 120 give 121. The loop below then steps past anything still taken.
    std::int64_t next = std::max(highest, count) + 1;
    candidate = format_order_number(next);
    while (order_number_taken(db, candidate)) candidate = format_order_number(++next);
  } catch (const DbError&) {
    // the insert reports a clash itself
  }
  return candidate;
}

// Gives null for a sale without a customer. A DbError while reading also gives null for the whole
// customer, never a partly filled object, so the order can still be uploaded.
Json payload_customer(const Db& db, std::optional<std::int64_t> customer_id) {
  if (!customer_id) return nullptr;
  try {
    auto st = db.prepare("SELECT pid, name, email, phone FROM customers WHERE id = ?1");
    st.bind_all(*customer_id);
    step_one(st);
    Json c = Json::object();
    c["pid"] = st.req_text(0);
    c["name"] = st.is_null(1) ? Json(nullptr) : Json(st.req_text(1));
    c["email"] = st.req_text(2);
    c["phone"] = st.req_text(3);
    return c;
  } catch (const DbError&) {
    return nullptr;
  }
}

namespace {
// Sorting by id keeps the lines in the order they were inserted. A DbError is passed on, so a
// payload is not built with lines missing.
Json payload_items(const Db& db, std::int64_t order_id) {
  Json items = Json::array();
  auto st = db.prepare(
      "SELECT product_id, variant_id, product_name, quantity, unit_price, total_price FROM order_items "
      "WHERE order_id = ?1 ORDER BY id");
  st.bind_all(order_id);
  while (st.step()) {
    Json it = Json::object();
    // An imported web order's lines name no local product.
    it["product_id"] = st.is_null(0) ? Json(nullptr) : Json(st.req_int64(0));
    it["variant_id"] = st.is_null(1) ? Json(nullptr) : Json(st.req_int64(1));
    it["product_name"] = st.req_text(2);
    it["quantity"] = st.req_int64(3);
    it["unit_price"] = st.req_real(4);
    it["total_price"] = st.req_real(5);
    items.push_back(std::move(it));
  }
  return items;
}
}  // namespace

// Rebuilds from the stored rows the same set of keys that create_order queues for upload; a key
// changed in one place has to be changed in the other. The Db argument means the caller already
// holds the lock, and a DbError goes through to it.
Json order_sync_payload(const Db& db, std::int64_t order_id) {
  auto st = db.prepare(
      "SELECT pid, order_number, customer_id, status, subtotal, tax_amount, total, payment_method, created_at "
      "FROM orders WHERE id = ?1");
  st.bind_all(order_id);
  step_one(st);
  Json p = Json::object();
  p["pid"] = st.req_text(0);
  p["order_number"] = st.req_text(1);
  // The NULL test comes first, so an order without a customer skips the look-up and carries null.
  p["customer"] = payload_customer(db, st.is_null(2) ? std::nullopt : std::optional<std::int64_t>(st.req_int64(2)));
  p["status"] = st.req_text(3);
  p["subtotal"] = st.req_real(4);
  p["tax_amount"] = st.req_real(5);
  p["total"] = st.req_real(6);
  p["payment_method"] = st.req_text(7);
  p["created_at"] = st.req_text(8);
  p["shipping_cost"] = 0.0;
  p["items"] = payload_items(db, order_id);
  return p;
}

// Dots are left as they are by percent-encoding, and URL handling resolves "." and ".." as steps
// in the path, so encoding alone would not keep them inside the orders resource. An empty
// reference would address the collection instead of one order.
std::optional<std::string> order_path_segment(const std::string& reference) {
  if (reference.empty() || reference == "." || reference == "..") return std::nullopt;
  return url_encode(reference);
}

// The lock is held from the shift check to the end. The pid and the time are fixed once up front,
// so the order row, the queued payload and the answer all carry the same values.
OJson create_order(DbState& state, const Services& services, const CreateOrderRequest& req) {
  auto db = state.lock();
  const std::string pid = generate_uuid();
  const std::string now = now_text(services);
  // Checked under the same lock as the insert, so other code that takes this lock cannot close the
  // shift in between. Without an open shift nothing is written.
  auto shift_id = open_shift_id(*db);
  if (!shift_id) throw CommandError(kShiftClosedText);

  // The order, its lines, its upload and the stock change are one sale.
  return with_transaction(*db, [&]() -> OJson {
    // Taken inside the transaction that inserts the order, so the number found free is used before
    // the lock is released.
    const std::string number = generate_order_number(*db);
    db->prepare(
          "INSERT INTO orders (pid, order_number, customer_id, status, subtotal, tax_amount, total, payment_method, "
          "synced, created_at, shift_id) VALUES (?1, ?2, ?3, 'completed', ?4, ?5, ?6, ?7, 0, ?8, ?9)")
        .bind_all(pid, number, req.customer_id, req.subtotal, req.tax_amount, req.total, req.payment_method, now,
                  *shift_id)
        .run();
    // Has to be read before the lines are inserted, since each of those inserts replaces the last
    // row id.
    const std::int64_t order_id = db->last_insert_rowid();

    // Entry i belongs to req.items[i]; the payload and the stock loop below both rely on that
    // pairing.
    std::vector<std::int64_t> variants;
    variants.reserve(req.items.size());
    {
      auto ins = db->prepare(
          "INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, total_price) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      for (const auto& it : req.items) {
        // A missing, zero or negative variant id falls back to the product's default variant,
        // while 7 stays 7. The line, the payload and the stock change then all use this resolved
        // id.
        const std::int64_t variant = it.variant_id && *it.variant_id > 0 ? *it.variant_id
                                                                         : ensure_default_variant(*db, it.product_id);
        // The statement is shared by all lines, and SQLite refuses new bindings on a statement
        // that has run and has not been reset.
        ins.reset();
        ins.bind_all(order_id, it.product_id, variant, it.product_name, it.quantity, it.unit_price, it.total_price)
            .run();
        variants.push_back(variant);
      }
    }

    // Uses the same keys as order_sync_payload, filled from the values in memory.
    Json payload = Json::object();
    payload["created_at"] = now;
    payload["customer"] = payload_customer(*db, req.customer_id);
    // The lines as just written, without reading them back.
    Json items = Json::array();
    for (size_t i = 0; i < req.items.size(); ++i) {
      const auto& it = req.items[i];
      Json line = Json::object();
      line["product_id"] = it.product_id;
      line["variant_id"] = variants[i];
      line["product_name"] = it.product_name;
      line["quantity"] = it.quantity;
      line["unit_price"] = it.unit_price;
      line["total_price"] = it.total_price;
      items.push_back(std::move(line));
    }
    payload["items"] = std::move(items);
    payload["order_number"] = number;
    payload["payment_method"] = req.payment_method;
    payload["pid"] = pid;
    payload["shipping_cost"] = 0.0;
    payload["status"] = "completed";
    payload["subtotal"] = req.subtotal;
    payload["tax_amount"] = req.tax_amount;
    payload["total"] = req.total;
    // The upload is queued in the sale's own transaction, so an order is not committed without it.
    // entity_id is the local row id, which issue_pos_invoice relies on when it removes the entry.
    db->prepare(
          "INSERT INTO sync_queue (action, entity_type, entity_id, data, created_at) VALUES ('create', 'order', ?1, ?2, "
          "?3)")
        .bind_all(order_id, payload.dump(), now)
        .run();

    const std::string reason = "Rendelés " + number;
    auto read = db->prepare("SELECT quantity FROM stock_levels WHERE variant_id = ?1");
    auto write = db->prepare("UPDATE stock_levels SET quantity = ?1 WHERE variant_id = ?2");
    MovementLog movements(*db);
    for (size_t i = 0; i < req.items.size(); ++i) {
      const auto& it = req.items[i];
      read.reset();
      read.bind_all(variants[i]);
      // A variant without a stock row, or with a quantity that is not stored as an integer, counts
      // as 0. For a missing row the UPDATE below then changes nothing, so no stock row is created
      // here.
      std::int64_t current = 0;
      if (read.step() && read.type(0) == SQLITE_INTEGER) current = read.int64(0);
      // Ends the read before the same table is written.
      read.reset();
      write.reset();
      // Stock stops at 0: with 3 on hand and 5 sold, 0 is stored while the movement still records
      // -5. Two lines of the same variant add up, because each reads what the previous one wrote:
      // 10, less 4, less 3 leaves 3.
      write.bind_all(std::max<std::int64_t>(current - it.quantity, 0), variants[i]).run();
      movements.write(it.product_id, "sale", -it.quantity, reason);
    }

    // The answer is assembled from memory to match what read_order would return for this row. The
    // invoice number stays unset, as none has been issued yet.
    Order o;
    o.id = order_id;
    o.pid = pid;
    o.order_number = number;
    o.customer_id = req.customer_id;
    if (req.customer_id) {
      // The customer's name and phone only decorate the answer. An error caught here leaves both
      // empty; if it left the lambda it would fail the sale.
      try {
        auto st = db->prepare("SELECT name, phone FROM customers WHERE id = ?1");
        st.bind_all(*req.customer_id);
        step_one(st);
        auto name = opt_text_strict(st, 0);
        auto phone = opt_text_strict(st, 1);
        o.customer_name = name;
        o.customer_phone = phone;
      } catch (const DbError&) {
        o.customer_name.reset();
        o.customer_phone.reset();
      }
    }
    o.status = "completed";
    o.subtotal = req.subtotal;
    o.tax_amount = req.tax_amount;
    o.total = req.total;
    o.payment_method = req.payment_method;
    o.synced = false;
    o.created_at = now;
    std::vector<std::pair<std::string, std::int64_t>> lines;
    for (const auto& it : req.items) lines.emplace_back(it.product_name, it.quantity);
    o.items_summary = summary_of(lines);
    return o.to_json();
  });
}

// Without arguments this gives the 50 newest orders. Paging depends on the sort by created_at
// being applied before the limit and offset.
OJson get_orders(DbState& state, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
  auto db = state.lock();
  auto st = db->prepare(std::string(kOrderQuery) + "ORDER BY o.created_at DESC LIMIT ?1 OFFSET ?2");
  st.bind_all(limit.value_or(50), offset.value_or(0));
  return to_json_list(read_orders(st));
}

// Looks only in the local database and needs the exact pid; the back office is not asked.
OJson get_order(DbState& state, const std::string& pid) {
  auto db = state.lock();
  auto st = db->prepare(std::string(kOrderQuery) + "WHERE o.pid = ?1");
  st.bind_all(pid);
  step_one(st);
  return read_order(st).to_json();
}

// Works in three phases: a local search under the lock, a request to the back office without it,
// and an import under a new lock. If the request fails, or names an order already in the local
// list, the local matches are returned alone.
OJson search_orders(DbState& state, const Services& services, const std::string& query) {
  // A pasted number may carry a non-breaking space: every Unicode white space goes.
  const std::string q(trim_white_space(query));
  // A blank query lists the 50 newest orders and sends no request.
  if (q.empty()) {
    auto db = state.lock();
    auto st = db->prepare(std::string(kOrderQuery) + "ORDER BY o.created_at DESC LIMIT 50");
    return to_json_list(read_orders(st));
  }
  std::vector<Order> local;
  {
    // A look-up is on its way to the back office: when many are sent at once,
    // the till's own commands asked meanwhile go before their searches.
    auto db = state.lock_behind();
    // Digits are collected so that an amount typed with separators still finds its total: "12 500"
    // becomes the pattern "%12500%", compared with the rounded total. A query without digits must
    // not use "%%", which would match every order that has a total.
    std::string digits;
    for (char c : q)
      if (c >= '0' && c <= '9') digits.push_back(c);
    auto st = db->prepare(
        std::string(kOrderQuery) +
        "WHERE o.order_number LIKE ?1 OR (o.invoice_number IS NOT NULL AND o.invoice_number LIKE ?1) OR "
        "c.name LIKE ?1 OR c.phone LIKE ?1 OR c.email LIKE ?1 OR CAST(ROUND(o.total) AS TEXT) LIKE ?2 OR "
        "EXISTS (SELECT 1 FROM order_items oi WHERE oi.order_id = o.id AND oi.product_name LIKE ?1) "
        "ORDER BY o.created_at DESC LIMIT 50");
    st.bind_all("%" + q + "%", digits.empty() ? std::string() : "%" + digits + "%");
    local = read_orders(st);
  }

  auto answer = fetch_remote_order(state, services, q);
  if (!answer) return to_json_list(local);
  // The query doubles as the fallback pid and order number when the answer leaves them out.
  RemoteOrder remote = parse_remote_order(*answer, q);
  for (const auto& o : local)
    if (o.pid == remote.pid || o.order_number == remote.order_number) return to_json_list(local);

  // Many look-ups may end at once when a slow back office answers them all:
  // their imports let the till's local commands go first.
  auto db = state.lock_behind();
  // The lock was free during the request, so another look-up may have stored this order meanwhile.
  // The import then reports created as false and the stored row is looked up instead.
  ImportOutcome done = import_remote_order(*db, remote);
  // Built from the answer with the constants the import writes, payment method "web" and synced
  // true. It is appended after the local matches, not sorted in by date.
  if (done.created) {
    Order o;
    o.id = done.order_id;
    o.pid = remote.pid;
    o.order_number = remote.order_number;
    o.status = remote.status;
    o.subtotal = remote.subtotal;
    o.tax_amount = remote.tax;
    o.total = remote.total;
    o.payment_method = "web";
    o.synced = true;
    o.created_at = remote.created_at;
    std::vector<std::pair<std::string, std::int64_t>> lines;
    for (const auto& it : remote.items) lines.emplace_back(it.product_name, it.quantity);
    o.items_summary = summary_of(lines);
    local.push_back(std::move(o));
  } else {
    // Held already under the same pid (an earlier import): show the stored
    // order, not one rebuilt from the answer. A different order that merely
    // shares the number is not this one and is not shown.
    try {
      auto st = db->prepare(std::string(kOrderQuery) + "WHERE o.pid = ?1");
      st.bind_all(remote.pid);
      if (st.step()) local.push_back(read_order(st));
    } catch (const DbError&) {
    }
  }
  return to_json_list(local);
}

// Returnable lines need local line ids, so a back-office order is first imported and then read
// back from the database rather than answered directly.
OJson get_order_items(DbState& state, const Services& services, const std::string& order_pid) {
  {
    auto db = state.lock_behind();  // a look-up: the till's own commands first
    auto lines = local_returnable(*db, order_pid);
    // An empty result means either an unknown order or one without lines; both go on to the back
    // office.
    if (!lines.empty()) return to_json_list(lines);
  }
  auto answer = fetch_remote_order(state, services, order_pid);
  if (!answer) return OJson::array();
  RemoteOrder remote = parse_remote_order(*answer, order_pid);
  auto db = state.lock_behind();
  import_remote_order(*db, remote);
  // Read again whatever the import reported, so an order stored by another look-up in the meantime
  // is found as well.
  return to_json_list(local_returnable(*db, order_pid));
}

// Both values are trimmed, so white space pasted around the pid does not stop it from matching.
// The answer is null whether or not a row was updated.
OJson update_order_invoice_number(DbState& state, const std::string& order_pid, const std::string& invoice_number) {
  auto trim = [](const std::string& s) { return std::string(trim_white_space(s)); };
  auto db = state.lock();
  try {
    db->prepare("UPDATE orders SET invoice_number = ?1 WHERE pid = ?2").bind_all(trim(invoice_number), trim(order_pid)).run();
  } catch (const DbError&) {
    // the checkout has its invoice already; a number it cannot store is not its failure
  }
  return nullptr;
}

// The day is matched as a text prefix of created_at: "2024-05-01" becomes "2024-05-01%". All three
// queries run under one lock, so the total, the count and the breakdown describe the same set of
// orders.
OJson get_daily_sales(DbState& state, const std::string& date) {
  auto db = state.lock();
  const std::string pattern = date + "%";
  OJson out;
  {
    // SUM over no rows is NULL, so COALESCE makes a day without sales read as 0.
    auto st = db->prepare("SELECT COALESCE(SUM(total), 0) FROM orders WHERE created_at LIKE ?1");
    st.bind_all(pattern);
    step_one(st);
    out["total"] = st.req_real(0);
  }
  {
    auto st = db->prepare("SELECT COUNT(*) FROM orders WHERE created_at LIKE ?1");
    st.bind_all(pattern);
    step_one(st);
    out["count"] = st.req_int64(0);
  }
  // Orders without a payment method (old imports) get a row of their own
  // rather than failing the day's whole report.
  OJson by = OJson::object();
  // Grouping is by the stored value, so NULL and the literal placeholder arrive as two rows with
  // the same key. The loop adds them together: 1000 without a method and 500 under the placeholder
  // give 1500.
  auto st = db->prepare(
      "SELECT COALESCE(payment_method, ?2), COALESCE(SUM(total), 0) FROM orders WHERE created_at LIKE ?1 "
      "GROUP BY payment_method");
  st.bind_all(pattern, kUnknownPaymentMethod);
  while (st.step()) {
    // A stored 'unknown' and a missing method land in the same row.
    const std::string key = st.req_text(0);
    by[key] = (by.contains(key) ? by[key].get<double>() : 0.0) + st.req_real(1);
  }
  out["by_payment_method"] = std::move(by);
  return out;
}

}  // namespace vesko
