#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/services.h"

namespace vesko {

class DbState;

struct HospitalityOrderItemPayload {
  std::optional<std::int64_t> product_id;
  std::string product_name;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double total_price = 0;
};

struct RecordHospitalityPaymentPayload {
  std::optional<std::string> order_number;
  Json table_number;  // null when absent
  std::optional<std::string> table_name;
  double subtotal = 0;
  double tax_amount = 0;
  double total = 0;
  std::string payment_method;
  std::optional<std::string> order_type;
  std::optional<double> tax_rate;
  std::optional<std::string> notes;
  std::vector<HospitalityOrderItemPayload> items;
  // When the money was taken (RFC 3339): a record retried later still belongs to that moment's shift.
  std::optional<std::string> paid_at;
  // The record's own id (lower-case UUID v4), chosen before the money moved: a
  // record sent again after a crash or a retry finds its order instead of adding one.
  std::optional<std::string> pid;
};

// Decodes the `payload` argument; a failure is thrown as RecordError.
RecordHospitalityPaymentPayload decode_hospitality_payment(const Json& v);

// The till's own limits on a record: amounts, quantities, the method and the
// time must be ones a payment can have. Gives the Hungarian refusal, or nothing.
std::optional<std::string> check_hospitality_payment(const RecordHospitalityPaymentPayload& p);

// Stores a paid restaurant bill as a completed local order. Takes the lock itself.
Json record_hospitality_payment(DbState& state, const Services& services, const RecordHospitalityPaymentPayload& p);

// The till's own records of one back-office table order (its payments, each a
// local order numbered "ASZTAL-<table>-#<order id>", "-2", "-3", ...): pid,
// order_number, total and paid_at (when it was stored as taken), oldest first.
Json table_order_payments(DbState& state, std::int64_t order_id);

}  // namespace vesko
