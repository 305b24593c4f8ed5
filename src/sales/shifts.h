/*
 * Declares the records for a cash register shift, its drawer movements and its totals, plus the
 * functions that work on them. The functions taking a Db expect the lock to be held already, while
 * the DbState commands lock for themselves, so code already under the lock needs the first group.
 * Commands that name a shift do so by its string pid, and every command gives its result back as
 * JSON.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/json.h"
#include "lib/services.h"

namespace vesko {

struct CashRegisterShift {
  std::int64_t id = 0;
  std::string pid;
  std::string status;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> cashier_name;
  // Money is held in binary doubles throughout, so sums can be off in the last digits: 0.1 + 0.2
  // is not exactly 0.3. Compare amounts with a tolerance.
  double opening_cash = 0;
  // Optional, so that "no count yet" stays distinct from a drawer counted at 0.
  std::optional<double> closing_cash_counted;
  std::optional<double> closing_cash_expected;
  std::optional<double> difference;
  double cash_sales_total = 0;
  double card_sales_total = 0;
  double other_sales_total = 0;
  double total_sales = 0;
  double cash_refunds_total = 0;
  double card_refunds_total = 0;
  double total_refunds = 0;
  double cash_in_total = 0;
  double cash_out_total = 0;
  std::optional<double> card_terminal_total;
  std::int64_t transaction_count = 0;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
  OJson to_json() const;
};

struct CashDrawerMovement {
  std::int64_t id = 0;
  std::string pid;
  // Numeric like CashRegisterShift::id, not the string pid the commands take.
  std::int64_t shift_id = 0;
  std::string movement_type;
  double amount = 0;
  std::string reason;
  std::optional<std::string> performed_by;
  std::string created_at;
  OJson to_json() const;
};

// Holds its own copies of the shift and the movements, so it stays valid after the objects it was
// built from are gone. Totals start at 0, so a group without sales still reads as zero.
struct ShiftSummary {
  CashRegisterShift shift;
  double opening_cash = 0;
  double cash_sales_sum = 0;
  std::int64_t cash_sales_count = 0;
  double card_sales_sum = 0;
  std::int64_t card_sales_count = 0;
  double szep_sales_sum = 0;
  std::int64_t szep_sales_count = 0;
  double internal_account_sales_sum = 0;
  std::int64_t internal_account_sales_count = 0;
  double other_sales_sum = 0;
  std::int64_t other_sales_count = 0;
  double total_sales_sum = 0;
  std::int64_t total_sales_count = 0;
  double cash_refunds_sum = 0;
  std::int64_t cash_refunds_count = 0;
  double card_refunds_sum = 0;
  std::int64_t card_refunds_count = 0;
  double total_refunds_sum = 0;
  std::int64_t total_refunds_count = 0;
  double net_sales_sum = 0;
  double cash_in_sum = 0;
  double cash_out_sum = 0;
  double expected_cash_in_drawer = 0;
  double expected_card_total = 0;
  double vat_5_net = 0;
  double vat_5_tax = 0;
  double vat_5_gross = 0;
  double vat_27_net = 0;
  double vat_27_tax = 0;
  double vat_27_gross = 0;
  // Only a gross figure is kept here; the 5 and 27 groups also carry net and tax.
  double vat_aam_gross = 0;
  std::vector<CashDrawerMovement> movements;
  OJson to_json() const;
};

// The shift with that pid; a failure is thrown as CommandError
// "Műszak nem található: {cause}". The caller holds the lock.
CashRegisterShift get_shift_by_pid_internal(const Db& db, const std::string& pid);
// The summary of `shift` over its window (opened_at to closed_at, open-ended
// while closed_at is empty). The caller holds the lock.
ShiftSummary get_shift_summary_internal(const Db& db, const CashRegisterShift& shift);

// How one order's gross amount splits by VAT rate in the summary.
struct VatShare {
  // Has no default, unlike the amounts, so whoever builds a VatShare must set it.
  enum class Rate { Five, TwentySeven, Exempt } rate;
  double net = 0;
  double tax = 0;
  double gross = 0;
};
VatShare classify_vat(double rate, double subtotal, double tax_amount, double total,
                      const std::optional<std::string>& order_type);

// Command bodies (they take the lock themselves).
class DbState;
OJson open_shift(DbState& state, const Services& services, double opening_cash, const std::string& cashier_name,
                 const std::optional<std::string>& notes);
OJson get_active_shift(DbState& state);
OJson get_shift_by_pid(DbState& state, const std::string& pid);
OJson record_drawer_movement(DbState& state, const Services& services, const std::string& movement_type, double amount,
                             const std::string& reason, const std::optional<std::string>& performed_by);
// An empty card_terminal_total means no figure was given, which differs from a terminal total of
// 0.
OJson close_shift(DbState& state, const Services& services, const std::string& pid, double counted,
                  std::optional<double> card_terminal_total, const std::optional<std::string>& notes);
OJson get_shift_history(DbState& state, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);
OJson get_shift_summary(DbState& state, const std::optional<std::string>& pid);

}  // namespace vesko
