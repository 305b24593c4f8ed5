#include "hospitality/payment.h"

#include "db/db_state.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/uuid.h"
#include "sales/orders.h"
#include "sales/sales_util.h"

namespace vesko {

RecordHospitalityPaymentPayload decode_hospitality_payment(const Json& v) {
  RecordReader r(v, "struct RecordHospitalityPaymentPayload",
                 {"order_number", "table_number", "table_name", "subtotal", "tax_amount", "total", "payment_method",
                  "order_type", "tax_rate", "notes", "items"});
  RecordHospitalityPaymentPayload p;
  p.order_number = r.opt_text("order_number");
  if (const Json* t = r.field("table_number")) p.table_number = *t;
  p.table_name = r.opt_text("table_name");
  p.subtotal = r.number("subtotal");
  p.tax_amount = r.number("tax_amount");
  p.total = r.number("total");
  p.payment_method = r.text("payment_method");
  p.order_type = r.opt_text("order_type");
  p.tax_rate = r.opt_number("tax_rate");
  p.notes = r.opt_text("notes");
  for (const auto& e : r.array("items")) {
    RecordReader ir(e, "struct HospitalityOrderItemPayload",
                    {"product_id", "product_name", "quantity", "unit_price", "total_price"});
    HospitalityOrderItemPayload it;
    it.product_id = ir.opt_integer("product_id");
    it.product_name = ir.text("product_name");
    it.quantity = ir.integer("quantity");
    it.unit_price = ir.number("unit_price");
    it.total_price = ir.number("total_price");
    p.items.push_back(std::move(it));
  }
  return p;
}

namespace {
bool number_taken(const Db& db, const std::string& number) {
  auto st = db.prepare("SELECT 1 FROM orders WHERE order_number = ?1");
  st.bind_all(number);
  return st.step();
}
}  // namespace

Json record_hospitality_payment(DbState& state, const Services& services, const RecordHospitalityPaymentPayload& p) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  const std::string pid = generate_uuid();
  // The order and its lines are one payment: all of it is stored or none.
  return with_transaction(*db, [&]() -> Json {
    std::string number;
    if (p.order_number) {
      // A table paid in parts sends its bill's number with every payment; each
      // payment still needs its own row, so later ones get "-2", "-3", ...
      number = *p.order_number;
      for (int n = 2; number_taken(*db, number); ++n) number = *p.order_number + "-" + std::to_string(n);
    } else {
      number = generate_order_number(*db);
    }
    const std::string created_at = now_text(services);
    const std::optional<std::int64_t> shift_id = open_shift_id(*db);
    const std::string order_type = p.order_type.value_or("dine_in");
    const double tax_rate = p.tax_rate.value_or(0.0);
    std::string notes = p.notes.value_or("");
    std::string table;
    if (p.table_number.is_number())
      table = p.table_number.dump();
    else if (p.table_number.is_string())
      table = p.table_number.get<std::string>();
    if (!table.empty() && notes.empty()) notes = "Asztal: " + table;

    db->prepare(
          "INSERT INTO orders (pid, order_number, customer_id, status, subtotal, tax_amount, total, payment_method, "
          "synced, created_at, shift_id, notes, order_type, tax_rate) "
          "VALUES (?1, ?2, NULL, 'completed', ?3, ?4, ?5, ?6, 1, ?7, ?8, ?9, ?10, ?11)")
        .bind_all(pid, number, p.subtotal, p.tax_amount, p.total, p.payment_method, created_at, shift_id, notes,
                  order_type, tax_rate)
        .run();
    const std::int64_t order_id = db->last_insert_rowid();
    auto ins = db->prepare(
        "INSERT INTO order_items (order_id, product_id, variant_id, product_name, quantity, unit_price, total_price) "
        "VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6)");
    for (const auto& it : p.items) {
      ins.reset();
      ins.bind_all(order_id, it.product_id, it.product_name, it.quantity, it.unit_price, it.total_price).run();
    }
    Json receipt = Json::object();
    receipt["order_id"] = order_id;
    receipt["order_number"] = number;
    receipt["shift_id"] = shift_id ? Json(*shift_id) : Json(nullptr);
    receipt["success"] = true;
    return receipt;
  });
}

}  // namespace vesko
