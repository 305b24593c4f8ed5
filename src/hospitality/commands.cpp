/*
 * Adds two restaurant payment commands to the table: one stores a paid bill, the other lists a
 * table order's payments. Storing decodes, checks, then writes. A failed decode or check returns
 * before the database lock is taken.
 */
#include "hospitality/commands.h"

#include "db/db_state.h"
#include "hospitality/payment.h"
#include "sales/sales_util.h"
#include "shell/command_table.h"

namespace vesko {

void register_hospitality_commands(CommandTable& t) {
  t.add({"record_hospitality_payment", 8, Mode::Async, {{"payload", ArgKind::Record}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           RecordHospitalityPaymentPayload p;
           try {
             p = decode_hospitality_payment(a.json(0));
           } catch (const RecordError& e) {
             return err(a.decode_error(0, e.cause));
           }
           // Must come before the write, which checks no ranges itself and would date an
           // unreadable paid_at as now.
           if (auto refusal = check_hospitality_payment(p)) return err(*refusal);
           Json receipt = record_hospitality_payment(*ctx.state, *ctx.services, p);
           return OJson::parse(receipt.dump());
         }});
  t.add({"get_table_payments", 8, Mode::Async, {{"orderId", ArgKind::Integer}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           return OJson::parse(table_order_payments(*ctx.state, a.integer(0)).dump());
         }});
}

}  // namespace vesko
