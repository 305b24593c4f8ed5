/*
 * Registers the back-office commands in a command table and turns their results into command
 * results. Each handler is a lambda without captures, so it takes the state and services from the
 * context at call time. Most pass the returned Result through one shared helper, which yields
 * either the error or JSON.
 */
#include "backoffice/commands.h"

#include "backoffice/catalog_pull.h"
#include "backoffice/staff.h"
#include "backoffice/sync_uploader.h"
#include "db/db_state.h"
#include "shell/command_table.h"

namespace vesko {

namespace {
// Errors pass through unchanged. The branch is chosen at compile time because an OJson value has
// no to_json(); another result type must provide one to be used here.
template <class T>
CommandResult as_command(Result<T> r) {
  if (!r.ok()) return err(r.error());
  if constexpr (std::is_same_v<T, OJson>) return std::move(r).value();
  else return r->to_json();
}
}  // namespace

void register_backoffice_commands(CommandTable& t) {
  using K = ArgKind;
  t.add({"fetch_staff", 2, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           return as_command(fetch_staff(*ctx.state, *ctx.services));
         }});
  // The positions read by a.text() follow the argument list, 0 for userPid and 1 for pin, so the
  // two must be changed together.
  t.add({"pin_login", 2, Mode::Async, {{"userPid", K::Text}, {"pin", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           return as_command(pin_login(*ctx.state, *ctx.services, a.text(0), a.text(1)));
         }});
  t.add({"set_cashier_pin", 2, Mode::Async, {{"pin", K::Text}}, [](CommandContext& ctx, const Args& a) -> CommandResult {
           return as_command(set_cashier_pin(*ctx.state, *ctx.services, a.text(0)));
         }});
  t.add({"cashier_logout", 2, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           // Success answers JSON null here, so the result is checked by hand instead of going
           // through as_command.
           auto r = cashier_logout(*ctx.state);
           if (!r.ok()) return err(r.error());
           return OJson(nullptr);
         }});
  t.add({"sync_with_server", 2, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           return as_command(sync_with_server_core(*ctx.state, *ctx.services));
         }});
  t.add({"get_pending_sync_count", 2, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           // The lock is held until the count has been taken and the handler returns.
           auto db = ctx.state->lock();
           return OJson(pending_sync_count(*db));
         }});
  t.add({"pull_catalog", 2, Mode::Async, {{"afterChange", K::OptBoolean}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           // An omitted afterChange counts as false, which lets a download already running serve
           // this call.
           return as_command(pull_catalog(*ctx.state, *ctx.services, a.opt_boolean(0).value_or(false)));
         }});
}

}  // namespace vesko
