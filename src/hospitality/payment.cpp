#include "hospitality/payment.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "db/db_state.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "lib/clock.h"
#include "lib/excerpt.h"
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
  // Added after the record's positional form was fixed: only the object form carries it.
  if (v.is_object()) {
    if (auto at = v.find("paid_at"); at != v.end() && !at->is_null())
      p.paid_at = at->is_string() ? at->get<std::string>() : at->dump();
    if (auto pid = v.find("pid"); pid != v.end() && !pid->is_null())
      p.pid = pid->is_string() ? pid->get<std::string>() : pid->dump();
  }
  return p;
}

namespace {

// The highest amount any field of the till takes, as on the screens: 100 million forints.
constexpr double kMoneyCeiling = 100'000'000;
constexpr std::int64_t kQuantityCeiling = 100'000;

std::string number_text(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "végtelen" : "-végtelen");
  return Json(v).dump();
}

std::optional<std::string> check_money(const char* field, double v) {
  if (std::isfinite(v) && v >= 0 && v <= kMoneyCeiling) return std::nullopt;
  return std::string("Érvénytelen összeg (") + field + "): " + number_text(v) +
         ". Az összeg 0 és 100 000 000 Ft közötti szám lehet.";
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", as a browser's toISOString or this till writes it.
std::optional<TimePoint> parse_rfc3339(const std::string& text) {
  int y, mo, d, h, mi, sec, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 || used != 19)
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < text.size() && text[i] == '.') {
    std::int64_t scale = 100'000'000;
    std::size_t digits = 0;
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
      nanos += (text[i] - '0') * scale;
      scale /= 10;
    }
    if (digits == 0) return std::nullopt;
  }
  std::int64_t offset = 0;
  const std::string zone = text.substr(i);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int oh, om, n = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &oh, &om, &n) != 2 || n != 5 || oh > 23 || om > 59)
      return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  const std::int64_t secs = static_cast<std::int64_t>(timegm(&tm)) - offset;
  return from_unix_seconds(secs) + std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(nanos));
}

struct ShiftAt {
  std::int64_t id;
  bool closed;
};

// The shift that was open at the given moment, the newest one when windows touch.
std::optional<ShiftAt> shift_open_at(const Db& db, const std::string& at) {
  try {
    auto st = db.prepare(
        "SELECT id, status FROM cash_register_shifts WHERE opened_at <= ?1 AND (closed_at IS NULL OR closed_at >= ?1) "
        "ORDER BY id DESC LIMIT 1");
    st.bind_all(at);
    if (!st.step()) return std::nullopt;
    return ShiftAt{st.req_int64(0), st.opt_text(1).value_or("") != "open"};
  } catch (const DbError&) {
    return std::nullopt;
  }
}

const char* const kClosedShiftNoOpenShift =
    "Ez a fizetés egy azóta lezárt kasszaműszakban indult. A lezárt műszak adatai már nem változhatnak, "
    "ezért a fizetés csak a most nyitott műszakba rögzíthető, de jelenleg nincs nyitott műszak. "
    "Nyissa meg a kasszát a Kassza & Zárás oldalon, majd rendezze újra a fizetést.";

bool is_uuid_v4(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

// "1 234" for whole forints, as the screens show money; a fraction keeps two places.
std::string forint_text(double v) {
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    std::string digits = buf, out;
    const std::size_t sign = digits[0] == '-' ? 1 : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > sign && (digits.size() - i) % 3 == 0) out += ' ';
      out += digits[i];
    }
    return out + " Ft";
  }
  std::snprintf(buf, sizeof buf, "%.2f Ft", v);
  return buf;
}

// A part payment's record may have been stored as "<number>-2", "-3", ...
bool same_order_number(const std::string& stored, const std::optional<std::string>& sent) {
  if (!sent) return stored.rfind("ORD-", 0) == 0;  // the till numbered it as it numbers a sale
  if (stored == *sent) return true;
  const std::size_t n = sent->size();
  if (stored.size() < n + 2 || stored.compare(0, n, *sent) != 0 || stored[n] != '-') return false;
  return std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(n) + 1, stored.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The receipt of this very record, stored before under its pid. A pid that
// another payment or a shop sale already carries is refused: answering with
// that order's receipt would tell the till a payment is stored that never was.
std::optional<Json> recorded_receipt(const Db& db, const std::string& pid, const RecordHospitalityPaymentPayload& p) {
  auto st = db.prepare(
      "SELECT id, order_number, shift_id, subtotal, tax_amount, total, payment_method FROM orders WHERE pid = ?1");
  st.bind_all(pid);
  if (!st.step()) return std::nullopt;
  const std::int64_t id = st.req_int64(0);
  const std::string number = st.opt_text(1).value_or("");
  const auto shift = st.opt_int64(2);
  const double total = st.opt_real(5).value_or(0.0);
  bool same = same_order_number(number, p.order_number) && st.opt_real(3) == p.subtotal &&
              st.opt_real(4) == p.tax_amount && total == p.total && st.opt_text(6) == p.payment_method;

  // A sale of the shop's own goods names a variant on every line; a table's payment never does.
  bool shop_sale = false;
  std::size_t lines = 0;
  auto li = db.prepare(
      "SELECT product_id, variant_id, product_name, quantity, unit_price, total_price FROM order_items "
      "WHERE order_id = ?1 ORDER BY id");
  li.bind_all(id);
  while (li.step()) {
    if (!li.is_null(1)) shop_sale = true;
    if (lines < p.items.size()) {
      const auto& it = p.items[lines];
      same = same && li.opt_int64(0) == it.product_id && li.opt_text(2) == it.product_name &&
             li.opt_int64(3) == it.quantity && li.opt_real(4) == it.unit_price && li.opt_real(5) == it.total_price;
    }
    ++lines;
  }
  same = same && lines == p.items.size();

  if (shop_sale)
    throw CommandError("Ez a fizetésazonosító (" + pid + ") már a kassza egy bolti eladásáé (" + number +
                       "), ezért az éttermi fizetés nem rögzíthető vele. Az eladás változatlan maradt.");
  if (!same)
    throw CommandError("Ezzel a fizetésazonosítóval (" + pid + ") már egy másik fizetés van rögzítve (" + number + ", " +
                       forint_text(total) +
                       "), ezért ez a fizetés nem rögzíthető vele. A korábban rögzített fizetés változatlan maradt.");
  Json receipt = Json::object();
  receipt["order_id"] = id;
  receipt["order_number"] = number;
  receipt["shift_id"] = shift ? Json(*shift) : Json(nullptr);
  receipt["success"] = true;
  return receipt;
}

bool number_taken(const Db& db, const std::string& number) {
  auto st = db.prepare("SELECT 1 FROM orders WHERE order_number = ?1");
  st.bind_all(number);
  return st.step();
}
}  // namespace

std::optional<std::string> check_hospitality_payment(const RecordHospitalityPaymentPayload& p) {
  static const char* const kMethods[] = {"card", "cash", "internal_account", "szep_card"};
  if (std::find(std::begin(kMethods), std::end(kMethods), p.payment_method) == std::end(kMethods))
    return "Ismeretlen fizetési mód: \"" + quoted_excerpt(p.payment_method) +
           "\". A kassza a bankkártyás, készpénzes, belső számlás és SZÉP kártyás fizetést rögzíti.";
  const std::pair<const char*, double> amounts[] = {
      {"subtotal", p.subtotal}, {"tax_amount", p.tax_amount}, {"total", p.total}};
  for (const auto& [field, v] : amounts)
    if (auto e = check_money(field, v)) return e;
  if (p.tax_rate && !(std::isfinite(*p.tax_rate) && *p.tax_rate >= 0 && *p.tax_rate <= 1))
    return "Érvénytelen ÁFA-kulcs: " + number_text(*p.tax_rate) + ". A kulcs 0 és 1 közötti tört (pl. 0.27).";
  for (const auto& it : p.items) {
    if (it.quantity < 0 || it.quantity > kQuantityCeiling)
      return "Érvénytelen mennyiség (" + std::to_string(it.quantity) + ") a(z) \"" + quoted_excerpt(it.product_name) +
             "\" tételnél. A mennyiség 0 és 100 000 közötti egész szám lehet.";
    if (auto e = check_money("unit_price", it.unit_price)) return *e + " Tétel: " + quoted_excerpt(it.product_name);
    if (auto e = check_money("total_price", it.total_price)) return *e + " Tétel: " + quoted_excerpt(it.product_name);
  }
  if (p.paid_at && !parse_rfc3339(*p.paid_at))
    return "Érvénytelen fizetési időpont: \"" + quoted_excerpt(*p.paid_at) + "\".";
  if (p.pid && !is_uuid_v4(*p.pid)) return "Érvénytelen fizetésazonosító: \"" + quoted_excerpt(*p.pid) + "\".";
  return std::nullopt;
}

Json record_hospitality_payment(DbState& state, const Services& services, const RecordHospitalityPaymentPayload& p) {
  auto db = state.lock();
  ensure_shifts_schema(*db);
  const std::string pid = p.pid.value_or(generate_uuid());
  // The order and its lines are one payment: all of it is stored or none.
  return with_transaction(*db, [&]() -> Json {
    if (p.pid)
      if (auto earlier = recorded_receipt(*db, pid, p)) return *earlier;
    std::string number;
    if (p.order_number) {
      // A table paid in parts sends its bill's number with every payment; each
      // payment still needs its own row, so later ones get "-2", "-3", ...
      number = *p.order_number;
      for (int n = 2; number_taken(*db, number); ++n) number = *p.order_number + "-" + std::to_string(n);
    } else {
      number = generate_order_number(*db);
    }
    // A record written later (a retry) belongs to the moment the money was taken and to that moment's
    // shift while that shift is open. Once it is closed its count and its Z report are final: the record
    // goes into the shift open now and is dated now, since the reports take an order by its shift and
    // also by the time window of a shift.
    const std::optional<TimePoint> paid_at = p.paid_at ? parse_rfc3339(*p.paid_at) : std::nullopt;
    std::string created_at = paid_at ? rfc3339(*paid_at) : now_text(services);
    std::optional<std::int64_t> shift_id;
    if (!paid_at) {
      shift_id = open_shift_id(*db);
    } else if (const auto then = shift_open_at(*db, created_at); then && then->closed) {
      shift_id = open_shift_id(*db);
      if (!shift_id) throw CommandError(kClosedShiftNoOpenShift);
      created_at = now_text(services);
    } else if (then) {
      shift_id = then->id;
    }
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

namespace {
// "ASZTAL-T-1-#31", "ASZTAL-T-1-#31-2": the record of a payment of table order 31.
// The table's own number may hold anything, so the order's id is read from the end.
bool of_table_order(const std::string& number, const std::string& id) {
  if (number.rfind("ASZTAL-", 0) != 0) return false;
  const std::string mark = "-#" + id;
  const auto ends_with_mark = [&mark](std::string_view n) {
    return n.size() > mark.size() && n.substr(n.size() - mark.size()) == mark;
  };
  if (ends_with_mark(number)) return true;
  // A later payment of the same bill: "-2", "-3", ... after the bill's number.
  const std::size_t dash = number.find_last_of('-');
  if (dash == std::string::npos || dash + 1 == number.size()) return false;
  const bool digits = std::all_of(number.begin() + static_cast<std::ptrdiff_t>(dash) + 1, number.end(),
                                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  return digits && ends_with_mark(std::string_view(number).substr(0, dash));
}
}  // namespace

Json table_order_payments(DbState& state, std::int64_t order_id) {
  const std::string id = std::to_string(order_id);
  auto db = state.lock();
  auto st = db->prepare(
      "SELECT pid, order_number, total, created_at FROM orders "
      "WHERE order_number LIKE ?1 ORDER BY created_at, id");
  st.bind_all("ASZTAL-%-#" + id + "%");
  Json out = Json::array();
  while (st.step()) {
    const std::string number = st.opt_text(1).value_or("");
    if (!of_table_order(number, id)) continue;
    out.push_back({{"pid", st.opt_text(0).value_or("")},
                   {"order_number", number},
                   {"total", st.opt_real(2).value_or(0.0)},
                   {"paid_at", st.opt_text(3).value_or("")}});
  }
  return out;
}

}  // namespace vesko
