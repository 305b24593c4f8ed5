/*
 * Runs the command that stores a restaurant payment as an order in the till's database, and checks
 * both its answer and the rows it leaves. The tests start from one valid payload, change a few
 * members of it, send it with ok or fails, and then read the orders, their lines and the shift
 * summary. They cover numbering, the table note, repeated sending under one pid, refused input and
 * the choice of shift. The shift tests set the clock by hand, and there the order of opening,
 * paying, closing and recording is what is being tested.
 */
#include "hospitality/payment.h"

#include <regex>

#include "sales/sales_fixture.h"

namespace vesko {
namespace {

using test::add_order;

struct HospitalityPayment : test::SalesTest {
  // Members in extra replace those of the valid payment at the top level, so giving items replaces
  // the whole list and not single lines. The result is already wrapped as the command's "payload"
  // argument; tests that edit the inside take ["payload"] out first.
  Json payload(Json extra = Json::object()) {
    // The second line has no product_id and a fractional price on purpose. The lines add up to
    // 10500.5 while the total is 10500, so these tests also show that a rounded bill is accepted.
    Json p = {{"subtotal", 10500},
              {"tax_amount", 500},
              {"total", 10500},
              {"payment_method", "card"},
              {"items", {{{"product_id", 12}, {"product_name", "Gulyás"}, {"quantity", 2}, {"unit_price", 3500},
                          {"total_price", 7000}},
                         {{"product_name", "Limonádé"}, {"quantity", 1}, {"unit_price", 3500.5}, {"total_price", 3500.5}}}}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return {{"payload", p}};
  }
  struct Stored {
    std::string number, notes, type, status, method;
    double rate;
    std::int64_t synced;
    std::optional<std::int64_t> shift_id;
  };
  // The values are returned in the order of the struct's fields, not of the selected columns:
  // status and method are columns 4 and 5 and come before the rate, column 3. A change to either
  // list has to keep the two matched.
  Stored stored(std::int64_t id) {
    auto st = db.prepare(
        "SELECT order_number, notes, order_type, tax_rate, status, payment_method, synced, shift_id FROM orders WHERE id = ?1");
    st.bind_all(id);
    EXPECT_TRUE(st.step());
    return {st.text(0), st.text(1), st.text(2), st.text(4), st.text(5), st.real(3), st.int64(6), st.opt_int64(7)};
  }
  // Gives the stored text unchanged, so tests can compare it with rfc3339 output character by
  // character.
  std::string created_at(std::int64_t order_id) {
    auto st = db.prepare("SELECT created_at FROM orders WHERE id = ?1");
    st.bind_all(order_id);
    EXPECT_TRUE(st.step());
    return st.text(0);
  }
};

TEST_F(HospitalityPayment, StoredAsACompletedLocalOrder) {
  open_shift();
  const auto shift_id = ok("get_active_shift")["id"].get<std::int64_t>();
  // An order that is already there makes the payment the second one, which shows that a payment
  // without a number takes the next in the till's own series.
  add_order(db, {});
  OJson r = ok("record_hospitality_payment", payload());
  // Comparing the dumps checks the order of the members as well as their values, and that there
  // are no others.
  EXPECT_EQ(r.dump(), OJson({{"order_id", r["order_id"]}, {"order_number", "ORD-000002"}, {"shift_id", shift_id}, {"success", true}}).dump());
  Stored s = stored(r["order_id"]);
  EXPECT_EQ(s.status, "completed");
  EXPECT_EQ(s.method, "card");
  // The record is marked as synced from the start, which goes together with the empty sync_queue
  // checked below: this payment is not uploaded from here.
  EXPECT_EQ(s.synced, 1);
  EXPECT_EQ(s.type, "dine_in");
  // The payload gives neither a rate nor an order type, so 0.0 and "dine_in" are the defaults.
  EXPECT_EQ(s.rate, 0.0);
  EXPECT_EQ(s.notes, "");
  EXPECT_EQ(s.shift_id, shift_id);
  auto li = db.prepare("SELECT product_id, variant_id, product_name, quantity, unit_price FROM order_items ORDER BY id");
  ASSERT_TRUE(li.step());
  // The first line keeps its product id and the second, sent without one, is stored with null.
  // Neither gets a variant.
  EXPECT_EQ(li.opt_int64(0), 12);
  EXPECT_TRUE(li.is_null(1));
  ASSERT_TRUE(li.step());
  EXPECT_TRUE(li.is_null(0));
  // The half forint survives, so line prices are not rounded when stored.
  EXPECT_EQ(li.real(4), 3500.5);
  // No upload, no stock, no customer.
  for (const char* table : {"sync_queue", "stock_movements", "stock_levels", "loyalty_transactions"})
    EXPECT_EQ(count(table), 0) << table;
  // The shift's takings include it.
  EXPECT_EQ(ok("get_shift_summary")["card_sales_sum"], 10500.0);
}

TEST_F(HospitalityPayment, TableNote) {
  struct Case {
    Json extra;
    std::string notes;
  };
  // The note is made from the table number unless notes are given, and even a single space counts
  // as given. Numbers appear without a needless fraction, 7 and not 7.0, text is taken as it is,
  // and an empty text or a boolean gives no note. The table's name is not used, and null counts as
  // absent.
  const Case cases[] = {
      {{{"table_number", 7}}, "Asztal: 7"},
      {{{"table_number", 12.5}}, "Asztal: 12.5"},
      {{{"table_number", "A3"}, {"table_name", "Terasz"}}, "Asztal: A3"},
      {{{"table_number", ""}}, ""},
      {{{"table_number", true}}, ""},
      {{{"table_number", 7}, {"notes", "x"}}, "x"},
      {{{"table_number", 7}, {"notes", " "}}, " "},
      {{{"table_number", nullptr}, {"notes", nullptr}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stored(ok("record_hospitality_payment", payload(c.extra))["order_id"]).notes, c.notes) << c.extra;
}

TEST_F(HospitalityPayment, WithoutShiftAndWithGivenTypeAndRate) {
  // An empty list of items is accepted: the payment is stored with no lines. With no shift open it
  // is still recorded and simply belongs to none.
  OJson r = ok("record_hospitality_payment", payload({{"order_type", "takeaway"}, {"tax_rate", 0.27}, {"items", Json::array()}}));
  EXPECT_TRUE(r["shift_id"].is_null());
  Stored s = stored(r["order_id"]);
  EXPECT_EQ(s.type, "takeaway");
  EXPECT_EQ(s.rate, 0.27);
  EXPECT_EQ(s.shift_id, std::nullopt);
  EXPECT_EQ(count("order_items"), 0);
}

TEST_F(HospitalityPayment, PartPaymentsOfOneBillEachGetARecord) {
  // The three payloads are identical and carry no pid, so nothing marks them as repeats and each
  // is a payment of its own. The number gets a suffix from the second on: R-1001, R-1001-2,
  // R-1001-3.
  OJson first = ok("record_hospitality_payment", payload({{"order_number", "R-1001"}}));
  OJson second = ok("record_hospitality_payment", payload({{"order_number", "R-1001"}}));
  OJson third = ok("record_hospitality_payment", payload({{"order_number", "R-1001"}}));
  EXPECT_EQ(first["order_number"], "R-1001");
  EXPECT_EQ(second["order_number"], "R-1001-2");
  EXPECT_EQ(third["order_number"], "R-1001-3");
  EXPECT_EQ(count("orders"), 3);
  // Three records with two lines each: every part payment stores the full lines it was sent.
  EXPECT_EQ(count("order_items"), 6);
  // An empty number is stored as given.
  EXPECT_EQ(ok("record_hospitality_payment", payload({{"order_number", ""}}))["order_number"], "");
}

TEST_F(HospitalityPayment, TheRecordsOfOneTableOrderAreListedByItsIdAlone) {
  // Each record gets its own pid, so that equal numbers and totals are kept as separate payments
  // and not taken for one sent twice.
  const auto record = [this](const std::string& number, double total, const std::string& pid) {
    ok("record_hospitality_payment",
       payload({{"order_number", number}, {"total", total}, {"subtotal", total}, {"tax_amount", 0}, {"pid", pid}}));
  };
  record("ASZTAL-T-1-#31", 1500, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a51");
  record("ASZTAL-T-1-#31", 1500, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a52");  // stored as "-2"
  record("ASZTAL-T-9-#31", 700, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a53");   // the table moved since
  record("ASZTAL-T-1-#3", 900, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a54");
  record("ASZTAL-T-1-#131", 800, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a55");
  record("ASZTAL-B-#31-#7", 600, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a56");  // order 7 of a table named "B-#31"
  record("R-31", 500, "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a57");
  add_order(db, {});

  // Reduces the answer to number and total in the order it came, so the comparisons below check
  // the sorting too.
  const auto listed = [this](std::int64_t order) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& r : ok("get_table_payments", {{"orderId", order}}))
      out.emplace_back(r["order_number"].get<std::string>(), r["total"].get<double>());
    return out;
  };
  using Rows = std::vector<std::pair<std::string, double>>;
  // The order's id is what follows the last "#", with a possible "-2" after it. Asking for 31 must
  // therefore find the moved table's record, but not 131, not R-31 and not order 7 of the table
  // whose name contains "#31".
  EXPECT_EQ(listed(31), (Rows{{"ASZTAL-T-1-#31", 1500}, {"ASZTAL-T-1-#31-2", 1500}, {"ASZTAL-T-9-#31", 700}}));
  EXPECT_EQ(listed(3), (Rows{{"ASZTAL-T-1-#3", 900}}));
  EXPECT_EQ(listed(7), (Rows{{"ASZTAL-B-#31-#7", 600}}));
  // An order without payments gives an empty list and not an error.
  EXPECT_EQ(listed(4), Rows{});
  // Each with its pid and the time it was stored as taken.
  OJson first = ok("get_table_payments", {{"orderId", 3}})[0];
  EXPECT_EQ(first["pid"], "0b5e7f2a-1c3d-4e5f-8a9b-0c1d2e3f4a54");
  // Asks for a date, a time to the second and a zone, either Z or an offset; the zone matters
  // because without it a reader could take the time for local.
  EXPECT_TRUE(std::regex_match(first["paid_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d.*(Z|[+-]\d\d:\d\d))")))
      << first["paid_at"];
}

TEST_F(HospitalityPayment, ARecordSentAgainUnderItsPidIsStoredOnce) {
  open_shift();
  const Json again = {{"pid", "0b5e3c1a-8d2f-4c6b-9a7e-1f2d3c4b5a69"}, {"order_number", "ASZTAL-T-4-#31"}};
  OJson first = ok("record_hospitality_payment", payload(again));
  // A crash after the record and before the till forgot its pending copy sends it once more.
  OJson second = ok("record_hospitality_payment", payload(again));
  // The repeat gets the first receipt back unchanged. Had it been taken as new, its number would
  // have been "ASZTAL-T-4-#31-2".
  EXPECT_EQ(second.dump(), first.dump());
  EXPECT_EQ(first["order_number"], "ASZTAL-T-4-#31");
  EXPECT_EQ(count("orders"), 1);
  EXPECT_EQ(count("order_items"), 2);
  // The takings matter most here: one payment of 10500 sent twice must not show as 21000 in the
  // shift.
  EXPECT_EQ(ok("get_shift_summary")["card_sales_sum"], 10500.0);
  auto st = db.prepare("SELECT pid FROM orders");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "0b5e3c1a-8d2f-4c6b-9a7e-1f2d3c4b5a69");

  // Another payment of the same bill has a pid of its own and a record of its own.
  OJson other = ok("record_hospitality_payment",
                   payload({{"pid", "5a1f0e2d-3c4b-4a69-8d7e-0b5e3c1a9f2d"}, {"order_number", "ASZTAL-T-4-#31"}}));
  EXPECT_EQ(other["order_number"], "ASZTAL-T-4-#31-2");
  EXPECT_EQ(count("orders"), 2);

  // A pid has to be a UUID in lower case. The second value is the valid one in capitals, and it is
  // refused instead of being converted, so one payment cannot appear under two spellings.
  for (const Json& bad : {Json("x"), Json("0B5E3C1A-8D2F-4C6B-9A7E-1F2D3C4B5A69"), Json(12)}) {
    const std::string error = fails("record_hospitality_payment", payload({{"pid", bad}}));
    EXPECT_EQ(error.rfind("Érvénytelen fizetésazonosító", 0), 0u) << bad << " gave " << error;
  }
  EXPECT_EQ(count("orders"), 2);
}

TEST_F(HospitalityPayment, APidAnotherPaymentOrAShopSaleCarriesIsRefusedInHungarian) {
  open_shift();
  const std::string pid = "0b5e3c1a-8d2f-4c6b-9a7e-1f2d3c4b5a69";
  const Json first = {{"pid", pid}, {"order_number", "ASZTAL-T-4-#31"}};
  // Stored as the second payment of its bill, so under "-2".
  ok("record_hospitality_payment", payload({{"order_number", "ASZTAL-T-4-#31"}}));
  // This receipt's number differs from the one sent. The checks below thus show that a repeat is
  // compared by the number that was asked for, not by the stored "-2".
  OJson receipt = ok("record_hospitality_payment", payload(first));
  ASSERT_EQ(receipt["order_number"], "ASZTAL-T-4-#31-2");

  // Doubles the second line, 2 times 3500.5 making 7001, while the bill's total stays the same, so
  // the lines alone give the difference away.
  Json other_line = payload()["payload"]["items"];
  other_line[1]["quantity"] = 2;
  other_line[1]["total_price"] = 7001;
  struct Case {
    const char* what;
    Json extra;
  };
  // Each case differs from the recorded payment in one respect while the pid stays the same, and
  // each must be refused, since answering with the old receipt would hide a payment that was never
  // stored.
  const Case others[] = {
      {"another amount", {{"total", 9000}, {"subtotal", 9000}}},
      {"another bill", {{"order_number", "ASZTAL-T-5-#32"}}},
      {"a number of its own", {{"order_number", nullptr}}},
      {"another method", {{"payment_method", "cash"}}},
      {"other lines", {{"items", other_line}}},
      {"fewer lines", {{"items", Json::array()}}},
  };
  for (const auto& c : others) {
    Json sent = first;
    for (auto& [k, v] : c.extra.items()) sent[k] = v;
    // Null in the case table stands for leaving the member out, which makes it a payment the till
    // would number itself.
    if (sent["order_number"].is_null()) sent.erase("order_number");
    // The message names the record that already holds the pid, by its stored number and amount, so
    // the user can find it.
    EXPECT_EQ(fails("record_hospitality_payment", payload(sent)),
              "Ezzel a fizetésazonosítóval (" + pid +
                  ") már egy másik fizetés van rögzítve (ASZTAL-T-4-#31-2, 10 500 Ft), ezért ez a fizetés nem "
                  "rögzíthető vele. A korábban rögzített fizetés változatlan maradt.")
        << c.what;
  }
  // The same record sent again still gets its first receipt, also one the till numbered itself.
  EXPECT_EQ(ok("record_hospitality_payment", payload(first)).dump(), receipt.dump());
  // A payment without a number gets one from the till, so a repeat cannot be recognised by number;
  // the pid and the remaining details must be enough.
  const Json numbered = {{"pid", "5a1f0e2d-3c4b-4a69-8d7e-0b5e3c1a9f2d"}};
  OJson own = ok("record_hospitality_payment", payload(numbered));
  EXPECT_EQ(ok("record_hospitality_payment", payload(numbered)).dump(), own.dump());
  // Two payments of table 4 and the one numbered by the till, two lines each. The refused ones
  // added nothing.
  EXPECT_EQ(count("orders"), 3);
  EXPECT_EQ(count("order_items"), 6);

  // A sale of the shop's goods under that pid is never taken for a table's payment.
  const auto product = test::add_product(db, "Tok");
  const auto variant = test::add_variant(db, product);
  // Total, method and lines are made as close to a payment as possible, so that only the kind of
  // order tells them apart.
  OJson sale = ok("create_order", {{"order",
                                    {{"customer_id", nullptr},
                                     {"subtotal", 10500},
                                     {"tax_amount", 0},
                                     {"total", 10500},
                                     {"payment_method", "card"},
                                     {"items",
                                      {{{"product_id", product},
                                        {"variant_id", variant},
                                        {"product_name", "Tok"},
                                        {"quantity", 1},
                                        {"unit_price", 10500},
                                        {"total_price", 10500}}}}}}});
  const std::string sale_pid = sale["pid"].get<std::string>();
  const std::string sale_number = sale["order_number"].get<std::string>();
  // Tried with the sale's own number and with none, since either could otherwise make the request
  // look like a repeat of that order.
  for (const Json& number : {Json(sale_number), Json(nullptr)}) {
    Json sent = {{"pid", sale_pid}, {"order_number", number}};
    if (number.is_null()) sent.erase("order_number");
    EXPECT_EQ(fails("record_hospitality_payment", payload(sent)),
              "Ez a fizetésazonosító (" + sale_pid + ") már a kassza egy bolti eladásáé (" + sale_number +
                  "), ezért az éttermi fizetés nem rögzíthető vele. Az eladás változatlan maradt.")
        << number;
  }
  EXPECT_EQ(count("orders"), 4);
  // Three payments and one sale, each 10500 by card, make 42000.
  EXPECT_EQ(ok("get_shift_summary")["card_sales_sum"], 4 * 10500.0);
}

TEST_F(HospitalityPayment, DecodingIsRefusedBeforeAnythingIsWritten) {
  // The whole error text is compared from here on, prefix included, because the caller sees it
  // exactly so.
  const std::string prefix = "invalid args `payload` for command `record_hospitality_payment`: ";
  struct Case {
    Json payload;
    std::string cause;
  };
  // Each broken payload has a single fault, so the cause in the message is certain. A quantity of
  // 1.5 fails although prices may have fractions, and a missing name is found in the second line
  // too.
  Json fractional = payload()["payload"];
  fractional["items"][0]["quantity"] = 1.5;
  Json no_total = payload()["payload"];
  no_total.erase("total");
  Json text_rate = payload()["payload"];
  text_rate["tax_rate"] = "27%";
  Json no_name = payload()["payload"];
  no_name["items"][1].erase("product_name");
  const Case cases[] = {
      {fractional, "invalid type: floating point `1.5`, expected i64"},
      {no_total, "missing field `total`"},
      {text_rate, "invalid type: string \"27%\", expected f64"},
      {no_name, "missing field `product_name`"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails("record_hospitality_payment", {{"payload", c.payload}}), prefix + c.cause);
  // Decoding finishes before the database is touched, so even a fault in the last line leaves no
  // order behind.
  EXPECT_EQ(count("orders"), 0);
  EXPECT_EQ(fails("record_hospitality_payment", {{"payload", "x"}}),
            prefix + "invalid type: string \"x\", expected a map");
}

TEST(HospitalityDecoding, ArrayFormAndIntegerPrices) {
  // The same payment can come as a list of values by position, in the outer record and in its
  // lines. Null stands for an absent optional value, and whole numbers are accepted for prices:
  // 750 is read as 750.0.
  auto p = decode_hospitality_payment(Json::parse(
      R"([null, 4, null, 1500, 0, 1500, "cash", null, null, null, [[null, "Kávé", 2, 750, 1500]]])"));
  EXPECT_FALSE(p.order_number);
  EXPECT_EQ(p.table_number, Json(4));
  EXPECT_EQ(p.total, 1500.0);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].unit_price, 750.0);
  EXPECT_FALSE(p.items[0].product_id);
}

TEST_F(HospitalityPayment, LineFailureLeavesNothing) {
  // Makes the database refuse the lines, which are written after the order, so the order's row
  // must be undone with them. A payment without its lines must not remain.
  test::fail_inserts_into(db, "order_items", "line refused");
  EXPECT_EQ(fails("record_hospitality_payment", payload()), "line refused");
  EXPECT_EQ(count("orders"), 0);
}

TEST_F(HospitalityPayment, ImpossibleValuesAreRefusedInHungarianAndNothingIsWritten) {
  open_shift();
  struct Case {
    Json extra;
    std::string error_start;
  };
  // These values have the right type and pass decoding, so they test the checks on range and
  // meaning that follow it.
  Json negative_quantity = payload()["payload"]["items"];
  negative_quantity[0]["quantity"] = -3;
  Json huge_price = payload()["payload"]["items"];
  huge_price[1]["unit_price"] = 1e9;
  Json negative_line = payload()["payload"]["items"];
  negative_line[1]["total_price"] = -1;
  // The limits show at their edges: an amount of 100000001 is refused here while 100000000 is
  // accepted in the next test, and a rate is a fraction, so 27 is refused where 0.27 is meant. The
  // method must be a known word exactly, so "szep" fails where "szep_card" passes.
  const Case cases[] = {
      {{{"total", -50000}}, "Érvénytelen összeg (total): -50000"},
      {{{"total", 1e308}}, "Érvénytelen összeg (total): 1e+308"},
      {{{"subtotal", -0.5}}, "Érvénytelen összeg (subtotal): -0.5"},
      {{{"tax_amount", 100000001}}, "Érvénytelen összeg (tax_amount): 100000001"},
      {{{"tax_rate", 27}}, "Érvénytelen ÁFA-kulcs: 27"},
      {{{"tax_rate", -0.05}}, "Érvénytelen ÁFA-kulcs: -0.05"},
      {{{"payment_method", "<script>"}}, "Ismeretlen fizetési mód: \"<script>\""},
      {{{"payment_method", "szep"}}, "Ismeretlen fizetési mód: \"szep\""},
      {{{"payment_method", ""}}, "Ismeretlen fizetési mód: \"\""},
      {{{"items", negative_quantity}}, "Érvénytelen mennyiség (-3) a(z) \"Gulyás\" tételnél"},
      {{{"items", huge_price}}, "Érvénytelen összeg (unit_price): 1000000000"},
      {{{"items", negative_line}}, "Érvénytelen összeg (total_price): -1"},
      {{{"paid_at", "tegnap"}}, "Érvénytelen fizetési időpont: \"tegnap\""},
      {{{"paid_at", "2026-13-01T10:00:00Z"}}, "Érvénytelen fizetési időpont"},
      {{{"paid_at", 5}}, "Érvénytelen fizetési időpont: \"5\""},
  };
  for (const auto& c : cases) {
    const std::string error = fails("record_hospitality_payment", payload(c.extra));
    // Only the beginning is compared, because some messages go on after the part given in the
    // table.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.extra << " gave " << error;
  }
  EXPECT_EQ(count("orders"), 0);
  // The open shift gives a second check: a refused payment must not reach the takings either.
  EXPECT_EQ(ok("get_shift_summary")["card_sales_sum"], 0.0);
}

TEST_F(HospitalityPayment, EveryValueTheScreensSendIsTaken) {
  struct Case {
    Json extra;
  };
  // The counterpart of the refusals above: amounts of 0 and of exactly 100000000, rates of 0, 0.05
  // and 0.27, and times with Z, with milliseconds and with an offset must all be accepted.
  const Case cases[] = {
      {{{"payment_method", "card"}}},
      {{{"payment_method", "cash"}, {"total", 4120}, {"subtotal", 3924}, {"tax_amount", 196}, {"tax_rate", 0.05}}},
      {{{"payment_method", "internal_account"}, {"tax_rate", 0.27}, {"order_type", "takeaway"}}},
      {{{"payment_method", "szep_card"}, {"tax_rate", 0}}},
      {{{"total", 0}, {"subtotal", 0}, {"tax_amount", 0}, {"items", Json::array()}}},
      {{{"total", 100000000}, {"subtotal", 100000000}, {"tax_amount", 0}}},
      {{{"paid_at", "2026-01-05T10:00:00.123Z"}}},
      {{{"paid_at", "2026-01-05T10:00:00+00:00"}}},
  };
  for (const auto& c : cases) ok("record_hospitality_payment", payload(c.extra));
  // No case carries a pid, so each has to leave an order of its own.
  EXPECT_EQ(count("orders"), static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(HospitalityPayment, ARetriedRecordCountsInTheShiftInWhichTheMoneyWasTakenWhileThatShiftIsOpen) {
  t.clock.set(from_unix_seconds(1767600000));  // 2026-01-05T08:00:00+00:00
  open_shift();
  const auto shift_id = ok("get_active_shift")["id"].get<std::int64_t>();
  // The shift opens at 08:00, the money is taken at 08:30 and the record arrives at 08:50. The gap
  // between the last two lets the test see which time is stored.
  t.clock.advance(std::chrono::minutes(30));
  const std::string taken_at = rfc3339(t.clock.now());
  t.clock.advance(std::chrono::minutes(20));

  // The browser's own form of the time is read as the same moment, and the record keeps it.
  std::string browser_form = taken_at;
  // Turns "2026-01-05T08:30:00+00:00" into "2026-01-05T08:30:00.000Z". The stored time must come
  // back in the first form, so the command has to parse it and not just copy the text.
  browser_form.replace(browser_form.find("+00:00"), 6, ".000Z");
  OJson late = ok("record_hospitality_payment", payload({{"paid_at", browser_form}}));
  EXPECT_EQ(late["shift_id"], shift_id);
  EXPECT_EQ(created_at(late["order_id"].get<std::int64_t>()), taken_at);
  EXPECT_EQ(ok("get_shift_summary")["card_sales_sum"], 10500.0);

  // Money taken while no shift was open stays out of every shift.
  EXPECT_TRUE(ok("record_hospitality_payment", payload({{"paid_at", "2025-06-01T12:00:00Z"}}))["shift_id"].is_null());
}

// A closed shift stays as it was closed: its summary, its X/Z figures and its
// row. A payment recorded after its shift was closed counts in the shift open
// at the moment of recording, dated then, since the summary takes orders by
// shift and also by the shift's time window.
struct LateRecord : HospitalityPayment, ::testing::WithParamInterface<const char*> {};

TEST_P(LateRecord, GoesIntoTheShiftOpenNowAndTheClosedShiftStaysAsItWasClosed) {
  const std::string method = GetParam();
  // A card payment adds nothing to the drawer, so the expected cash differs between the two runs
  // while the sales figures are the same.
  const double cash = method == "cash" ? 4950 : 0;  // what the drawer holds more for it
  // The pid stays the same through all three attempts below: refused, stored, and sent once more.
  Json late = payload({{"payment_method", method}, {"total", 4950}, {"subtotal", 4714}, {"tax_amount", 236},
                       {"pid", generate_uuid()}});

  t.clock.set(from_unix_seconds(1767600000));  // 2026-01-05T08:00:00+00:00
  const std::string first = open_shift(20000);
  t.clock.advance(std::chrono::minutes(30));
  // Paid at 08:30, inside the first shift, which closes at 09:30 without knowing of it. That is
  // why 20000, the opening cash, is the right count at the close.
  late["payload"]["paid_at"] = rfc3339(t.clock.now());  // the payment left; its answer was lost
  t.clock.advance(std::chrono::hours(1));
  const OJson closed = ok("close_shift", {{"shiftPid", first}, {"closingCashCounted", 20000}});
  const OJson closed_row = ok("get_shift_by_pid", {{"shiftPid", first}});
  const OJson closed_summary = ok("get_shift_summary", {{"shiftPid", first}});
  // Makes sure that asking for the summary later gives what the close returned, so that the
  // comparisons further down rest on a steady value.
  ASSERT_EQ(closed_summary.dump(), closed["summary"].dump());

  // Settled while the till is closed: refused, nothing written.
  t.clock.advance(std::chrono::minutes(5));
  // With no shift open there is none that could take the money: the first is closed and must not
  // change. The refusal says what to do, and the same payment can be sent again afterwards.
  EXPECT_EQ(fails("record_hospitality_payment", late),
            "Ez a fizetés egy azóta lezárt kasszaműszakban indult. A lezárt műszak adatai már nem változhatnak, "
            "ezért a fizetés csak a most nyitott műszakba rögzíthető, de jelenleg nincs nyitott műszak. "
            "Nyissa meg a kasszát a Kassza & Zárás oldalon, majd rendezze újra a fizetést.");
  EXPECT_EQ(count("orders"), 0);

  // The new shift opens at 09:35 with its own 15000, and the payment is recorded in it at 09:40.
  const std::string second = open_shift(15000);
  const auto second_id = ok("get_active_shift")["id"].get<std::int64_t>();
  t.clock.advance(std::chrono::minutes(5));
  const std::string recorded_at = rfc3339(t.clock.now());
  const OJson receipt = ok("record_hospitality_payment", late);
  EXPECT_EQ(receipt["shift_id"], second_id);
  // The order is dated 09:40, not 08:30. Under the earlier time it would fall within the closed
  // shift's time window and change that summary, even with the second shift's id on it.
  EXPECT_EQ(created_at(receipt["order_id"].get<std::int64_t>()), recorded_at);

  // The closed shift: its row and its summary (the Z report's figures) as they were closed.
  EXPECT_EQ(ok("get_shift_by_pid", {{"shiftPid", first}}).dump(), closed_row.dump());
  // Whole dumps are compared, so a change in any figure of the closed shift would show, not just
  // in its sales.
  EXPECT_EQ(ok("get_shift_summary", {{"shiftPid", first}}).dump(), closed_summary.dump());

  // The open shift counts it (the X report), its expected cash included, and so does its close.
  const OJson now = ok("get_shift_summary");
  EXPECT_EQ(now["total_sales_sum"], 4950.0);
  EXPECT_EQ(now["total_sales_count"], 1);
  // For cash this is 15000 and 4950, so 19950; for card it stays 15000.
  EXPECT_EQ(now["expected_cash_in_drawer"], 15000.0 + cash);
  t.clock.advance(std::chrono::minutes(5));
  const OJson second_closed = ok("close_shift", {{"shiftPid", second}, {"closingCashCounted", 15000.0 + cash}});
  EXPECT_EQ(second_closed["shift"]["total_sales"], 4950.0);
  // The count given at the close equals the expected cash, so a difference of 0 shows that the
  // close reckons with the late payment just as the summary did.
  EXPECT_EQ(second_closed["shift"]["difference"], 0.0);
  EXPECT_EQ(ok("get_shift_summary", {{"shiftPid", first}}).dump(), closed_summary.dump());

  // Sent again under its pid, with no shift open, it finds its order: stored once.
  EXPECT_EQ(ok("record_hospitality_payment", late)["order_id"], receipt["order_id"]);
  EXPECT_EQ(count("orders"), 1);
}

// Runs the whole sequence once for each method, since cash and card part ways in the drawer's
// expected amount.
INSTANTIATE_TEST_SUITE_P(HospitalityPayment, LateRecord, ::testing::Values("cash", "card"));

}  // namespace
}  // namespace vesko
