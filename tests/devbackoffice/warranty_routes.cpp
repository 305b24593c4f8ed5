// The warranty card e-mail of the development back office: the till posts the
// card's details, the server "sends" the PDF card and keeps what it was sent, so
// tests can read back exactly what reached it (GET /api/dev/warranty/emails:
// the request bodies as text, oldest first).
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

Json& sent_cards(DevBackOffice& s) {
  Json& list = s.data()["warranty_emails"];
  if (!list.is_array()) list = Json::array();
  return list;
}

void fail(httplib::Response& res, int status, const std::string& message) {
  DevBackOffice::reply_json(res, status, Json{{"error", message}});
}

}  // namespace

void register_warranty_routes(DevBackOffice& s) {
  s.route("POST", "/api/warranty/send-email", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object()) return fail(res, 400, "A kérés törzse nem JSON objektum.");
            for (const char* k : {"email", "card_number", "product_name"})
              if (!body.contains(k) || !body[k].is_string() || body[k].get<std::string>().empty())
                return fail(res, 422, std::string("Hiányzó mező: ") + k);
            const std::string email = body["email"];
            const auto at = email.find('@');
            if (at == std::string::npos || at == 0 || at + 1 == email.size())
              return fail(res, 422, "Érvénytelen e-mail cím: " + email);
            // The body text as it came, so its members keep the till's order.
            sent_cards(s).push_back(req.body);
            DevBackOffice::reply_json(
                res, 200, Json{{"message", "Jótállási jegy PDF elküldve: " + email}, {"sent_to", email}});
          });

  s.route("GET", "/api/dev/warranty/emails", Auth::Any,
          [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(res, 200, sent_cards(s));
          });
}

}  // namespace vesko::dev
