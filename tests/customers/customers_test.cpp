/*
 * Runs the customer commands by name and JSON text through the command table, after seeding rows
 * with direct inserts, and compares the JSON answer or exact error text as well as the rows left
 * in the database. The request reader, the loyalty number generator, the snapshot writer and the
 * trimmer are also called directly. Creating a customer touches three tables (the customer, its
 * loyalty account and the sync queue), so those tests look at all three. With the back office
 * server built in, a queued snapshot is also put through its upload check.
 */
#include "customers/customers.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "customers/loyalty_number.h"
#include "customers/customer_fixture.h"
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include "devbackoffice/server.h"
#endif

namespace vesko {
namespace {

using test::CustomerFixture;

// Keeps the order and any duplicates of the answer, so one comparison checks both sorting and row
// count. A name that is not text would throw in get<std::string>().
std::vector<std::string> names_of(const OJson& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c["name"].get<std::string>());
  return out;
}

// GoogleTest builds a new fixture object for every TEST_F, so rows, triggers and settings made by
// one test do not reach the next.
class CustomersTest : public CustomerFixture {};

TEST_F(CustomersTest, ListSortsByteWiseAndJoinsTheAccount) {
  // Inserted out of order on purpose, so the expected list cannot come from row ids. By first byte
  // the order is A (0x41), Z (0x5A), b (0x62), É (0xC3 in UTF-8): capitals come before small
  // letters and accented letters last.
  auto zoe = add_customer("p-zoe", "Zoe", "+3611");
  add_customer("p-bob", "bob");
  add_customer("p-edua", "Édua");
  add_customer("p-anna", "Anna");
  add_account(zoe, 350, 2100, "silver");

  OJson list = ok("get_customers");
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"Anna", "Zoe", "bob", "Édua"}));
  // Comparing the dumped text also pins the order of the keys, which comparing parsed objects key
  // by key would not. The 2100 points earned in total are not part of the list.
  EXPECT_EQ(list[1].dump(), R"({"id":)" + std::to_string(zoe) +
                                R"(,"pid":"p-zoe","name":"Zoe","email":"","phone":"+3611","address":"",)"
                                R"("loyalty_number":"","points_balance":350,"tier":"silver"})");
  // Anna has no account row, so these values are the fallback for a missing join partner; she is
  // still listed.
  EXPECT_EQ(list[0]["points_balance"], 0);
  EXPECT_EQ(list[0]["tier"], "bronze");
}

TEST_F(CustomersTest, ListShowsACustomerOncePerAccountAndToleratesOddAccountValues) {
  auto id = add_customer("p-1", "Kis Ádám");
  add_account(id, 10);
  add_account(id, 20);
  EXPECT_EQ(ok("get_customers").size(), 2u);
  EXPECT_EQ(ok("search_customers", R"({"query": "Ádám"})").size(), 2u);

  // A balance that is not an integer reads as 0, a tier that is not text as bronze.
  t.db().exec("DELETE FROM loyalty_accounts");
  // A single account again, so that index 0 below is the only row. SQLite keeps 'sok' as text
  // because it does not look like a number, and it does not convert a blob to text, so both
  // columns really hold the wrong type.
  add_account(id, 0);
  t.db().exec("UPDATE loyalty_accounts SET points_balance = 'sok', tier = X'00'");
  OJson c = ok("get_customers")[0];
  EXPECT_EQ(c["points_balance"], 0);
  EXPECT_EQ(c["tier"], "bronze");
}

TEST_F(CustomersTest, ANullNameFailsTheWholeList) {
  add_customer("p-1", "Anna");
  add_customer("p-2", std::nullopt);
  // The index counts from 0 (id, pid, name). One unreadable row turns the whole answer into an
  // error, and Anna is not returned on her own.
  EXPECT_EQ(error("get_customers"), "Invalid column type Null at index: 2, name: name");
}

TEST_F(CustomersTest, SearchMatchesNamePhoneEmailAndNumberWithLikeRules) {
  add_customer("p-1", "NAGY PÉTER", "+36301112222", "peter@example.hu", "12345678");
  add_customer("p-2", "Kovács Éva", "+36209998888", "eva@example.hu", "87654321");
  add_customer("p-3", "Szabó_Béla", "", "bela@posta.hu", "55555555");
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Expected names are in the byte order of the list command. "4567" sits inside 12345678 but not
  // inside 87654321, and "a_y" finds "AGY" in NAGY because the underscore stands for any one
  // character.
  const Case cases[] = {
      {"nagy", {"NAGY PÉTER"}},              // ASCII letters fold
      {"péter", {}},                         // non-ASCII letters do not
      {"999", {"Kovács Éva"}},               // phone
      {"posta", {"Szabó_Béla"}},             // e-mail
      {"4567", {"NAGY PÉTER"}},              // loyalty number
      {"example", {"Kovács Éva", "NAGY PÉTER"}},
      {"%", {"Kovács Éva", "NAGY PÉTER", "Szabó_Béla"}},
      {"", {"Kovács Éva", "NAGY PÉTER", "Szabó_Béla"}},
      {"ó_B", {"Szabó_Béla"}},  // "_" is a wildcard that also matches itself
      {"a_y", {"NAGY PÉTER"}},
      {" nagy", {}},                         // not trimmed
      {"'; DROP TABLE customers; --", {}},
  };
  // Building the argument with Json escapes quotes in the query, so the text reaches the command
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(names_of(ok("search_customers", Json{{"query", c.query}}.dump())), c.names) << c.query;
  // The query holding SQL was taken as plain text: the table and its three rows are still there.
  EXPECT_EQ(count("customers"), 3);
}

TEST_F(CustomersTest, LookupByPhoneOrLoyaltyNumberTrimsTheQuery) {
  add_customer("p-1", "Anna", "+36301234567", "", "12345678");
  add_customer("p-2", "Béla", "06209876543", "", "87654321");
  // After trimming, the whole phone or the whole loyalty number has to match: "1234567" is part of
  // both of Anna's values and still finds nobody. Queries that are empty after trimming answer
  // null, not an error.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"+36301234567", "Anna"},
      {"  +36301234567\t", "Anna"},
      {"\u00a006209876543\u3000", "Béla"},  // no-break and ideographic spaces count as blanks
      {"87654321", "Béla"},
      {" 12345678 ", "Anna"},
      {"1234567", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\n", std::nullopt},
  };
  for (const auto& [query, name] : cases) {
    OJson r = ok("lookup_customer", Json{{"query", query}}.dump());
    if (name) {
      // ASSERT ends the test here, so a null answer is not indexed as an object on the next line.
      ASSERT_TRUE(r.is_object()) << query;
      EXPECT_EQ(r["name"], *name) << query;
    } else {
      EXPECT_TRUE(r.is_null()) << query;
    }
  }
}

TEST_F(CustomersTest, BlankLookupDoesNotMatchCustomersWithoutPhone) {
  // The stored phone is empty, which is what a blank query becomes after trimming; a plain
  // comparison would find this customer.
  add_customer("p-1", "Nincs telefon", "", "", "11111111");
  EXPECT_TRUE(ok("lookup_customer", R"({"query": " "})").is_null());
}

TEST_F(CustomersTest, LookupByPhoneIsExact) {
  add_customer("p-1", "Telefon nélkül", "");
  add_customer("p-2", "Anna", "+36301234567");
  EXPECT_EQ(ok("lookup_customer_by_phone", R"({"phone": "+36301234567"})")["name"], "Anna");
  EXPECT_TRUE(ok("lookup_customer_by_phone", R"({"phone": " +36301234567"})").is_null());
  EXPECT_TRUE(ok("lookup_customer_by_phone", R"({"phone": "12345678"})").is_null());
  // No trimming and no special case for blanks here, unlike lookup_customer: an empty phone is
  // compared as it is and finds the customer stored with one.
  EXPECT_EQ(ok("lookup_customer_by_phone", R"({"phone": ""})")["name"], "Telefon nélkül");
}

TEST_F(CustomersTest, GetById) {
  auto id = add_customer("p-1", "Anna");
  EXPECT_EQ(ok("get_customer_by_id", Json{{"customerId", id}}.dump())["pid"], "p-1");
  // An unknown id is a normal null answer, while an id of the wrong JSON type is an error; the
  // text "1" is not converted to a number.
  EXPECT_TRUE(ok("get_customer_by_id", R"({"customerId": 999})").is_null());
  EXPECT_EQ(error("get_customer_by_id", R"({"customerId": "1"})"),
            "invalid args `customerId` for command `get_customer_by_id`: invalid type: string \"1\", expected i64");
}

TEST_F(CustomersTest, CreateStoresCustomerAccountAndAlphabeticalSnapshot) {
  // The extra key "x" must be ignored. Empty e-mail and address are accepted, since the fields
  // have to be present but not filled.
  OJson c = ok("create_customer",
               R"({"customer": {"name": "Kiss Anna", "email": "", "phone": "+36301234567", "address": "", "x": 1}})");
  ASSERT_TRUE(c.is_object());
  const std::int64_t id = c["id"];
  const std::string pid = c["pid"];
  const std::string number = c["loyalty_number"];
  // The shape of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(pid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(number, std::regex("[1-9][0-9]{7}")));
  EXPECT_EQ(c["email"], "");
  EXPECT_EQ(c["address"], "");
  EXPECT_EQ(c["points_balance"], 0);
  EXPECT_EQ(c["tier"], "bronze");
  // Reading the customer back must give the same object, so the answer of the create command
  // cannot differ from what was stored.
  EXPECT_EQ(ok("get_customer_by_id", Json{{"customerId", id}}.dump()), c);

  EXPECT_EQ(count("loyalty_accounts", "customer_id = " + std::to_string(id) +
                                          " AND points_balance = 0 AND total_points_earned = 0 AND "
                                          "total_points_redeemed = 0 AND tier = 'bronze'"),
            1);
  EXPECT_EQ(scalar("SELECT created_at FROM loyalty_accounts"), "2025-12-06T05:46:40+00:00");
  EXPECT_EQ(scalar("SELECT updated_at FROM loyalty_accounts"), "2025-12-06T05:46:40+00:00");

  ASSERT_EQ(count("sync_queue"), 1);
  // In SQLite, joining with || gives NULL as soon as one part is NULL, so a missing action, type
  // or id fails this comparison too.
  EXPECT_EQ(scalar("SELECT action || ' ' || entity_type || ' ' || entity_id FROM sync_queue"),
            "create customer " + std::to_string(id));
  // The snapshot leaves out the address and the local row id, and names the balance loyalty_points
  // where the customer object says points_balance.
  EXPECT_EQ(scalar("SELECT data FROM sync_queue"),
            R"({"email":"","loyalty_number":")" + number +
                R"(","loyalty_points":0,"loyalty_tier":"bronze","loyalty_total_earned":0,"name":"Kiss Anna",)"
                R"("phone":"+36301234567","pid":")" + pid + R"("})");
}

TEST_F(CustomersTest, CreateRefusesABadRecordAndWritesNothing) {
  // Null is refused although an empty string is accepted, and a missing field is reported
  // differently from a missing customer argument.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"customer": {"name": "A", "email": "", "phone": ""}})",
       "invalid args `customer` for command `create_customer`: missing field `address`"},
      {R"({"customer": {"name": 5, "email": "", "phone": "", "address": ""}})",
       "invalid args `customer` for command `create_customer`: invalid type: integer `5`, expected a string"},
      {R"({"customer": {"name": "A", "email": null, "phone": "", "address": ""}})",
       "invalid args `customer` for command `create_customer`: invalid type: null, expected a string"},
      {R"({})", "invalid args `customer` for command `create_customer`: command create_customer missing required key customer"},
  };
  for (const auto& [args, text] : cases) EXPECT_EQ(error("create_customer", args), text) << args;
  EXPECT_EQ(count("customers"), 0);
  EXPECT_EQ(count("sync_queue"), 0);
}

TEST_F(CustomersTest, RequestAlsoReadsFromAnArrayOfFourTexts) {
  // Array elements are read by position: the name is the first, the address the fourth. Three
  // elements, or a fourth that is not text, are refused.
  auto r = create_customer_request_from_json(Json::parse(R"(["Anna", "a@b.hu", "+36", "Budapest"])"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "Anna");
  EXPECT_EQ(r->address, "Budapest");
  EXPECT_FALSE(create_customer_request_from_json(Json::parse(R"(["Anna", "a@b.hu", "+36"])")).ok());
  EXPECT_FALSE(create_customer_request_from_json(Json::parse(R"(["Anna", "a@b.hu", "+36", 1])")).ok());
}

// Creating is all or nothing: no customer without its account and queued snapshot.
TEST_F(CustomersTest, CreateLeavesNothingWhenALaterWriteFails) {
  // Both tables are written after the customer row, so each pass fails at a different depth of the
  // same creation and must undo everything before it.
  for (const std::string broken : {"loyalty_accounts", "sync_queue"}) {
    t.db().exec("DELETE FROM customers; DELETE FROM loyalty_accounts; DELETE FROM sync_queue");
    break_inserts(broken);
    EXPECT_EQ(error("create_customer", R"({"customer": {"name": "A", "email": "", "phone": "1", "address": ""}})"),
              "insert refused")
        << broken;
    EXPECT_EQ(count("customers"), 0) << broken;
    EXPECT_EQ(count("loyalty_accounts"), 0) << broken;
    EXPECT_EQ(count("sync_queue"), 0) << broken;
    // Without this drop the accounts trigger would still fire in the second pass and give the same
    // error text, so the queue failure would never be reached.
    t.db().exec("DROP TRIGGER fail_" + broken);
  }
  // And the connection is usable afterwards.
  EXPECT_TRUE(run("create_customer", R"({"customer": {"name": "A", "email": "", "phone": "1", "address": ""}})").ok());
}

TEST_F(CustomersTest, LoyaltyNumbersHaveEightDigitsAndAreFree) {
  std::set<std::string> seen;
  // The numbers are not stored between calls, so a repeat is possible. Eight digits without a
  // leading zero leave 90,000,000 values; with an even spread 300 draws hardly ever repeat, and
  // the limit below still allows nine repeats.
  for (int i = 0; i < 300; ++i) {
    auto n = generate_loyalty_number(t.db());
    ASSERT_TRUE(n.ok());
    ASSERT_EQ(n->size(), 8u);
    auto v = std::stoll(*n);
    EXPECT_GE(v, 10'000'000);
    EXPECT_LE(v, 99'999'999);
    seen.insert(*n);
  }
  EXPECT_GT(seen.size(), 290u);
}

TEST_F(CustomersTest, SnapshotCarriesTheAccountAndFailsForAnUnknownCustomer) {
  auto id = add_customer("p-1", "Anna", "+36", "a@b.hu", "12345678");
  add_account(id, 120, 2500, "silver");
  ASSERT_TRUE(enqueue_customer_sync(t.db(), t.clock, id).ok());
  EXPECT_EQ(scalar("SELECT data FROM sync_queue"),
            R"({"email":"a@b.hu","loyalty_number":"12345678","loyalty_points":120,"loyalty_tier":"silver",)"
            R"("loyalty_total_earned":2500,"name":"Anna","phone":"+36","pid":"p-1"})");
  // An unknown customer must be reported as a failure and must not leave a queue row, so the count
  // stays at the one row from the first call.
  EXPECT_FALSE(enqueue_customer_sync(t.db(), t.clock, 999).ok());
  EXPECT_EQ(count("sync_queue"), 1);
}

TEST(TrimWhiteSpaceTest, Table) {
  // Blanks inside the text stay, Unicode blanks such as U+2003 and U+00A0 are cut, and a byte that
  // is not valid UTF-8 is kept while the blank after it still goes.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"  ", ""}, {" a ", "a"}, {"\t\r\na b\v\f", "a b"}, {"\u2003x\u00a0", "x"},
      {"é ", "é"}, {"\xff ", "\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

#ifdef VESKO_HAVE_DEVBACKOFFICE
TEST_F(CustomersTest, QueuedSnapshotPassesTheServersUploadChecks) {
  ASSERT_NE(dev::check_customer_upload, nullptr);
  ok("create_customer", R"({"customer": {"name": "Anna", "email": "a@b.hu", "phone": "1", "address": "Pécs"}})");
  // Parsed from the stored text, so the check sees what the queue really holds.
  Json body = Json::parse(scalar("SELECT data FROM sync_queue").get<std::string>());
  EXPECT_EQ(dev::check_customer_upload(body), std::nullopt);
  // The address was given when creating but is not queued; the check below refuses it as an
  // unknown field.
  EXPECT_FALSE(body.contains("address"));

  // Each change is made on a copy of the accepted body, so every refusal comes from that one
  // change alone.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json b = body;
    change(b);
    return dev::check_customer_upload(b);
  };
  EXPECT_EQ(with([](Json& b) { b.erase("pid"); }), "missing field pid");
  EXPECT_EQ(with([](Json& b) { b["loyalty_points"] = "0"; }), "field loyalty_points must be an integer");
  EXPECT_EQ(with([](Json& b) { b["loyalty_total_earned"] = 1.5; }), "field loyalty_total_earned must be an integer");
  EXPECT_EQ(with([](Json& b) { b["name"] = nullptr; }), "field name must be a string");
  EXPECT_EQ(with([](Json& b) { b["address"] = "Pécs"; }), "unknown field address");
  EXPECT_EQ(dev::check_customer_upload(Json::array()), "customer payload must be an object");
}
#endif

}  // namespace
}  // namespace vesko
