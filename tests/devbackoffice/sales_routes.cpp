// Orders and invoices: the order look-up the till's search and returns use,
// the invoice issue, and the checks a real server makes on order and return
// uploads.
#include <cctype>
#include <cstdio>

#include "devbackoffice/pdf.h"
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// True only for numbers written as integers; 2.0 is a floating-point value and fails.
bool is_i64(const Json& v) { return v.is_number_integer(); }

// Returns the text of the problem, or nullopt when the field is fine. A missing key and a null are
// different cases: null passes only if the given test accepts it. Messages start with the key, so
// callers can put "customer." or "item." in front.
std::optional<std::string> need(const Json& body, const char* key, bool (*ok)(const Json&), const char* what) {
  if (!body.contains(key)) return std::string(key) + " is required";
  if (!ok(body[key])) return std::string(key) + " must be " + what;
  return std::nullopt;
}

bool text(const Json& v) { return v.is_string(); }
bool nonempty_text(const Json& v) { return v.is_string() && !v.get<std::string>().empty(); }
bool number(const Json& v) { return v.is_number(); }
bool text_or_null(const Json& v) { return v.is_null() || v.is_string(); }
bool int_or_null(const Json& v) { return v.is_null() || is_i64(v); }

// The raw path segment after `prefix`, percent-decoded (the router sees the
// decoded path, where an encoded "/" would already have split the segment).
std::optional<std::string> raw_segment(const httplib::Request& req, const std::string& prefix, const std::string& suffix) {
  // With the suffix "/invoice", the target "/api/orders/A%2F7/invoice" is cut down to "A%2F7" and
  // decoded to "A/7".
  std::string target = req.target.substr(0, req.target.find('?'));
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  if (target.rfind(prefix, 0) != 0) return std::nullopt;
  std::string seg = target.substr(prefix.size());
  if (!suffix.empty()) {
    // The length is compared first; otherwise the subtraction would wrap around for a segment
    // shorter than the suffix.
    if (seg.size() < suffix.size() || seg.compare(seg.size() - suffix.size(), suffix.size(), suffix) != 0)
      return std::nullopt;
    seg.resize(seg.size() - suffix.size());
  }
  // Checked before decoding, so an encoded slash is accepted as part of the reference while a real
  // one means a longer path and is refused.
  if (seg.empty() || seg.find('/') != std::string::npos) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < seg.size(); ++i) {
    if (seg[i] == '%' && i + 2 < seg.size() && std::isxdigit(static_cast<unsigned char>(seg[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(seg[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(seg.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(seg[i]);
    }
  }
  return out;
}

// A back-office order by pid or order number.
const Json* find_order(DevBackOffice& s, const std::string& reference) {
  // Orders are keyed by pid, so a pid is found directly and wins over an equal order number. Only
  // then are all orders searched by number.
  Json& orders = s.data()["orders"];
  if (!orders.is_object()) return nullptr;
  if (orders.contains(reference)) return &orders[reference];
  for (auto& [pid, o] : orders.items())
    if (o.is_object() && o.value("order_number", "") == reference) return &o;
  return nullptr;
}

}  // namespace

// Returns the first problem found, or nullopt for a good order. The type of each container is
// confirmed before its fields are read, so the order of the checks matters.
std::optional<std::string> check_order_upload(const Json& body) {
  if (!body.is_object()) return "an order object is required";
  for (const char* k : {"pid", "order_number", "created_at", "payment_method", "status"})
    if (auto p = need(body, k, nonempty_text, "a non-empty text")) return p;
  for (const char* k : {"subtotal", "tax_amount", "total", "shipping_cost"})
    if (auto p = need(body, k, number, "a number")) return p;
  // "No customer" has to be said with an explicit null; leaving the key out is an error.
  if (!body.contains("customer")) return "customer is required (null for none)";
  const Json& c = body["customer"];
  if (!c.is_null()) {
    if (!c.is_object()) return "customer must be an object or null";
    if (auto p = need(c, "pid", nonempty_text, "a non-empty text")) return "customer." + *p;
    if (auto p = need(c, "name", text_or_null, "a text or null")) return "customer." + *p;
    for (const char* k : {"email", "phone"})
      if (auto p = need(c, k, text, "a text")) return "customer." + *p;
  }
  // The lambda captures nothing, so it converts to the plain function pointer that need takes. An
  // empty array passes.
  if (auto p = need(body, "items", [](const Json& v) { return v.is_array(); }, "an array")) return p;
  for (const auto& it : body["items"]) {
    if (!it.is_object()) return "every item must be an object";
    // A web order's lines, imported to the till, name no product there.
    if (auto p = need(it, "product_id", int_or_null, "an integer or null")) return "item." + *p;
    if (auto p = need(it, "variant_id", int_or_null, "an integer or null")) return "item." + *p;
    if (auto p = need(it, "product_name", text, "a text")) return "item." + *p;
    if (auto p = need(it, "quantity", is_i64, "an integer")) return "item." + *p;
    for (const char* k : {"unit_price", "total_price"})
      if (auto p = need(it, k, number, "a number")) return "item." + *p;
  }
  return std::nullopt;
}

// The two statuses have different rules. A pending return must name its order, product, reason and
// refund method; a completed one may have null for order and product, but both keys must still be
// there.
std::optional<std::string> check_return_upload(const Json& body) {
  if (!body.is_object()) return "a return object is required";
  if (auto p = need(body, "pid", nonempty_text, "a non-empty text")) return p;
  if (auto p = need(body, "quantity", is_i64, "an integer")) return p;
  if (auto p = need(body, "refund_amount", number, "a number")) return p;
  if (auto p = need(body, "status", text, "a text")) return p;
  // Can be read as a string only because the check above has confirmed that it is one.
  const std::string status = body["status"];
  if (status == "pending") {
    // The lower bound holds for pending returns only; a completed one needs just an integer.
    if (body["quantity"].get<std::int64_t>() < 1) return "quantity must be positive";
    for (const char* k : {"order_pid", "product_name", "reason", "refund_method"})
      if (auto p = need(body, k, text, "a text")) return p;
    if (body["order_pid"].get<std::string>().empty()) return "order_pid must not be empty";
    return std::nullopt;
  }
  if (status == "completed") {
    for (const char* k : {"order_pid", "product_name"})
      if (auto p = need(body, k, text_or_null, "a text or null")) return p;
    return std::nullopt;
  }
  return "status must be pending or completed";
}

void register_sales_routes(DevBackOffice& s) {
  // One order by pid or order number.
  s.route("GET", R"(/api/orders/(.+))", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            // The pattern (.+) also matches longer paths such as "/api/orders/7/foxpost/label".
            // There raw_segment finds a slash, returns nullopt, and the answer is a 404.
            auto ref = raw_segment(req, "/api/orders/", "");
            const Json* o = ref ? find_order(s, *ref) : nullptr;
            if (!o) return DevBackOffice::reply_json(res, 404, Json{{"error", "order not found"}});
            DevBackOffice::reply_json(res, 200, *o);
          });

  // The invoice as a PDF, fetched without a bearer as an invoicing service's link would be.
  s.route("GET", R"(/invoices/([A-Za-z0-9-]+)\.pdf)", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            // The pattern allows only letters, digits and hyphens, so the decoded match can be
            // used here without going back to the raw target.
            const std::string id = req.matches[1];
            auto& invoices = s.data()["invoices"];
            if (!invoices.contains(id)) return DevBackOffice::reply_json(res, 404, Json{{"error", "not found"}});
            const Json& inv = invoices[id];
            // The client fields may be null in an accepted request, so a value that is not text is
            // printed as an empty string.
            auto text_of = [](const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
            const Json& request = inv["request"];
            std::vector<std::string> lines = {"SZAMLA " + text_of(inv["number"]),
                                              "Vevo: " + text_of(request.value("client_name", Json()))};
            // The document is drawn anew on each request from the body stored when the invoice was
            // issued, with one line per item.
            const Json items = request["order_data"].value("items", Json::array());
            for (const auto& item : items)
              if (item.is_object()) lines.push_back(text_of(item.value("product_name", Json())));
            res.set_content(small_pdf(lines), "application/pdf");
          });

  // Issues an invoice for a till order sent along as order_data.
  s.route("POST", R"(/api/orders/(.+)/invoice)", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            auto pid = raw_segment(req, "/api/orders/", "/invoice");
            if (!pid) return DevBackOffice::reply_json(res, 404, Json{{"error", "not found"}});
            Json body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object())
              return DevBackOffice::reply_json(res, 400, Json{{"error", "a JSON object is required"}});
            // All seven keys must be present, though each may be null.
            for (const char* k : {"client_address", "client_city", "client_email", "client_name", "client_postal_code",
                                  "client_tax_number", "payment_method"})
              if (!body.contains(k) || !text_or_null(body[k]))
                return DevBackOffice::reply_json(res, 422, Json{{"error", std::string(k) + " must be a text or null"}});
            if (!body.contains("order_data"))
              return DevBackOffice::reply_json(res, 422, Json{{"error", "order_data is required"}});
            // Has to come before the pid comparison below, as it confirms that order_data is an
            // object with a non-empty pid.
            if (auto problem = check_order_upload(body["order_data"]))
              return DevBackOffice::reply_json(res, 422, Json{{"error", "order_data: " + *problem}});
            if (body["order_data"]["pid"] != *pid)
              return DevBackOffice::reply_json(res, 422, Json{{"error", "order_data.pid does not match the path"}});

            // Counted up only after every check has passed, so a refused request leaves no gap in
            // the numbers.
            Json& counter = s.data()["invoice_counter"];
            const std::int64_t n = (counter.is_number_integer() ? counter.get<std::int64_t>() : 0) + 1;
            counter = n;
            char number[32];
            // The first invoice has n = 1, which gives the number VSK-000001 and the id inv-1; the
            // id is what the PDF route looks up.
            std::snprintf(number, sizeof number, "VSK-%06lld", static_cast<long long>(n));
            const std::string id = "inv-" + std::to_string(n);
            Json invoice = {{"id", id},
                            {"number", number},
                            {"url", s.base_url() + "/invoices/" + id},
                            {"pdf_url", s.base_url() + "/invoices/" + id + ".pdf"},
                            {"status", "issued"},
                            {"order_pid", *pid},
                            {"request", body},
                            {"request_text", req.body}};
            s.data()["invoices"][id] = invoice;
            // The invoice carries the order: the server has it from now on.
            s.data()["sync"]["order"][*pid] = body["order_data"];
            // The stored invoice is a copy made above and keeps both fields, which the PDF route
            // needs for its lines. Only the reply is shortened, so this must stay after the store.
            invoice.erase("request");
            invoice.erase("request_text");
            DevBackOffice::reply_json(res, 201, invoice);
          });
}

}  // namespace vesko::dev
