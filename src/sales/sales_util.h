#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "lib/excerpt.h"
#include "lib/json.h"
#include "lib/services.h"

namespace vesko {

// The text a single-row read gives when nothing matched.
inline constexpr const char* kNoRows = "Query returned no rows";

// Steps `st` to its first row; no row is a DbError with kNoRows.
void step_one(Stmt& st);

// The current time as the one stored time form.
std::string now_text(const Services& services);

// Cash changes hands in multiples of 5 forints: the amount to the nearest 5,
// halves upward (1002 -> 1000, 1002.5 -> 1005, 1003 -> 1005); 0 for nothing.
double round_cash(double amount);

// Whole forints as the screens write them: "20 000 Ft", "-1 500 Ft" (the
// spaces are no-break spaces).
std::string format_forints(double amount);

// The newest open till shift's id, or none (a failed lookup counts as none).
std::optional<std::int64_t> open_shift_id(const Db& db);

// JSON helpers for nullable values.
template <class T>
OJson opt_json(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

// Reads a record argument that may come as an object (by key) or as an array
// (by position), and phrases its failures the way the argument decoder does.
class RecordReader {
 public:
  // `name` is the expected-type name used in errors ("struct CreateOrderRequest").
  RecordReader(const Json& value, std::string name, std::vector<std::string_view> fields);

  // A field, or nullptr when absent (or null, for optional ones).
  const Json* field(std::string_view key) const;

  std::string text(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  double number(std::string_view key) const;
  const Json& array(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<std::int64_t> opt_integer(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;

 private:
  const Json& required(std::string_view key) const;
  const Json& value_;
  std::string name_;
  std::vector<std::string_view> fields_;
};

// Thrown by RecordReader; the caller turns the cause into the argument error.
struct RecordError {
  std::string cause;
};

}  // namespace vesko
