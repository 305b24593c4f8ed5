/*
 * Gives the sales code its shared small tools: single-row reads, the stored time text, forint
 * rounding and formatting, the open shift lookup and a strict reader for record arguments. The
 * reader's constructor checks the overall shape of the record, and its typed getters then fetch
 * one value by key through field or required and check its type. Its failures leave through fail
 * as a RecordError holding just the cause text.
 */
#include "sales/sales_util.h"

#include <cmath>
#include <limits>

#include "lib/clock.h"

namespace vesko {

void step_one(Stmt& st) {
  if (!st.step()) throw DbError(kNoRows);
}

std::string now_text(const Services& services) { return rfc3339(services.clock->now()); }

double round_cash(double amount) {
  if (!std::isfinite(amount) || amount <= 0) return 0;
  // For 1002.5 this is floor(200.5 + 0.5) = 201, times 5 = 1005; for 1002 it is floor(200.9) =
  // 200, so 1000. An amount below 2.5 becomes 0.
  return std::floor(amount / 5 + 0.5) * 5;
}

std::string format_forints(double amount) {
  const double rounded = std::isfinite(amount) ? std::round(amount) : 0;
  const bool negative = rounded < 0;
  std::string digits = std::to_string(static_cast<long long>(std::abs(rounded)));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The gap goes in where the digits still to come are a multiple of three: 20000 has five, so
    // it falls before the third digit, at i = 2. The i > 0 test keeps a number such as 500 from
    // starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u00a0";
    out += digits[i];
  }
  return (negative ? "-" : "") + out + "\u00a0Ft";
}

std::optional<std::int64_t> open_shift_id(const Db& db) {
  try {
    auto st = db.prepare("SELECT id FROM cash_register_shifts WHERE status = 'open' ORDER BY id DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return st.req_int64(0);
  } catch (const DbError&) {
    return std::nullopt;
  }
}

namespace {
[[noreturn]] void fail(std::string cause) { throw RecordError{std::move(cause)}; }

std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe_json(v) + ", expected " + expected;
}

// A signed value fits as it is; an unsigned one fits up to 9223372036854775807, above which the
// conversion would change the number.
bool fits_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() &&
         v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}
}  // namespace

// The reader keeps a reference to value, so that Json must outlive it.
RecordReader::RecordReader(const Json& value, std::string name, std::vector<std::string_view> fields)
    : value_(value), name_(std::move(name)), fields_(std::move(fields)) {
  if (value_.is_object()) return;
  if (value_.is_array()) {
    // A record given as the list of its values must name every field.
    if (value_.size() != fields_.size())
      fail("invalid length " + std::to_string(value_.size()) + ", expected " + name_ + " with " +
           std::to_string(fields_.size()) + " elements");
    return;
  }
  fail(invalid_type(value_, name_.c_str()));
}

// Null reads as absent here, so the opt_ getters give nullopt for both. In the list form the
// constructor's length check keeps value_[i] in range.
const Json* RecordReader::field(std::string_view key) const {
  const Json* v = nullptr;
  if (value_.is_object()) {
    auto it = value_.find(key);
    if (it != value_.end()) v = &*it;
  } else {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == key) v = &value_[i];
  }
  if (v && v->is_null()) return nullptr;
  return v;
}

// Unlike field, this hands a null on, so the getter reports it as a wrong type and not as a
// missing field.
const Json& RecordReader::required(std::string_view key) const {
  const Json* v = nullptr;
  if (value_.is_object()) {
    auto it = value_.find(key);
    if (it != value_.end()) v = &*it;
  } else {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == key) v = &value_[i];
  }
  if (!v) fail("missing field `" + std::string(key) + "`");
  return *v;
}

std::string RecordReader::text(std::string_view key) const {
  const Json& v = required(key);
  if (!v.is_string()) fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::int64_t RecordReader::integer(std::string_view key) const {
  const Json& v = required(key);
  if (fits_i64(v)) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) fail("invalid value: integer `" + v.dump() + "`, expected i64");
  fail(invalid_type(v, "i64"));
}

double RecordReader::number(std::string_view key) const {
  const Json& v = required(key);
  if (!v.is_number()) fail(invalid_type(v, "f64"));
  return v.get<double>();
}

const Json& RecordReader::array(std::string_view key) const {
  const Json& v = required(key);
  if (!v.is_array()) fail(invalid_type(v, "a sequence"));
  return v;
}

std::optional<std::string> RecordReader::opt_text(std::string_view key) const {
  const Json* v = field(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(invalid_type(*v, "a string"));
  return v->get<std::string>();
}

std::optional<std::int64_t> RecordReader::opt_integer(std::string_view key) const {
  const Json* v = field(key);
  if (!v) return std::nullopt;
  if (fits_i64(*v)) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) fail("invalid value: integer `" + v->dump() + "`, expected i64");
  fail(invalid_type(*v, "i64"));
}

std::optional<double> RecordReader::opt_number(std::string_view key) const {
  const Json* v = field(key);
  if (!v) return std::nullopt;
  if (!v->is_number()) fail(invalid_type(*v, "f64"));
  return v->get<double>();
}

}  // namespace vesko
