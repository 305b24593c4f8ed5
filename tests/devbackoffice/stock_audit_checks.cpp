// What the back office accepts as a finalised stock-taking summary.
#include <regex>
#include <set>
#include <string>

#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// Demands exactly the given keys, no fewer and no more, and returns the first problem found or
// nullopt. Callers rely on it before indexing: operator[] on a const Json must not be given a
// missing key.
std::optional<std::string> check_keys(const Json& o, const std::set<std::string>& keys, const std::string& where) {
  if (!o.is_object()) return where + " must be an object";
  for (const auto& k : keys)
    if (!o.contains(k)) return where + " lacks " + k;
  for (auto it = o.begin(); it != o.end(); ++it)
    if (!keys.count(it.key())) return where + " has an unknown key " + it.key();
  return std::nullopt;
}

// Looks at the JSON type, not the value: 3 passes, 3.0 is a float and does not.
bool int_or_null(const Json& v) { return v.is_null() || v.is_number_integer(); }

}  // namespace

std::optional<std::string> check_stock_audit_upload(const Json& body) {
  if (auto e = check_keys(body, {"discrepancy_items", "finished_at", "items", "pid", "status"}, "stock audit"))
    return e;
  // The fixed 4 is the version digit and [89ab] the variant digit of a version 4 UUID. Upper-case
  // digits do not match.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // The fraction may be absent or have 3, 6 or 9 digits, and the offset must be written out:
  // "10:00:00.123+00:00" fits, while "10:00:00.12+00:00" and "10:00:00Z" do not.
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  if (!body["pid"].is_string() || !std::regex_match(body["pid"].get<std::string>(), uuid))
    return "pid must be a lower-case UUID v4";
  if (body["status"] != "finalized") return "status must be finalized";
  if (!body["finished_at"].is_string() || !std::regex_match(body["finished_at"].get<std::string>(), time))
    return "finished_at must be an RFC 3339 UTC time";
  if (!body["discrepancy_items"].is_number_integer() || body["discrepancy_items"].get<std::int64_t>() < 0)
    return "discrepancy_items must be a non-negative integer";
  if (!body["items"].is_array()) return "items must be an array";

  // Counts the items that were counted and differ from what was expected.
  std::int64_t corrections = 0;
  for (const auto& item : body["items"]) {
    if (auto e = check_keys(item,
                            {"counted_quantity", "difference", "expected_quantity", "product_id", "product_name"},
                            "item"))
      return e;
    if (!item["product_id"].is_number_integer()) return "item product_id must be an integer";
    if (!item["product_name"].is_string()) return "item product_name must be text";
    if (!item["expected_quantity"].is_number_integer()) return "item expected_quantity must be an integer";
    if (!int_or_null(item["counted_quantity"]) || !int_or_null(item["difference"]))
      return "item counted_quantity and difference must be integers or null";
    // An item not counted has null in both fields; one null beside a number is refused. The reads
    // below depend on this, since they test only counted_quantity before taking difference as a
    // number.
    if (item["counted_quantity"].is_null() != item["difference"].is_null())
      return "item counted_quantity and difference are counted together";
    if (item["counted_quantity"].is_number_integer()) {
      if (item["counted_quantity"].get<std::int64_t>() < 0) return "item counted_quantity must not be negative";
      if (item["difference"].get<std::int64_t>() != 0) ++corrections;
    }
  }
  // An upper bound, not an equality: differences of 0, -2, null and 5 give 2 corrections, so
  // discrepancy_items may be 0, 1 or 2, but 3 is refused.
  if (body["discrepancy_items"].get<std::int64_t>() > corrections)
    return "discrepancy_items exceeds the counted differences";
  return std::nullopt;
}

}  // namespace vesko::dev
