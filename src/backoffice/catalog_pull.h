#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/http.h"
#include "db/db_state.h"
#include "lib/clock.h"
#include "lib/json.h"
#include "lib/result.h"
#include "lib/services.h"

namespace vesko {

// Server records, each member read by its kind: a text is a JSON string, an
// integer a JSON integer that fits 64 bits, an amount any JSON number or a
// string that is a decimal number, a flag JSON true/false. Anything else is
// absent. Elements are read into these as they arrive, so the download keeps
// one page of raw JSON at a time.
struct ServerCategory {
  std::optional<std::string> pid;
  std::optional<std::int64_t> id;
  std::string name;
  std::optional<std::int64_t> parent_id;
};

struct ServerVariant {
  std::optional<std::string> pid;
  std::optional<std::string> sku;
  std::optional<std::string> name;
  std::optional<double> price_override;
  std::int64_t stock_quantity = 0;
  bool is_active = true;
};

struct ServerProduct {
  std::optional<std::string> pid;
  std::string name;
  std::string sku;
  double price = 0;  // store_price, else price, else 0
  bool is_active = true;
  std::optional<bool> is_dropship;
  std::int64_t total_stock = 0;
  std::string image_url;
  std::optional<std::int64_t> category_id;
  // Number of elements of `variants` when it is an array (0 otherwise);
  // `variants` holds them all, readable or not.
  size_t variant_elements = 0;
  std::vector<ServerVariant> variants;
};

struct ServerCustomer {
  std::optional<std::string> pid;
  std::string name, email, phone, company, loyalty_number;
};

ServerCategory read_category(const Json& j);
ServerProduct read_product(const Json& j);
ServerCustomer read_customer(const Json& j);

struct CatalogDownload {
  std::vector<ServerCategory> categories;
  // False when the category download failed or did not answer a list; then
  // products keep the category they have locally.
  bool categories_ok = false;
  std::vector<ServerProduct> products;
  std::vector<ServerCustomer> customers;
  // True only when the product paging ended with a short page.
  bool products_complete = false;
  // Set when not one of the downloads succeeded (the back office could not be
  // reached or refused every request): the last failure's text. Nothing is
  // applied then, so an unreachable back office never reads as an empty one.
  std::optional<std::string> failure;
};

struct CatalogPullResult {
  std::int64_t categories = 0;
  std::int64_t products = 0;
  std::int64_t customers = 0;
  OJson to_json() const { return OJson{{"categories", categories}, {"products", products}, {"customers", customers}}; }
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// GET with up to `max_attempts` attempts, pausing k x `pause_unit` after
// failed attempt k. The error is the last attempt's text.
Result<Json> get_json_with_retry(HttpTransport& http, const std::string& url, const std::optional<std::string>& token,
                                 int max_attempts, std::chrono::milliseconds pause_unit, const Sleeper& sleep = {});

// True when a downloaded product element is kept (not a drop-ship product
// without stock).
bool passes_page_filter(const Json& product);

// The network half: categories, product pages of 1000, customers.
CatalogDownload download_catalog(HttpTransport& http, const std::string& base_url,
                                 const std::optional<std::string>& token, std::chrono::milliseconds pause_unit);

// The database half: everything in one transaction under the lock.
Result<CatalogPullResult> apply_catalog(DbState& state, const Clock& clock, const CatalogDownload& download);

// The command: credential, download, apply. `after_change`: the caller has
// just changed the back office's catalog and needs a download that began
// after the change; otherwise a download already running serves it.
Result<CatalogPullResult> pull_catalog(DbState& state, const Services& services, bool after_change = false);

}  // namespace vesko
