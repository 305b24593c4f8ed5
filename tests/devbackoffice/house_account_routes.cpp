// House accounts: the back office's internal credit accounts that a guest pays
// from with a QR code or account number and a four-digit PIN. Charges are kept
// under "house_account_charges" so that tests can see what was taken.
#include <algorithm>
#include <cmath>

#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// Keeps credit accounts in the server's JSON store and answers requests that look them up, verify
// them and charge them. Registration seeds the store before adding the routes, whose handlers work
// on it through the captured server reference. A charge lowers the account's credit and appends a
// record, which the account lookup later returns. The gate routes only pass a method and path on
// to the server.
Json demo_accounts() {
  auto account = [](const char* number, const char* qr, const char* name, const char* customer, const char* pin,
                    double credit, bool active) {
    return Json{{"account_number", number}, {"qr_code", qr},      {"account_name", name}, {"customer_name", customer},
                {"pin", pin},               {"available_credit", credit}, {"active", active}};
  };
  return Json::array({
      account("HA-1001", "QR-HA-1001", "Kovács Kft. belső számla", "Kovács Péter", "1234", 200000, true),
      account("HA-1002", "QR-HA-1002", "Szabó Anna folyószámla", "Szabó Anna", "4321", 5000, true),
      account("HA-1003", "QR-HA-1003", "Lezárt számla", "Nagy Béla", "1111", 100000, false),
  });
}

// Scans in order and returns a pointer into the stored array, so a change made through it changes
// the store. The pointer must not outlive a change to the size of that array.
Json* find_account(DevBackOffice& s, const std::string& identifier) {
  for (auto& a : s.data()["house_accounts"])
    if (a["account_number"] == identifier || a["qr_code"] == identifier) return &a;
  return nullptr;
}

// Anything but a string, including the null that handlers pass for an absent field, becomes empty
// text. Inner blanks stay: for "  HA-1001 " b is 2 and the last kept index 8, so 8 - 2 + 1 = 7
// characters are copied.
std::string trimmed(const Json& v) {
  if (!v.is_string()) return {};
  std::string t = v.get<std::string>();
  const auto b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

// Copies chosen fields only, so the PIN stays out of every reply built from it.
Json public_view(const Json& a) {
  return Json{{"account_number", a["account_number"]},
              {"account_name", a["account_name"]},
              {"customer_name", a["customer_name"]},
              {"available_credit", a["available_credit"]}};
}

}  // namespace

void register_house_account_routes(DevBackOffice& s) {
  // Accounts already in the store are kept; the demo set fills in only when the key is absent.
  if (!s.data().contains("house_accounts")) s.data()["house_accounts"] = demo_accounts();
  if (!s.data().contains("house_account_charges")) s.data()["house_account_charges"] = Json::array();

  // One account with the charges taken from it, for checking what a payment did.
  s.route("GET", R"(/api/internal-accounts/([A-Za-z0-9-]+))", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json* a = find_account(s, req.matches[1]);
            if (!a) return DevBackOffice::reply_json(res, 404, Json{{"message", "Ismeretlen számla"}});
            Json out = public_view(*a);
            out["charges"] = Json::array();
            // Charges match by account number even if the path named the QR code, because the
            // charge route stores the number from the account record.
            for (const auto& c : s.data()["house_account_charges"])
              if (c["account_number"] == (*a)["account_number"]) out["charges"].push_back(c);
            DevBackOffice::reply_json(res, 200, out);
          });

  // Tests close and open a gate in front of a route, e.g. to stall the charge:
  // {"method": "POST", "path": "/api/internal-accounts/charge", "closed": true}.
  s.route("POST", "/api/dev/gate", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = Json::parse(req.body, nullptr, false);
            // The object test must come first, since value() throws on other JSON types. The null
            // default makes a missing field fail the string test.
            if (!body.is_object() || !body.value("method", Json()).is_string() || !body.value("path", Json()).is_string())
              return DevBackOffice::reply_json(res, 400, Json{{"message", "method and path are required"}});
            s.set_gate(body["method"].get<std::string>(), body["path"].get<std::string>(), body.value("closed", false));
            DevBackOffice::reply_json(res, 200, Json{{"status", "ok"}});
          });

  // {"held": n}: the requests a gate holds now, e.g. ?method=POST&path=/api/internal-accounts/charge.
  s.route("GET", "/api/dev/gate", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(
                res, 200, Json{{"held", s.held_at_gate(req.get_param_value("method"), req.get_param_value("path"))}});
          });

  s.route("POST", "/api/internal-accounts/verify", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object()) return DevBackOffice::reply_json(res, 400, Json{{"message", "Hibás kérés"}});
            Json* a = find_account(s, trimmed(body.value("account_identifier", Json())));
            if (!a) return DevBackOffice::reply_json(res, 404, Json{{"message", "Ismeretlen számla"}});
            Json out = public_view(*a);
            out["requires_pin"] = true;
            // A locked account is still found, so the answer is 200 with valid false, and it
            // leaves before any PIN is compared.
            if (!(*a)["active"].get<bool>()) {
              out["valid"] = false;
              out["message"] = "A folyószámla zárolva van";
              return DevBackOffice::reply_json(res, 200, out);
            }
            out["valid"] = true;
            // pin_valid appears only if a PIN was sent. A PIN sent as the number 1234 trims to
            // empty text and does not match "1234".
            if (body.contains("pin")) out["pin_valid"] = trimmed(body["pin"]) == (*a)["pin"].get<std::string>();
            DevBackOffice::reply_json(res, 200, out);
          });

  // The first failed check decides the reply, and nothing in the store changes until all have
  // passed. A wrong PIN with amount 0 therefore gets 403, not 400.
  s.route("POST", "/api/internal-accounts/charge", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("amount") || !body["amount"].is_number())
              return DevBackOffice::reply_json(res, 400, Json{{"message", "Az összeg kötelező"}});
            Json* a = find_account(s, trimmed(body.value("account_identifier", Json())));
            if (!a) return DevBackOffice::reply_json(res, 404, Json{{"message", "Ismeretlen számla"}});
            if (!(*a)["active"].get<bool>())
              return DevBackOffice::reply_json(res, 403, Json{{"message", "A folyószámla zárolva van"}});
            if (trimmed(body.value("pin", Json())) != (*a)["pin"].get<std::string>())
              return DevBackOffice::reply_json(res, 403, Json{{"message", "Hibás PIN kód"}});
            const double amount = body["amount"].get<double>();
            const double credit = (*a)["available_credit"].get<double>();
            // The negated comparison also refuses NaN, which a plain amount <= 0 would let
            // through.
            if (!(amount > 0) || !std::isfinite(amount))
              return DevBackOffice::reply_json(res, 400, Json{{"message", "Érvénytelen összeg"}});
            // Spending the whole credit is allowed: with 5000 available, 5000 leaves 0 and 5001
            // gets 402.
            if (amount > credit)
              return DevBackOffice::reply_json(res, 402, Json{{"message", "Nincs elegendő fedezet"}});
            (*a)["available_credit"] = credit - amount;
            Json charge = {{"account_number", (*a)["account_number"]},
                           {"amount", amount},
                           {"order_id", body.value("order_id", Json())},
                           {"channel", body.value("channel", Json())},
                           {"note", body.value("note", Json())}};
            s.data()["house_account_charges"].push_back(charge);
            // Built after the deduction, so the reply shows the remaining credit: 200000 less
            // 12000 gives 188000.
            Json out = public_view(*a);
            out["success"] = true;
            out["charged"] = amount;
            DevBackOffice::reply_json(res, 200, out);
          });
}

}  // namespace vesko::dev
