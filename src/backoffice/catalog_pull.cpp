/*
 * Downloads categories, products and customers from the back office as JSON and passes them to
 * apply_catalog, which writes them to the till's database. Callers enter through pull_catalog,
 * which keeps one pull at a time per database and lets other callers wait on its shared future.
 * The pull itself chooses address and token, fetches each list with retries and turns the elements
 * into typed records. A missing or mistyped field becomes an empty optional or a default instead
 * of failing the record. Flags in the download tell the apply whether the category list arrived
 * and whether the product list is complete.
 */
#include "backoffice/catalog_pull.h"

#include <charconv>
#include <future>
#include <optional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "backoffice/credentials.h"
#include "backoffice/http_util.h"
#include "build_config.h"
#include "db/transaction.h"
#include "lib/logging.h"

namespace vesko {

namespace {

// Applies to each attempt, not to the whole pull: with three attempts one address can take about
// three minutes, plus the pauses.
constexpr std::chrono::milliseconds kPullTimeout{60000};
constexpr int kPullAttempts = 3;
// Sent as the page limit and also compared with the size of each page: a shorter page ends the
// download. It must therefore not exceed what the server is willing to return per page.
constexpr std::int64_t kPageSize = 1000;
constexpr HttpClientOptions kPullClient{std::chrono::seconds(15), std::chrono::seconds(30)};

// Gives null both for a missing key and for a value that is no object, so the readers below accept
// any JSON. A key holding JSON null is found, and then refused by their type checks. The pointer
// leads into j and lives no longer than it.
const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> read_text(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::int64_t> read_integer(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m) return std::nullopt;
  // The unsigned test comes first because is_number_integer is true for unsigned values too.
  // Without the range check 18446744073709551615 would turn into -1. A number with a fraction
  // part, even 5.0, is no integer here and gives nothing.
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> read_amount(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m) return std::nullopt;
  if (m->is_number()) return m->get<double>();
  if (!m->is_string()) return std::nullopt;
  const std::string& s = m->get_ref<const std::string&>();
  // A plain decimal number, whole: no blanks, no hexadecimal. from_chars, not
  // strtod: the window toolkit switches the process to the user's locale, and
  // a Hungarian locale would read "12.5" only up to the point.
  std::string_view digits = s;
  // from_chars takes no leading plus, so "+12.5" is read from its second character. The inner
  // check keeps "+-5" from being read as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
  // Stopping early counts as failure: "12.5 Ft" parses up to the blank and is refused. So are an
  // empty text and a number too large for a double.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::optional<bool> read_flag(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

bool starts_with_dropship_prefix(const std::string& sku) {
  return sku.rfind("FD-", 0) == 0 || sku.rfind("PT-", 0) == 0 || sku.rfind("TT-", 0) == 0;
}

void default_sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

ServerCategory read_category(const Json& j) {
  ServerCategory c;
  c.pid = read_text(j, "pid");
  c.id = read_integer(j, "id");
  c.name = read_text(j, "name").value_or("");
  c.parent_id = read_integer(j, "parent_id");
  return c;
}

ServerProduct read_product(const Json& j) {
  ServerProduct p;
  p.pid = read_text(j, "pid");
  p.name = read_text(j, "name").value_or("");
  p.sku = read_text(j, "sku").value_or("");
  // A readable store_price wins, even when it is 0; a null or malformed one falls back to price,
  // and then to 0.
  if (auto sp = read_amount(j, "store_price")) p.price = *sp;
  else p.price = read_amount(j, "price").value_or(0.0);
  p.is_active = read_flag(j, "is_active").value_or(true);
  // Left empty when the server sends no flag, because the apply then decides by the SKU prefix; a
  // default of false would switch that off.
  p.is_dropship = read_flag(j, "is_dropship");
  p.total_stock = read_integer(j, "total_stock").value_or(0);
  if (const Json* images = member(j, "images"); images && images->is_array() && !images->empty())
    p.image_url = read_text((*images)[0], "url").value_or("");
  p.category_id = read_integer(j, "category_id");
  if (const Json* vs = member(j, "variants"); vs && vs->is_array()) {
    // Counts elements as received, including those without a pid. The apply writes a "-default"
    // variant only when this is 0, and removes surplus variants only when it is above 1.
    p.variant_elements = vs->size();
    p.variants.reserve(vs->size());
    for (const Json& v : *vs) {
      ServerVariant sv;
      sv.pid = read_text(v, "pid");
      sv.sku = read_text(v, "sku");
      sv.name = read_text(v, "name");
      sv.price_override = read_amount(v, "price_override");
      sv.stock_quantity = read_integer(v, "stock_quantity").value_or(0);
      sv.is_active = read_flag(v, "is_active").value_or(true);
      p.variants.push_back(std::move(sv));
    }
  }
  return p;
}

ServerCustomer read_customer(const Json& j) {
  ServerCustomer c;
  c.pid = read_text(j, "pid");
  c.name = read_text(j, "name").value_or("");
  c.email = read_text(j, "email").value_or("");
  c.phone = read_text(j, "phone").value_or("");
  c.company = read_text(j, "company").value_or("");
  c.loyalty_number = read_text(j, "loyalty_number").value_or("");
  return c;
}

// Drops dropship products without stock, recognised by flag or by SKU prefix: "FD-100" with stock
// 0 is dropped even if its flag is false, with stock 3 it passes.
bool passes_page_filter(const Json& product) {
  const bool dropship = read_flag(product, "is_dropship").value_or(false);
  const std::int64_t stock = read_integer(product, "total_stock").value_or(0);
  const std::string sku = read_text(product, "sku").value_or("");
  const bool dropship_like = dropship || (sku.size() >= 3 && starts_with_dropship_prefix(sku));
  return !(dropship_like && stock <= 0);
}

// Network failures, HTTP error statuses and unparseable bodies are all retried alike, and the
// caller gets the error of the last attempt.
Result<Json> get_json_with_retry(HttpTransport& http, const std::string& url, const std::optional<std::string>& token,
                                 int max_attempts, std::chrono::milliseconds pause_unit, const Sleeper& sleep) {
  std::string last_error;
  for (int attempt = 1; attempt <= max_attempts; ++attempt) {
    HttpRequest req;
    req.method = "GET";
    req.url = url;
    if (token) req.headers.push_back(bearer_header(*token));
    req.timeout = kPullTimeout;
    auto resp = http.send(req);
    if (!resp.ok()) {
      last_error = "Network error: " + resp.error();
    } else if (!resp->ok()) {
      last_error = "HTTP " + status_line(resp->status) + ": " + resp->body;
    } else {
      try {
        return Json::parse(resp->body);
      } catch (const nlohmann::json::parse_error& e) {
        last_error = "JSON decode error (len " + std::to_string(resp->body.size()) + "): " + e.what();
      }
    }
    // The pause grows with the attempt: a unit of 500 ms gives 500 ms, then 1000 ms, and none
    // after the last attempt.
    if (attempt < max_attempts) (sleep ? sleep : default_sleep)(pause_unit * attempt);
  }
  return err(last_error);
}

CatalogDownload download_catalog(HttpTransport& http, const std::string& base_url,
                                 const std::optional<std::string>& token, std::chrono::milliseconds pause_unit) {
  auto log = logger("app_lib");
  CatalogDownload d;
  bool any_ok = false;
  std::string last_error;

  if (auto cats = get_json_with_retry(http, base_url + "/api/categories?limit=1000", token, kPullAttempts, pause_unit);
      !cats.ok()) {
    last_error = cats.error();
  } else {
    any_ok = true;
    // An answer that is not a list still counts as contact with the server, but categories_ok
    // stays unset, so products the till already has keep their local category.
    if (cats->is_array()) {
      d.categories_ok = true;
      d.categories.reserve(cats->size());
      for (const Json& c : *cats) d.categories.push_back(read_category(c));
    }
  }

  std::int64_t offset = 0;
  for (;;) {
    const std::string url = base_url + "/api/products?limit=" + std::to_string(kPageSize) +
                            "&offset=" + std::to_string(offset) + "&is_dropship=false&is_active=true";
    auto page = get_json_with_retry(http, url, token, kPullAttempts, pause_unit);
    // Pages already read are kept and will be written, but products_complete stays unset, so the
    // apply removes no product for being absent from them.
    if (!page.ok()) {
      log->warn("pull_catalog: products fetch failed at offset {} after retries: {}", offset, page.error());
      last_error = page.error();
      break;
    }
    any_ok = true;
    // An error object in place of the list must not read as "the catalog is
    // empty": that would deactivate every local product.
    if (!page->is_array()) {
      log->warn("pull_catalog: products page at offset {} is not a list; keeping the local catalog", offset);
      break;
    }
    const auto n = static_cast<std::int64_t>(page->size());
    for (const Json& p : *page)
      if (passes_page_filter(p)) d.products.push_back(read_product(p));
    // n is the size before filtering; the filtered count could make a full page look like the
    // last. With 2500 products the pages hold 1000, 1000 and 500; with exactly 2000 a third, empty
    // page ends the loop.
    if (n >= kPageSize) {
      offset += n;
      continue;
    }
    d.products_complete = true;
    break;
  }

  // One request without paging. A failure leaves the list empty, which costs no local customer, as
  // the apply deletes none for being unlisted.
  auto custs = get_json_with_retry(http, base_url + "/api/customers?limit=500", token, kPullAttempts, pause_unit);
  if (!custs.ok()) {
    log->warn("pull_catalog: customers fetch failed: {}", custs.error());
    last_error = custs.error();
  } else {
    any_ok = true;
    if (custs->is_array()) {
      d.customers.reserve(custs->size());
      for (const Json& c : *custs) d.customers.push_back(read_customer(c));
    }
  }
  if (!any_ok) d.failure = last_error;
  return d;
}

namespace {

Result<CatalogPullResult> run_pull(DbState& state, const Services& services) {
  std::string base_url;
  std::optional<std::string> token;
  if (auto cred = ensure_cashier_token(state, services); cred.ok()) {
    base_url = cred->base_url;
    token = cred->token;
  } else {
    logger("app_lib")->info("pull_catalog: no active cashier/pos token ({}), using public catalog fetch", cred.error());
    // The lock ends with this branch, before the slow download and before apply_catalog takes the
    // lock itself.
    auto db = state.lock();
    base_url = current_api_url(*db);
  }
  // One client for the whole pull: its pages share one connection.
  auto client = services.http->client(kPullClient);
  const CatalogDownload download = download_catalog(*client, base_url, token, services.retry_pause);
  if (download.failure) return err(*download.failure);
  return apply_catalog(state, *services.clock, download);
}

// The pulls of each database: one runs at a time. A catalog of 100,000
// products is a hundred pages and seconds of writing, so a request while one
// runs (the start-up's refresh beside another screen's) never starts a second
// download beside it. A request that follows no change joins the running
// pull and gets its result: nothing it could see is missing from it. A
// request that follows a change the till made on the back office (a product
// created or sent for approval) may not be served by a download that began
// before the change: it waits for the running pull and is served by one new
// pull after it, which every request arriving meanwhile shares.
using PullResult = Result<CatalogPullResult>;

// A slot stays in the map while a pull of its database runs or another is queued behind it.
struct PullSlot {
  std::shared_future<PullResult> running;
  // Set once a change was reported after the running pull began.
  std::optional<std::shared_future<PullResult>> next;
};

// mu guards the map and its slots and is not held during a download or a wait. The DbState address
// serves only as a key.
struct RunningPulls {
  std::mutex mu;
  std::map<const DbState*, PullSlot> slots;
};

RunningPulls& running_pulls() {
  static RunningPulls r;
  return r;
}

}  // namespace

// The caller that starts a pull runs it on its own thread; those that join block until it ends.
// Example: A is pulling, B calls after a change and queues, C then calls and shares B's pull
// whatever its after_change says, since that pull has not begun.
Result<CatalogPullResult> pull_catalog(DbState& state, const Services& services, bool after_change) {
  RunningPulls& pulls = running_pulls();
  std::promise<PullResult> mine;
  const std::shared_future<PullResult> my_result = mine.get_future().share();
  std::shared_future<PullResult> before;
  {
    std::unique_lock<std::mutex> l(pulls.mu);
    auto it = pulls.slots.find(&state);
    if (it == pulls.slots.end()) {
      pulls.slots.emplace(&state, PullSlot{my_result, std::nullopt});
    } else if (it->second.next) {
      // The future is copied before unlocking, because the slot may be changed or erased by
      // another thread once the mutex is free.
      auto next = *it->second.next;
      l.unlock();
      logger("app_lib")->info("pull_catalog: a catalog download is running; waiting for the one after it");
      return next.get();
    } else if (!after_change) {
      auto running = it->second.running;
      l.unlock();
      logger("app_lib")->info("pull_catalog: a catalog download is running; joining it");
      return running.get();
    } else {
      it->second.next = my_result;
      before = it->second.running;
    }
  }
  if (before.valid()) {
    logger("app_lib")->info("pull_catalog: a catalog download is running; a new one follows it");
    // Waits without reading the result: the new pull runs whether the earlier one succeeded or
    // failed.
    before.wait();
    std::lock_guard<std::mutex> l(pulls.mu);
    PullSlot& slot = pulls.slots[&state];
    slot.running = my_result;
    // From here this pull is the running one. Clearing next lets a change reported from now on
    // queue a further pull.
    slot.next.reset();
  }
  auto finish = [&](PullResult r) {
    {
      // A request that queued behind this pull takes the slot over itself.
      std::lock_guard<std::mutex> l(pulls.mu);
      // The slot goes before the result is published, so a request arriving later starts a new
      // pull instead of joining a finished one.
      if (auto it = pulls.slots.find(&state); it != pulls.slots.end() && !it->second.next) pulls.slots.erase(it);
    }
    mine.set_value(r);
    return r;
  };
  try {
    return finish(run_pull(state, services));
  } catch (const std::exception& e) {
    // Those waiting receive the exception as an error result, while the caller that ran the pull
    // gets the exception itself. Without this call the slot would remain and later requests would
    // join a pull that is over.
    finish(err(std::string(e.what())));
    throw;
  }
}

}  // namespace vesko
