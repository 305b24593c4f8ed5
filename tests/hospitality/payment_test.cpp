#include "hospitality/payment.h"

#include "sales/sales_fixture.h"

namespace vesko {
namespace {

using test::add_order;

struct HospitalityPayment : test::SalesTest {
  Json payload(Json extra = Json::object()) {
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
  Stored stored(std::int64_t id) {
    auto st = db.prepare(
        "SELECT order_number, notes, order_type, tax_rate, status, payment_method, synced, shift_id FROM orders WHERE id = ?1");
    st.bind_all(id);
    EXPECT_TRUE(st.step());
    return {st.text(0), st.text(1), st.text(2), st.text(4), st.text(5), st.real(3), st.int64(6), st.opt_int64(7)};
  }
};

TEST_F(HospitalityPayment, StoredAsACompletedLocalOrder) {
  open_shift();
  const auto shift_id = ok("get_active_shift")["id"].get<std::int64_t>();
  add_order(db, {});
  OJson r = ok("record_hospitality_payment", payload());
  EXPECT_EQ(r.dump(), OJson({{"order_id", r["order_id"]}, {"order_number", "ORD-000002"}, {"shift_id", shift_id}, {"success", true}}).dump());
  Stored s = stored(r["order_id"]);
  EXPECT_EQ(s.status, "completed");
  EXPECT_EQ(s.method, "card");
  EXPECT_EQ(s.synced, 1);
  EXPECT_EQ(s.type, "dine_in");
  EXPECT_EQ(s.rate, 0.0);
  EXPECT_EQ(s.notes, "");
  EXPECT_EQ(s.shift_id, shift_id);
  auto li = db.prepare("SELECT product_id, variant_id, product_name, quantity, unit_price FROM order_items ORDER BY id");
  ASSERT_TRUE(li.step());
  EXPECT_EQ(li.opt_int64(0), 12);
  EXPECT_TRUE(li.is_null(1));
  ASSERT_TRUE(li.step());
  EXPECT_TRUE(li.is_null(0));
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
  OJson r = ok("record_hospitality_payment", payload({{"order_type", "takeaway"}, {"tax_rate", 0.27}, {"items", Json::array()}}));
  EXPECT_TRUE(r["shift_id"].is_null());
  Stored s = stored(r["order_id"]);
  EXPECT_EQ(s.type, "takeaway");
  EXPECT_EQ(s.rate, 0.27);
  EXPECT_EQ(s.shift_id, std::nullopt);
  EXPECT_EQ(count("order_items"), 0);
}

TEST_F(HospitalityPayment, PartPaymentsOfOneBillEachGetARecord) {
  OJson first = ok("record_hospitality_payment", payload({{"order_number", "R-1001"}}));
  OJson second = ok("record_hospitality_payment", payload({{"order_number", "R-1001"}}));
  OJson third = ok("record_hospitality_payment", payload({{"order_number", "R-1001"}}));
  EXPECT_EQ(first["order_number"], "R-1001");
  EXPECT_EQ(second["order_number"], "R-1001-2");
  EXPECT_EQ(third["order_number"], "R-1001-3");
  EXPECT_EQ(count("orders"), 3);
  EXPECT_EQ(count("order_items"), 6);
  // An empty number is stored as given.
  EXPECT_EQ(ok("record_hospitality_payment", payload({{"order_number", ""}}))["order_number"], "");
}

TEST_F(HospitalityPayment, DecodingIsRefusedBeforeAnythingIsWritten) {
  const std::string prefix = "invalid args `payload` for command `record_hospitality_payment`: ";
  struct Case {
    Json payload;
    std::string cause;
  };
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
  EXPECT_EQ(count("orders"), 0);
  EXPECT_EQ(fails("record_hospitality_payment", {{"payload", "x"}}),
            prefix + "invalid type: string \"x\", expected a map");
}

TEST(HospitalityDecoding, ArrayFormAndIntegerPrices) {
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
  test::fail_inserts_into(db, "order_items", "line refused");
  EXPECT_EQ(fails("record_hospitality_payment", payload()), "line refused");
  EXPECT_EQ(count("orders"), 0);
}

}  // namespace
}  // namespace vesko
