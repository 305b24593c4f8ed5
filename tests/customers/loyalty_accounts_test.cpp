/*
 * Runs the loyalty commands against a database that starts with one customer and no account.
 * Earning turns an order total into points by the rules in the settings, updates the account and
 * its tier, adds a history row and queues a snapshot; redeeming takes points off in the same way
 * but leaves the tier alone. The account and history writes stand or fall together, whereas a
 * refused queue row does not undo points. Registering is stricter and leaves nothing behind when
 * the queue refuses.
 */
#include "customers/loyalty_accounts.h"

#include <gtest/gtest.h>

#include <regex>

#include "customers/customer_fixture.h"
#include "customers/loyalty_config.h"

namespace vesko {
namespace {

const std::string kNow = "2025-12-06T05:46:40+00:00";  // the test clock

class LoyaltyAccountsTest : public test::CustomerFixture {
 protected:
  // Initialised after the base fixture's members, so the database is ready for the insert. Every
  // test in this suite therefore starts with one customer, which the customer counts below
  // include.
  std::int64_t anna = add_customer("p-anna", "Anna", "+36301234567", "anna@example.hu", "12345678");

  // The default order id of 7 only has to be above zero, since lower ids are stored as no order.
  std::string earn(double total, std::int64_t order_id = 7, const std::string& pid = "p-anna") {
    return Json{{"orderId", order_id}, {"customerPid", pid}, {"total", total}}.dump();
  }
  std::string redeem(std::int64_t points, const std::string& pid = "p-anna") {
    return Json{{"customerPid", pid}, {"points", points}}.dump();
  }
  // Takes the row with the highest id because one test may queue several snapshots. An empty queue
  // gives a JSON null.
  Json last_snapshot() {
    auto text = scalar("SELECT data FROM sync_queue ORDER BY id DESC LIMIT 1");
    return text.is_null() ? Json() : Json::parse(text.get<std::string>());
  }
};

TEST_F(LoyaltyAccountsTest, EarnWithTheDefaultRules) {
  struct Case {
    double total;
    std::int64_t points;
  };
  // One point per 10 of the total, rounded down: 1999 / 10 = 199.9 gives 199, 9.99 gives 0,
  // 12345.67 gives 1234. A negative total gives 0 and takes nothing away. The running balance is
  // 199, 199, 199, 200, 200, 1434.
  const Case cases[] = {{1999, 199}, {9.99, 0}, {0, 0}, {10, 1}, {-50, 0}, {12345.67, 1234}};
  std::int64_t balance = 0;
  for (const auto& c : cases) {
    // Counted before each call because a call that yields no points must add neither a history row
    // nor a snapshot, though it still answers with the account.
    const auto history_before = count("loyalty_transactions");
    const auto queue_before = count("sync_queue");
    OJson a = ok("earn_loyalty_points", earn(c.total));
    balance += c.points;
    EXPECT_EQ(a["points_balance"], balance) << c.total;
    // Nothing is redeemed here, so the balance and the total earned stay equal.
    EXPECT_EQ(a["total_points_earned"], balance) << c.total;
    EXPECT_EQ(a["updated_at"], kNow);
    EXPECT_EQ(count("loyalty_transactions"), history_before + (c.points ? 1 : 0)) << c.total;
    EXPECT_EQ(count("sync_queue"), queue_before + (c.points ? 1 : 0)) << c.total;
  }
  // The first call made the missing account; every later one used it.
  EXPECT_EQ(count("loyalty_accounts"), 1);
  EXPECT_EQ(scalar("SELECT points_balance FROM loyalty_accounts"), balance);
}

TEST_F(LoyaltyAccountsTest, EarnWritesTheHistoryRowAndSnapshot) {
  OJson a = ok("earn_loyalty_points", earn(1999, 42));
  EXPECT_EQ(a["customer_id"], anna);
  EXPECT_EQ(a["tier"], "bronze");
  EXPECT_EQ(a["total_points_redeemed"], 0);
  EXPECT_EQ(a["created_at"], kNow);
  // One joined text checks the whole row; with || a single NULL column would make the result NULL
  // and fail. Earned points are stored as a positive number.
  EXPECT_EQ(scalar("SELECT type || '|' || points || '|' || order_id || '|' || description || '|' || created_at "
                   "FROM loyalty_transactions"),
            "earn|199|42|Vásárlás után jóváírás|" + kNow);
  Json snap = last_snapshot();
  EXPECT_EQ(snap["loyalty_points"], 199);
  EXPECT_EQ(snap["loyalty_total_earned"], 199);
  EXPECT_EQ(snap["pid"], "p-anna");
}

TEST_F(LoyaltyAccountsTest, EarnStoresNoOrderForIdsBelowOne) {
  // A total of 100 gives 10 points, so a history row is written and its order column can be
  // checked. The points are credited even when no order is stored.
  for (std::int64_t order : {0, -1}) ok("earn_loyalty_points", earn(100, order));
  ok("earn_loyalty_points", earn(100, 42));
  EXPECT_EQ(count("loyalty_transactions", "order_id IS NULL"), 2);
  EXPECT_EQ(count("loyalty_transactions", "order_id = 42"), 1);
}

TEST_F(LoyaltyAccountsTest, EarnNothingWhenDisabledOrBelowTheMinimum) {
  add_account(anna, 100, 100);
  set("loyalty_enabled", "false");
  // With the rules switched on this total would give 5000 points. Switched off, the command still
  // succeeds and answers with the unchanged account.
  OJson a = ok("earn_loyalty_points", earn(50000));
  EXPECT_EQ(a["points_balance"], 100);
  EXPECT_EQ(count("loyalty_transactions"), 0);
  EXPECT_EQ(count("sync_queue"), 0);

  set("loyalty_enabled", "true");
  set("loyalty_min_order_amount", "5000");
  // The minimum is inclusive: 4999.99 earns nothing, while exactly 5000 earns 500 and takes the
  // balance from 100 to 600.
  EXPECT_EQ(ok("earn_loyalty_points", earn(4999.99))["points_balance"], 100);
  EXPECT_EQ(count("loyalty_transactions"), 0);
  EXPECT_EQ(ok("earn_loyalty_points", earn(5000))["points_balance"], 600);

  set("loyalty_currency_per_point", "20");
  // The rules are read again on each call, so the new rate counts at once: 5000 / 20 = 250, and
  // 600 + 250 = 850.
  EXPECT_EQ(ok("earn_loyalty_points", earn(5000))["points_balance"], 850);
}

TEST_F(LoyaltyAccountsTest, EarnMovesTheTierBothWays) {
  // The tier follows the total earned and not the balance: 200 gives 20 points, so the total
  // becomes 2010 while the balance is only 60.
  add_account(anna, 40, 1990, "bronze");
  OJson a = ok("earn_loyalty_points", earn(200));
  EXPECT_EQ(a["total_points_earned"], 2010);
  EXPECT_EQ(a["tier"], "silver");
  EXPECT_EQ(scalar("SELECT tier FROM loyalty_accounts"), "silver");
  EXPECT_EQ(last_snapshot()["loyalty_tier"], "silver");

  // New rules from the back office can put a customer lower.
  set("loyalty_tiers_json",
      R"([{"name":"tag","display_name":"Tag","min_points":0,"discount_percent":0},)"
      R"({"name":"vip","display_name":"VIP","min_points":100000,"discount_percent":20}])");
  // Ten more points make 2020 earned, far below the 100000 of the upper tier, so the lower one
  // applies although the stored tier was silver.
  EXPECT_EQ(ok("earn_loyalty_points", earn(100))["tier"], "tag");
  EXPECT_EQ(scalar("SELECT tier FROM loyalty_accounts"), "tag");

  // No points, no recomputation: the stored tier stays.
  EXPECT_EQ(ok("earn_loyalty_points", earn(5))["tier"], "tag");
}

TEST_F(LoyaltyAccountsTest, EarnForAnUnknownCustomerFails) {
  // Earning passes on the database's own text for an unknown customer, whereas redeeming has a
  // message of its own.
  EXPECT_EQ(error("earn_loyalty_points", earn(1000, 1, "nincs")), "Query returned no rows");
  EXPECT_EQ(count("loyalty_accounts"), 0);
}

TEST_F(LoyaltyAccountsTest, HugeTotalsSaturateInsteadOfWrapping) {
  add_account(anna, 10, 10);
  // 1e300 / 10 is far beyond a 64-bit integer, so the points are held at the largest value. Adding
  // them to the 10 already there must stop at that value too, and so must the second call, which
  // starts from it.
  OJson a = ok("earn_loyalty_points", earn(1e300));
  EXPECT_EQ(a["points_balance"], std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ok("earn_loyalty_points", earn(1e300))["points_balance"], std::numeric_limits<std::int64_t>::max());
}

TEST_F(LoyaltyAccountsTest, PointsForTotal) {
  LoyaltyConfigDto c;
  EXPECT_EQ(points_for_total(c, 1999), 199);
  // NaN compares false with everything, so it has to end as 0 explicitly or by the form of the
  // test; converting it to an integer would be undefined behaviour.
  EXPECT_EQ(points_for_total(c, std::nan("")), 0);
  c.currency_per_point = 0.01;
  // A rate below 1 gives more points than the total: 2.5 / 0.01 = 250.
  EXPECT_EQ(points_for_total(c, 2.5), 250);
  // Only the switch changes, so the same total drops from 250 points to none.
  c.enabled = false;
  EXPECT_EQ(points_for_total(c, 2.5), 0);
}

// A balance never changes without its history row.
TEST_F(LoyaltyAccountsTest, EarnAndRedeemAreAllOrNothing) {
  add_account(anna, 500, 500);
  // History inserts fail, so both commands have to take back the account change as well; all three
  // counters are read to catch a partial update.
  break_inserts("loyalty_transactions");
  EXPECT_EQ(error("earn_loyalty_points", earn(1000)), "insert refused");
  EXPECT_EQ(error("redeem_loyalty_points", redeem(100)), "insert refused");
  EXPECT_EQ(scalar("SELECT points_balance || '/' || total_points_earned || '/' || total_points_redeemed "
                   "FROM loyalty_accounts"),
            "500/500/0");
  EXPECT_EQ(count("sync_queue"), 0);

  // A failed account write on a customer without one leaves no account either.
  t.db().exec("DROP TRIGGER fail_loyalty_transactions");
  auto bela = add_customer("p-bela", "Béla");
  // Only updates fail now, so the account for Béla can still be inserted on demand. The error then
  // comes from the update after it, and the rollback must remove the new account too.
  break_updates("loyalty_accounts");
  EXPECT_EQ(error("earn_loyalty_points", earn(1000, 1, "p-bela")), "update refused");
  EXPECT_EQ(count("loyalty_accounts", "customer_id = " + std::to_string(bela)), 0);
}

TEST_F(LoyaltyAccountsTest, AQueueFailureDoesNotUndoPoints) {
  // The snapshot is a follow-up for earning and redeeming: its failure is not reported, and the
  // balance and both history rows stay. Creating or registering a customer does fail in this case.
  break_inserts("sync_queue");
  EXPECT_EQ(ok("earn_loyalty_points", earn(1000))["points_balance"], 100);
  EXPECT_EQ(ok("redeem_loyalty_points", redeem(40))["points_balance"], 60);
  EXPECT_EQ(count("loyalty_transactions"), 2);
  EXPECT_EQ(scalar("SELECT points_balance FROM loyalty_accounts"), 60);
}

TEST_F(LoyaltyAccountsTest, RedeemRefusals) {
  // The customer is looked up first, so an unknown one leaves no account behind.
  EXPECT_EQ(error("redeem_loyalty_points", redeem(10, "nincs")), "Vevő nem található");
  EXPECT_EQ(count("loyalty_accounts"), 0);

  // The account made on demand stays, even though the redemption is refused.
  EXPECT_EQ(error("redeem_loyalty_points", redeem(0)), "Legalább 1 pontot adjon meg");
  EXPECT_EQ(count("loyalty_accounts", "customer_id = " + std::to_string(anna) +
                                          " AND points_balance = 0 AND tier = 'bronze'"),
            1);
  // An account made while redeeming gets a time with a blank between date and time and no zone,
  // unlike the one made by get_loyalty_account. Only its shape is checked because it does not come
  // from the test clock.
  EXPECT_TRUE(std::regex_match(scalar("SELECT created_at FROM loyalty_accounts").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // A negative number must be refused like zero, since taking it off would raise the balance.
  EXPECT_EQ(error("redeem_loyalty_points", redeem(-5)), "Legalább 1 pontot adjon meg");

  t.db().exec("UPDATE loyalty_accounts SET points_balance = 100");
  EXPECT_EQ(error("redeem_loyalty_points", redeem(150)), "Nincs elegendő pont (egyenleg: 100)");
  // The second and third refusals used the account made by the first one, and none of them wrote
  // history or a snapshot.
  EXPECT_EQ(count("loyalty_accounts"), 1);
  EXPECT_EQ(count("loyalty_transactions"), 0);
  EXPECT_EQ(count("sync_queue"), 0);
  EXPECT_EQ(scalar("SELECT points_balance FROM loyalty_accounts"), 100);
}

TEST_F(LoyaltyAccountsTest, RedeemTheWholeBalance) {
  add_account(anna, 100, 2500, "silver", 30);
  // Redeeming exactly the balance is allowed and leaves 0. The redeemed total grows from 30 to
  // 130, while the total earned, and with it the silver tier, stays.
  OJson a = ok("redeem_loyalty_points", redeem(100));
  EXPECT_EQ(a["points_balance"], 0);
  EXPECT_EQ(a["total_points_redeemed"], 130);
  EXPECT_EQ(a["total_points_earned"], 2500);
  EXPECT_EQ(a["tier"], "silver");
  EXPECT_EQ(a["customer_id"], anna);
  EXPECT_EQ(a["updated_at"], kNow);
  EXPECT_EQ(scalar("SELECT points_balance || '/' || total_points_redeemed || '/' || tier || '/' || updated_at "
                   "FROM loyalty_accounts"),
            "0/130/silver/" + kNow);
  // Redeemed points are stored as a negative number. COALESCE is needed because the order is NULL
  // here, and || would otherwise turn the whole text into NULL.
  EXPECT_EQ(scalar("SELECT type || '|' || points || '|' || COALESCE(order_id, 'NULL') || '|' || description "
                   "FROM loyalty_transactions"),
            "redeem|-100|NULL|Pontok beváltása kedvezményre");
  // The history row has the blank-separated time form, although the account's updated_at in the
  // same redemption uses the test clock's form. The order of the history list depends on this
  // difference.
  EXPECT_TRUE(std::regex_match(scalar("SELECT created_at FROM loyalty_transactions").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(last_snapshot()["loyalty_points"], 0);
}

TEST_F(LoyaltyAccountsTest, GetAccountMakesOneOnDemand) {
  OJson a = ok("get_loyalty_account", R"({"customerPid": "p-anna"})");
  ASSERT_TRUE(a.is_object());
  EXPECT_EQ(a["customer_id"], anna);
  EXPECT_EQ(a["points_balance"], 0);
  EXPECT_EQ(a["tier"], "bronze");
  EXPECT_EQ(a["created_at"], kNow);
  EXPECT_EQ(a["updated_at"], kNow);
  std::vector<std::string> keys;
  // Iterating shows the keys in their order in the answer, so a reordered field fails the test.
  for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pid", "customer_id", "points_balance", "total_points_earned",
                                            "total_points_redeemed", "tier", "created_at", "updated_at"}));

  // The second call must return the same account, id included, and not make another. An unknown
  // customer gets null and no account.
  EXPECT_EQ(ok("get_loyalty_account", R"({"customerPid": "p-anna"})"), a);
  EXPECT_EQ(count("loyalty_accounts"), 1);
  EXPECT_TRUE(ok("get_loyalty_account", R"({"customerPid": "nincs"})").is_null());
  EXPECT_EQ(count("loyalty_accounts"), 1);
}

TEST_F(LoyaltyAccountsTest, GetAccountReportsAnUnreadableRow) {
  add_account(anna, 0);
  t.db().exec("UPDATE loyalty_accounts SET tier = NULL");
  // The index counts from 0, so 6 is the tier after id, pid, customer_id and the three point
  // columns. The customer list instead falls back to bronze for a tier it cannot read.
  EXPECT_EQ(error("get_loyalty_account", R"({"customerPid": "p-anna"})"),
            "Invalid column type Null at index: 6, name: tier");
}

TEST_F(LoyaltyAccountsTest, BalanceIsZeroForAnythingUnreadable) {
  // Reading the balance does not make an account, unlike get_loyalty_account. An answer of 0 can
  // therefore mean no customer, no account, an unreadable value or a real zero.
  EXPECT_EQ(ok("get_loyalty_balance", R"({"customerPid": "p-anna"})"), 0);
  EXPECT_EQ(count("loyalty_accounts"), 0);
  add_account(anna, 321);
  EXPECT_EQ(ok("get_loyalty_balance", R"({"customerPid": "p-anna"})"), 321);
  t.db().exec("UPDATE loyalty_accounts SET points_balance = NULL");
  EXPECT_EQ(ok("get_loyalty_balance", R"({"customerPid": "p-anna"})"), 0);
  EXPECT_EQ(ok("get_loyalty_balance", R"({"customerPid": "nincs"})"), 0);
}

TEST_F(LoyaltyAccountsTest, HistoryIsNewestFirstByTextAndCappedAt200) {
  EXPECT_EQ(ok("get_loyalty_transactions", R"({"customerPid": "p-anna"})"), OJson::array());
  EXPECT_EQ(count("loyalty_accounts"), 0);

  auto acc = add_account(anna, 0);
  // The row count in the pid keeps it different for each row. Order and description are left out,
  // so they are NULL and must come back as JSON nulls below.
  auto insert = [&](const std::string& type, std::int64_t points, const std::string& at) {
    t.db()
        .prepare("INSERT INTO loyalty_transactions (pid, loyalty_account_id, type, points, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind_all("tx-" + std::to_string(count("loyalty_transactions")), acc, type, points, at)
        .run();
  };
  insert("redeem", -5, "2025-12-06 18:00:00");       // later in the day, but a blank sorts below 'T'
  insert("earn", 10, "2025-12-06T08:00:00+00:00");
  insert("refund", -1, "2025-12-05 09:00:00");
  insert("earn", 3, "2025-12-06T08:00:00+00:00");    // same time: the higher id first
  OJson list = ok("get_loyalty_transactions", R"({"customerPid": "p-anna"})");
  std::vector<std::int64_t> points;
  for (const auto& r : list) points.push_back(r["points"]);
  // Times are compared as text: at the first differing character 'T' (0x54) beats the blank
  // (0x20), so both 08:00 rows come before the 18:00 one. The row of the day before is last.
  EXPECT_EQ(points, (std::vector<std::int64_t>{3, 10, -5, -1}));
  EXPECT_TRUE(list[0]["order_id"].is_null());
  EXPECT_TRUE(list[0]["description"].is_null());
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pid", "loyalty_account_id", "order_id", "type", "points",
                                            "description", "created_at"}));

  // Makes 214 rows in all, enough to go over the limit of 200.
  for (int i = 0; i < 210; ++i) insert("earn", 1, "2025-11-01T00:00:00+00:00");
  EXPECT_EQ(ok("get_loyalty_transactions", R"({"customerPid": "p-anna"})").size(), 200u);
}

TEST_F(LoyaltyAccountsTest, RegisterAnExistingPhoneKeepsTheCustomer) {
  add_account(anna, 70, 70);
  // The phone decides: the name and e-mail given here are ignored for a customer who already has
  // this number, and the existing account is returned.
  OJson r = ok("register_loyalty_customer", R"({"name": "Más Név", "phone": "+36301234567", "email": "x@y.hu"})");
  EXPECT_EQ(r["customer"]["id"], anna);
  EXPECT_EQ(r["customer"]["name"], "Anna");
  EXPECT_EQ(r["customer"]["email"], "anna@example.hu");
  EXPECT_EQ(r["customer"]["points_balance"], 70);
  EXPECT_EQ(r["account"]["points_balance"], 70);
  EXPECT_EQ(r["account"]["customer_id"], anna);
  EXPECT_EQ(scalar("SELECT name FROM customers WHERE id = " + std::to_string(anna)), "Anna");
  EXPECT_EQ(count("customers"), 1);
  // A snapshot is queued even though the customer's own data did not change.
  EXPECT_EQ(count("sync_queue", "entity_type = 'customer' AND entity_id = " + std::to_string(anna)), 1);
}

TEST_F(LoyaltyAccountsTest, RegisterANewPhoneMakesCustomerAndAccount) {
  OJson r = ok("register_loyalty_customer", R"({"name": "Új Vevő", "phone": "+36201112222", "email": ""})");
  const OJson& c = r["customer"];
  EXPECT_EQ(c["name"], "Új Vevő");
  // The command takes no address, so a new customer gets an empty one.
  EXPECT_EQ(c["address"], "");
  EXPECT_TRUE(std::regex_match(c["loyalty_number"].get<std::string>(), std::regex("[1-9][0-9]{7}")));
  EXPECT_EQ(r["account"]["tier"], "bronze");
  EXPECT_EQ(r["account"]["created_at"], kNow);
  EXPECT_EQ(r["account"]["customer_id"], c["id"]);
  // The returned customer must equal what a later lookup reads, so it cannot be an outdated copy
  // from before the account was made.
  EXPECT_EQ(ok("lookup_customer", R"({"query": "+36201112222"})"), c);
  EXPECT_EQ(count("loyalty_accounts", "customer_id = " + std::to_string(c["id"].get<std::int64_t>())), 1);
  EXPECT_EQ(count("sync_queue", "entity_type = 'customer'"), 1);
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"customer", "account"}));
}

TEST_F(LoyaltyAccountsTest, RegisterLeavesNothingWhenTheQueueRefuses) {
  break_inserts("sync_queue");
  EXPECT_EQ(error("register_loyalty_customer", R"({"name": "Új", "phone": "+3620", "email": ""})"), "insert refused");
  // The one customer left is Anna from the fixture; the new one was rolled back together with the
  // account.
  EXPECT_EQ(count("customers"), 1);
  EXPECT_EQ(count("loyalty_accounts"), 0);
}

TEST_F(LoyaltyAccountsTest, ConfigCommandAnswersTheStoredRules) {
  set("loyalty_currency_per_point", "12.5");
  // Only the rate was set by this test, as text, and it comes back as a number. The switch and the
  // four tiers show the values that apply without a setting from the test.
  OJson c = ok("get_loyalty_config");
  EXPECT_EQ(c["enabled"], true);
  EXPECT_EQ(c["currency_per_point"], 12.5);
  EXPECT_EQ(c["tiers"].size(), 4u);
  EXPECT_EQ(c["tiers"][0]["name"], "bronze");
}

}  // namespace
}  // namespace vesko
