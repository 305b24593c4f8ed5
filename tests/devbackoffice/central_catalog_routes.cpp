// The central catalogue (what product a barcode is, across shops) and the
// quick product creation and stock update of the till's intake.
//
// Demo barcodes the central catalogue knows and the shop's catalog does not:
//   5901234123457  Spigen Ultra Hybrid tok iPhone 15-höz
//   4006381333931  Baseus 20 W USB-C gyorstöltő
//   8806094937106  Samsung Galaxy Buds FE fülhallgató
// Any other code of 8 to 14 digits is "not_found"; anything else is "invalid_barcode".
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// The image's file name is built from the barcode, so each entry gets exactly one picture address.
Json central_entry(const char* barcode, const char* name, const char* brand, const char* hint, const char* description,
                   const char* source, bool translated) {
  return Json{{"barcode", barcode},
              {"name", name},
              {"brand", brand},
              {"category_hint", hint},
              {"description", description},
              {"image_urls", Json::array({std::string("https://images.vesko.example/central/") + barcode + ".jpg"})},
              {"source", source},
              {"is_ai_translated", translated}};
}

// An object keyed by barcode, so the lookup route finds an entry directly. The barcode is repeated
// inside the entry because the route sends only the entry, so key and field must agree.
Json demo_central_catalog() {
  Json c = Json::object();
  c["5901234123457"] = central_entry("5901234123457", "Spigen Ultra Hybrid tok iPhone 15-höz", "Spigen", "Telefontokok",
                                     "Átlátszó, ütéscsillapító sarkokkal.", "GS1 Hungary", false);
  c["4006381333931"] = central_entry("4006381333931", "Baseus 20 W USB-C gyorstöltő", "Baseus", "Hálózati töltők",
                                     "PD 3.0 gyorstöltés, kompakt méret.", "Icecat", true);
  c["8806094937106"] = central_entry("8806094937106", "Samsung Galaxy Buds FE fülhallgató", "Samsung", "Fülhallgatók",
                                     "Aktív zajszűrés, 21 óra üzemidő tokkal.", "Icecat", true);
  return c;
}

// Length and digits alone decide; no check digit is computed, so "12345678" passes. The lambda
// takes unsigned char because isdigit is undefined for negative values.
bool is_barcode(const std::string& code) {
  if (code.size() < 8 || code.size() > 14) return false;
  return std::all_of(code.begin(), code.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; });
}

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Missing, null and non-text fields all give an empty string, so callers need just one empty()
// test.
std::string text_of(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds an identifier in the version 4 UUID layout from two random 64-bit numbers. The literal 4
// is the version digit, and 0x8000 over 14 random bits makes the fourth group start with 8, 9, a
// or b: 0x3abc becomes babc. The buffer holds 36 characters and the terminating zero. The
// generator is static, so it is seeded once and then shared by later calls.
std::string new_pid() {
  static std::mt19937_64 gen{std::random_device{}()};
  const std::uint64_t a = gen(), b = gen();
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

// [] creates a missing member as null, and the next line turns that, or anything else that is not
// an array, into an empty array. Callers can therefore loop or append at once.
Json& products_of(DevBackOffice& s) {
  Json& p = s.data()["products"];
  if (!p.is_array()) p = Json::array();
  return p;
}

// The pid is tried against all products before the code is looked at, so a pid match wins even if
// an earlier product has the code. An unknown pid falls through to the code. The result points
// into the products array and must not be used after an append, which may move the elements.
Json* find_product(DevBackOffice& s, const std::string& pid, const std::string& code) {
  for (auto& p : products_of(s)) {
    // Without the empty test, an empty pid would match the first product that has no pid, as
    // text_of gives "" for it.
    if (!pid.empty() && text_of(p, "pid") == pid) return &p;
  }
  // The same guard for the code: products created without a SKU have an empty sku and barcode and
  // would match.
  if (code.empty()) return nullptr;
  for (auto& p : products_of(s)) {
    if (lower(text_of(p, "sku")) == lower(code) || lower(text_of(p, "barcode")) == lower(code)) return &p;
  }
  return nullptr;
}

// Whole numbers from 0 up. Null, text, booleans and a fraction such as 1.5 fail the type test, and
// so does 2.0, which is parsed as a float.
bool is_count(const Json& v) { return v.is_number_integer() && v.get<long long>() >= 0; }

// The same text goes out under both names, so a client may read either.
void reject(httplib::Response& res, int status, const std::string& message) {
  DevBackOffice::reply_json(res, status, Json{{"error", message}, {"message", message}});
}

}  // namespace

void register_central_catalog_routes(DevBackOffice& s) {
  {
    // The demo entries are added only when the data has no central catalogue, so one already
    // loaded is kept. The inner block releases the lock before the routes are registered.
    std::lock_guard<std::recursive_mutex> l(s.mutex());
    if (!s.data().contains("central_catalog")) s.data()["central_catalog"] = demo_central_catalog();
  }

  s.route("POST", "/api/catalog/lookup", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("barcode") || !body["barcode"].is_string())
      return reject(res, 400, "barcode is required");
    const std::string code = body["barcode"].get<std::string>();
    // A malformed code is still answered with 200, so the caller has to read "status". Only a
    // missing or non-text barcode gives 400.
    if (!is_barcode(code)) {
      return DevBackOffice::reply_json(
          res, 200, Json{{"status", "invalid_barcode"}, {"barcode", code}, {"error", "Érvénytelen vonalkód"}});
    }
    const Json& central = s.data()["central_catalog"];
    // The stored entry is sent whole under "product".
    if (auto it = central.find(code); it != central.end()) {
      return DevBackOffice::reply_json(res, 200, Json{{"status", "found"}, {"product", *it}});
    }
    DevBackOffice::reply_json(res, 200,
                              Json{{"status", "not_found"},
                                   {"barcode", code},
                                   {"message", "A vonalkód nem szerepel a központi katalógusban: " + code}});
  });

  s.route("POST", "/api/products", Auth::Any, [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
    Json in = Json::parse(req.body, nullptr, false);
    if (!in.is_object()) return reject(res, 400, "a product object is required");
    const std::string name = text_of(in, "name");
    if (name.empty()) return reject(res, 422, "name is required");
    if (!in.contains("price") || !in["price"].is_number() || in["price"].get<double>() < 0)
      return reject(res, 422, "price must be a number of at least 0");
    const std::string sku = text_of(in, "sku");
    // The empty pid makes this a search by code alone. It ignores case and also covers barcodes,
    // so "abc-1" is refused when a product has "ABC-1" as either. A product without a SKU skips
    // the check.
    if (!sku.empty() && find_product(s, "", sku)) return reject(res, 409, "a product with SKU " + sku + " exists");
    // An absent quantity means 1, but an explicit null is returned as null and refused by
    // is_count.
    const Json stock = in.value("stock_quantity", Json(1));
    if (!is_count(stock)) return reject(res, 422, "stock_quantity must be a whole number of at least 0");

    // The new id is one above the highest in use: 3 and 7 give 8, and an empty list gives 1.
    // Counting the products instead could repeat an id where there are gaps.
    long long id = 0;
    for (const auto& p : products_of(s))
      if (p.contains("id") && p["id"].is_number_integer()) id = std::max(id, p["id"].get<long long>());
    ++id;
    const double price = in["price"].get<double>();
    // Falls back to the normal price when store_price is absent or not a number; it is not
    // refused.
    const Json store_price = in.contains("store_price") && in["store_price"].is_number() ? in["store_price"] : Json(price);
    // The SKU doubles as the barcode, so later lookups by either find the product. is_active is
    // tested for its type first because value() with a bool default throws on another type.
    // Anything but a real true leaves the product inactive, and a product list asked for with
    // is_active=true then omits it.
    Json product{{"id", id},
                 {"pid", new_pid()},
                 {"name", name},
                 {"sku", sku},
                 {"barcode", sku},
                 {"price", price},
                 {"store_price", store_price},
                 {"brand", in.value("brand", Json(nullptr))},
                 {"description", in.value("description", Json(nullptr))},
                 {"category_id", in.value("category_id", Json(nullptr))},
                 {"target_category_id", in.value("target_category_id", Json(nullptr))},
                 {"is_active", in.value("is_active", Json(false)).is_boolean() ? in.value("is_active", false) : false},
                 {"is_dropship", false},
                 {"total_stock", stock},
                 {"images", Json::array()}};
    products_of(s).push_back(product);

    // The extra fields go into a copy, so the stored product keeps only total_stock and id,
    // without the reply's names for them.
    Json answer = product;
    answer["product_id"] = id;
    answer["stock_quantity"] = stock;
    answer["status"] = "pending_approval";
    DevBackOffice::reply_json(res, 201, answer);
  });

  s.route("POST", "/api/products/quick-update", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            Json in = Json::parse(req.body, nullptr, false);
            if (!in.is_object()) return reject(res, 400, "an update object is required");
            // The pid decides if it matches, otherwise the barcode, which find_product also
            // compares with SKUs. The fields below are changed in place through this pointer.
            Json* p = find_product(s, text_of(in, "pid"), text_of(in, "barcode"));
            if (!p) return reject(res, 404, "Termék nem található");
            if (in.contains("stock_quantity") && !is_count(in["stock_quantity"]))
              return reject(res, 422, "stock_quantity must be a whole number of at least 0");
            // An absent or null price keeps the stored one, and 0 is accepted.
            for (const char* key : {"store_price", "price"}) {
              if (!in.contains(key) || in[key].is_null()) continue;
              if (!in[key].is_number() || in[key].get<double>() < 0) return reject(res, 422, std::string(key) + " must be a number");
              (*p)[key] = in[key];
            }
            // The quantity replaces the stored total and is not added to it: sending 5 for a
            // product with 3 leaves 5.
            if (in.contains("stock_quantity")) (*p)["total_stock"] = in["stock_quantity"];
            // Copied as it comes, so null clears the category, and the product no longer matches a
            // category filter.
            if (in.contains("category_id")) (*p)["category_id"] = in["category_id"];
            // A value that is not a boolean is ignored here, not refused.
            if (in.contains("is_active") && in["is_active"].is_boolean()) (*p)["is_active"] = in["is_active"];
            Json answer = *p;
            // The stock goes back under the name the request uses, with 0 for a product that has
            // no total_stock yet.
            answer["stock_quantity"] = p->value("total_stock", Json(0));
            DevBackOffice::reply_json(res, 200, answer);
          });
}

}  // namespace vesko::dev
