/*
 * Connects the customer and loyalty functions to named commands. Each entry lists its arguments by
 * name and kind, and its handler fetches them by position, calls one function and turns the result
 * into JSON. The handlers hold the database lock for the whole call, since the functions they call
 * expect that; sync_loyalty_config differs in being given the whole state instead of a locked
 * database.
 */
#include "customers/commands.h"

#include "customers/customers.h"
#include "customers/loyalty_accounts.h"
#include "customers/loyalty_config.h"
#include "customers/loyalty_sync.h"
#include "db/db_state.h"
#include "lib/services.h"
#include "shell/command_table.h"

namespace vesko {

namespace {

// Starts from an explicit array so that no rows give [] rather than null. The order of the rows is
// kept.
template <class T>
OJson list_json(const std::vector<T>& rows) {
  OJson out = OJson::array();
  for (const auto& r : rows) out.push_back(r.to_json());
  return out;
}

// Nothing found becomes a JSON null in a successful result, so callers must test for null rather
// than wait for an error.
template <class T>
OJson optional_json(const std::optional<T>& v) {
  return v ? v->to_json() : OJson(nullptr);
}

}  // namespace

void register_customer_commands(CommandTable& t) {
  using K = ArgKind;
  t.add({"get_customers", 5, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           auto db = ctx.state->lock();
           return list_json(list_customers(*db));
         }});
  // Finds customers by part of a name, phone, email or loyalty number, whereas lookup_customer
  // below needs an exact phone or loyalty number and gives at most one.
  t.add({"search_customers", 5, Mode::Async, {{"query", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return list_json(search_customers(*db, a.text(0)));
         }});
  t.add({"lookup_customer", 5, Mode::Async, {{"query", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return optional_json(lookup_customer(*db, a.text(0)));
         }});
  t.add({"lookup_customer_by_phone", 5, Mode::Async, {{"phone", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return optional_json(lookup_customer_by_phone(*db, a.text(0)));
         }});
  t.add({"get_customer_by_id", 5, Mode::Async, {{"customerId", K::Integer}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return optional_json(customer_by_id(*db, a.integer(0)));
         }});
  t.add({"create_customer", 5, Mode::Async, {{"customer", K::Record}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           // The record is decoded before the lock is taken, so a malformed one is turned down
           // without waiting for the database.
           auto req = create_customer_request_from_json(a.json(0));
           // The 0 is the position of the "customer" argument, matching a.json(0); it must change
           // along with the argument list.
           if (!req.ok()) return err(a.decode_error(0, req.error()));
           auto db = ctx.state->lock();
           return create_customer(*db, *ctx.services->clock, *req).to_json();
         }});
  // Despite its name this also serves known customers: a phone number already on file gives back
  // that customer and account.
  t.add({"register_loyalty_customer", 5, Mode::Async, {{"name", K::Text}, {"phone", K::Text}, {"email", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return register_loyalty_customer(*db, *ctx.services->clock, a.text(0), a.text(1), a.text(2)).to_json();
         }});
  t.add({"get_loyalty_config", 5, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           auto db = ctx.state->lock();
           return read_loyalty_config(*db).to_json();
         }});
  t.add({"sync_loyalty_config", 5, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           // No lock is taken here, unlike in the other handlers, because the function receives
           // the state itself.
           return sync_loyalty_config(*ctx.state, *ctx.services).to_json();
         }});
  // Not a pure read: a known customer without an account gets one opened by this call.
  t.add({"get_loyalty_account", 5, Mode::Async, {{"customerPid", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return optional_json(get_loyalty_account(*db, *ctx.services->clock, a.text(0)));
         }});
  // Gives 0 for an unknown customer as well as for an empty account, so it cannot be used to test
  // whether a customer exists.
  t.add({"get_loyalty_balance", 5, Mode::Async, {{"customerPid", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return OJson(get_loyalty_balance(*db, a.text(0)));
         }});
  // The positions 0, 1 and 2 read below follow this argument order, so the list and the handler
  // must be changed together.
  t.add({"earn_loyalty_points", 5, Mode::Async,
         {{"orderId", K::Integer}, {"customerPid", K::Text}, {"total", K::Number}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return earn_loyalty_points(*db, *ctx.services->clock, a.integer(0), a.text(1), a.number(2)).to_json();
         }});
  // Too few points or a count below 1 comes out as a CommandError, not as an unchanged account.
  t.add({"redeem_loyalty_points", 5, Mode::Async, {{"customerPid", K::Text}, {"points", K::Integer}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return redeem_loyalty_points(*db, *ctx.services->clock, a.text(0), a.integer(1)).to_json();
         }});
  t.add({"get_loyalty_transactions", 5, Mode::Async, {{"customerPid", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           auto db = ctx.state->lock();
           return list_json(get_loyalty_transactions(*db, a.text(0)));
         }});
}

}  // namespace vesko
