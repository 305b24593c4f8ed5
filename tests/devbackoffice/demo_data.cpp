// The demo shop: staff with PINs, a phone shop's catalog in nested categories
// with variants and stock, and customers. Always the same data, so a demo or a
// test sees the same pids and PINs every time.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "devbackoffice/online_data.h"
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// Every draw advances one shared engine, so a value depends on how many draws came before it.
// mt19937_64 yields the same sequence for the same seed with any standard library, which the std
// distributions would not promise; that is a reason to keep below() on plain modulo.
class DemoRandom {
 public:
  explicit DemoRandom(std::uint64_t seed) : gen_(seed) {}
  std::uint64_t next() { return gen_(); }
  // 0 .. n-1 (modulo bias is irrelevant for demo data).
  std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }
  // A version-4 shaped UUID in lower case.
  std::string uuid() {
    // The first three groups come from a and the last two from b. The literal 4 replaces four bits
    // of a as the version digit, and 0x8000 over a 14-bit value makes the fourth group start with
    // 8, 9, a or b.
    const std::uint64_t a = next(), b = next();
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return buf;
  }

 private:
  std::mt19937_64 gen_;
};

// Rows refer to each other by id, so a parent number must match the id of another row; product
// lines name their category by the same ids.
struct CategorySeed {
  std::int64_t id;
  const char* name;
  std::int64_t parent;  // 0: top level
};

const CategorySeed kCategories[] = {
    {1, "Telefonok", 0},           {2, "Apple iPhone", 1},         {3, "Samsung Galaxy", 1},
    {4, "Xiaomi", 1},              {5, "Tokok és fóliák", 0},      {6, "Telefontokok", 5},
    {7, "Kijelzővédő fóliák", 5},  {8, "Töltők és kábelek", 0},    {9, "Hálózati töltők", 8},
    {10, "Kábelek", 8},            {11, "Vezeték nélküli töltők", 8}, {12, "Audio", 0},
    {13, "Fülhallgatók", 12},      {14, "Hangszórók", 12},         {15, "Kiegészítők", 0},
    {16, "Autós tartók", 15},      {17, "Powerbankok", 15},        {18, "Okosórák", 15},
};

// One row expands into many products. Storage also marks the row as phones, and Colour gives
// variants only to products with an odd id.
struct ProductLine {
  std::int64_t category;
  const char* sku_prefix;
  std::vector<const char*> models;
  std::int64_t base_price;
  enum { None, Storage, Colour } variants;
};

// Builds one product; variant_kind is 0 for none, 1 for storage sizes, 2 for colours. The kind
// decides how many random draws are used, so changing it for one product shifts the pids and stock
// of all later ones. The store_price discount is a tenth rounded down to tens: product 5 at 405950
// loses 40590 and sells at 365360.
Json demo_product(DemoRandom& rnd, std::int64_t id, std::int64_t category, const std::string& sku, const std::string& name,
                  std::int64_t price, int variant_kind) {
  static const char* colours[] = {"fekete", "fehér", "kék", "piros", "zöld"};
  static const char* storage[] = {"128 GB", "256 GB", "512 GB"};
  Json p{{"id", id},
         {"pid", rnd.uuid()},
         {"name", name},
         {"sku", sku},
         {"price", static_cast<double>(price)},
         {"is_active", true},
         {"is_dropship", false},
         {"category_id", category},
         {"images", Json::array({Json{{"url", "https://images.vesko.example/products/" + sku + ".jpg"}}})}};
  // Every fifth product has a shop price below the list price.
  if (id % 5 == 0) p["store_price"] = static_cast<double>(price - price / 10 / 10 * 10);
  std::int64_t total = 0;
  if (variant_kind == 0) {
    total = rnd.below(25);
  } else {
    Json vs = Json::array();
    // Storage needs exactly 3, the length of its label array. Colours get 2 to 4, fewer than the
    // five labels, so no colour repeats within a product.
    const int n = variant_kind == 1 ? 3 : 2 + static_cast<int>(rnd.below(3));
    for (int i = 0; i < n; ++i) {
      // The id shifts the starting colour: product 7 starts at index 2 with "kék", then takes
      // "piros".
      const std::string label = variant_kind == 1 ? storage[i] : colours[(id + i) % 5];
      const std::int64_t qty = rnd.below(12);
      total += qty;
      Json v{{"pid", rnd.uuid()},
             {"sku", sku + "-" + std::to_string(i + 1)},
             {"name", name + " " + label},
             {"stock_quantity", qty},
             {"is_active", true}};
      // Each storage step adds a fifth of the price, rounded down to tens. At 289990 the step is
      // 57990, giving 289990, 347980 and 405970. Colour variants carry no price of their own.
      if (variant_kind == 1) v["price_override"] = static_cast<double>(price + i * (price / 5 / 10 * 10));
      vs.push_back(v);
    }
    p["variants"] = vs;
  }
  // With variants this is the sum of their quantities, so the two levels agree.
  p["total_stock"] = total;
  return p;
}

}  // namespace

// Overwrites the staff, categories, products and customers keys. The seed is constant, so a new
// draw or row in the middle changes every pid generated after it. The online data is loaded last,
// when these lists are already in place.
void load_demo_data(Json& data) {
  DemoRandom rnd(0x5eed2024);

  data["staff"] = Json::array({
      Json{{"pid", rnd.uuid()}, {"name", "Kertész Júlia"}, {"role", "manager"}, {"pin", "1234"}, {"active", true}},
      Json{{"pid", rnd.uuid()}, {"name", "Tóth Bence"}, {"role", "staff"}, {"pin", "2580"}, {"active", true}},
      Json{{"pid", rnd.uuid()}, {"name", "Varga Dóra"}, {"role", "staff"}, {"pin", "1357"}, {"active", true}},
  });

  Json cats = Json::array();
  for (const auto& c : kCategories) {
    Json j{{"id", c.id}, {"pid", rnd.uuid()}, {"name", c.name}};
    // Top-level categories get an explicit null parent rather than 0, which is only the marker
    // used in the seed table.
    j["parent_id"] = c.parent ? Json(c.parent) : Json(nullptr);
    cats.push_back(j);
  }
  data["categories"] = cats;

  const std::vector<ProductLine> lines = {
      {2, "IPH", {"iPhone 13", "iPhone 14", "iPhone 14 Plus", "iPhone 15", "iPhone 15 Pro", "iPhone SE"}, 289990, ProductLine::Storage},
      {3, "SGS", {"Galaxy A15", "Galaxy A25", "Galaxy A35", "Galaxy A55", "Galaxy S23", "Galaxy S24", "Galaxy Z Flip5"}, 89990, ProductLine::Storage},
      {4, "XMI", {"Redmi 13C", "Redmi Note 13", "Redmi Note 13 Pro", "Xiaomi 13T", "Poco X6"}, 69990, ProductLine::Storage},
      {6, "TOK", {"szilikon tok", "bőr flip tok", "ütésálló tok", "átlátszó tok", "MagSafe tok"}, 4990, ProductLine::Colour},
      {7, "FOL", {"edzett üveg fólia", "betekintésvédő fólia", "kamera védőüveg"}, 2990, ProductLine::None},
      {9, "TLT", {"USB-C 20 W töltő", "USB-C 45 W töltő", "GaN 65 W töltő", "autós töltő 30 W"}, 5990, ProductLine::None},
      {10, "KBL", {"USB-C - USB-C kábel 1 m", "USB-C - Lightning kábel 1 m", "USB-A - USB-C kábel 2 m", "fonott USB-C kábel 2 m"}, 2490, ProductLine::Colour},
      {11, "VNT", {"Qi2 töltőpad", "MagSafe töltő", "3 az 1-ben töltőállvány"}, 9990, ProductLine::None},
      {13, "FUL", {"vezeték nélküli fülhallgató", "zajszűrős fülhallgató", "sport fülhallgató", "vezetékes fülhallgató"}, 12990, ProductLine::Colour},
      {14, "HSZ", {"bluetooth hangszóró mini", "vízálló hangszóró", "party hangszóró"}, 14990, ProductLine::Colour},
      {16, "ATT", {"szellőzőrácsos tartó", "tapadókorongos tartó", "MagSafe autós tartó"}, 3990, ProductLine::None},
      {17, "PWB", {"powerbank 10000 mAh", "powerbank 20000 mAh", "MagSafe powerbank"}, 8990, ProductLine::Colour},
      {18, "ORA", {"okosóra szíj", "okosóra töltő", "okosóra védőüveg"}, 3490, ProductLine::None},
  };
  static const char* brands[] = {"Vesko", "Spigen", "Baseus", "Anker", "Ugreen", "JBL", "Xiaomi", "Samsung"};

  Json products = Json::array();
  std::int64_t id = 1;
  // Phones once per model; accessories once per brand and model.
  for (const auto& line : lines) {
    const bool phones = line.variants == ProductLine::Storage;
    const int brand_count = phones ? 1 : 8;
    for (int b = 0; b < brand_count; ++b) {
      for (size_t m = 0; m < line.models.size(); ++m) {
        // Adding m rotates the brands between models, yet over b = 0 to 7 each model still meets
        // each brand once. For b = 1 and m = 2 the index is 3, giving "Anker ütésálló tok".
        const std::string name = phones ? std::string(line.models[m]) : std::string(brands[(b + m) % 8]) + " " + line.models[m];
        char sku[32];
        // The running id is part of the SKU, so the same model under two brands gets two different
        // SKUs.
        std::snprintf(sku, sizeof sku, "%s-%03lld", line.sku_prefix, static_cast<long long>(id));
        // Model and brand steps are a tenth and a twentieth of the base price, rounded down to
        // tens. For base 4990 they are 490 and 240, so m = 2 and b = 1 cost 4990 + 980 + 240 =
        // 6210.
        const std::int64_t price = line.base_price + static_cast<std::int64_t>(m) * (line.base_price / 10 / 10 * 10) +
                                   b * (line.base_price / 20 / 10 * 10);
        const int kind = line.variants == ProductLine::Storage ? 1 : line.variants == ProductLine::Colour && (id % 2) ? 2 : 0;
        products.push_back(demo_product(rnd, id, line.category, sku, name, price, kind));
        ++id;
      }
    }
  }
  // A few the till never lists: drop-ship offers and retired items.
  for (int i = 0; i < 5; ++i) {
    // The stock drawn inside demo_product is overwritten with 0 below, but its draw is still
    // consumed.
    Json p = demo_product(rnd, id, 6, "FD-" + std::to_string(1000 + i), "Beszállítói tok " + std::to_string(i + 1), 3990, 0);
    p["is_dropship"] = true;
    p["total_stock"] = 0;
    products.push_back(p);
    ++id;
  }
  for (int i = 0; i < 5; ++i) {
    // Retired items keep their drawn stock; only is_active sets them apart.
    Json p = demo_product(rnd, id, 10, "OLD-" + std::to_string(100 + i), "Kivezetett micro-USB kábel " + std::to_string(i + 1), 990, 0);
    p["is_active"] = false;
    products.push_back(p);
    ++id;
  }
  data["products"] = products;

  static const char* family[] = {"Nagy", "Kovács", "Tóth", "Szabó", "Horváth", "Varga", "Kiss", "Molnár", "Németh", "Farkas",
                                 "Balogh", "Papp"};
  static const char* given[] = {"Zoltán", "Katalin", "László", "Erzsébet", "István", "Mária", "Gábor", "Judit", "Attila", "Ildikó"};
  static const char* ascii_family[] = {"nagy", "kovacs", "toth", "szabo", "horvath", "varga", "kiss", "molnar", "nemeth", "farkas",
                                       "balogh", "papp"};
  static const char* ascii_given[] = {"zoltan", "katalin", "laszlo", "erzsebet", "istvan", "maria", "gabor", "judit", "attila", "ildiko"};
  Json customers = Json::array();
  for (int i = 0; i < 60; ++i) {
    // The pair repeats only after 60 steps, the least common multiple of 12 and 10, so all 60
    // customers have different full names. For i = 13 it is f = 1 and g = 1, "Kovács Katalin".
    const int f = i % 12, g = (i * 7) % 10;
    char phone[32];
    std::snprintf(phone, sizeof phone, "+36 %d %03lld %04lld", i % 3 == 0 ? 20 : i % 3 == 1 ? 30 : 70,
                  static_cast<long long>(100 + rnd.below(900)), static_cast<long long>(rnd.below(10000)));
    char loyalty[16];
    // The range 10000000 to 99999998 always has eight digits. The number is drawn even for each
    // tenth customer, who is stored with an empty one.
    std::snprintf(loyalty, sizeof loyalty, "%08lld", static_cast<long long>(10000000 + rnd.below(89999999)));
    // The ASCII arrays must stay in the same order as the accented ones, because the same f and g
    // index both for the name and the email.
    Json c{{"pid", rnd.uuid()},
           {"name", std::string(family[f]) + " " + given[g]},
           {"email", std::string(ascii_given[g]) + "." + ascii_family[f] + std::to_string(i) + "@pelda.hu"},
           {"phone", phone},
           {"company", i % 6 == 0 ? "Példa Kft." : ""},
           {"loyalty_number", i % 10 == 9 ? std::string() : std::string(loyalty)}};
    customers.push_back(c);
  }
  data["customers"] = customers;
  load_online_demo_data(data);
}

}  // namespace vesko::dev
