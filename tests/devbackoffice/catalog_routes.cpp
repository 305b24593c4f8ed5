// The public catalog (categories, products) and the shop's customers.
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// A non-negative whole number from the query, or `fallback` when absent.
std::optional<long long> count_param(const httplib::Request& req, const char* name, long long fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string v = req.get_param_value(name);
  // Nine digits at most, so the largest value is 999999999 and stoll cannot overflow. An empty
  // value, as in "limit=", is an error and not the fallback, and a sign fails the digit test
  // below.
  if (v.empty() || v.size() > 9) return std::nullopt;
  for (char c : v)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(v);
}

// "true"/"false" from the query; absent means no filter.
enum class FlagFilter { Any, True, False, Invalid };
// Only the exact lowercase words count; "True" or "1" gives Invalid.
FlagFilter flag_param(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return FlagFilter::Any;
  const std::string v = req.get_param_value(name);
  if (v == "true") return FlagFilter::True;
  if (v == "false") return FlagFilter::False;
  return FlagFilter::Invalid;
}
// For example, False with a value of false compares false == false and matches. Invalid would
// behave like False here, so callers must turn it away first.
bool matches(FlagFilter f, bool value) { return f == FlagFilter::Any || (f == FlagFilter::True) == value; }

// A value that is not a boolean is treated like a missing one and gives `absent`.
bool flag_of(const Json& item, const char* key, bool absent) {
  auto it = item.find(key);
  if (it == item.end() || !it->is_boolean()) return absent;
  return it->get<bool>();
}

// Offset and limit count only the items that `keep` accepts. With A, B, C, D accepted, limit 2 and
// offset 1, A is skipped, B and C are taken, and the loop stops at D. A limit of 0 gives an empty
// array.
template <class Keep>
Json page_of(const Json& list, long long limit, long long offset, Keep&& keep) {
  Json out = Json::array();
  long long seen = 0;
  for (const auto& item : list) {
    if (!keep(item)) continue;
    if (seen++ < offset) continue;
    if (static_cast<long long>(out.size()) >= limit) break;
    out.push_back(item);
  }
  return out;
}

// Returns a reference, so the empty fallback is static to outlive the call. find() is used because
// [] would add the missing collection to the data.
const Json& collection(DevBackOffice& s, const char* name) {
  static const Json empty = Json::array();
  auto it = s.data().find(name);
  return it == s.data().end() ? empty : *it;
}

// Bytes outside A to Z stay as they are, so UTF-8 text survives, but accented capitals do not
// match their small forms.
std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// `lowered` must already be in lower case, since only the item's text is converted here. A missing
// or non-text field does not match.
bool contains_text(const Json& item, const char* key, const std::string& lowered) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() && lower_ascii(it->get<std::string>()).find(lowered) != std::string::npos;
}

void bad_request(httplib::Response& res, const char* what) {
  DevBackOffice::reply_json(res, 400, Json{{"error", std::string("invalid ") + what}});
}

}  // namespace

void register_catalog_routes(DevBackOffice& s) {
  s.route("GET", "/api/categories", Auth::None, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    auto limit = count_param(req, "limit", 1000);
    auto offset = count_param(req, "offset", 0);
    if (!limit || !offset) return bad_request(res, "paging");
    DevBackOffice::reply_json(res, 200, page_of(collection(s, "categories"), *limit, *offset, [](const Json&) { return true; }));
  });

  s.route("GET", "/api/products", Auth::None, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    auto limit = count_param(req, "limit", 100);
    auto offset = count_param(req, "offset", 0);
    if (!limit || !offset) return bad_request(res, "paging");
    auto dropship = flag_param(req, "is_dropship");
    auto active = flag_param(req, "is_active");
    if (dropship == FlagFilter::Invalid || active == FlagFilter::Invalid) return bad_request(res, "filter");
    // Kept optional so that category_id=0 is a real filter and differs from no filter at all.
    std::optional<long long> category;
    if (req.has_param("category_id")) {
      auto c = count_param(req, "category_id", 0);
      if (!c) return bad_request(res, "category_id");
      category = *c;
    }
    // A search matches name, SKU or barcode, case aside (ASCII).
    const std::string search = req.has_param("search") ? lower_ascii(req.get_param_value("search")) : std::string();
    // All given filters must hold together, and an empty search filters nothing. Capturing by
    // reference is fine because page_of is done with the lambda before the handler returns.
    auto keep = [&](const Json& p) {
      if (!search.empty() && !contains_text(p, "name", search) && !contains_text(p, "sku", search) &&
          !contains_text(p, "barcode", search))
        return false;
      // A product without the flags counts as not dropship and as active, so is_active=true also
      // lists products that lack the field.
      if (!matches(dropship, flag_of(p, "is_dropship", false))) return false;
      if (!matches(active, flag_of(p, "is_active", true))) return false;
      // With a category filter, a product whose category_id is missing, null or not a whole number
      // is left out.
      if (category && !(p.contains("category_id") && p["category_id"].is_number_integer() &&
                        p["category_id"].get<long long>() == *category))
        return false;
      return true;
    };
    DevBackOffice::reply_json(res, 200, page_of(collection(s, "products"), *limit, *offset, keep));
  });

  // Unlike the two catalog routes above, this one does not use Auth::None. Paging works the same
  // way, with 100 entries when no limit is given.
  s.route("GET", "/api/customers", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    auto limit = count_param(req, "limit", 100);
    auto offset = count_param(req, "offset", 0);
    if (!limit || !offset) return bad_request(res, "paging");
    DevBackOffice::reply_json(res, 200, page_of(collection(s, "customers"), *limit, *offset, [](const Json&) { return true; }));
  });
}

}  // namespace vesko::dev
