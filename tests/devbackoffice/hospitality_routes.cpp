// The restaurant's service: zones, tables with their floor-plan geometry, the
// open order of a table with its items, payments (whole bill, by items, by
// amount), transfer and release of tables, reservations. Demo data: two zones
// and a restaurant menu in the product list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

using Req = httplib::Request;
using Res = httplib::Response;

void reply(Res& res, int status, const Json& body) { DevBackOffice::reply_json(res, status, body); }
// Refusals share one body shape, an object with a message. Handlers use it as "return
// refuse(...)", so it must come before any change that should not survive the refusal.
void refuse(Res& res, int status, const std::string& message) { reply(res, status, Json{{"message", message}}); }

// Returns a reference into the server's own data, so writes through it are the stored state. The
// [] operator creates a missing key as null, which is why registration tests contains() before
// calling anything that goes through here.
Json& hosp(DevBackOffice& s) { return s.data()["hospitality"]; }

// The counters live in the data next to the lists they number, one per kind. The stored value is
// the next id to hand out: with zone at 3, the new zone gets 3 and the counter becomes 4. Ids of
// deleted entries are not given out again, and a missing counter starts at 1.
std::int64_t next_id(DevBackOffice& s, const char* kind) {
  Json& c = hosp(s)["next_id"][kind];
  const std::int64_t id = c.is_number_integer() ? c.get<std::int64_t>() : 1;
  c = id + 1;
  return id;
}

// The time is UTC, as the trailing Z says; gmtime_r fills a local struct instead of a shared
// static one.
std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The result points into the list itself, so callers can edit the entry in place. Adding to or
// erasing from that same list can move its elements, after which the pointer must not be used.
// Entries without an id count as -1.
Json* find_by_id(Json& list, std::int64_t id) {
  if (!list.is_array()) return nullptr;
  for (auto& e : list)
    if (e.value("id", std::int64_t{-1}) == id) return &e;
  return nullptr;
}

// Index 0 of the matches is the entire path, so the first captured group is 1. Use it only in
// routes whose pattern captures digits, since stoll throws on text that is not a number.
std::int64_t path_id(const Req& req, size_t i = 1) { return std::stoll(req.matches[i].str()); }

// The body as a JSON object, or a 400 answer.
std::optional<Json> body_object(const Req& req, Res& res) {
  // An empty body counts as {}, so a route with only optional fields, such as opening a table, can
  // be called without one. With exceptions switched off, malformed text comes back as a discarded
  // value and ends in the 400 below.
  Json b = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
  if (b.is_discarded() || !b.is_object()) {
    refuse(res, 400, "A kérés törzse nem JSON objektum");
    return std::nullopt;
  }
  return b;
}

// Whole numbers from 1 up; 2.0 is refused because JSON stores it as a float.
bool is_count(const Json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 1; }
// Zero passes, so an item may be free of charge and a service charge may be 0.
bool is_amount(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= 0; }

// The payment routes refuse anything outside this list. "cash" also has a meaning in the code: it
// widens the rounding tolerance in settle() and in partial payments.
const char* const kMethods[] = {"card", "cash", "internal_account", "szep"};
bool known_method(const Json& v) {
  if (!v.is_string()) return false;
  for (const char* m : kMethods)
    if (v.get<std::string>() == m) return true;
  return false;
}

// Checked both when a table is created and when a layout is saved, so a new shape needs adding
// only here.
const char* const kShapes[] = {"rect", "round", "bar", "booth"};
bool known_shape(const Json& v) {
  if (!v.is_string()) return false;
  for (const char* m : kShapes)
    if (v.get<std::string>() == m) return true;
  return false;
}

// A missing or unknown status counts as unpaid, so such an item keeps its order open rather than
// dropping out of the bill.
bool unpaid(const Json& item) {
  const std::string st = item.value("status", "");
  return st != "paid" && st != "cancelled";
}

// At most one open order per table is assumed, and the first match wins. The open and transfer
// routes keep this by refusing a table that already has one. The pointer goes stale when an order
// is appended.
Json* open_order_of(DevBackOffice& s, std::int64_t table_id) {
  for (auto& o : hosp(s)["orders"])
    if (o.value("table_id", std::int64_t{-1}) == table_id && o.value("status", "") == "open") return &o;
  return nullptr;
}

// subtotal: every item not cancelled; total_amount: what is still open of it.
void recompute(Json& order) {
  // Paid items stay in the subtotal because their money is already in paid_amount; leaving them
  // out would subtract them twice. With items of 4980 and 2780 and 4980 paid, the subtotal is 7760
  // and 2780 stays open. Must run after each change to the items or the paid amount.
  double subtotal = 0;
  for (const auto& it : order["items"])
    if (it.value("status", "") != "cancelled") subtotal += it.value("total_price", 0.0);
  order["subtotal"] = subtotal;
  order["total_amount"] = std::max(0.0, subtotal - order.value("paid_amount", 0.0));
}

Json item_view(const Json& item) {
  Json v = item;
  return v;
}

// Replies that carry an order use this short form without items; the payments stay in. Only the
// route that reads a single order sends the items inside it.
Json order_view(const Json& order) {
  Json v = order;
  v.erase("items");
  return v;
}

// Joins a table with its open order for the floor plan. The waiter's name is set on a copy, so it
// never reaches the stored table. Without an open order the waiter and order are null and the item
// list is empty. Paid items remain listed until the order closes.
Json entry_of(DevBackOffice& s, const Json& table) {
  Json t = table;
  Json* order = open_order_of(s, table.value("id", std::int64_t{0}));
  t["active_waiter_name"] = order ? (*order)["waiter_name"] : Json(nullptr);
  Json items = Json::array();
  if (order)
    for (const auto& it : (*order)["items"]) items.push_back(item_view(it));
  return Json{{"table", t}, {"active_order", order ? order_view(*order) : Json(nullptr)}, {"active_items", items}};
}

// Closes an order whose items are all paid or whose open amount is gone; a
// cash payment may leave the drawer's rounding (under 5 Ft) open.
bool settle(DevBackOffice& s, Json& order, bool cash) {
  // Payments were added just before this call, so the totals must be brought up to date before
  // they are judged.
  recompute(order);
  bool any_unpaid = false;
  for (const auto& it : order["items"]) any_unpaid = any_unpaid || unpaid(it);
  const double remaining = order["total_amount"].get<double>();
  // The order stays open only if an item is unpaid and the rest reaches the limit. In cash a rest
  // of 2 closes it and 3 does not; for other methods the limit is 0.5, which absorbs fractions. If
  // no item is unpaid, it closes whatever the rest.
  if (any_unpaid && remaining >= (cash ? 3.0 : 0.5)) return false;
  // Items still unpaid here are covered by partial payments or by rounding, so they are closed
  // with the order.
  for (auto& it : order["items"])
    if (unpaid(it)) it["status"] = "paid";
  order["status"] = "paid";
  order["closed_at"] = now_text();
  // Set directly, because a rounding rest would otherwise remain as debt. The paid amount is left
  // as really received, so calling recompute() on a closed order could bring the rest back.
  order["total_amount"] = 0.0;
  // Closing the order also frees its table, so the payment routes need no step of their own for
  // that.
  if (Json* t = find_by_id(hosp(s)["tables"], order.value("table_id", std::int64_t{0}))) (*t)["status"] = "free";
  return true;
}

// The paid_amount at the top is this payment alone; the running sum is the field of the same name
// inside the order.
Json progress(const Json& order, bool closed, double paid_now) {
  return Json{{"order_closed", closed},
              {"paid_amount", paid_now},
              {"remaining_amount", closed ? 0.0 : order.value("total_amount", 0.0)},
              {"order", order_view(order)}};
}

// Records the payment and raises the paid sum, but leaves total_amount as it was; callers run
// settle() afterwards to refresh it. Keys in extra are written last and would replace a base field
// of the same name.
void add_payment(Json& order, const std::string& kind, const std::string& method, double amount, const Json& extra) {
  Json p{{"kind", kind}, {"payment_method", method}, {"amount", amount}, {"paid_at", now_text()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  order["payments"].push_back(p);
  order["paid_amount"] = order.value("paid_amount", 0.0) + amount;
}

// An empty name means the table has none and is stored as null.
struct TableSeed {
  const char* number;
  const char* name;
  int seats;
  int x, y, w, h;
  const char* shape;
  int rotation;
};

// Fills a new hospitality object with fixed ids. Lists refer to each other by these ids, so the
// tables, the order, the reservation and the counters at the end must be changed together.
void seed_zones(Json& h) {
  h["zones"] = Json::array({
      Json{{"id", 1}, {"name", "Étterem"}, {"zone_type", "indoor"}, {"color", "#10b981"}},
      Json{{"id", 2}, {"name", "Terasz"}, {"zone_type", "outdoor"}, {"color", "#f59e0b"}},
  });
  const TableSeed dining[] = {
      {"T-1", "Ablak melletti", 4, 80, 80, 110, 90, "rect", 0},   {"T-2", "", 4, 240, 80, 110, 90, "rect", 0},
      {"T-3", "", 2, 400, 80, 100, 100, "round", 0},               {"T-4", "", 6, 80, 240, 160, 90, "rect", 0},
      {"T-5", "Családi box", 6, 300, 240, 120, 100, "booth", 0},   {"T-6", "", 4, 480, 240, 100, 100, "round", 0},
      {"T-7", "", 1, 660, 80, 60, 60, "bar", 0},                   {"T-8", "", 1, 740, 80, 60, 60, "bar", 0},
  };
  const TableSeed terrace[] = {
      {"T-1", "", 4, 80, 80, 100, 100, "round", 0}, {"T-2", "", 4, 240, 80, 100, 100, "round", 0},
      {"T-3", "", 2, 400, 80, 90, 70, "rect", 45},  {"T-4", "Napernyős", 8, 80, 240, 200, 90, "rect", 0},
      {"T-5", "", 4, 340, 240, 110, 90, "booth", 0},
  };
  Json tables = Json::array();
  std::int64_t id = 1;
  // The id counter is captured by reference and runs on across both zones: the dining room gets 1
  // to 8 and the terrace 9 to 13. Table numbers repeat between zones, so T-1 exists twice and only
  // the id identifies a table.
  auto add = [&](std::int64_t zone, const TableSeed& t) {
    Json j{{"id", id++},       {"zone_id", zone},   {"table_number", t.number}, {"name", t.name},
           {"seats", t.seats}, {"status", "free"},  {"pos_x", t.x},             {"pos_y", t.y},
           {"width", t.w},     {"height", t.h},     {"shape", t.shape},         {"rotation", t.rotation}};
    if (std::string(t.name).empty()) j["name"] = nullptr;
    tables.push_back(j);
  };
  for (const auto& t : dining) add(1, t);
  for (const auto& t : terrace) add(2, t);
  // A busy evening: guests at T-3 of the dining room, T-6 held for a booking.
  tables[2]["status"] = "occupied";
  // Positions are one below the ids: index 2 is table 3, which the order below points to, and
  // index 5 is table 6, which the reservation points to.
  tables[5]["status"] = "reserved";
  h["tables"] = tables;
  auto item = [](std::int64_t id, const char* name, std::int64_t q, double price, const char* course) {
    return Json{{"id", id},         {"order_id", 1},           {"product_id", nullptr},
                {"product_name", name}, {"quantity", q},       {"unit_price", price},
                {"total_price", price * static_cast<double>(q)}, {"course", course},
                {"notes", nullptr}, {"status", "ordered"}};
  };
  // Subtotal and total are left out here and filled by recompute(): 2 x 2490 + 2 x 1390 = 7760.
  Json order{{"id", 1},
             {"table_id", 3},
             {"status", "open"},
             {"waiter_name", "Tóth Bence"},
             {"guest_count", 2},
             {"notes", nullptr},
             {"paid_amount", 0.0},
             {"service_charge", 0.0},
             {"opened_at", now_text()},
             {"closed_at", nullptr},
             {"payments", Json::array()},
             {"items", Json::array({item(1, "Gulyásleves marhahúsból", 2, 2490, "appetizer"),
                                    item(2, "Csapolt sör 0,5 l", 2, 1390, "beverage")})}};
  recompute(order);
  h["orders"] = Json::array({order});
  // The booking is always for the current UTC day, so a date filter for today finds it whenever
  // the server is started.
  char today[16];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  h["reservations"] = Json::array({Json{{"id", 1},
                                        {"table_id", 6},
                                        {"table_number", "T-6"},
                                        {"guest_name", "Szabó Katalin"},
                                        {"guest_phone", "+36 30 123 4567"},
                                        {"guest_email", nullptr},
                                        {"guest_count", 4},
                                        {"reservation_time", std::string(today) + "T19:30:00"},
                                        {"duration_minutes", 120},
                                        {"notes", "Születésnap"},
                                        {"status", "confirmed"}}});
  // Each counter starts one above the highest id used above. The table counter takes the running
  // id, which is 14 after 13 tables. Adding another seeded entry means raising its counter too, or
  // the first created one would share its id.
  h["next_id"] = Json{{"zone", 3}, {"table", id}, {"order", 2}, {"item", 3}, {"reservation", 2}};
}

struct MenuSeed {
  const char* name;
  const char* category;
  int price;
};

// The kitchen's dishes are products of the shop like any other: the menu is
// read from the product list.
void seed_menu(Json& data) {
  static const MenuSeed menu[] = {
      {"Húsleves cérnametélttel", "Levesek", 1890},       {"Gulyásleves marhahúsból", "Levesek", 2490},
      {"Tatár beefsteak pirítóssal", "Előételek", 3890},  {"Bécsi szelet burgonyapürével", "Főételek", 4290},
      {"Csirkemell roston friss salátával", "Főételek", 3690}, {"Marhapörkölt galuskával", "Főételek", 4490},
      {"Somlói galuska tejszínhabbal", "Desszertek", 1790}, {"Gundel palacsinta (2 db)", "Desszertek", 1690},
      {"Eszpresszó", "Kávék", 790},                       {"Cappuccino", "Kávék", 990},
      {"Házi limonádé 0,5 l", "Italok", 1290},            {"Csapolt sör 0,5 l", "Sörök", 1390},
      {"Steakburgonya", "Köretek", 990},                  {"Párolt rizs", "Köretek", 690},
  };
  Json& products = data["products"];
  std::int64_t id = 0;
  // Takes the maximum instead of the last entry, so the menu ids are free even if the list is not
  // sorted by id.
  for (const auto& p : products) id = std::max(id, p.value("id", std::int64_t{0}));
  int n = 0;
  for (const auto& m : menu) {
    ++id;
    ++n;
    char sku[16], pid[40];
    std::snprintf(sku, sizeof sku, "ETL-%03d", n);
    // The pid is derived from the dish's position in the menu, not from random draws, so it does
    // not depend on the rest of the catalog. Inserting a dish in the middle moves the pids and
    // SKUs of those after it.
    std::snprintf(pid, sizeof pid, "6d656e75-0000-4000-8000-%012d", n);
    // Dishes have a category name but no category id, as they are not in the shop's category tree.
    // The product_type is what registration looks for to see whether the menu is already there.
    products.push_back(Json{{"id", id},
                            {"pid", pid},
                            {"name", m.name},
                            {"sku", sku},
                            {"price", static_cast<double>(m.price)},
                            {"is_active", true},
                            {"is_dropship", false},
                            {"category_id", nullptr},
                            {"category_name", m.category},
                            {"product_type", "menu_item"},
                            {"images", Json::array()},
                            {"total_stock", 0}});
  }
}

}  // namespace

// Seeds missing data first, then registers the handlers. They keep a reference to s, so the server
// object must outlive its routes. Handlers check the request, change the shared JSON in place and
// answer with the new state.
void register_hospitality_routes(DevBackOffice& s) {
  {
    std::lock_guard<std::recursive_mutex> l(s.mutex());
    // Existing restaurant data is left alone; the [] operator creates the key as null and
    // seed_zones() fills it.
    if (!s.data().contains("hospitality")) seed_zones(s.data()["hospitality"]);
    // Only a demo shop (one with a product list) gets the menu.
    if (s.data().contains("products") && s.data()["products"].is_array() && !s.data()["products"].empty()) {
      // Without this check, registering again over the same data would append every dish a second
      // time.
      bool has_menu = false;
      for (const auto& p : s.data()["products"]) has_menu = has_menu || p.value("product_type", "") == "menu_item";
      if (!has_menu) seed_menu(s.data());
    }
  }

  // ---- zones --------------------------------------------------------------
  s.route("GET", "/api/hospitality/zones", Auth::Any, [&s](const Req&, Res& res, const TokenInfo*) {
    // The counts are worked out per request on a copy of each zone, replacing any stored numbers.
    // With the seeded data the dining room shows 8 tables and 1 active: T-3 is occupied, while the
    // reserved T-6 does not count.
    Json out = Json::array();
    for (const auto& z : hosp(s)["zones"]) {
      Json v = z;
      std::int64_t total = 0, active = 0;
      for (const auto& t : hosp(s)["tables"]) {
        if (t.value("zone_id", std::int64_t{-1}) != z.value("id", std::int64_t{0})) continue;
        ++total;
        const std::string st = t.value("status", "");
        if (st == "occupied" || st == "billing") ++active;
      }
      v["table_count"] = total;
      v["active_table_count"] = active;
      out.push_back(v);
    }
    reply(res, 200, out);
  });

  s.route("POST", "/api/hospitality/zones", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    // On this mutable body, [] turns a missing key into null, so one is_string() test covers both
    // a missing and a wrongly typed name. It also inserts the key, so a contains() test must come
    // before any [] on the same key.
    if (!(*b)["name"].is_string() || (*b)["name"].get<std::string>().empty())
      return refuse(res, 422, "A zóna neve kötelező");
    Json z{{"id", next_id(s, "zone")},
           {"name", (*b)["name"]},
           {"zone_type", b->value("zone_type", "indoor")},
           {"color", b->value("color", "#10b981")},
           {"table_count", 0},
           {"active_table_count", 0}};
    hosp(s)["zones"].push_back(z);
    reply(res, 201, z);
  });

  // ---- tables -------------------------------------------------------------
  s.route("GET", "/api/hospitality/tables", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    // Stays empty when the parameter is absent, which means tables of all zones.
    std::optional<std::int64_t> zone;
    if (req.has_param("zone_id")) {
      const std::string v = req.get_param_value("zone_id");
      // Limiting the text to one to nine digits ensures that stoll below can neither throw nor see
      // a sign.
      if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        return refuse(res, 400, "Érvénytelen zone_id");
      zone = std::stoll(v);
    }
    Json out = Json::array();
    for (const auto& t : hosp(s)["tables"])
      if (!zone || t.value("zone_id", std::int64_t{-1}) == *zone) out.push_back(entry_of(s, t));
    reply(res, 200, out);
  });

  s.route("POST", "/api/hospitality/tables", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    // The type is tested first because get() would throw on a value that is not a number.
    if (!(*b)["zone_id"].is_number_integer() || !find_by_id(hosp(s)["zones"], (*b)["zone_id"].get<std::int64_t>()))
      return refuse(res, 422, "Ismeretlen zóna");
    if (!(*b)["table_number"].is_string() || (*b)["table_number"].get<std::string>().empty())
      return refuse(res, 422, "Az asztalszám kötelező");
    const std::int64_t zone = (*b)["zone_id"];
    // A table number has to be unique within its zone only; another zone may use the same one.
    for (const auto& t : hosp(s)["tables"])
      if (t.value("zone_id", std::int64_t{-1}) == zone && t["table_number"] == (*b)["table_number"])
        return refuse(res, 409, "Ez az asztalszám már létezik ebben a zónában");
    if (b->contains("shape") && !known_shape((*b)["shape"])) return refuse(res, 422, "Ismeretlen asztalforma");
    // The id is drawn after all checks, so a refused request uses none up. A table sent without
    // geometry lands at 0, 0 with a size of 110 by 90.
    Json t{{"id", next_id(s, "table")},
           {"zone_id", zone},
           {"table_number", (*b)["table_number"]},
           {"name", b->value("name", Json(nullptr))},
           {"seats", b->value("seats", 4)},
           {"status", "free"},
           {"pos_x", b->value("pos_x", 0.0)},
           {"pos_y", b->value("pos_y", 0.0)},
           {"width", b->value("width", 110.0)},
           {"height", b->value("height", 90.0)},
           {"shape", b->value("shape", "rect")},
           {"rotation", b->value("rotation", 0.0)}};
    hosp(s)["tables"].push_back(t);
    reply(res, 201, Json{{"table", t}});
  });

  s.route("PUT", "/api/hospitality/tables/layout", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    if (!(*b)["tables"].is_array()) return refuse(res, 422, "tables tömb kötelező");
    // All or nothing: check every entry before changing any table.
    for (const auto& e : (*b)["tables"]) {
      if (!e.is_object() || !e["id"].is_number_integer() || !find_by_id(hosp(s)["tables"], e["id"].get<std::int64_t>()))
        return refuse(res, 422, "Ismeretlen asztal az elrendezésben");
      // Shape is missing from this list because it is text and has its own check below.
      for (const char* k : {"pos_x", "pos_y", "width", "height", "rotation"})
        if (!e[k].is_number()) return refuse(res, 422, std::string(k) + " szám kell legyen");
      if (!known_shape(e["shape"])) return refuse(res, 422, "Ismeretlen asztalforma");
    }
    // The first pass proved that each id exists, so the pointer needs no null test. Only geometry
    // keys are copied; number, seats and status in the request are ignored. If a table is listed
    // twice, the last entry wins, though both count in "updated".
    for (const auto& e : (*b)["tables"]) {
      Json* t = find_by_id(hosp(s)["tables"], e["id"].get<std::int64_t>());
      for (const char* k : {"pos_x", "pos_y", "width", "height", "shape", "rotation"}) (*t)[k] = e[k];
    }
    reply(res, 200, Json{{"success", true}, {"updated", (*b)["tables"].size()}});
  });

  s.route("DELETE", R"(/api/hospitality/tables/(\d+))", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    Json& tables = hosp(s)["tables"];
    const std::int64_t id = path_id(req);
    Json* t = find_by_id(tables, id);
    if (!t) return refuse(res, 404, "Az asztal nem található");
    // The status and the orders are both consulted, so a table with an open order cannot be
    // deleted even if its status says free.
    if ((*t)["status"] != "free" || open_order_of(s, id)) return refuse(res, 409, "Csak szabad asztal törölhető");
    // The erase shifts later tables down, so t must not be used after this line.
    tables.erase(std::remove_if(tables.begin(), tables.end(), [id](const Json& e) { return e["id"] == id; }), tables.end());
    reply(res, 200, Json{{"success", true}});
  });

  s.route("POST", R"(/api/hospitality/tables/(\d+)/open)", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    Json* t = find_by_id(hosp(s)["tables"], path_id(req));
    if (!t) return refuse(res, 404, "Az asztal nem található");
    const std::string st = (*t)["status"];
    // A reserved table may be opened too, since that is how the awaited guests are seated. The
    // reservation itself is not changed here.
    if ((st != "free" && st != "reserved") || open_order_of(s, (*t)["id"]))
      return refuse(res, 409, "Az asztalon már van nyitott rendelés");
    if (b->contains("guest_count") && !is_count((*b)["guest_count"]))
      return refuse(res, 422, "A vendégek száma pozitív egész szám kell legyen");
    // The zero totals are written out because recompute() first runs when an item is added.
    Json order{{"id", next_id(s, "order")},
               {"table_id", (*t)["id"]},
               {"status", "open"},
               {"waiter_name", b->value("waiter_name", "")},
               {"guest_count", b->value("guest_count", 1)},
               {"notes", b->value("notes", Json(nullptr))},
               {"subtotal", 0.0},
               {"paid_amount", 0.0},
               {"service_charge", 0.0},
               {"total_amount", 0.0},
               {"opened_at", now_text()},
               {"closed_at", nullptr},
               {"payments", Json::array()},
               {"items", Json::array()}};
    // Appending may move the orders, but t points into the tables list and stays valid for the
    // status change below.
    hosp(s)["orders"].push_back(order);
    (*t)["status"] = "occupied";
    reply(res, 201, Json{{"order", order_view(order)}, {"table", *t}});
  });

  s.route("POST", R"(/api/hospitality/tables/(\d+)/liberate)", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    Json* t = find_by_id(hosp(s)["tables"], path_id(req));
    if (!t) return refuse(res, 404, "Az asztal nem található");
    // An order that is empty or has only cancelled items is closed as cancelled. Any other item
    // blocks the release, even a paid one, so a partly paid bill cannot vanish this way. A table
    // without an order, such as a reserved one, is simply freed.
    if (Json* o = open_order_of(s, (*t)["id"])) {
      for (const auto& it : (*o)["items"])
        if (it.value("status", "") != "cancelled")
          return refuse(res, 409, "Az asztalon rögzített tételek vannak, előbb fizettesd ki");
      (*o)["status"] = "cancelled";
      (*o)["closed_at"] = now_text();
    }
    (*t)["status"] = "free";
    reply(res, 200, Json{{"success", true}, {"table", *t}});
  });

  s.route("POST", R"(/api/hospitality/tables/(\d+)/transfer)", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    Json* from = find_by_id(hosp(s)["tables"], path_id(req));
    if (!from) return refuse(res, 404, "Az asztal nem található");
    if (!(*b)["to_table_id"].is_number_integer()) return refuse(res, 422, "to_table_id kötelező");
    Json* to = find_by_id(hosp(s)["tables"], (*b)["to_table_id"].get<std::int64_t>());
    if (!to) return refuse(res, 404, "A cél asztal nem található");
    // Both pointers come from the same list, so equal addresses mean the same table.
    if (to == from) return refuse(res, 409, "A cél asztal azonos a jelenlegivel");
    if ((*to)["status"] != "free" || open_order_of(s, (*to)["id"])) return refuse(res, 409, "A cél asztal nem szabad");
    // Moving the bill only means changing the order's table_id; its items and payments stay
    // attached. The target takes over the source's status instead of a fixed "occupied", so a
    // state such as "billing" moves along.
    Json* o = open_order_of(s, (*from)["id"]);
    if (!o) return refuse(res, 409, "Az asztalon nincs nyitott rendelés");
    (*o)["table_id"] = (*to)["id"];
    (*to)["status"] = (*from)["status"];
    (*from)["status"] = "free";
    reply(res, 200, Json{{"success", true}, {"order", order_view(*o)}});
  });

  // ---- orders -------------------------------------------------------------
  auto find_order = [&s](std::int64_t id) { return find_by_id(hosp(s)["orders"], id); };
  // Item ids come from one counter for all orders, so an id alone is enough and the owning order
  // is found by searching. The order pointer is written only on a hit; check the returned item
  // before using it. Handlers capture this lambda by copy, because the local ends with the
  // function.
  auto find_item = [&s](std::int64_t id, Json** order) -> Json* {
    for (auto& o : hosp(s)["orders"])
      for (auto& it : o["items"])
        if (it.value("id", std::int64_t{-1}) == id) {
          *order = &o;
          return &it;
        }
    return nullptr;
  };

  s.route("GET", R"(/api/hospitality/orders/(\d+))", Auth::Any, [find_order](const Req& req, Res& res, const TokenInfo*) {
    Json* o = find_order(path_id(req));
    if (!o) return refuse(res, 404, "A rendelés nem található");
    reply(res, 200, *o);
  });

  s.route("POST", R"(/api/hospitality/orders/(\d+)/items)", Auth::Any,
          [&s, find_order](const Req& req, Res& res, const TokenInfo*) {
            auto b = body_object(req, res);
            if (!b) return;
            Json* o = find_order(path_id(req));
            if (!o) return refuse(res, 404, "A rendelés nem található");
            if ((*o)["status"] != "open") return refuse(res, 409, "A rendelés már le van zárva");
            if (!(*b)["product_name"].is_string() || (*b)["product_name"].get<std::string>().empty())
              return refuse(res, 422, "A tétel neve kötelező");
            if (!is_count((*b)["quantity"])) return refuse(res, 422, "A mennyiség pozitív egész szám kell legyen");
            if (!is_amount((*b)["unit_price"])) return refuse(res, 422, "Az egységár nem lehet negatív");
            // An item need not belong to a product: product_id may be missing or null, and name
            // and price are taken from the request, not looked up in the product list.
            if (b->contains("product_id") && !(*b)["product_id"].is_number_integer() && !(*b)["product_id"].is_null())
              return refuse(res, 422, "product_id egész szám kell legyen");
            const std::int64_t q = (*b)["quantity"];
            const double price = (*b)["unit_price"];
            Json item{{"id", next_id(s, "item")},
                      {"order_id", (*o)["id"]},
                      {"product_id", b->value("product_id", Json(nullptr))},
                      {"product_name", (*b)["product_name"]},
                      {"quantity", q},
                      {"unit_price", price},
                      {"total_price", price * static_cast<double>(q)},
                      {"course", b->value("course", "main")},
                      {"notes", b->value("notes", Json(nullptr))},
                      {"status", "ordered"}};
            (*o)["items"].push_back(item);
            // Must come before the reply, whose order part shows the new totals.
            recompute(*o);
            reply(res, 201, Json{{"item", item}, {"order", order_view(*o)}});
          });

  s.route("PATCH", R"(/api/hospitality/order-items/(\d+))", Auth::Any, [find_item](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    Json* o = nullptr;
    Json* it = find_item(path_id(req), &o);
    if (!it) return refuse(res, 404, "A tétel nem található");
    // An item is frozen once it is paid or cancelled or its order is closed, since recorded
    // payments rest on its price.
    if (!unpaid(*it) || (*o)["status"] != "open") return refuse(res, 409, "Kifizetett tétel nem módosítható");
    // Zero is refused, so taking an item off the bill goes through the DELETE route.
    if (!is_count((*b)["quantity"])) return refuse(res, 422, "A mennyiség pozitív egész szám kell legyen");
    (*it)["quantity"] = (*b)["quantity"];
    (*it)["total_price"] = (*it)["unit_price"].get<double>() * (*b)["quantity"].get<double>();
    recompute(*o);
    reply(res, 200, Json{{"item", *it}, {"order", order_view(*o)}});
  });

  s.route("DELETE", R"(/api/hospitality/order-items/(\d+))", Auth::Any, [find_item](const Req& req, Res& res, const TokenInfo*) {
    Json* o = nullptr;
    Json* it = find_item(path_id(req), &o);
    if (!it) return refuse(res, 404, "A tétel nem található");
    if (!unpaid(*it) || (*o)["status"] != "open") return refuse(res, 409, "Kifizetett tétel nem törölhető");
    // The id is copied because remove_if moves elements while it compares; a reference into the
    // item could change halfway through.
    const Json id = (*it)["id"];
    Json& items = (*o)["items"];
    // The item is taken out entirely instead of being marked cancelled, so it no longer blocks the
    // release of the table.
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Json& e) { return e["id"] == id; }), items.end());
    recompute(*o);
    reply(res, 200, Json{{"success", true}, {"order", order_view(*o)}});
  });

  s.route("POST", R"(/api/hospitality/orders/(\d+)/pay)", Auth::Any, [&s, find_order](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    Json* o = find_order(path_id(req));
    if (!o) return refuse(res, 404, "A rendelés nem található");
    if ((*o)["status"] != "open") return refuse(res, 409, "A rendelés már le van zárva");
    if (!known_method((*b)["payment_method"])) return refuse(res, 422, "Ismeretlen fizetési mód");
    const Json service = b->value("service_charge", Json(0));
    if (!is_amount(service)) return refuse(res, 422, "A szervizdíj nem lehet negatív");
    // The amount to charge is read from total_amount next, so it has to be current and net of
    // earlier part payments.
    recompute(*o);
    const double amount = (*o)["total_amount"].get<double>() + service.get<double>();
    Json paid_items = Json::array();
    // The ids are collected before the items are marked paid below; afterwards none would be
    // found.
    for (const auto& it : (*o)["items"])
      if (unpaid(it)) paid_items.push_back(it["id"]);
    (*o)["service_charge"] = (*o).value("service_charge", 0.0) + service.get<double>();
    // add_payment() adds the full amount, service charge included, to the paid sum, and the charge
    // is taken out again below. With 7760 open and a charge of 776, the payment records 8536 and
    // the paid sum rises by 7760.
    add_payment(*o, "full", (*b)["payment_method"], amount,
                Json{{"service_charge", service}, {"notes", b->value("notes", Json(nullptr))}, {"items", paid_items}});
    // The service charge is paid on top of the items; it never reduces what is open.
    (*o)["paid_amount"] = (*o)["paid_amount"].get<double>() - service.get<double>();
    // With every item marked, settle() finds nothing unpaid and always closes the order, which is
    // why its result is ignored and progress() is given true.
    for (auto& it : (*o)["items"])
      if (unpaid(it)) it["status"] = "paid";
    settle(s, *o, false);
    reply(res, 200, progress(*o, true, amount));
  });

  s.route("POST", R"(/api/hospitality/orders/(\d+)/pay-items)", Auth::Any,
          [&s, find_order](const Req& req, Res& res, const TokenInfo*) {
            auto b = body_object(req, res);
            if (!b) return;
            Json* o = find_order(path_id(req));
            if (!o) return refuse(res, 404, "A rendelés nem található");
            if ((*o)["status"] != "open") return refuse(res, 409, "A rendelés már le van zárva");
            if (!known_method((*b)["payment_method"])) return refuse(res, 422, "Ismeretlen fizetési mód");
            if (!(*b)["items"].is_array() || (*b)["items"].empty())
              return refuse(res, 422, "Legalább egy tételt meg kell adni");
            // The items are only gathered here and marked after the entire request has passed, so
            // a refusal leaves the order as it was. The pointers stay valid because nothing is
            // added to the item list meanwhile.
            std::vector<Json*> chosen;
            for (const auto& e : (*b)["items"]) {
              if (!e.is_object() || !e["item_id"].is_number_integer()) return refuse(res, 422, "Érvénytelen tétel azonosító");
              Json* it = find_by_id((*o)["items"], e["item_id"].get<std::int64_t>());
              if (!it) return refuse(res, 404, "A tétel nem ehhez a rendeléshez tartozik");
              if (!unpaid(*it)) return refuse(res, 409, "A(z) " + it->value("product_name", "") + " tétel már ki van fizetve");
              // Without this check a repeated id would be charged twice, as its status is still
              // unpaid during this loop.
              if (std::find(chosen.begin(), chosen.end(), it) != chosen.end()) return refuse(res, 422, "Ismétlődő tétel");
              chosen.push_back(it);
            }
            double amount = 0;
            Json ids = Json::array();
            for (Json* it : chosen) {
              amount += (*it)["total_price"].get<double>();
              (*it)["status"] = "paid";
              ids.push_back((*it)["id"]);
            }
            add_payment(*o, "items", (*b)["payment_method"], amount, Json{{"items", ids}});
            // Paying only the seeded soup, 4980, leaves the beer unpaid with 2780 open, so the
            // order stays open. Paying the beer next closes it and frees the table.
            const bool closed = settle(s, *o, (*b)["payment_method"] == "cash");
            reply(res, 200, progress(*o, closed, amount));
          });

  s.route("POST", R"(/api/hospitality/orders/(\d+)/pay-partial)", Auth::Any,
          [&s, find_order](const Req& req, Res& res, const TokenInfo*) {
            auto b = body_object(req, res);
            if (!b) return;
            Json* o = find_order(path_id(req));
            if (!o) return refuse(res, 404, "A rendelés nem található");
            if ((*o)["status"] != "open") return refuse(res, 409, "A rendelés már le van zárva");
            if (!known_method((*b)["payment_method"])) return refuse(res, 422, "Ismeretlen fizetési mód");
            // A missing amount becomes null, which the number test below refuses together with
            // zero and negative values.
            const Json amount = b->value("amount", Json(nullptr));
            if (!amount.is_number() || !(amount.get<double>() > 0)) return refuse(res, 422, "Az összegnek pozitívnak kell lennie");
            recompute(*o);
            // With 2780 open, cash up to 2782 is accepted, while other methods stop at 2780.
            const bool cash = (*b)["payment_method"] == "cash";
            // Cash may round the last share up by a few forints.
            if (amount.get<double>() > (*o)["total_amount"].get<double>() + (cash ? 2.0 : 0.0))
              return refuse(res, 409, "Az összeg meghaladja a nyitott hátralékot");
            // The money is not tied to items; they all stay unpaid until settle() closes the
            // order. Of 7760, 7758 in cash leaves 2 and closes it, while 7757 leaves 3 and keeps
            // it open.
            add_payment(*o, "partial", (*b)["payment_method"], amount.get<double>(), Json::object());
            const bool closed = settle(s, *o, cash);
            reply(res, 200, progress(*o, closed, amount.get<double>()));
          });

  // ---- reservations -------------------------------------------------------
  s.route("GET", "/api/hospitality/reservations", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    const std::string status = req.has_param("status") ? req.get_param_value("status") : "";
    const std::string date = req.has_param("date") ? req.get_param_value("date") : "";
    Json out = Json::array();
    for (const auto& r : hosp(s)["reservations"]) {
      if (!status.empty() && r.value("status", "") != status) continue;
      // The date is compared as a prefix of the stored text, so "2030-05-01" selects a day and
      // "2030-05" a month.
      if (!date.empty() && r.value("reservation_time", "").rfind(date, 0) != 0) continue;
      Json v = r;
      // The number is read from the table so that it is current; if the table no longer exists,
      // the one stored with the reservation is shown.
      if (const Json* t = find_by_id(hosp(s)["tables"], r.value("table_id", std::int64_t{-1})))
        v["table_number"] = (*t)["table_number"];
      out.push_back(v);
    }
    reply(res, 200, out);
  });

  s.route("POST", "/api/hospitality/reservations", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    if (!(*b)["table_id"].is_number_integer()) return refuse(res, 422, "Az asztal kötelező");
    Json* t = find_by_id(hosp(s)["tables"], (*b)["table_id"].get<std::int64_t>());
    if (!t) return refuse(res, 404, "Az asztal nem található");
    if (!(*b)["guest_name"].is_string() || (*b)["guest_name"].get<std::string>().empty())
      return refuse(res, 422, "A vendég neve kötelező");
    // Sixteen characters are the length of a date and time down to the minute, as in
    // "2030-05-01T19:30". Only the length is tested, not the content.
    if (!(*b)["reservation_time"].is_string() || (*b)["reservation_time"].get<std::string>().size() < 16)
      return refuse(res, 422, "Érvénytelen időpont");
    if (b->contains("guest_count") && !is_count((*b)["guest_count"]))
      return refuse(res, 422, "A vendégek száma pozitív egész szám kell legyen");
    Json r{{"id", next_id(s, "reservation")},
           {"table_id", (*t)["id"]},
           {"table_number", (*t)["table_number"]},
           {"guest_name", (*b)["guest_name"]},
           {"guest_phone", b->value("guest_phone", Json(nullptr))},
           {"guest_email", b->value("guest_email", Json(nullptr))},
           {"guest_count", b->value("guest_count", 2)},
           {"reservation_time", (*b)["reservation_time"]},
           {"duration_minutes", b->value("duration_minutes", 120)},
           {"notes", b->value("notes", Json(nullptr))},
           {"status", "confirmed"}};
    hosp(s)["reservations"].push_back(r);
    // Holding the table is optional and applies only to a free one; guests already seated keep
    // their status, and the reservation is stored either way.
    if (b->value("set_table_reserved", false) && (*t)["status"] == "free") (*t)["status"] = "reserved";
    reply(res, 201, r);
  });

  s.route("PATCH", R"(/api/hospitality/reservations/(\d+))", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    auto b = body_object(req, res);
    if (!b) return;
    Json* r = find_by_id(hosp(s)["reservations"], path_id(req));
    if (!r) return refuse(res, 404, "A foglalás nem található");
    // Status comes first because it is the one field that can be refused; nothing has been changed
    // at that point.
    if (b->contains("status")) {
      const Json& st = (*b)["status"];
      if (st != "confirmed" && st != "seated" && st != "cancelled") return refuse(res, 422, "Ismeretlen foglalási állapot");
      (*r)["status"] = st;
    }
    // Only the listed fields can be changed; an id or table_id in the request is ignored.
    for (const char* k : {"guest_name", "guest_phone", "guest_email", "guest_count", "reservation_time", "duration_minutes", "notes"})
      if (b->contains(k)) (*r)[k] = (*b)[k];
    reply(res, 200, *r);
  });

  s.route("DELETE", R"(/api/hospitality/reservations/(\d+))", Auth::Any, [&s](const Req& req, Res& res, const TokenInfo*) {
    Json& list = hosp(s)["reservations"];
    const std::int64_t id = path_id(req);
    Json* r = find_by_id(list, id);
    if (!r) return refuse(res, 404, "A foglalás nem található");
    // Copied before the erase, because r points into the list that is about to shift.
    const Json table_id = (*r)["table_id"];
    list.erase(std::remove_if(list.begin(), list.end(), [id](const Json& e) { return e["id"] == id; }), list.end());
    // The table is held only while a confirmed reservation holds it.
    bool still_held = false;
    // Runs after the erase, so the deleted reservation cannot count as still holding the table.
    for (const auto& e : list) still_held = still_held || (e["table_id"] == table_id && e["status"] == "confirmed");
    // Only a table marked reserved is released; one that is occupied keeps its status, as its
    // guests are there regardless of the booking.
    if (Json* t = find_by_id(hosp(s)["tables"], table_id.get<std::int64_t>()); t && !still_held && (*t)["status"] == "reserved")
      (*t)["status"] = "free";
    reply(res, 200, Json{{"success", true}});
  });
}

}  // namespace vesko::dev
