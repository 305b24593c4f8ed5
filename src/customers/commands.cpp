#include "customers/commands.h"

#include "shell/command_table.h"

namespace vesko {

void register_customer_commands(CommandTable& t) {
  using K = ArgKind;
  t.add(placeholder("get_customers", 5, Mode::Async, {}));
  t.add(placeholder("search_customers", 5, Mode::Async, {{"query", K::Text}}));
  t.add(placeholder("lookup_customer", 5, Mode::Async, {{"query", K::Text}}));
  t.add(placeholder("lookup_customer_by_phone", 5, Mode::Async, {{"phone", K::Text}}));
  t.add(placeholder("get_customer_by_id", 5, Mode::Async, {{"customerId", K::Integer}}));
  t.add(placeholder("create_customer", 5, Mode::Async, {{"customer", K::Record}}));
  t.add(placeholder("register_loyalty_customer", 5, Mode::Async,
                    {{"name", K::Text}, {"phone", K::Text}, {"email", K::Text}}));
  t.add(placeholder("get_loyalty_config", 5, Mode::Async, {}));
  t.add(placeholder("sync_loyalty_config", 5, Mode::Async, {}));
  t.add(placeholder("get_loyalty_account", 5, Mode::Async, {{"customerPid", K::Text}}));
  t.add(placeholder("get_loyalty_balance", 5, Mode::Async, {{"customerPid", K::Text}}));
  t.add(placeholder("earn_loyalty_points", 5, Mode::Async,
                    {{"orderId", K::Integer}, {"customerPid", K::Text}, {"total", K::Number}}));
  t.add(placeholder("redeem_loyalty_points", 5, Mode::Async, {{"customerPid", K::Text}, {"points", K::Integer}}));
  t.add(placeholder("get_loyalty_transactions", 5, Mode::Async, {{"customerPid", K::Text}}));
}

}  // namespace vesko
