// The sales commands that talk to the back office, against the development
// back office on a loopback port.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "db/settings.h"
#include "devbackoffice/server.h"
#include "sales/sales_fixture.h"

namespace vesko {
namespace {

using test::add_order;
using test::add_order_item;
using test::add_product;
using test::add_stock_row;
using test::add_variant;

// Adds a running development back office to the sales fixture and a stored device token, so the
// commands send real HTTP requests that the tests can inspect afterwards. Tests without a
// credential delete the token settings again.
struct BackOfficeSales : test::SalesTest {
  dev::DevBackOffice bo{false};
  CurlTransport http;

  void SetUp() override {
    // The server is started before its base_url() is stored together with the access token. No
    // refresh token is stored.
    bo.start();
    t.services.http = &http;
    auto tokens = bo.issue_tokens(dev::TokenKind::Device, "device");
    ASSERT_TRUE(store_device_tokens(db, t.clock, bo.base_url(), tokens.access, std::nullopt).ok());
  }
  // The key is only the entry's place in the server's data. The server also finds an order by its
  // order_number, as the search for WEB-1001 under the key web-pid-1 shows.
  void add_remote(const std::string& key, Json order) { bo.data()["orders"][key] = std::move(order); }
  // Counts lookups and invoice posts alike, since both paths begin with /api/orders/.
  size_t order_requests() { return bo.requests_to("/api/orders/").size(); }
};

// The lines are uneven on purpose: "Tok" occurs twice, the second line has no name and a quantity
// of 1.5, and only that line brings its own total_price. The import tests below depend on each of
// these.
Json web_order() {
  return {{"pid", "web-pid-1"},
          {"order_number", "WEB-1001"},
          {"status", "processing"},
          {"subtotal", 3000},
          {"tax", 638},
          {"total", 3500},
          {"created_at", "2025-12-01T09:00:00+00:00"},
          {"items",
           {{{"product_name", "Tok"}, {"quantity", 2}, {"unit_price", 1000}},
            {{"quantity", 1.5}, {"unit_price", 500}, {"total_price", 480}},
            {{"product_name", "Tok"}, {"quantity", 1}, {"unit_price", 1000}}}}};
}

TEST_F(BackOfficeSales, SearchImportsAnOrderTheTillDoesNotHold) {
  add_remote("web-pid-1", web_order());
  // The spaces around the query are trimmed before the request, as the recorded path below shows.
  OJson found = ok("search_orders", {{"query", " WEB-1001 "}});
  ASSERT_EQ(found.size(), 1u);
  const OJson& o = found[0];
  EXPECT_EQ(o["pid"], "web-pid-1");
  EXPECT_EQ(o["order_number"], "WEB-1001");
  EXPECT_EQ(o["status"], "processing");
  EXPECT_EQ(o["tax_amount"], 638.0);
  EXPECT_EQ(o["payment_method"], "web");
  EXPECT_EQ(o["synced"], true);
  EXPECT_TRUE(o["customer_id"].is_null());
  EXPECT_TRUE(o["invoice_number"].is_null());
  // This first answer lists all three lines as the back office sent them, with "Termék" for the
  // missing name and 1.5 cut to 1. The stored order has only two lines, so the same search gives a
  // shorter summary the next time.
  EXPECT_EQ(o["items_summary"], "Tok (2 db), Termék (1 db), Tok (1 db)");

  auto reqs = bo.requests_to("/api/orders/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/api/orders/WEB-1001");
  EXPECT_EQ(reqs[0].header("Authorization").rfind("Bearer dev-", 0), 0u);

  // Stored once, with one line per product name, never queued.
  auto li = db.prepare("SELECT product_name, quantity, unit_price, total_price, product_id FROM order_items ORDER BY id");
  ASSERT_TRUE(li.step());
  EXPECT_EQ(li.text(0), "Tok");
  // The total was not sent, so it is worked out as 2 × 1000 = 2000. The second "Tok" line is left
  // out and not added up, or the total would be 3000.
  EXPECT_EQ(li.real(3), 2000.0);
  EXPECT_TRUE(li.is_null(4));
  ASSERT_TRUE(li.step());
  EXPECT_EQ(li.text(0), "Termék");
  // The quantity 1.5 is stored as the integer 1, while the total_price of 480 is kept as sent and
  // not recomputed from 1 × 500.
  EXPECT_EQ(li.int64(1), 1);
  EXPECT_EQ(li.real(3), 480.0);
  EXPECT_FALSE(li.step());
  EXPECT_EQ(count("sync_queue"), 0);
  // An imported order belongs to no shift, and its updated_at starts out equal to created_at.
  EXPECT_EQ(int_of("SELECT shift_id IS NULL AND updated_at = created_at FROM orders WHERE pid = ?1", "web-pid-1"), 1);

  // From now on it is a local order: found locally, not imported again, also
  // when the number is pasted with non-breaking spaces around it.
  OJson again = ok("search_orders", {{"query", "\u00a0WEB-1001\u202f"}});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["items_summary"], "Tok (2 db), Termék (1 db)");
  EXPECT_EQ(count("orders"), 1);
  // Two searches made two requests, so search_orders asks the back office even when it has a local
  // match. The held order is recognised in the answer, and no second row is added.
  EXPECT_EQ(order_requests(), 2u);
  // Asked by a text the local search does not match, the back office names the
  // order already held: the stored order is shown and nothing is added to it.
  OJson by_pid = ok("search_orders", {{"query", "web-pid-1"}});
  ASSERT_EQ(by_pid.size(), 1u);
  EXPECT_EQ(by_pid[0]["id"], again[0]["id"]);
  EXPECT_EQ(by_pid[0]["items_summary"], "Tok (2 db), Termék (1 db)");
  EXPECT_EQ(count("orders"), 1);
  EXPECT_EQ(count("order_items"), 2);
}

TEST_F(BackOfficeSales, SearchKeepsLocalRowsWhenTheBackOfficeCannotHelp) {
  add_order(db, {.order_number = "ORD-000001", .total = 1500});
  // An empty query lists the local orders without asking the back office.
  EXPECT_EQ(ok("search_orders", {{"query", ""}}).size(), 1u);
  EXPECT_EQ(order_requests(), 0u);

  // The local order has 1500 as its total and is found by it. The back office is then made to
  // answer with a 404, with a page that is not JSON, and with a dropped connection. In each case
  // the local row is returned and the command does not fail.
  EXPECT_EQ(ok("search_orders", {{"query", "1500"}}).size(), 1u);  // 404
  bo.set_override("GET", "/api/orders/1500", {.status = 200, .body = std::string("<html>")});
  EXPECT_EQ(ok("search_orders", {{"query", "1500"}}).size(), 1u);
  bo.set_override("GET", "/api/orders/1500", {.drop = true});
  EXPECT_EQ(ok("search_orders", {{"query", "1500"}}).size(), 1u);
  EXPECT_EQ(count("orders"), 1);

  // An answer without pid and number is imported under the typed text.
  bo.set_override("GET", "/api/orders/XY-9", {.status = 200, .body = std::string(R"({"total": 990})")});
  OJson r = ok("search_orders", {{"query", "XY-9"}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["pid"], "XY-9");
  EXPECT_EQ(r[0]["order_number"], "XY-9");
  // A missing status becomes "completed", and an order without items has a null summary instead of
  // an empty text.
  EXPECT_EQ(r[0]["status"], "completed");
  EXPECT_TRUE(r[0]["items_summary"].is_null());
}

TEST_F(BackOfficeSales, ReferencesAreOnePathSegment) {
  // The order number holds a space, a slash and a question mark. Unless they are percent-encoded,
  // the slash would split the path and the question mark would start a query string, and the
  // server would look for another order.
  add_remote("web-2", {{"pid", "web-2"}, {"order_number", "WEB 1/2?x"}, {"items", Json::array()}});
  OJson r = ok("search_orders", {{"query", "WEB 1/2?x"}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["pid"], "web-2");

  // "." and ".." stay special in a URL path even as whole segments: "/api/orders/.." can be
  // shortened to "/api/". Encoding does not help with dots, so no request is made, and both
  // commands still succeed with an empty answer.
  for (const std::string ref : {".", ".."}) {
    ok("search_orders", {{"query", ref}});
    EXPECT_EQ(ok("get_order_items", {{"orderPid", ref}}), OJson::array());
  }
  // The single request is the one for "WEB 1/2?x".
  EXPECT_EQ(order_requests(), 1u);
}

TEST_F(BackOfficeSales, ImportNeverTouchesAnUnrelatedLocalOrder) {
  // The local and the remote order share the number ORD-000009 but differ in pid. The import is
  // dropped in that case; otherwise the foreign line "Idegen tétel" would end up on a local sale.
  const auto local = add_order(db, {.pid = "local-pid", .order_number = "ORD-000009"});
  add_remote("remote-ref", {{"pid", "remote-ref"}, {"order_number", "ORD-000009"},
                            {"items", {{{"product_name", "Idegen tétel"}, {"quantity", 1}, {"unit_price", 1}}}}});
  EXPECT_EQ(ok("search_orders", {{"query", "remote-ref"}}), OJson::array());
  EXPECT_EQ(ok("get_order_items", {{"orderPid", "remote-ref"}}), OJson::array());
  // Asked by the shared number, the command finds the local order, which has no lines, and does
  // not fill it from the back office.
  EXPECT_EQ(ok("get_order_items", {{"orderPid", "ORD-000009"}}), OJson::array());
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM order_items WHERE order_id = ?1", std::to_string(local)), 0);
  EXPECT_EQ(count("orders"), 1);
}

TEST_F(BackOfficeSales, ReturnableLinesOfAnOrderAskedFromTheBackOffice) {
  add_remote("web-pid-1", web_order());
  OJson items = ok("get_order_items", {{"orderPid", "WEB-1001"}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["product_name"], "Tok");
  // The quantity comes from the first "Tok" line alone, as stored by the import, so 2 can be
  // returned and not 3.
  EXPECT_EQ(items[0]["returnable_quantity"], 2);
  EXPECT_EQ(items[1]["unit_price"], 500.0);
  // Held now: answered locally.
  EXPECT_EQ(ok("get_order_items", {{"orderPid", "web-pid-1"}}).size(), 2u);
  // Unlike search_orders, get_order_items asks the back office only for an order the till does not
  // hold, so the second call made no request.
  EXPECT_EQ(order_requests(), 1u);
  // A return of the imported order is recorded like any other.
  ok("create_return", {{"orderPid", "WEB-1001"}, {"orderItemId", items[0]["order_item_id"]}, {"quantity", 1},
                       {"reason", "nem jó"}, {"refundMethod", "card"}});

  // An order unknown on both sides gives an empty list and not an error.
  EXPECT_EQ(ok("get_order_items", {{"orderPid", "missing"}}), OJson::array());
}

TEST_F(BackOfficeSales, ReturnableLinesWithoutCredentialAreEmpty) {
  add_remote("web-pid-1", web_order());
  {
    // The database lock is held only for this block and is released before the command below runs.
    // The access token, its expiry and the refresh token are removed together, so no credential is
    // left to use or renew.
    auto d = t.state->lock();
    ASSERT_TRUE(delete_settings(*d, {"pos_token", "pos_token_expires", "pos_refresh_token"}).ok());
  }
  EXPECT_EQ(ok("get_order_items", {{"orderPid", "WEB-1001"}}), OJson::array());
  EXPECT_EQ(order_requests(), 0u);
}

// Starts each test with one card sale made through create_order, which leaves exactly one upload
// waiting in sync_queue. The customer has no name, so the invoice request has to carry a null
// there.
struct Invoices : BackOfficeSales {
  std::string order_pid;
  void SetUp() override {
    // The override replaces the base SetUp, so it has to be called by hand, and first: the server
    // and the token come from it.
    BackOfficeSales::SetUp();
    open_shift();
    const auto customer = test::add_customer(db, std::nullopt, "+36201234567", "ceg@example.hu");
    const auto p = add_product(db, "Tok");
    const auto v = add_variant(db, p);
    add_stock_row(db, v, 5);
    OJson o = ok("create_order", {{"order",
                                   {{"customer_id", customer},
                                    {"subtotal", 2000},
                                    {"tax_amount", 425.2},
                                    {"total", 2000},
                                    {"payment_method", "card"},
                                    {"items", {{{"product_id", p}, {"variant_id", v}, {"product_name", "Tok"},
                                                {"quantity", 2}, {"unit_price", 1000}, {"total_price", 2000}}}}}}});
    order_pid = o["pid"];
  }
  Json params() {
    return {{"params",
             {{"order_pid", order_pid}, {"client_name", "Teszt Kft."}, {"client_tax_number", "12345678-2-42"},
              {"client_city", "Budapest"}, {"payment_method", "card"}}}};
  }
  // The state before any invoice: the order is not synced, its invoice number is an empty text and
  // not NULL, and the upload queued by the sale is still there. It assumes that the test itself
  // has queued nothing more.
  void expect_untouched() {
    EXPECT_EQ(int_of("SELECT synced = 0 AND invoice_number = '' FROM orders WHERE pid = ?1", order_pid), 1);
    EXPECT_EQ(count("sync_queue"), 1);
  }
};

TEST_F(Invoices, IssuedInvoiceIsStoredAndTheUploadDropped) {
  OJson inv = ok("issue_pos_invoice", params());
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(inv.dump(), OJson({{"id", "inv-1"},
                               {"number", "VSK-000001"},
                               {"url", bo.base_url() + "/invoices/inv-1"},
                               {"pdf_url", bo.base_url() + "/invoices/inv-1.pdf"},
                               {"status", "issued"}})
                            .dump());
  // Issuing the invoice marks the order as synced and removes its waiting upload. The invoice
  // request itself carries the order in order_data.
  EXPECT_EQ(int_of("SELECT synced = 1 AND invoice_number = 'VSK-000001' FROM orders WHERE pid = ?1", order_pid), 1);
  EXPECT_EQ(count("sync_queue"), 0);

  auto reqs = bo.requests_to("/api/orders/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/orders/" + order_pid + "/invoice");
  EXPECT_EQ(reqs[0].header("Authorization").rfind("Bearer dev-", 0), 0u);
  // Every key present, alphabetical, absent ones as null.
  const std::string text = bo.data()["invoices"]["inv-1"]["request_text"];
  const std::string head =
      R"({"client_address":null,"client_city":"Budapest","client_email":null,"client_name":"Teszt Kft.",)"
      R"("client_postal_code":null,"client_tax_number":"12345678-2-42","order_data":{"created_at":)";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The closing part is 26 characters long. It shows that order_data ends right before
  // payment_method, which is the last key.
  EXPECT_EQ(text.substr(text.size() - 26), R"(},"payment_method":"card"})");
  Json body = Json::parse(text);
  EXPECT_TRUE(body["client_email"].is_null());
  EXPECT_EQ(body["client_name"], "Teszt Kft.");
  const Json& od = body["order_data"];
  EXPECT_EQ(od["pid"], order_pid);
  EXPECT_EQ(od["status"], "completed");
  EXPECT_EQ(od["customer"]["name"], nullptr);
  EXPECT_EQ(od["customer"]["email"], "ceg@example.hu");
  EXPECT_EQ(od["items"].size(), 1u);

  // Asking again overwrites the stored number.
  ok("issue_pos_invoice", params());
  EXPECT_EQ(int_of("SELECT invoice_number = 'VSK-000002' FROM orders WHERE pid = ?1", order_pid), 1);
}

TEST_F(Invoices, RefundedOrderSendsItsCurrentStatus) {
  // The status is changed in the table after the sale was queued as completed. The request must
  // therefore read the order afresh and not reuse the queued data.
  db.prepare("UPDATE orders SET status = 'partially_refunded' WHERE pid = ?1").bind_all(order_pid).run();
  ok("issue_pos_invoice", params());
  Json body = bo.data()["invoices"]["inv-1"]["request"];
  EXPECT_EQ(body["order_data"]["status"], "partially_refunded");
}

TEST_F(Invoices, FailuresWriteNothing) {
  const std::string path = "/api/orders/" + order_pid + "/invoice";
  struct Case {
    dev::Override answer;
    std::string text;
  };
  // A refusal passes on the body as it is, so an empty body leaves nothing after the colon. With
  // status 200 or 201 the answer is still checked: a missing number or a numeric id makes it
  // invalid, and nothing may be stored.
  const Case cases[] = {
      {{.status = 500, .body = std::string("szolgáltatás nem elérhető")},
       "Számla kiállítása sikertelen: szolgáltatás nem elérhető"},
      {{.status = 422, .body = std::string("")}, "Számla kiállítása sikertelen: "},
      {{.status = 201, .body = std::string(R"({"id": "i", "url": "u", "status": "issued"})")},
       "Érvénytelen számla válasz: missing field `number`"},
      {{.status = 200, .body = std::string(R"({"id": 5, "number": "n", "url": "u", "status": "s"})")},
       "Érvénytelen számla válasz: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    dev::Override o = c.answer;
    // The override serves one request only, so one case's answer cannot reach the next. The copy
    // is needed because the cases are const.
    o.times = 1;
    bo.set_override("POST", path, o);
    EXPECT_EQ(fails("issue_pos_invoice", params()), c.text);
    expect_untouched();
  }
  bo.set_override("POST", path, {.drop = true, .times = 1});
  // Only the beginning is compared, because the rest of the text comes from the transport.
  EXPECT_EQ(fails("issue_pos_invoice", params()).rfind("Számlázási hálózati hiba: ", 0), 0u);
  expect_untouched();

  // An answer without pdf_url is a valid invoice.
  bo.set_override("POST", path, {.status = 200, .body = std::string(R"({"id": "i", "number": "N-1", "url": "u", "status": "s"})"), .times = 1});
  EXPECT_TRUE(ok("issue_pos_invoice", params())["pdf_url"].is_null());
}

TEST_F(Invoices, RefusedBeforeAnyRequest) {
  Json p = params();
  p["params"]["order_pid"] = "nincs";
  EXPECT_EQ(fails("issue_pos_invoice", p), "Helyi rendelés nem található: Query returned no rows");
  // These two are refused with a message of their own and not as an order that was not found, so
  // the check comes before the lookup in the table.
  for (const std::string ref : {".", ".."}) {
    p["params"]["order_pid"] = ref;
    EXPECT_EQ(fails("issue_pos_invoice", p), "Érvénytelen rendelésazonosító: " + ref);
  }
  {
    auto d = t.state->lock();
    ASSERT_TRUE(delete_settings(*d, {"pos_token", "pos_token_expires", "pos_refresh_token"}).ok());
  }
  EXPECT_EQ(fails("issue_pos_invoice", params()), "Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító");
  EXPECT_EQ(order_requests(), 0u);
  expect_untouched();
  // The credential is gone by now, yet the error names the missing field: the arguments are parsed
  // before the credential is looked at.
  EXPECT_EQ(fails("issue_pos_invoice", {{"params", {{"client_name", "x"}}}}),
            "invalid args `params` for command `issue_pos_invoice`: missing field `order_pid`");
}

TEST_F(Invoices, UploadChecksAcceptWhatTheTillSends) {
  auto st = db.prepare("SELECT data FROM sync_queue WHERE entity_type = 'order'");
  ASSERT_TRUE(st.step());
  Json order = Json::parse(st.text(0));
  // Takes the data that create_order really queued and runs it through the server's own check, so
  // the till and the development back office cannot drift apart unnoticed.
  EXPECT_EQ(dev::check_order_upload(order), std::nullopt);
  OJson items = ok("get_order_items", {{"orderPid", order_pid}});
  OJson r = ok("create_return", {{"orderPid", order_pid}, {"orderItemId", items[0]["order_item_id"]}, {"quantity", 1},
                                 {"reason", "hibás"}, {"refundMethod", "cash"}});
  ok("process_refund", {{"returnPid", r["pid"]}});
  auto rs = db.prepare("SELECT data FROM sync_queue WHERE entity_type = 'return' ORDER BY id");
  int seen = 0;
  while (rs.step()) {
    EXPECT_EQ(dev::check_return_upload(Json::parse(rs.text(0))), std::nullopt) << rs.text(0);
    ++seen;
  }
  // The return has left two rows in the queue after create_return and process_refund, and both
  // pass the check. Counting them keeps the loop from passing on an empty queue.
  EXPECT_EQ(seen, 2);

  struct Case {
    std::function<void(Json&)> change;
    std::string problem;
  };
  const Case cases[] = {
      {[](Json& o) { o.erase("total"); }, "total is required"},
      {[](Json& o) { o["items"][0]["quantity"] = 1.5; }, "item.quantity must be an integer"},
      {[](Json& o) { o["customer"] = "x"; }, "customer must be an object or null"},
      {[](Json& o) { o["pid"] = ""; }, "pid must be a non-empty text"},
  };
  for (const auto& c : cases) {
    // Each change is made on a fresh copy of the valid order, so the reported problem can only
    // come from that one change.
    Json bad = order;
    c.change(bad);
    EXPECT_EQ(dev::check_order_upload(bad), c.problem);
  }
  EXPECT_EQ(dev::check_return_upload(Json{{"pid", "p"}, {"quantity", 0}, {"refund_amount", 0}, {"status", "pending"}}),
            "quantity must be positive");
  EXPECT_EQ(dev::check_return_upload(Json{{"pid", "p"}, {"quantity", 1}, {"refund_amount", 0}, {"status", "x"}}),
            "status must be pending or completed");
}

TEST_F(BackOfficeSales, AnImportedWebOrderCanBeInvoiced) {
  add_remote("web-pid-1", web_order());
  ASSERT_EQ(ok("search_orders", {{"query", "WEB-1001"}}).size(), 1u);
  OJson inv = ok("issue_pos_invoice", {{"params", {{"order_pid", "web-pid-1"}, {"client_name", "Teszt Kft."}}}});
  EXPECT_EQ(inv["number"], "VSK-000001");
  EXPECT_EQ(int_of("SELECT invoice_number = 'VSK-000001' FROM orders WHERE pid = ?1", "web-pid-1"), 1);
  // Its lines name no local product.
  const Json& items = bo.data()["invoices"]["inv-1"]["request"]["order_data"]["items"];
  // Two lines and not three, because the invoice is built from the stored order, where the import
  // kept one line per product name.
  ASSERT_EQ(items.size(), 2u);
  for (const auto& it : items) {
    EXPECT_TRUE(it["product_id"].is_null());
    EXPECT_TRUE(it["variant_id"].is_null());
  }
  EXPECT_EQ(items[0]["product_name"], "Tok");
}

}  // namespace
}  // namespace vesko
#endif
