// The ticketing service of the development back office: ticket types, the sale,
// PDF tickets, e-mail, the gate's scans in and out against the venue's capacity
// and each ticket's remaining entries, inspection, wristbands, the venue's
// figures and the reset of the guests inside.
//
// Everything lives in data()["ticketing"]; tests may change it there. The
// "today" counters count from the start of the server.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "devbackoffice/pdf.h"
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

using Clock = std::chrono::system_clock;

// Writes the moment in whole seconds with the zone spelled out, so the epoch itself gives
// "1970-01-01T00:00:00+00:00". The offset is fixed text and holds because gmtime_r breaks the time
// down in UTC.
std::string iso_utc(Clock::time_point t) {
  const std::time_t s = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buf;
}

// Reads date and time up to the seconds and ignores whatever follows, so a fraction or an offset
// such as "+02:00" has no effect: the text must already be in UTC, as iso_utc writes it. Fewer
// than six numbers gives nullopt.
std::optional<Clock::time_point> parse_iso_utc(const std::string& text) {
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  // The tm structure counts years from 1900 and months from 0, so 2026-01 becomes 126 and 0. Then
  // timegm reads the fields as UTC, whatever the machine's own time zone is.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return Clock::from_time_t(timegm(&tm));
}

// Turns a stored UTC time into the clock time shown to the gate: "2026-01-05T08:00:00+00:00" gives
// "09:00". Text that does not parse gives an empty string instead of an error.
std::string hh_mm(const std::string& iso) {
  auto t = parse_iso_utc(iso);
  if (!t) return "";
  // Budapest is an hour or two ahead; the fake keeps to UTC+1, good enough for a message.
  const std::time_t s = Clock::to_time_t(*t + std::chrono::hours(1));
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

// Day tickets last until the venue's midnight (the fake keeps to UTC+1).
Clock::time_point end_of_day(Clock::time_point now) {
  // The hour is added before rounding down to the day and taken off again after, so the day is the
  // venue's and not UTC's. At 2026-01-05T08:00Z the local day starts at 01-05 00:00 and the result
  // is 01-05T22:59Z, which is 23:59 at the venue. At 23:30Z the venue is already in the next day,
  // and the ticket gets that day's end.
  const auto local = now + std::chrono::hours(1);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  return day + std::chrono::days(1) - std::chrono::hours(1) - std::chrono::minutes(1);
}

// Two zeros have a meaning here: entries of 0 makes enter and leave skip the counting of entries,
// and minutes of 0 leaves the length of validity to the category when the ticket is sold.
Json type_record(int id, const char* name, const char* code, const char* category, double price, int entries,
                 int minutes, const char* description, const char* color, bool active) {
  return Json{{"id", id},
              {"name", name},
              {"code", code},
              {"category", category},
              {"price", price},
              {"total_entries", entries},
              {"duration_minutes", minutes},
              {"description", description},
              {"color", color},
              {"is_active", active}};
}

// Builds the starting state. The inactive type stays in the list that the till reads, but the sale
// refuses it.
Json default_ticketing() {
  Json types = Json::array({
      type_record(1, "Felnőtt napijegy", "FN", "single_entry", 3900, 1, 0, "Egy belépés a nyitvatartás végéig",
                  "#0e7490", true),
      type_record(2, "Diák / nyugdíjas napijegy", "DN", "single_entry", 2900, 1, 0, "Érvényes igazolvánnyal",
                  "#4f46e5", true),
      type_record(3, "3 órás wellness jegy", "W3", "timed", 4500, 1, 180, "", "#b45309", true),
      type_record(4, "10 alkalmas bérlet", "B10", "multi_entry", 32000, 10, 0, "", "#15803d", true),
      type_record(5, "Havi bérlet", "HB", "season", 45000, 0, 0, "Korlátlan belépés 30 napig", "", true),
      type_record(6, "Nyári esti jegy", "NE", "single_entry", 2500, 1, 0, "Szezonon kívül", "#9ca3af", false),
  });
  // The handlers index these members directly and read the counters as numbers without checking,
  // so a test that replaces the state has to keep every key here with the same kind of value.
  return Json{{"types", types},
              {"tickets", Json::array()},
              {"next_ticket_id", 1},
              {"venue", {{"venue_name", "Termálfürdő & Strand"}, {"max_capacity", 500}, {"operating_mode", "continuous"}}},
              {"counters",
               {{"entries_today", 0},
                {"exits_today", 0},
                {"tickets_sold_today", 0},
                {"revenue_today", 0.0},
                {"denied_today", 0}}},
              {"emails", Json::array()},
              {"pdf_downloads", Json::array()},
              {"scans", Json::array()},
              {"wristbands", Json::array()},
              {"resets", Json::array()}};
}

// The refusal text travels under "description". The assign-wristband route departs from this for
// an unknown barcode, where it answers with an "error" code.
void fail(httplib::Response& res, int status, const std::string& description) {
  DevBackOffice::reply_json(res, status, Json{{"description", description}});
}

// Parses without exceptions: broken JSON comes back as a discarded value and is answered with 400,
// as is valid JSON that is not an object. An empty body is refused too, so a caller with nothing
// to say still has to send {}. On nullopt the reply is already written and the handler just
// returns.
std::optional<Json> body_object(const httplib::Request& req, httplib::Response& res) {
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    fail(res, 400, "A kérés törzse nem JSON objektum.");
    return std::nullopt;
  }
  return body;
}

// An optional text member: absent or null gives "", any other non-text is refused.
bool optional_text(const Json& body, const char* key, std::string& out, httplib::Response& res) {
  // Clearing first means the caller sees "" for an absent member whatever the string held before.
  // On false the 422 reply is already set, so callers chain several reads with || and simply
  // return.
  out.clear();
  if (!body.contains(key) || body[key].is_null()) return true;
  if (!body[key].is_string()) {
    fail(res, 422, std::string(key) + " must be a text");
    return false;
  }
  out = body[key].get<std::string>();
  return true;
}

// Used to compare wristband UIDs without regard to case. The cast to unsigned char matters because
// passing a negative char to tolower is undefined, and bytes of accented letters can be negative.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts an id sent as a number or as its decimal text, so a type with id 3 matches both 3 and
// "3". The text must be exactly what to_string writes: "03" does not match.
bool same_id(const Json& id, const Json& wanted) {
  if (id == wanted) return true;
  if (wanted.is_string()) return id.is_number_integer() && std::to_string(id.get<long long>()) == wanted.get<std::string>();
  return false;
}

// The pointer leads into the stored array itself, so it stays usable only while nothing is added
// to or removed from the types.
Json* find_type(Json& t, const Json& id) {
  for (auto& type : t["types"])
    if (same_id(type["id"], id)) return &type;
  return nullptr;
}

// The id comes from the request path as text, so the stored number is turned into text for the
// comparison. A path such as "abc" then simply finds nothing and needs no parsing or error
// handling.
Json* find_ticket_by_id(Json& t, const std::string& id) {
  for (auto& ticket : t["tickets"])
    if (std::to_string(ticket["id"].get<long long>()) == id) return &ticket;
  return nullptr;
}

// The gate and the inspector get whatever the scanner typed: a barcode or a wristband's UID.
Json* find_ticket_by_code(Json& t, const std::string& code) {
  // Without this an empty code could be compared with stored values; callers rely on nullptr here
  // when they try the barcode first and the UID second.
  if (code.empty()) return nullptr;
  // Barcodes are searched through all tickets before any UID is looked at, so a barcode match
  // wins. Barcodes must match exactly, while UIDs are compared in lower case.
  for (auto& ticket : t["tickets"])
    if (ticket["barcode"] == code) return &ticket;
  const std::string uid = lower(code);
  for (auto& ticket : t["tickets"])
    if (ticket["nfc_uid"].is_string() && !ticket["nfc_uid"].get<std::string>().empty() &&
        lower(ticket["nfc_uid"].get<std::string>()) == uid)
      return &ticket;
  return nullptr;
}

// Finds the ticket that currently holds a band. Used and expired tickets are passed over, so their
// band can be given to another ticket, while a valid one or one whose guest is inside keeps it
// taken.
Json* ticket_with_uid(Json& t, const std::string& uid) {
  for (auto& ticket : t["tickets"])
    if (ticket["nfc_uid"].is_string() && lower(ticket["nfc_uid"].get<std::string>()) == lower(uid) &&
        ticket["status"] != "used" && ticket["status"] != "expired")
      return &ticket;
  return nullptr;
}

// The number of guests is counted from the tickets each time and not kept in a counter, so it
// cannot drift from the statuses, even when a test edits the tickets directly. Each comparison
// adds 0 or 1.
long long inside_now(Json& t) {
  long long n = 0;
  for (auto& ticket : t["tickets"]) n += ticket["status"] == "inside";
  return n;
}

// A capacity of 0 means no limit. The callers test for more than 0 before they compare, otherwise
// a venue without a limit would refuse its first guest.
long long max_capacity(Json& t) { return t["venue"]["max_capacity"].get<long long>(); }

// The id alone keeps barcodes apart, and the four random hex digits make them hard to predict from
// the id: id 12 could give "TKT-000012-0A3F". The width of six is a minimum, so larger ids just
// make the code longer, and 32 bytes hold the longest.
std::string new_barcode(long long id) {
  static std::mt19937 rng{std::random_device{}()};
  char buf[32];
  std::snprintf(buf, sizeof buf, "TKT-%06lld-%04X", id, static_cast<unsigned>(rng() & 0xFFFF));
  return buf;
}

// A ticket past its validity is marked expired the first time anyone looks at it.
void expire_if_due(Json& ticket) {
  // A ticket whose guest is inside is left alone, so someone who overstays can still be let out.
  // Once leave has set it back to valid, the next look finds it past its time and marks it
  // expired.
  if (ticket["status"] != "valid" || !ticket["valid_until"].is_string()) return;
  auto until = parse_iso_utc(ticket["valid_until"].get<std::string>());
  // A validity text that cannot be parsed never expires the ticket. The moment of valid_until
  // itself still counts as valid.
  if (until && Clock::now() > *until) ticket["status"] = "expired";
}

// Gives JSON null when the type is no longer in the list, so an answer can still be built for a
// ticket whose type a test has removed.
Json type_name_of(Json& t, const Json& ticket) {
  if (Json* type = find_type(t, ticket["ticket_type_id"])) return (*type)["name"];
  return nullptr;
}

// Records an entry on the ticket and in today's counter. It checks nothing itself: the caller must
// already have established that the ticket is valid and that there is room.
void enter(Json& t, Json& ticket) {
  const auto now = iso_utc(Clock::now());
  ticket["status"] = "inside";
  // The entry is used up on the way in, not on the way out, so a ten-entry ticket shows 9 while
  // its guest is on the first visit. Types with a total of 0 are unlimited and keep their
  // remaining_entries at 0.
  if (ticket["total_entries"].get<long long>() > 0)
    ticket["remaining_entries"] = ticket["remaining_entries"].get<long long>() - 1;
  // Set on the first visit and kept, unlike last_entry_at, which is replaced at each entry and
  // from which the minutes inside are worked out.
  if (ticket["first_entry_at"].is_null()) ticket["first_entry_at"] = now;
  ticket["last_entry_at"] = now;
  ticket["scans_count"] = ticket["scans_count"].get<long long>() + 1;
  t["counters"]["entries_today"] = t["counters"]["entries_today"].get<long long>() + 1;
}

void leave(Json& ticket) {
  // A day ticket went from 1 to 0 on entry and becomes used here, while a ten-entry ticket with 9
  // left goes back to valid. The test of total_entries keeps a season ticket, whose remaining
  // count is always 0, from being taken for a spent one.
  const bool spent = ticket["total_entries"].get<long long>() > 0 && ticket["remaining_entries"].get<long long>() <= 0;
  ticket["status"] = spent ? "used" : "valid";
  // Only a guest who is inside has a last entry time. The exits_today counter is left to the
  // caller, because the reset also comes through here and does not count as an exit.
  ticket["last_entry_at"] = nullptr;
}

// ---- the PDF ticket --------------------------------------------------------

// The PDF font holds the Hungarian letters except ő and ű; their nearest
// neighbours read better on a ticket than a question mark.
std::string latin_letters(std::string text) {
  static const std::pair<const char*, const char*> swaps[] = {
      {"\xC5\x91", "\xC3\xB6"}, {"\xC5\xB1", "\xC3\xBC"}, {"\xC5\x90", "\xC3\x96"}, {"\xC5\xB0", "\xC3\x9C"}};
  // Each swap replaces two bytes with two, so the length never changes and the search can go on
  // right after the letter just replaced.
  for (const auto& [from, to] : swaps)
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += 2) text.replace(at, 2, to);
  return text;
}

// Puts the venue, the type's name and the barcode on the page, then the customer and the validity
// if the ticket has them. A missing type is printed with a general word for a ticket.
std::string ticket_pdf(Json& t, const Json& ticket) {
  const Json name = type_name_of(t, ticket);
  std::vector<std::string> lines = {
      t["venue"]["venue_name"].get<std::string>(),
      "Belépőjegy: " + (name.is_string() ? name.get<std::string>() : std::string("Jegy")),
      "Vonalkód: " + ticket["barcode"].get<std::string>(),
  };
  // An anonymous sale stores null as the name, and the line is then left out altogether.
  if (ticket["customer_name"].is_string() && !ticket["customer_name"].get<std::string>().empty())
    lines.push_back("Vásárló: " + ticket["customer_name"].get<std::string>());
  // Cuts the stored time to the minute and puts a space in place of the T:
  // "2026-01-05T22:59:00+00:00" becomes "2026-01-05 22:59". The text needs at least ten
  // characters, since replace throws when its position lies past the end.
  if (ticket["valid_until"].is_string())
    lines.push_back("Érvényes: " + ticket["valid_until"].get<std::string>().substr(0, 16).replace(10, 1, " ") + " UTC");
  // Done on the finished lines, so the venue's and the customer's names go through the same swap
  // as the fixed labels.
  for (auto& line : lines) line = latin_letters(line);
  return small_pdf(lines, 420, 300);
}

// Answers both the figures route and a change of the venue's settings, so the till gets the same
// shape from either.
Json stats(Json& t) {
  const long long inside = inside_now(t);
  const long long cap = max_capacity(t);
  const Json& c = t["counters"];
  return Json{{"venue_name", t["venue"]["venue_name"]},
              {"max_capacity", cap},
              {"operating_mode", t["venue"]["operating_mode"]},
              {"inside_now", inside},
              {"occupancy_percent", cap > 0 ? 100.0 * static_cast<double>(inside) / static_cast<double>(cap) : 0.0},
              {"entries_today", c["entries_today"]},
              {"exits_today", c["exits_today"]},
              {"tickets_sold_today", c["tickets_sold_today"]},
              {"revenue_today", c["revenue_today"]},
              {"denied_today", c["denied_today"]}};
}

}  // namespace

void register_ticketing_routes(DevBackOffice& s) {
  {
    // The check and the insertion happen under one lock, and state that is already there is kept,
    // so a test may prepare its own before the routes are registered.
    std::lock_guard<std::recursive_mutex> l(s.mutex());
    if (!s.data().contains("ticketing")) s.data()["ticketing"] = default_ticketing();
  }
  // Looks the state up anew on each call, so a handler sees whatever a test has put there since
  // the last request. The handlers keep copies of this lambda, which holds a reference to the
  // server, so the server must outlive them.
  auto T = [&s]() -> Json& { return s.data()["ticketing"]; };

  s.route("GET", "/api/ticketing/types", Auth::Any,
          [T](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(res, 200, T()["types"]);
          });

  s.route("POST", "/api/ticketing/tickets/sell", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            // Every check comes before the first change. A refused sale therefore uses up no
            // ticket id, sends no e-mail and leaves the counters as they were.
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            if (!body->contains("ticket_type_id")) return fail(res, 422, "ticket_type_id is required");
            // Indexing a missing member yields null, which is not an integer, so a sale without a
            // quantity gets the same 422 as one of 0 or 101.
            const Json& qty = (*body)["quantity"];
            if (!qty.is_number_integer() || qty.get<long long>() < 1 || qty.get<long long>() > 100)
              return fail(res, 422, "A mennyiség 1 és 100 közötti egész szám lehet.");
            // The flags are checked here because value() further down throws when a member is
            // there with another type. Null is refused as well, unlike in the optional texts.
            for (const char* flag : {"send_email", "immediate_checkin"})
              if (body->contains(flag) && !(*body)[flag].is_boolean())
                return fail(res, 422, std::string(flag) + " must be true or false");
            std::string name, email, uid;
            if (!optional_text(*body, "customer_name", name, res) || !optional_text(*body, "customer_email", email, res) ||
                !optional_text(*body, "nfc_uid", uid, res))
              return;
            Json* type = find_type(t, (*body)["ticket_type_id"]);
            if (!type || !(*type)["is_active"].get<bool>())
              return fail(res, 404, "A jegytípus nem található vagy nem aktív.");
            // Checked before anything is sold, so that one band never leads to two tickets that
            // are both still usable at the gate.
            if (!uid.empty() && ticket_with_uid(t, uid))
              return fail(res, 409, "Ez a karszalag (UID: " + uid + ") már egy érvényes jegyhez van párosítva.");
            const long long quantity = qty.get<long long>();
            const bool checkin = body->value("immediate_checkin", false);
            // The whole group has to fit: with 499 of 500 inside, two tickets with immediate entry
            // make 501 and the sale is refused, while the same sale without it goes through.
            if (checkin && max_capacity(t) > 0 && inside_now(t) + quantity > max_capacity(t))
              return fail(res, 409, "A helyszín megtelt: azonnali beléptetés nem lehetséges.");
            // Asking for an e-mail without giving an address is not an error; the tickets are sold
            // and nothing is sent.
            const bool send = body->value("send_email", false) && !email.empty();
            const auto now = Clock::now();
            const long long minutes = (*type)["duration_minutes"].get<long long>();
            const std::string category = (*type)["category"].get<std::string>();
            // A length in minutes decides before the category does. A 180-minute ticket sold at
            // 08:00 runs until 11:00 whether or not the guest has entered, a season ticket runs 30
            // times 24 hours, and otherwise the end of the venue's day applies.
            const auto until = minutes > 0 ? now + std::chrono::minutes(minutes)
                               : category == "season" ? now + std::chrono::hours(24 * 30)
                                                      : end_of_day(now);
            Json sold = Json::array();
            for (long long i = 0; i < quantity; ++i) {
              const long long id = t["next_ticket_id"].get<long long>();
              t["next_ticket_id"] = id + 1;
              // Entries, price and customer are copied onto the ticket, so changing a type later
              // does not alter tickets already sold. A band belongs to one guest, so in a sale of
              // three the first ticket gets the UID and the other two get null.
              Json ticket{{"id", id},
                          {"barcode", new_barcode(id)},
                          {"status", "valid"},
                          {"remaining_entries", (*type)["total_entries"]},
                          {"total_entries", (*type)["total_entries"]},
                          {"valid_until", iso_utc(until)},
                          {"nfc_uid", i == 0 && !uid.empty() ? Json(uid) : Json(nullptr)},
                          {"customer_name", name.empty() ? Json(nullptr) : Json(name)},
                          {"customer_email", email.empty() ? Json(nullptr) : Json(email)},
                          {"ticket_type_id", (*type)["id"]},
                          {"price", (*type)["price"]},
                          {"created_at", iso_utc(now)},
                          {"first_entry_at", nullptr},
                          {"last_entry_at", nullptr},
                          {"scans_count", 0}};
              // Must come before the ticket is copied into the state and the answer; otherwise
              // both copies would still say valid and hold the full number of entries.
              if (checkin) enter(t, ticket);
              // One e-mail is recorded per ticket, so a sale of three leaves three entries with
              // the same address.
              if (send) t["emails"].push_back(Json{{"ticket_id", id}, {"email", email}});
              t["tickets"].push_back(ticket);
              sold.push_back(ticket);
            }
            // Three tickets at 3900 give 11700. Takings are counted at the sale, whether or not
            // the guests ever come in.
            const double amount = (*type)["price"].get<double>() * static_cast<double>(quantity);
            Json& c = t["counters"];
            c["tickets_sold_today"] = c["tickets_sold_today"].get<long long>() + quantity;
            c["revenue_today"] = c["revenue_today"].get<double>() + amount;
            DevBackOffice::reply_json(res, 200, Json{{"tickets", sold}, {"total_amount", amount}});
          });

  s.route("GET", R"(/api/ticketing/tickets/([^/]+)/pdf)", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json& t = T();
            Json* ticket = find_ticket_by_id(t, req.matches[1]);
            if (!ticket) return fail(res, 404, "A jegy nem található.");
            // The download is noted by ticket id, so a test can tell which tickets were printed
            // and how often.
            t["pdf_downloads"].push_back((*ticket)["id"]);
            res.status = 200;
            res.set_content(ticket_pdf(t, *ticket), "application/pdf");
          });

  s.route("POST", R"(/api/ticketing/tickets/([^/]+)/send-email)", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            Json* ticket = find_ticket_by_id(t, req.matches[1]);
            if (!ticket) return fail(res, 404, "A jegy nem található.");
            std::string email;
            if (!optional_text(*body, "email", email, res)) return;
            // An address in the request wins over the one stored with the ticket; the stored one
            // serves when the request gives none.
            if (email.empty() && (*ticket)["customer_email"].is_string()) email = (*ticket)["customer_email"];
            if (email.empty()) return fail(res, 422, "Nincs e-mail cím megadva a jegyhez.");
            // A bare test for "@" is all the fake asks. The address is stored on the ticket only
            // after it passes, so a refused one does not replace the old.
            if (email.find('@') == std::string::npos) return fail(res, 422, "Érvénytelen e-mail cím: " + email);
            (*ticket)["customer_email"] = email;
            t["emails"].push_back(Json{{"ticket_id", (*ticket)["id"]}, {"email", email}});
            DevBackOffice::reply_json(res, 200, Json{{"message", "✓ Jegy elküldve: " + email}, {"sent_to", email}});
          });

  s.route("POST", "/api/ticketing/scan", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            std::string barcode, uid, direction, gate, by;
            if (!optional_text(*body, "barcode", barcode, res) || !optional_text(*body, "nfc_uid", uid, res) ||
                !optional_text(*body, "scan_type", direction, res) || !optional_text(*body, "gate_name", gate, res) ||
                !optional_text(*body, "scanned_by_user", by, res))
              return;
            // The direction has to be given: a missing scan_type is read as "" and refused here,
            // before any ticket is touched or any scan logged.
            if (direction != "auto" && direction != "entry" && direction != "exit")
              return fail(res, 422, "scan_type must be auto, entry or exit");
            // The barcode is tried first and the UID only when that finds nothing. An empty text
            // finds nothing, so a request with just one of the two works.
            Json* ticket = find_ticket_by_code(t, barcode);
            if (!ticket) ticket = find_ticket_by_code(t, uid);
            const std::string code = barcode.empty() ? uid : barcode;
            Json answer{{"granted", false}, {"scan_type", direction}, {"ticket", nullptr}, {"ticket_type_name", nullptr}};
            // A refusal at the gate is a normal answer with status 200 and granted false. This
            // fills in the reason and counts the denial; granted was set to false at the start and
            // is changed only where the guest passes.
            auto refuse = [&](const char* result, const std::string& message) {
              answer["result"] = result;
              answer["message"] = message;
              t["counters"]["denied_today"] = t["counters"]["denied_today"].get<long long>() + 1;
            };
            if (!ticket) {
              refuse("not_found", "Ismeretlen jegy vagy karszalag: " + code);
            } else {
              // Has to run before the status is read, or a ticket that ran out since the last scan
              // would still be let in as valid.
              expire_if_due(*ticket);
              const std::string status = (*ticket)["status"];
              // On "auto" the ticket's own state decides: a guest who is inside is leaving, and
              // anyone else wants in. The chosen way replaces "auto" in the answer and in the log.
              const std::string way = direction != "auto" ? direction : status == "inside" ? "exit" : "entry";
              answer["scan_type"] = way;
              if (way == "exit") {
                // Only being inside matters for an exit. Validity and capacity are not looked at,
                // so a guest is not held back by a ticket that ran out during the visit.
                if (status != "inside") {
                  refuse("not_inside", "A jegy tulajdonosa nem tartózkodik bent, kiléptetés nem lehetséges.");
                } else {
                  leave(*ticket);
                  t["counters"]["exits_today"] = t["counters"]["exits_today"].get<long long>() + 1;
                  answer["granted"] = true;
                  answer["result"] = "exit";
                  answer["message"] = "Kilépés rögzítve. Viszontlátásra!";
                }
              } else if (status == "inside") {
                // A ticket that is inside carries its last entry time, because enter sets both
                // together; the text conversion here depends on that.
                refuse("already_inside", "A jegy tulajdonosa már bent tartózkodik (belépés: " +
                                             hh_mm((*ticket)["last_entry_at"].get<std::string>()) +
                                             "). Újabb belépés előtt kiléptetés szükséges.");
              } else if (status == "used") {
                refuse("used", "A jegy már fel lett használva, nincs több belépés.");
              } else if (status == "expired") {
                refuse("expired", "A jegy érvényessége lejárt.");
              } else if (max_capacity(t) > 0 && inside_now(t) >= max_capacity(t)) {
                // Tested last, so a used or expired ticket is told its own reason even when the
                // venue is full. At 500 of 500 the next guest is refused, at 499 let in.
                refuse("capacity", "A helyszín elérte a maximális létszámot (" + std::to_string(max_capacity(t)) +
                                       " fő). Belépés megtagadva.");
              } else {
                enter(t, *ticket);
                answer["granted"] = true;
                answer["result"] = "entry";
                answer["message"] = "Belépés engedélyezve. Jó szórakozást!";
              }
              // Copied after enter or leave has run, so the gate shows the new status and the
              // entries that are left.
              answer["ticket"] = *ticket;
              answer["ticket_type_name"] = type_name_of(t, *ticket);
            }
            // Granted and refused scans are both logged, unknown codes included. The code is the
            // barcode whenever one was sent, even if the ticket was found by its UID.
            t["scans"].push_back(Json{{"code", code},
                                      {"scan_type", answer["scan_type"]},
                                      {"granted", answer["granted"]},
                                      {"gate_name", gate},
                                      {"scanned_by_user", by.empty() ? Json(nullptr) : Json(by)}});
            DevBackOffice::reply_json(res, 200, answer);
          });

  s.route("POST", "/api/ticketing/inspect", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            // Inspection looks up a ticket the way the gate does but counts and logs nothing. The
            // one thing it may change is the status of a ticket that has run out.
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            std::string barcode, uid;
            if (!optional_text(*body, "barcode", barcode, res) || !optional_text(*body, "nfc_uid", uid, res)) return;
            Json* ticket = find_ticket_by_code(t, barcode);
            if (!ticket) ticket = find_ticket_by_code(t, uid);
            if (!ticket) {
              // An unknown code is a normal answer too and has the same members as a found one,
              // with null, 0 or false in them, so the reader needs no second shape.
              DevBackOffice::reply_json(
                  res, 200,
                  Json{{"found", false},
                       {"valid", false},
                       {"message", "Nem található jegy vagy karszalag ezzel a kóddal: " + (barcode.empty() ? uid : barcode)},
                       {"ticket", nullptr},
                       {"ticket_type", nullptr},
                       {"is_inside", false},
                       {"remaining_entries", 0},
                       {"minutes_inside", nullptr},
                       {"first_entry_at", nullptr},
                       {"scans_count", 0}});
              return;
            }
            expire_if_due(*ticket);
            const std::string status = (*ticket)["status"];
            const bool valid = status == "valid" || status == "inside";
            Json minutes = nullptr;
            // Counts full minutes since the latest entry: in at 08:00:00 and asked at 09:30:45
            // gives 90. For a guest who is not inside it stays null, which differs from 0 for one
            // who has just entered.
            if (status == "inside" && (*ticket)["last_entry_at"].is_string())
              if (auto since = parse_iso_utc((*ticket)["last_entry_at"]))
                minutes = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - *since).count();
            Json* type = find_type(t, (*ticket)["ticket_type_id"]);
            const char* message = status == "inside"   ? "Érvényes jegy, a vendég bent tartózkodik."
                                  : status == "valid"  ? "Érvényes jegy."
                                  : status == "used"   ? "A jegy már fel lett használva."
                                                       : "A jegy érvényessége lejárt.";
            DevBackOffice::reply_json(res, 200,
                                      Json{{"found", true},
                                           {"valid", valid},
                                           {"message", message},
                                           {"ticket", *ticket},
                                           {"ticket_type", type ? *type : Json(nullptr)},
                                           {"is_inside", status == "inside"},
                                           {"remaining_entries", (*ticket)["remaining_entries"]},
                                           {"minutes_inside", minutes},
                                           {"first_entry_at", (*ticket)["first_entry_at"]},
                                           {"scans_count", (*ticket)["scans_count"]}});
          });

  s.route("POST", "/api/ticketing/tickets/assign-wristband", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            std::string barcode, uid, gate, by;
            if (!optional_text(*body, "barcode", barcode, res) || !optional_text(*body, "nfc_uid", uid, res) ||
                !optional_text(*body, "gate_name", gate, res) || !optional_text(*body, "assigned_by_user", by, res))
              return;
            if (uid.empty()) return fail(res, 422, "A karszalag UID megadása kötelező.");
            Json* ticket = nullptr;
            // Looks by exact barcode alone, since a UID in this request names the band to attach
            // and not the ticket to find.
            for (auto& candidate : t["tickets"])
              if (candidate["barcode"] == barcode) ticket = &candidate;
            if (!ticket) return DevBackOffice::reply_json(res, 404, Json{{"error", "not_found"}});
            // Brings the status up to date first, so a ticket that ran out unnoticed is refused a
            // band.
            expire_if_due(*ticket);
            if ((*ticket)["status"] == "used" || (*ticket)["status"] == "expired")
              return fail(res, 409, "A jegy már nem érvényes, karszalag nem párosítható hozzá.");
            // Finding the same ticket is allowed, so pairing a band again with its own ticket
            // succeeds. A new UID replaces the one the ticket had.
            if (Json* other = ticket_with_uid(t, uid); other && other != ticket)
              return fail(res, 409, "Ez a karszalag (UID: " + uid + ") már egy másik jeggyel van párosítva.");
            (*ticket)["nfc_uid"] = uid;
            t["wristbands"].push_back(Json{{"barcode", barcode},
                                           {"nfc_uid", uid},
                                           {"gate_name", gate},
                                           {"assigned_by_user", by.empty() ? Json(nullptr) : Json(by)}});
            DevBackOffice::reply_json(res, 200,
                                      Json{{"message", "Karszalag sikeresen párosítva a jeggyel."},
                                           {"ticket_type_name", type_name_of(t, *ticket)},
                                           {"nfc_uid", uid},
                                           {"ticket", *ticket}});
          });

  s.route("GET", "/api/ticketing/stats", Auth::Any,
          [T](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(res, 200, stats(T()));
          });

  s.route("POST", "/api/ticketing/reset-inside", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            std::string reason;
            if (!optional_text(*body, "reason", reason, res)) return;
            // Lets out everyone still inside through leave, so spent tickets become used and the
            // others valid. No exits are counted, and the entries used up are not given back.
            long long flushed = 0;
            for (auto& ticket : t["tickets"])
              if (ticket["status"] == "inside") {
                leave(ticket);
                ++flushed;
              }
            // A reset is recorded even when nobody was inside, with a count of 0.
            t["resets"].push_back(Json{{"reason", reason}, {"flushed_count", flushed}});
            DevBackOffice::reply_json(res, 200, Json{{"flushed_count", flushed}, {"inside_now", inside_now(t)}});
          });

  s.route("POST", "/api/ticketing/venue-config", Auth::Any,
          [T](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            auto body = body_object(req, res);
            if (!body) return;
            Json& t = T();
            // All three settings must be sent, since the venue is replaced as a whole below. A
            // missing one reads as null and fails its check.
            const Json& name = (*body)["venue_name"];
            const Json& cap = (*body)["max_capacity"];
            const Json& mode = (*body)["operating_mode"];
            if (!name.is_string() || name.get<std::string>().empty())
              return fail(res, 422, "A helyszín neve nem lehet üres.");
            if (!cap.is_number_integer() || cap.get<long long>() < 0)
              return fail(res, 422, "A létszámkorlát 0 vagy nagyobb egész szám lehet.");
            if (mode != "continuous" && mode != "event")
              return fail(res, 422, "operating_mode must be continuous or event");
            // Written only after the three checks, so a refused change leaves the old settings.
            // Lowering the capacity sends nobody out; it only stops further entries until enough
            // guests have left.
            t["venue"] = Json{{"venue_name", name}, {"max_capacity", cap}, {"operating_mode", mode}};
            DevBackOffice::reply_json(res, 200, stats(t));
          });

  // Not used by the till: lets the tests see what the service holds.
  s.route("GET", "/api/ticketing/tickets", Auth::Any,
          [T](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            DevBackOffice::reply_json(res, 200, T()["tickets"]);
          });
  // Returns what the other routes recorded, each list in the order things happened, so a test can
  // check side effects that the answers do not show.
  s.route("GET", "/api/ticketing/log", Auth::Any,
          [T](const httplib::Request&, httplib::Response& res, const TokenInfo*) {
            Json& t = T();
            DevBackOffice::reply_json(
                res, 200,
                Json{{"emails", t["emails"]},
                     {"pdf_downloads", t["pdf_downloads"]},
                     {"scans", t["scans"]},
                     {"wristbands", t["wristbands"]},
                     {"resets", t["resets"]}});
          });
}

}  // namespace vesko::dev
