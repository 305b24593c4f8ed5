/*
 * Fills the command table with the commands for orders, returns, shifts and invoices. Each entry
 * ties a name and a list of named, typed parameters to a small handler. The handler reads its
 * arguments by position, passes them on with the state, and in some cases the services, to one
 * function, and returns that function's result. Apart from decoding the two record arguments the
 * handlers hold no logic, so a change in what a command does belongs in the function it calls.
 */
#include "sales/commands.h"

#include "db/db_state.h"
#include "sales/invoice.h"
#include "sales/orders.h"
#include "sales/returns.h"
#include "sales/sales_util.h"
#include "sales/shifts.h"
#include "shell/command_table.h"

namespace vesko {

// The parameter list and the getters in the handler must agree in position and kind. The compiler
// does not tie the two together, so reordering one means renumbering the other.
void register_sales_commands(CommandTable& t) {
  using K = ArgKind;
  using Ctx = CommandContext;
  t.add({"create_order", 6, Mode::Async, {{"order", K::Record}}, [](Ctx& c, const Args& a) -> CommandResult {
           // Declared outside the try because it is used after it. The try covers only the
           // decoding, so a RecordError thrown by create_order would not be reported as a bad
           // argument.
           CreateOrderRequest req;
           try {
             req = decode_create_order(a.json(0));
           } catch (const RecordError& e) {
             return err(a.decode_error(0, e.cause));
           }
           return create_order(*c.state, *c.services, req);
         }});
  // Both values may be left out; they are handed on as optionals, with no default put in here.
  t.add({"get_orders", 6, Mode::Async, {{"limit", K::OptInteger}, {"offset", K::OptInteger}},
         [](Ctx& c, const Args& a) -> CommandResult { return get_orders(*c.state, a.opt_integer(0), a.opt_integer(1)); }});
  t.add({"get_order", 6, Mode::Async, {{"pid", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult { return get_order(*c.state, a.text(0)); }});
  t.add({"search_orders", 6, Mode::Async, {{"query", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult { return search_orders(*c.state, *c.services, a.text(0)); }});
  t.add({"get_order_items", 6, Mode::Async, {{"orderPid", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult { return get_order_items(*c.state, *c.services, a.text(0)); }});
  t.add({"update_order_invoice_number", 6, Mode::Async, {{"orderPid", K::Text}, {"invoiceNumber", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult {
           return update_order_invoice_number(*c.state, a.text(0), a.text(1));
         }});
  t.add({"get_daily_sales", 6, Mode::Async, {{"date", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult { return get_daily_sales(*c.state, a.text(0)); }});
  t.add({"create_return", 6, Mode::Async,
         {{"orderPid", K::Text}, {"orderItemId", K::Integer}, {"quantity", K::Integer}, {"reason", K::Text},
          {"refundMethod", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult {
           // The reason is position 3 and refundMethod position 4. Both are text, so swapping them
           // would still compile and hand each to the wrong parameter.
           return create_return(*c.state, *c.services, a.text(0), a.integer(1), a.integer(2), a.text(3), a.text(4));
         }});
  t.add({"get_returns", 6, Mode::Async, {}, [](Ctx& c, const Args&) -> CommandResult { return get_returns(*c.state); }});
  t.add({"process_refund", 6, Mode::Async, {{"returnPid", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult { return process_refund(*c.state, *c.services, a.text(0)); }});
  t.add({"open_shift", 6, Mode::Async, {{"openingCash", K::Number}, {"cashierName", K::Text}, {"notes", K::OptText}},
         [](Ctx& c, const Args& a) -> CommandResult {
           return open_shift(*c.state, *c.services, a.number(0), a.text(1), a.opt_text(2));
         }});
  t.add({"get_active_shift", 6, Mode::Async, {},
         [](Ctx& c, const Args&) -> CommandResult { return get_active_shift(*c.state); }});
  t.add({"get_shift_by_pid", 6, Mode::Async, {{"shiftPid", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult { return get_shift_by_pid(*c.state, a.text(0)); }});
  // Here shiftPid is optional, unlike in get_shift_by_pid, and is handed on unset when left out.
  t.add({"get_shift_summary", 6, Mode::Async, {{"shiftPid", K::OptText}},
         [](Ctx& c, const Args& a) -> CommandResult { return get_shift_summary(*c.state, a.opt_text(0)); }});
  t.add({"record_drawer_movement", 6, Mode::Async,
         {{"movementType", K::Text}, {"amount", K::Number}, {"reason", K::Text}, {"performedBy", K::OptText}},
         [](Ctx& c, const Args& a) -> CommandResult {
           return record_drawer_movement(*c.state, *c.services, a.text(0), a.number(1), a.text(2), a.opt_text(3));
         }});
  t.add({"close_shift", 6, Mode::Async,
         {{"shiftPid", K::Text}, {"closingCashCounted", K::Number}, {"cardTerminalTotal", K::OptNumber},
          {"notes", K::OptText}},
         [](Ctx& c, const Args& a) -> CommandResult {
           // The first two arguments are required; cardTerminalTotal and notes are optional, so
           // they need the opt_ getters that keep "not given" apart from zero or empty text.
           return close_shift(*c.state, *c.services, a.text(0), a.number(1), a.opt_number(2), a.opt_text(3));
         }});
  t.add({"get_shift_history", 6, Mode::Async, {{"limit", K::OptInteger}, {"offset", K::OptInteger}},
         [](Ctx& c, const Args& a) -> CommandResult {
           return get_shift_history(*c.state, a.opt_integer(0), a.opt_integer(1));
         }});
  t.add({"issue_pos_invoice", 6, Mode::Async, {{"params", K::Record}}, [](Ctx& c, const Args& a) -> CommandResult {
           // Follows create_order: a record that fails to decode ends the command before
           // issue_pos_invoice is called.
           IssuePosInvoiceParams p;
           try {
             p = decode_invoice_params(a.json(0));
           } catch (const RecordError& e) {
             return err(a.decode_error(0, e.cause));
           }
           return issue_pos_invoice(*c.state, *c.services, p);
         }});
}

}  // namespace vesko
