// The back office's central catalogue: what product an unknown barcode is, and
// creating a shop product from it without leaving the till.
#include "catalog/central_catalog.h"

#include <chrono>
#include <limits>
#include <string>

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "backoffice/http_util.h"
#include "catalog/handlers.h"
#include "catalog/stock.h"
#include "customers/customers.h"
#include "db/db_state.h"
#include "db/transaction.h"
#include "lib/clock.h"
#include "lib/logging.h"

namespace vesko {

namespace {

constexpr std::chrono::milliseconds kCentralCatalogTimeout{12000};

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

HttpRequest post_json(const TokenPair& token, const std::string& path, const Json& body) {
  HttpRequest req;
  req.method = "POST";
  req.url = without_trailing_slashes(token.base_url) + path;
  req.headers.push_back(bearer_header(token.token));
  req.headers.push_back(json_content_type());
  req.body = body.dump();
  req.timeout = kCentralCatalogTimeout;
  return req;
}

Result<OJson> parse_answer(const std::string& body) {
  try {
    return OJson::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return err(std::string("JSON dekódolási hiba: ") + e.what());
  }
}

}  // namespace

QuickCreatedProduct read_quick_created_product(const OJson& answer, const Clock& clock) {
  QuickCreatedProduct p;
  p.updated_at = rfc3339(clock.now());
  if (!answer.is_object()) return p;
  if (auto it = answer.find("pid"); it != answer.end() && it->is_string()) p.pid = it->get<std::string>();
  if (auto it = answer.find("name"); it != answer.end() && it->is_string()) p.name = it->get<std::string>();
  if (auto it = answer.find("sku"); it != answer.end() && it->is_string()) p.sku = it->get<std::string>();
  if (auto it = answer.find("store_price"); it != answer.end() && it->is_number()) {
    p.price = it->get<double>();
  } else if (auto pr = answer.find("price"); pr != answer.end() && pr->is_number()) {
    p.price = pr->get<double>();
  }
  if (auto it = answer.find("stock_quantity"); it != answer.end()) {
    // A count above what a signed 64-bit value holds is no count at all.
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) p.stock = static_cast<std::int64_t>(v);
    } else if (it->is_number_integer()) {
      p.stock = it->get<std::int64_t>();
    }
  }
  return p;
}

void write_quick_created_product(const Db& db, const QuickCreatedProduct& p) {
  // Product, variant and stock row go in together: a half-written product
  // (a variant without stock, a product without its variant) would be sold
  // from as if it were complete until the next pull.
  with_transaction(db, [&] {
    auto product = db.prepare(
        "INSERT INTO products (pid, name, slug, sku, price, category_id, image_url, is_active, barcode, is_dropship, "
        "updated_at) VALUES (?1, ?2, ?1, ?3, ?4, NULL, '', 1, '', 0, ?5) "
        "ON CONFLICT(pid) DO UPDATE SET name = excluded.name, sku = excluded.sku, price = excluded.price, "
        "updated_at = excluded.updated_at, is_active = 1 RETURNING id");
    product.bind_all(*p.pid, p.name, p.sku, p.price, p.updated_at);
    if (!product.step()) throw DbError("product upsert returned no row");
    const std::int64_t product_id = product.int64(0);
    product.reset();

    // The back office lists the product without variants, so the catalog pull
    // keeps its stock in the variant "<pid>-default". Naming ours the same way
    // makes the pull update this variant instead of adding a second one.
    auto variant = db.prepare(
        "INSERT INTO product_variants (pid, product_id, sku, name, price, stock_quantity, is_active) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1) "
        "ON CONFLICT(pid) DO UPDATE SET stock_quantity = excluded.stock_quantity, is_active = 1 RETURNING id");
    variant.bind_all(default_variant_pid(*p.pid), product_id, p.sku, p.name, p.price, p.stock);
    if (!variant.step()) throw DbError("variant upsert returned no row");
    const std::int64_t variant_id = variant.int64(0);
    variant.reset();

    write_variant_stock(db, variant_id, p.stock);
  });
}

namespace catalog {

CommandResult lookup_catalog_barcode(CommandContext& ctx, const Args& a) {
  const std::string raw = a.text(0);
  const std::string code(trim_white_space(raw));
  if (code.empty()) {
    OJson o;
    o["error"] = "Üres vonalkód";
    o["status"] = "invalid_barcode";
    return o;
  }

  auto token = ensure_cashier_token(*ctx.state, *ctx.services);
  if (!token.ok()) return err(token.error());

  const HttpRequest req = post_json(*token, "/api/catalog/lookup", Json{{"barcode", code}});
  auto res = ctx.services->http->send(req);
  if (!res.ok()) return err("Kapcsolódási hiba (" + req.url + "): " + res.error());
  if (!res->ok()) {
    OJson o;
    o["barcode"] = code;
    o["message"] = "Központi katalógus válasz (" + status_line(res->status) + "): " + res->body;
    o["status"] = "not_found";
    return o;
  }
  return parse_answer(res->body);
}

CommandResult quick_create_product(CommandContext& ctx, const Args& a) {
  const Json& payload = a.json(0);

  auto token = ensure_cashier_token(*ctx.state, *ctx.services);
  if (!token.ok()) return err(token.error());

  const HttpRequest req = post_json(*token, "/api/products", payload);
  auto res = ctx.services->http->send(req);
  if (!res.ok()) return err("Kapcsolódási hiba (" + req.url + "): " + res.error());
  if (!res->ok()) return err("Termék létrehozása sikertelen (" + status_line(res->status) + "): " + res->body);
  auto answer = parse_answer(res->body);
  if (!answer.ok()) return answer;

  const QuickCreatedProduct product = read_quick_created_product(*answer, *ctx.services->clock);
  if (product.pid && !product.pid->empty()) {
    try {
      auto db = ctx.state->lock_behind();
      write_quick_created_product(*db, product);
    } catch (const std::exception& e) {
      // The product exists on the back office; the next catalog pull brings it.
      logger("catalog")->warn("Created product {} not written locally: {}", *product.pid, e.what());
    }
  }
  return answer;
}

}  // namespace catalog

}  // namespace vesko
