#pragma once
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/services.h"

namespace vesko {

class DbState;

struct IssuePosInvoiceParams {
  std::string order_pid;
  std::optional<std::string> client_name;
  std::optional<std::string> client_email;
  std::optional<std::string> client_tax_number;
  std::optional<std::string> client_postal_code;
  std::optional<std::string> client_city;
  std::optional<std::string> client_address;
  std::optional<std::string> payment_method;
};

struct PosInvoiceResponse {
  std::string id;
  std::string number;
  std::string url;
  std::optional<std::string> pdf_url;
  std::string status;
  OJson to_json() const;
};

// Decodes the `params` argument; a failure is thrown as RecordError.
IssuePosInvoiceParams decode_invoice_params(const Json& v);

// Asks the back office for the order's invoice and, when it is issued, stores
// its number and drops the order's queued upload. Takes the lock itself.
OJson issue_pos_invoice(DbState& state, const Services& services, const IssuePosInvoiceParams& p);

}  // namespace vesko
