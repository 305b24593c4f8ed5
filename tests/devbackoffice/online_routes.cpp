// The shop's online business: web-shop orders and their Foxpost parcels,
// return requests, repair tickets, the IMEI register, notifications and the
// phone-companion service through which a paired phone scans into a till.
// Routes under /api/dev/ are the test's hands (a phone scanning, the shop
// raising a notification); the till never calls them.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "devbackoffice/online_data.h"
#include "devbackoffice/pdf.h"

namespace vesko::dev {

namespace {

// A status change is checked against this list alone, by exact and case-sensitive match. The
// order's current status plays no part, so this is a set of allowed values and not a sequence of
// steps.
const std::vector<std::string> kOrderStatuses = {"pending", "confirmed", "processing", "shipped", "delivered", "cancelled"};

// Gives the failures one body shape, {"error": text}. It returns void, so a handler can send the
// error and leave in a single return statement.
void reply_error(httplib::Response& res, int status, const std::string& text) {
  DevBackOffice::reply_json(res, status, Json{{"error", text}});
}

// A path value as the till sent it: the router has already decoded the target,
// so an encoded "/" inside a pid would split it; read the raw segment instead.
std::optional<std::string> raw_segment(const httplib::Request& req, size_t index) {
  // Without a query, find gives npos and substr keeps the whole target.
  std::string target = req.target.substr(0, req.target.find('?'));
  std::vector<std::string> parts;
  // Starting at 1 skips the leading slash, so indexes count from the first name:
  // "/api/orders/7/status" gives api, orders, 7, status, and index 2 is the pid.
  size_t start = 1;
  // The test is <= so that a trailing slash yields an empty last segment: for "/a/" the second
  // round starts at 3, equal to the size, and pushes "".
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    parts.push_back(target.substr(start, end - start));
    start = end + 1;
  }
  if (index >= parts.size()) return std::nullopt;
  const std::string& seg = parts[index];
  std::string out;
  for (size_t i = 0; i < seg.size(); ++i) {
    // Splitting comes before decoding, so "A%2F7" stays one segment and comes out as "A/7". A
    // percent sign without two hex digits after it is copied as it stands, and a plus sign is not
    // turned into a space.
    if (seg[i] == '%' && i + 2 < seg.size() && std::isxdigit(static_cast<unsigned char>(seg[i + 1])) && std::isxdigit(static_cast<unsigned char>(seg[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(seg.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(seg[i]);
    }
  }
  return out;
}

// Returns a reference into the shared state, so what a handler changes through it stays changed. A
// missing entry, or one of another type, is replaced by an empty array, which lets callers iterate
// and insert without checking.
Json& list(DevBackOffice& s, const char* name) {
  Json& l = s.data()[name];
  if (!l.is_array()) l = Json::array();
  return l;
}

// The first match wins. The pointer leads to the stored element itself, so writing through it
// updates the state; it must not be kept across an insert into the same array, which can move the
// elements.
Json* find_by_pid(Json& items, const std::string& pid) {
  for (auto& item : items)
    if (item.is_object() && item.value("pid", "") == pid) return &item;
  return nullptr;
}

// Tells an absent limit (the fallback) from an unreadable one (nullopt, which the handlers turn
// into a 400). A negative number passes, and first_n takes it as no limit.
std::optional<long long> limit_param(const httplib::Request& req, long long fallback) {
  if (!req.has_param("limit")) return fallback;
  const std::string v = req.get_param_value("limit");
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // For "12x" the parse stops at the x, so the value is refused. An empty value needs its own
  // test, because there the end pointer already stands on the terminator.
  if (v.empty() || *end != '\0') return std::nullopt;
  return n;
}

// The limit counts the items kept, not those looked at: with limit 2 and a filter on "pending",
// the statuses pending, shipped, pending give both pending orders. The result holds copies in the
// stored order.
Json first_n(const Json& items, long long limit, const std::function<bool(const Json&)>& keep = nullptr) {
  Json out = Json::array();
  for (const auto& item : items) {
    // Tested before the push, so a limit of 0 gives an empty array.
    if (limit >= 0 && static_cast<long long>(out.size()) >= limit) break;
    if (!keep || keep(item)) out.push_back(item);
  }
  return out;
}

// Parsing with exceptions turned off yields a discarded value for bad JSON. That, and valid JSON
// that is not an object, comes back as null, so one is_object test in the caller covers both.
Json parse_object(const httplib::Request& req) {
  Json body = Json::parse(req.body, nullptr, false);
  return body.is_object() ? body : Json();
}

// The generator is static, so it is seeded once and successive calls continue one sequence. The
// result is text because leading zeros count: a pairing code may be "004217".
std::string random_digits(int n) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + rng() % 10));
  return out;
}

// Expects digits only, as each character is turned into a number by subtracting '0' unchecked; the
// IMEI look-up tests for that first. Positions count from the right, so the check digit is never
// doubled. For "18" the sum is 8 + 2 = 10, which is valid.
bool luhn_valid(const std::string& digits) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    // Subtracting 9 equals adding the two digits of the doubled value: 7 becomes 14, and 14 - 9 =
    // 5 = 1 + 4.
    if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

// The companion's sessions, keyed by session id.
Json& sessions(DevBackOffice& s) {
  // Handlers look up and erase by key, so anything but an object is replaced by an empty one
  // before the reference is handed out.
  Json& m = s.data()["companion_sessions"];
  if (!m.is_object()) m = Json::object();
  return m;
}

// The handlers here and in the other register functions capture s by reference, so the back office
// must outlive its routes.
void register_web_orders(DevBackOffice& s) {
  // The status filter is compared as plain text and not checked against kOrderStatuses, so an
  // unknown status gives an empty list rather than an error.
  s.route("GET", "/api/orders", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    auto limit = limit_param(req, 100);
    if (!limit) return reply_error(res, 400, "invalid limit");
    const std::string status = req.has_param("status") ? req.get_param_value("status") : "";
    DevBackOffice::reply_json(res, 200, first_n(list(s, "web_orders"), *limit, [&](const Json& o) {
                                return status.empty() || o.value("status", "") == status;
                              }));
  });

  // The checks run from the order to the body to the value: 404 for an unknown pid, 400 for a
  // missing or non-text status, 422 for a status outside the list. Nothing is written until all
  // have passed.
  s.route("PATCH", R"(/api/orders/([^/]+)/status)", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json* order = find_by_pid(list(s, "web_orders"), raw_segment(req, 2).value_or(""));
            if (!order) return reply_error(res, 404, "order not found");
            Json body = parse_object(req);
            if (!body.is_object() || !body.contains("status") || !body["status"].is_string())
              return reply_error(res, 400, "status is required");
            const std::string status = body["status"];
            if (std::find(kOrderStatuses.begin(), kOrderStatuses.end(), status) == kOrderStatuses.end())
              return reply_error(res, 422, "unknown status: " + status);
            (*order)["status"] = status;
            DevBackOffice::reply_json(res, 200, *order);
          });

  // Safe to repeat: an order that already has a barcode keeps it, and the answer is again 201 with
  // that same barcode. Only the first successful call uses up a number.
  s.route("POST", R"(/api/orders/([^/]+)/foxpost/parcel)", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json* order = find_by_pid(list(s, "web_orders"), raw_segment(req, 2).value_or(""));
            if (!order) return reply_error(res, 404, "order not found");
            Json body = parse_object(req);
            // The body is optional. The phone stored with the order is the default, and only a
            // non-empty recipient_phone replaces it; an unreadable body counts as none.
            std::string phone = order->value("customer_phone", "");
            if (body.is_object() && body.contains("recipient_phone") && body["recipient_phone"].is_string() &&
                !body["recipient_phone"].get<std::string>().empty())
              phone = body["recipient_phone"];
            if (phone.empty() || order->value("customer_name", "").empty())
              return DevBackOffice::reply_json(
                  res, 422, Json{{"error", "Missing recipient name/phone"}, {"message", "A címzett telefonszáma hiányzik"}});
            // The phone is saved inside this branch too, so a different recipient_phone sent after
            // the parcel exists does not change the order.
            if (order->value("foxpost_barcode", "").empty()) {
              // The counter lives in the state, beside the orders. Before the first parcel the
              // entry is null, which counts as 0, so numbering starts at 1.
              Json& counter = s.data()["foxpost_counter"];
              const long long n = (counter.is_number_integer() ? counter.get<long long>() : 0) + 1;
              counter = n;
              char barcode[32];
              // Zero-padded to ten digits: n = 1 gives CLFOX0000000001.
              std::snprintf(barcode, sizeof barcode, "CLFOX%010lld", n);
              (*order)["foxpost_barcode"] = barcode;
              (*order)["customer_phone"] = phone;
            }
            DevBackOffice::reply_json(res, 201, Json{{"barcode", (*order)["foxpost_barcode"]}, {"order", *order}});
          });

  // The parcel must be made first. An order without a barcode gets a 404 as an unknown order does,
  // told apart by the error text.
  s.route("GET", R"(/api/orders/([^/]+)/foxpost/label)", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json* order = find_by_pid(list(s, "web_orders"), raw_segment(req, 2).value_or(""));
            if (!order) return reply_error(res, 404, "order not found");
            const std::string barcode = order->value("foxpost_barcode", "");
            if (barcode.empty()) return reply_error(res, 404, "no parcel for this order");
            res.status = 200;
            res.set_content(foxpost_label_pdf(barcode, order->value("order_number", "")), "application/pdf");
          });
}

void register_returns(DevBackOffice& s) {
  s.route("GET", "/api/returns", Auth::Any, [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
    DevBackOffice::reply_json(res, 200, list(s, "web_returns"));
  });

  s.route("PATCH", R"(/api/returns/([^/]+)/([^/]+))", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json* ret = find_by_pid(list(s, "web_returns"), raw_segment(req, 2).value_or(""));
            if (!ret) return reply_error(res, 404, "return request not found");
            // In "/api/returns/<pid>/approve" the pid is segment 2 and the action segment 3.
            const std::string action = raw_segment(req, 3).value_or("");
            const std::string status = ret->value("status", "");
            // pending -> approved or rejected; approved -> completed.
            std::string next;
            // The allowed moves are tried first, then unknown actions are sorted out, so the final
            // else sees only a known action in the wrong state. "complete" on a pending return
            // fails the first three tests, is a known word, and ends in the 409.
            if (action == "approve" && status == "pending") next = "approved";
            else if (action == "reject" && status == "pending") next = "rejected";
            else if (action == "complete" && status == "approved") next = "completed";
            else if (action != "approve" && action != "reject" && action != "complete")
              return reply_error(res, 400, "unknown action: " + action);
            else
              return reply_error(res, 409, "cannot " + action + " a return that is " + status);
            (*ret)["status"] = next;
            DevBackOffice::reply_json(res, 200, *ret);
          });
}

void register_repairs(DevBackOffice& s) {
  // New tickets are inserted at the front of the list, so a limit keeps the most recent ones.
  s.route("GET", "/api/repair-notes", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    auto limit = limit_param(req, 100);
    if (!limit) return reply_error(res, 400, "invalid limit");
    DevBackOffice::reply_json(res, 200, first_n(list(s, "repairs"), *limit));
  });

  s.route("POST", "/api/repair-notes", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    Json body = parse_object(req);
    if (!body.is_object()) return reply_error(res, 400, "a JSON object is required");
    // These must be present and non-empty. Any further field is accepted and ends up in the
    // ticket, since the ticket starts as a copy of the body.
    for (const char* k : {"customer_name", "customer_phone", "device_brand", "device_model", "issue_description"})
      if (!body.contains(k) || !body[k].is_string() || body[k].get<std::string>().empty())
        return reply_error(res, 422, std::string(k) + " is required");
    // The repeat check below runs before the counter moves, so a resubmitted ticket uses no number
    // and adds no history or notification. It answers 200 with the stored ticket, where a new one
    // gets 201.
    Json& repairs = list(s, "repairs");
    // The same submission twice gives the same ticket.
    if (body.contains("client_uuid"))
      for (const auto& t : repairs)
        if (t.value("client_uuid", Json()) == body["client_uuid"]) return DevBackOffice::reply_json(res, 200, t);
    Json& counter = s.data()["repair_counter"];
    // With no counter stored, counting goes on from 88, so the first ticket is JAV-2026-0089.
    const long long n = (counter.is_number_integer() ? counter.get<long long>() : 88) + 1;
    counter = n;
    char number[32];
    std::snprintf(number, sizeof number, "JAV-2026-%04lld", n);
    // The copy comes first and the server's own fields after it, so a pid, ticket_number, status,
    // created_at or store_name sent by the client is overwritten.
    Json ticket = body;
    ticket["pid"] = "9e3d1c55-0a4b-4c1e-b7a8-" + random_digits(12);
    ticket["ticket_number"] = number;
    ticket["status"] = "received";
    ticket["created_at"] = utc_now_text();
    ticket["store_name"] = "Vesko Mobil";
    repairs.insert(repairs.begin(), ticket);
    // The history is kept apart from the ticket, under its pid, where the history route reads it.
    // The first entry reuses the ticket's created_at, so both show the same moment.
    s.data()["repair_history"][ticket["pid"].get<std::string>()] =
        Json::array({Json{{"status", "received"}, {"notes", "Átvétel a pultnál"}, {"created_at", ticket["created_at"]}}});
    add_notification(s, "new_repair", "Új javítási jegy",
                     std::string(number) + " · " + body["device_brand"].get<std::string>() + " " +
                         body["device_model"].get<std::string>());
    DevBackOffice::reply_json(res, 201, ticket);
  });

  // Looks only in the history map, not in the ticket list; a ticket made through the POST above
  // has one "received" entry there.
  s.route("GET", R"(/api/repair-notes/([^/]+)/history)", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json& all = s.data()["repair_history"];
            const std::string pid = raw_segment(req, 2).value_or("");
            if (!all.is_object() || !all.contains(pid)) return reply_error(res, 404, "repair ticket not found");
            DevBackOffice::reply_json(res, 200, all[pid]);
          });

  // A malformed IMEI is a normal answer, 200 with is_valid false and status "invalid". The 400 is
  // kept for a body that carries no text imei at all.
  s.route("POST", "/api/imei/lookup", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    Json body = parse_object(req);
    if (!body.is_object() || !body.contains("imei") || !body["imei"].is_string())
      return reply_error(res, 400, "imei is required");
    const std::string imei = body["imei"];
    // Length and characters are tested before the checksum, and the || below skips luhn_valid when
    // they fail, because that function does not check its input.
    bool digits = imei.size() == 15;
    for (char c : imei) digits = digits && c >= '0' && c <= '9';
    if (!digits || !luhn_valid(imei))
      return DevBackOffice::reply_json(res, 200, Json{{"imei", imei}, {"is_valid", false}, {"status", "invalid"}});
    Json answer{{"imei", imei}, {"is_valid", true}, {"status", "not_found"}};
    Json& records = s.data()["imei_records"];
    if (records.is_object() && records.contains(imei)) {
      // The stored record is merged over the defaults, so its fields win. The status is set
      // afterwards, or a status field in the record would replace "found".
      answer.update(records[imei]);
      answer["status"] = "found";
    }
    DevBackOffice::reply_json(res, 200, answer);
  });
}

void register_notifications(DevBackOffice& s) {
  s.route("GET", "/api/notifications", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    auto limit = limit_param(req, 20);
    if (!limit) return reply_error(res, 400, "invalid limit");
    // Only the exact text "true" turns the filter on; "1" or "True" leaves it off.
    const bool unread_only = req.has_param("unread_only") && req.get_param_value("unread_only") == "true";
    const Json& all = list(s, "notifications");
    // Counted over the whole list and not over the page: with three unread notifications and a
    // limit of 1, the reply holds one notification and an unread_count of 3.
    long long unread = 0;
    for (const auto& n : all) unread += n.value("is_read", false) ? 0 : 1;
    Json page = first_n(all, *limit, [&](const Json& n) { return !unread_only || !n.value("is_read", false); });
    DevBackOffice::reply_json(res, 200, Json{{"notifications", page}, {"unread_count", unread}});
  });

  s.route("POST", "/api/notifications/read-all", Auth::Any,
          [&s](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            long long updated = 0;
            // Only entries that change are counted, so a second call straight after the first
            // reports 0.
            for (auto& n : list(s, "notifications"))
              if (!n.value("is_read", false)) {
                n["is_read"] = true;
                ++updated;
              }
            DevBackOffice::reply_json(res, 200, Json{{"updated", updated}});
          });

  s.route("POST", R"(/api/notifications/([^/]+)/read)", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json* n = find_by_pid(list(s, "notifications"), raw_segment(req, 2).value_or(""));
            if (!n) return reply_error(res, 404, "notification not found");
            (*n)["is_read"] = true;
            DevBackOffice::reply_json(res, 200, *n);
          });

  // The next `times` requests to "METHOD path" (default 1) lose their
  // connection before the back office does anything with them: the client
  // reads an empty reply, as when a proxy or the network drops the request.
  s.route("POST", "/api/dev/hang-up", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = parse_object(req);
            // Reading with a null default makes a missing key fail the is_string test, so absent
            // and wrongly typed values share this one check.
            if (!body.is_object() || !body.value("method", Json()).is_string() || !body.value("path", Json()).is_string())
              return reply_error(res, 400, "method and path are required");
            Override o;
            o.hang_up = true;
            o.times = body.value("times", 1);
            // The override is filed under the method and path from the body, so this request
            // itself is answered normally.
            s.set_override(body["method"].get<std::string>(), body["path"].get<std::string>(), o);
            DevBackOffice::reply_json(res, 200, Json{{"status", "ok"}});
          });

  s.route("POST", "/api/dev/notifications", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = parse_object(req);
            if (!body.is_object() || !body.contains("title") || !body["title"].is_string())
              return reply_error(res, 400, "title is required");
            // Goes through the same function as a new repair ticket, so a raised notification is
            // unread and comes first in the till's list. The type falls back to "system" and the
            // message to an empty text.
            DevBackOffice::reply_json(res, 201,
                                      add_notification(s, body.value("notification_type", "system"), body["title"],
                                                       body.value("message", "")));
          });
}

// A till opens a session and shows its pairing code, a scan finds the session by that code and
// queues an event, and the till collects the queue by session id. None of these routes asks for a
// bearer.
void register_companion(DevBackOffice& s) {
  // Opens a session, or renews one the server still knows (same code).
  s.route("POST", "/api/pos/companion/session", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = parse_object(req);
            if (!body.is_object()) return reply_error(res, 400, "a JSON object is required");
            // The session_id key must be there even on a first call, as null; leaving it out is a
            // 422.
            if (!body.contains("device_name") || !body["device_name"].is_string() || !body.contains("session_id") ||
                !(body["session_id"].is_null() || body["session_id"].is_string()))
              return reply_error(res, 422, "device_name (text) and session_id (text or null) are required");
            Json& all = sessions(s);
            const std::string asked = body["session_id"].is_string() ? body["session_id"].get<std::string>() : "";
            // A renewal keeps the pairing code and the scans already queued, and changes only the
            // device name. An id the server does not know falls through to a new session, so the
            // client must take over the id in the reply.
            if (!asked.empty() && all.contains(asked)) {
              Json& known = all[asked];
              known["device_name"] = body["device_name"];
              return DevBackOffice::reply_json(res, 200,
                                               Json{{"session_id", asked},
                                                    {"pairing_code", known["pairing_code"]},
                                                    {"device_name", known["device_name"]}});
            }
            std::string code;
            // Codes are drawn until no open session holds the same one. Scans are delivered by
            // code alone and stop at the first match, so a shared code would send them to the
            // wrong till.
            bool taken = true;
            while (taken) {
              code = random_digits(6);
              taken = false;
              for (const auto& [id, sess] : all.items()) taken = taken || sess.value("pairing_code", "") == code;
            }
            const std::string id = "cmp-" + random_digits(16);
            // The events array is created here because scans are pushed onto it and the polling
            // route returns it as it is, giving [] when nothing waits.
            all[id] = Json{{"pairing_code", code}, {"device_name", body["device_name"]}, {"events", Json::array()}};
            DevBackOffice::reply_json(res, 201, Json{{"session_id", id}, {"pairing_code", code}, {"device_name", body["device_name"]}});
          });

  // Hands over the scans waiting for the session, each once.
  s.route("GET", "/api/pos/companion/events", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json& all = sessions(s);
            // A missing session_id becomes an empty key, which no session opened here has, so it
            // ends in the same 404 as a forgotten session.
            const std::string id = req.has_param("session_id") ? req.get_param_value("session_id") : "";
            if (!all.contains(id)) return reply_error(res, 404, "SESSION_NOT_FOUND");
            // The queue has to be copied before the next line empties it, since the reply is built
            // from the copy.
            Json events = all[id]["events"];
            all[id]["events"] = Json::array();
            DevBackOffice::reply_json(res, 200, events);
          });

  // What the phone app does when it scans: find the till by its pairing code.
  s.route("POST", "/api/dev/companion/scan", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json body = parse_object(req);
            if (!body.is_object() || !body.contains("pairing_code") || !body["pairing_code"].is_string() ||
                !body.contains("barcode") || !body["barcode"].is_string())
              return reply_error(res, 400, "pairing_code and barcode are required");
            Json event{{"barcode", body["barcode"]}, {"scan_type", body.value("scan_type", "sale")}};
            // The optional fields are copied only when sent, so the till can tell "not given" from
            // a value such as 0.
            if (body.contains("counted_quantity")) event["counted_quantity"] = body["counted_quantity"];
            if (body.contains("note")) event["note"] = body["note"];
            if (!inject_companion_scan(s, body["pairing_code"], event)) return reply_error(res, 404, "SESSION_NOT_FOUND");
            // Answered with 202 because the scan is only queued; the till sees it the next time it
            // asks for its events.
            DevBackOffice::reply_json(res, 202, Json{{"queued", true}});
          });

  // The server forgets a session (as after a restart or an expiry).
  s.route("DELETE", R"(/api/dev/companion/session/([^/]+))", Auth::None,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            // Erasing by key returns the number removed, 0 or 1, so deleting the same session
            // twice gives 200 and then 404. The id is segment 4, after api, dev, companion and
            // session.
            const bool gone = sessions(s).erase(raw_segment(req, 4).value_or("")) > 0;
            DevBackOffice::reply_json(res, gone ? 200 : 404, Json{{"removed", gone}});
          });
}

}  // namespace

// The time is broken down in UTC by gmtime_r, which is why the offset can be written as a fixed
// +00:00. The resolution is whole seconds, so records made within one second share a text.
std::string utc_now_text() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buf;
}

// PDF lengths are in points, 72 to the inch: 100 / 25.4 * 72 = 283.5, cut to 283.
std::string foxpost_label_pdf(const std::string& barcode, const std::string& order_number) {
  // A 100 x 100 mm label.
  return small_pdf({"FOXPOST", barcode, order_number}, 283, 283);
}

// Takes the lock itself, so it can be called directly as well as from the scan route; the mutex is
// recursive, so a thread that already holds it does not block. Events are appended, which keeps
// the scan order, and false means that no session has the code.
bool inject_companion_scan(DevBackOffice& s, const std::string& pairing_code, const Json& event) {
  std::lock_guard<std::recursive_mutex> l(s.mutex());
  for (auto& [id, sess] : sessions(s).items())
    if (sess.value("pairing_code", "") == pairing_code) {
      sess["events"].push_back(event);
      return true;
    }
  return false;
}

// Locks like inject_companion_scan, for the same reason. The notification goes to the front of the
// list, so the newest comes first and a limited page shows the latest; the caller gets a copy, not
// the stored entry.
Json add_notification(DevBackOffice& s, const std::string& type, const std::string& title, const std::string& message) {
  std::lock_guard<std::recursive_mutex> l(s.mutex());
  Json n{{"pid", "c71e0d2a-61f4-4b8e-9d3a-" + random_digits(12)},
         {"title", title},
         {"message", message},
         {"notification_type", type},
         {"is_read", false},
         {"created_at", utc_now_text()}};
  Json& all = list(s, "notifications");
  all.insert(all.begin(), n);
  return n;
}

void register_online_routes(DevBackOffice& s) {
  register_web_orders(s);
  register_returns(s);
  register_repairs(s);
  register_notifications(s);
  register_companion(s);
}

}  // namespace vesko::dev
