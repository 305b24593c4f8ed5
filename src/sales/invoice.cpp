/*
 * Turns a locally stored order into an invoice issued by the back office. The request fields are
 * decoded first, then the order is read and packed under the database lock, posted without the
 * lock, and the answer is checked field by field. Only after a valid answer is the lock taken
 * again to record the invoice number and remove the queued upload. Failures before that point
 * reach the caller as errors, while failures of the final local writes do not.
 */
#include "sales/invoice.h"

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "db/db_state.h"
#include "sales/orders.h"
#include "sales/sales_util.h"

namespace vesko {

OJson PosInvoiceResponse::to_json() const {
  OJson j;
  j["id"] = id;
  j["number"] = number;
  j["url"] = url;
  j["pdf_url"] = opt_json(pdf_url);
  j["status"] = status;
  return j;
}

// Only order_pid is read as required; the client fields and the payment method may be absent and
// then stay empty optionals.
IssuePosInvoiceParams decode_invoice_params(const Json& v) {
  RecordReader r(v, "struct IssuePosInvoiceParams",
                 {"order_pid", "client_name", "client_email", "client_tax_number", "client_postal_code", "client_city",
                  "client_address", "payment_method"});
  IssuePosInvoiceParams p;
  p.order_pid = r.text("order_pid");
  p.client_name = r.opt_text("client_name");
  p.client_email = r.opt_text("client_email");
  p.client_tax_number = r.opt_text("client_tax_number");
  p.client_postal_code = r.opt_text("client_postal_code");
  p.client_city = r.opt_text("client_city");
  p.client_address = r.opt_text("client_address");
  p.payment_method = r.opt_text("payment_method");
  return p;
}

namespace {

// An absent value becomes an explicit JSON null, so the request body has the same keys whichever
// client fields were filled in.
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// The answer as a PosInvoiceResponse, or the reason it is not one.
Result<PosInvoiceResponse> parse_invoice(const std::string& body) {
  // With exceptions switched off, malformed text comes back as a discarded value, which has to be
  // tested before anything else is asked of it.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return err("expected value at line 1 column 1");
  if (!j.is_object()) return err("invalid type: " + describe_json(j) + ", expected struct PosInvoiceResponse");
  PosInvoiceResponse r;
  // The four required strings are checked in this order and the first one missing or of another
  // type ends the parse, so the error names a single problem.
  for (auto [key, out] : {std::pair<const char*, std::string*>{"id", &r.id}, {"number", &r.number}, {"url", &r.url},
                          {"status", &r.status}}) {
    auto it = j.find(key);
    if (it == j.end()) return err(std::string("missing field `") + key + "`");
    if (!it->is_string()) return err("invalid type: " + describe_json(*it) + ", expected a string");
    *out = it->get<std::string>();
  }
  // The PDF address is the one optional field: a missing key and a null both leave it unset, but a
  // number, for instance, rejects the whole answer.
  auto pdf = j.find("pdf_url");
  if (pdf != j.end() && !pdf->is_null()) {
    if (!pdf->is_string()) return err("invalid type: " + describe_json(*pdf) + ", expected a string");
    r.pdf_url = pdf->get<std::string>();
  }
  return r;
}

}  // namespace

OJson issue_pos_invoice(DbState& state, const Services& services, const IssuePosInvoiceParams& p) {
  // The pid becomes a path segment; one that would name another resource is
  // not sent anywhere.
  auto segment = order_path_segment(p.order_pid);
  if (!segment) throw CommandError("Érvénytelen rendelésazonosító: " + p.order_pid);

  auto token = ensure_cashier_token(state, services);
  if (!token.ok()) throw CommandError(token.error());

  // Declared outside the block so that the lock ends with the block and is not held while the back
  // office is being waited for.
  Json order_data;
  {
    auto db = state.lock();
    std::int64_t order_id = 0;
    try {
      auto st = db->prepare(
          "SELECT id, pid, order_number, customer_id, status, subtotal, tax_amount, total, payment_method, created_at "
          "FROM orders WHERE pid = ?1");
      st.bind_all(p.order_pid);
      step_one(st);
      order_id = st.req_int64(0);
      // The whole row must read, as the order record would.
      (void)st.req_text(1);
      (void)st.req_text(2);
      // customer_id is the one column allowed to be NULL here, as for a sale without a customer.
      if (!st.is_null(3)) (void)st.req_int64(3);
      (void)st.req_text(4);
      (void)st.req_real(5);
      (void)st.req_real(6);
      (void)st.req_real(7);
      (void)st.req_text(8);
      (void)st.req_text(9);
    } catch (const DbError& e) {
      throw CommandError(std::string("Helyi rendelés nem található: ") + e.what());
    }
    // Built under the same lock as the check above, so the row checked is the row sent.
    order_data = order_sync_payload(*db, order_id);
  }

  Json body = Json::object();
  body["client_address"] = opt(p.client_address);
  body["client_city"] = opt(p.client_city);
  body["client_email"] = opt(p.client_email);
  body["client_name"] = opt(p.client_name);
  body["client_postal_code"] = opt(p.client_postal_code);
  body["client_tax_number"] = opt(p.client_tax_number);
  body["order_data"] = std::move(order_data);
  body["payment_method"] = opt(p.payment_method);

  HttpRequest req;
  req.method = "POST";
  req.url = token->base_url + "/api/orders/" + *segment + "/invoice";
  req.headers.emplace_back("Authorization", "Bearer " + token->token);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = body.dump();
  auto res = services.http->send(req);
  if (!res.ok()) throw CommandError("Számlázási hálózati hiba: " + res.error());
  // The check before this one covers a request that got no answer; this one covers an answer that
  // reports failure, whose body is passed on as the reason.
  if (!res->ok()) throw CommandError("Számla kiállítása sikertelen: " + res->body);
  auto invoice = parse_invoice(res->body);
  if (!invoice.ok()) throw CommandError("Érvénytelen számla válasz: " + invoice.error());

  {
    auto db = state.lock();
    try {
      // The request carried the full order, so the row is also marked as synced. A DbError is
      // swallowed because the invoice is already issued and the caller must still receive it.
      db->prepare("UPDATE orders SET synced = 1, invoice_number = ?1 WHERE pid = ?2")
          .bind_all(invoice->number, p.order_pid)
          .run();
    } catch (const DbError&) {
    }
    try {
      // Queue rows hold the local row id, as create_order writes it, so the pid is first
      // translated through orders.
      db->prepare("DELETE FROM sync_queue WHERE entity_type = 'order' AND entity_id IN (SELECT id FROM orders WHERE pid = ?1)")
          .bind_all(p.order_pid)
          .run();
    } catch (const DbError&) {
      // the invoice exists; a queued upload left behind is only sent again
    }
  }
  return invoice->to_json();
}

}  // namespace vesko
