#include "sales/commands.h"

#include "shell/command_table.h"

namespace vesko {

void register_sales_commands(CommandTable& t) {
  using K = ArgKind;
  t.add(placeholder("create_order", 6, Mode::Async, {{"order", K::Record}}));
  t.add(placeholder("get_orders", 6, Mode::Async, {{"limit", K::OptInteger}, {"offset", K::OptInteger}}));
  t.add(placeholder("get_order", 6, Mode::Async, {{"pid", K::Text}}));
  t.add(placeholder("search_orders", 6, Mode::Async, {{"query", K::Text}}));
  t.add(placeholder("get_order_items", 6, Mode::Async, {{"orderPid", K::Text}}));
  t.add(placeholder("update_order_invoice_number", 6, Mode::Async,
                    {{"orderPid", K::Text}, {"invoiceNumber", K::Text}}));
  t.add(placeholder("get_daily_sales", 6, Mode::Async, {{"date", K::Text}}));
  t.add(placeholder("create_return", 6, Mode::Async,
                    {{"orderPid", K::Text}, {"orderItemId", K::Integer}, {"quantity", K::Integer},
                     {"reason", K::Text}, {"refundMethod", K::Text}}));
  t.add(placeholder("get_returns", 6, Mode::Async, {}));
  t.add(placeholder("process_refund", 6, Mode::Async, {{"returnPid", K::Text}}));
  t.add(placeholder("open_shift", 6, Mode::Async,
                    {{"openingCash", K::Number}, {"cashierName", K::Text}, {"notes", K::OptText}}));
  t.add(placeholder("get_active_shift", 6, Mode::Async, {}));
  t.add(placeholder("get_shift_by_pid", 6, Mode::Async, {{"shiftPid", K::Text}}));
  t.add(placeholder("get_shift_summary", 6, Mode::Async, {{"shiftPid", K::OptText}}));
  t.add(placeholder("record_drawer_movement", 6, Mode::Async,
                    {{"movementType", K::Text}, {"amount", K::Number}, {"reason", K::Text},
                     {"performedBy", K::OptText}}));
  t.add(placeholder("close_shift", 6, Mode::Async,
                    {{"shiftPid", K::Text}, {"closingCashCounted", K::Number}, {"cardTerminalTotal", K::OptNumber},
                     {"notes", K::OptText}}));
  t.add(placeholder("get_shift_history", 6, Mode::Async, {{"limit", K::OptInteger}, {"offset", K::OptInteger}}));
  t.add(placeholder("issue_pos_invoice", 6, Mode::Async, {{"params", K::Record}}));
}

}  // namespace vesko
