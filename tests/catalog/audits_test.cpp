/*
 * Checks the life of a stock audit by calling its commands on a test database and reading back
 * answers, stock, movements and the sync queue. Creating an audit freezes the expected quantities,
 * counts are then written against that snapshot, and finalising turns the differences into stock
 * corrections and one queued summary. Commands find the audit by the pid taken from the create
 * answer, and counting, clearing, finalising and deleting need it to be still open. Other tests
 * make single statements fail through triggers, to show what is undone and what is kept.
 */
#include "catalog/audits.h"

#include <gtest/gtest.h>

#include <regex>

#include "catalog/catalog_calls.h"
#include "catalog/stock.h"
#include "lib/clock.h"

namespace vesko {
namespace {

using test::add_product;
using test::add_stock_row;
using test::add_variant;
using test::count_rows;
using test::keys_of;
using test::ProductRow;
using test::scalar;

// The helpers only build arguments or seed stock; each test works on the fixture's `db`, both
// directly and through the commands that `ok` and `error` run.
struct Audits : test::CatalogCommands {
  // Without notes the argument is a bare `{}`, with no `notes` key at all. An empty string would
  // still be sent as a note.
  OJson create(std::optional<std::string> notes = std::nullopt) {
    return ok("create_stock_audit", notes ? OJson{{"notes", *notes}}.dump() : "{}");
  }
  // Takes the whole answer with `audit` and `items`, not the header alone.
  static std::string pid_of(const OJson& with_items) { return with_items["audit"]["pid"].get<std::string>(); }
  static std::string by_pid(const std::string& pid) { return OJson{{"auditPid", pid}}.dump(); }
  // The `note` key is left out when no note is given. That differs from passing "": a missing key
  // keeps the earlier note, an empty one replaces it.
  static std::string count(const std::string& pid, std::int64_t product, std::int64_t counted,
                           std::optional<std::string> note = std::nullopt) {
    OJson a{{"auditPid", pid}, {"productId", product}, {"counted", counted}};
    if (note) a["note"] = *note;
    return a.dump();
  }
  // Sets the stock directly, which records no stock movement, so tests can count movements from
  // zero after using it.
  std::int64_t product_with_stock(const std::string& name, std::int64_t qty) {
    const auto p = add_product(db, name);
    set_stock_for_product(db, p, qty);
    return p;
  }
};

TEST_F(Audits, CreateSnapshotsTheStockTrackedProducts) {
  const auto tok = product_with_stock("Tok", 10);
  const auto bare = add_product(db, "Adapter");  // no variant, no stock: expected 0
  add_product(db, "Szállítási díj", "fd-1");
  ProductRow dropship;
  dropship.name = "Dropship";
  dropship.is_dropship = 1;
  add_product(db, dropship);
  ProductRow inactive;
  inactive.name = "Inaktív";
  inactive.is_active = 0;
  add_product(db, inactive);

  const auto a = create("Év végi leltár");
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"audit", "items"}));
  const auto& h = a["audit"];
  EXPECT_EQ(keys_of(h), (std::vector<std::string>{"id", "pid", "status", "started_at", "finished_at", "total_items",
                                                  "discrepancy_items", "notes"}));
  EXPECT_EQ(h["status"], "open");
  // The start is stored to the second with a space between date and time, unlike `finished_at`,
  // which carries milliseconds and an offset.
  EXPECT_TRUE(std::regex_match(h["started_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(h["finished_at"].is_null());
  // Only Tok and Adapter are counted in; the `fd-1` product, the dropship one and the inactive one
  // get no line.
  EXPECT_EQ(h["total_items"], 2);
  EXPECT_EQ(h["discrepancy_items"], 0);
  EXPECT_EQ(h["notes"], "Év végi leltár");
  EXPECT_EQ(pid_of(a).size(), 36u);

  const auto& items = a["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(keys_of(items[0]), (std::vector<std::string>{"id", "pid", "audit_id", "product_id", "product_name",
                                                         "expected_quantity", "counted_quantity", "difference",
                                                         "note"}));
  // Lines follow the product name, not the order of adding: Adapter comes before Tok although Tok
  // was added first.
  EXPECT_EQ(items[0]["product_id"], bare);
  EXPECT_EQ(items[0]["expected_quantity"], 0);
  EXPECT_EQ(items[1]["product_id"], tok);
  EXPECT_EQ(items[1]["expected_quantity"], 10);
  EXPECT_EQ(items[1]["audit_id"], h["id"]);
  // An uncounted line holds null, not 0, because a count of 0 is a real result that would correct
  // the stock.
  for (const char* k : {"counted_quantity", "difference", "note"}) EXPECT_TRUE(items[1][k].is_null()) << k;
  // Taking the snapshot creates no variant for the bare product.
  EXPECT_EQ(default_variant_id(db, bare), std::nullopt);

  EXPECT_TRUE(create()["audit"]["notes"].is_null());
}

TEST_F(Audits, CountsOverwriteAndKeepTheDiscrepancyTally) {
  const auto a_id = product_with_stock("Alma tok", 5);
  const auto b_id = product_with_stock("Bőr tok", 2);
  const auto pid = pid_of(create());
  // Products added after the snapshot are not part of the audit.
  const auto late = product_with_stock("Utólagos", 1);

  // Reads the header afresh on each call, so the tally is checked as stored after every count.
  auto header = [&] { return ok("get_stock_audit", by_pid(pid))["audit"]; };

  // Counting the expected figure is no discrepancy.
  auto line = ok("set_audit_item_count", count(pid, a_id, 5, "polc 1"));
  EXPECT_EQ(line["counted_quantity"], 5);
  EXPECT_EQ(line["difference"], 0);
  EXPECT_EQ(line["note"], "polc 1");
  EXPECT_EQ(header()["discrepancy_items"], 0);

  // A recount replaces the count; without a note the earlier note stays.
  line = ok("set_audit_item_count", count(pid, a_id, 3));
  EXPECT_EQ(line["counted_quantity"], 3);
  // The difference is counted minus expected, here 3 - 5 = -2, so a shortage is negative and a
  // surplus positive.
  EXPECT_EQ(line["difference"], -2);
  EXPECT_EQ(line["note"], "polc 1");
  EXPECT_EQ(header()["discrepancy_items"], 1);

  line = ok("set_audit_item_count", count(pid, b_id, 4, ""));
  // 4 counted against 2 expected gives +2. With the other line still at -2 the tally is 2: it
  // counts lines that differ, and opposite signs do not cancel out.
  EXPECT_EQ(line["difference"], 2);
  EXPECT_EQ(line["note"], "");
  EXPECT_EQ(header()["discrepancy_items"], 2);

  // Back at the expected 5, this line's difference is 0 again, so the tally must also go down,
  // from 2 to 1.
  line = ok("set_audit_item_count", count(pid, a_id, 5));
  EXPECT_EQ(header()["discrepancy_items"], 1);

  // Refusals change nothing.
  const auto before = ok("get_stock_audit", by_pid(pid));
  // An open audit without a line for the product and an audit that cannot be found give different
  // messages.
  EXPECT_EQ(error("set_audit_item_count", count(pid, late, 1)), "Tétel nem található a leltárban");
  EXPECT_EQ(error("set_audit_item_count", count(pid, b_id, -1, "x")), "A megszámolt mennyiség nem lehet negatív");
  EXPECT_EQ(error("set_audit_item_count", count("nincs", a_id, 1)), "Nyitott leltár nem található");
  EXPECT_EQ(ok("get_stock_audit", by_pid(pid)), before);
}

// A count the cashier takes back (a refused entry after part of it was saved)
// leaves the line uncounted again, so finalising leaves that product's stock alone.
TEST_F(Audits, AClearedCountLeavesTheLineUncountedAndItsStockAlone) {
  const auto tok = product_with_stock("Tok", 6);
  const auto kabel = product_with_stock("Kábel", 4);
  const auto pid = pid_of(create());
  // Same arguments as `count` but without `counted` and `note`; the audit is a parameter so that
  // an unknown pid can be tried too.
  auto clear = [&](const std::string& audit, std::int64_t product) {
    return OJson{{"auditPid", audit}, {"productId", product}}.dump();
  };
  // Tok is 1 against 6 and Kábel 5 against 4, so both lines differ before one of them is cleared.
  ok("set_audit_item_count", count(pid, tok, 1, "polc 2"));
  ok("set_audit_item_count", count(pid, kabel, 5));
  EXPECT_EQ(ok("get_stock_audit", by_pid(pid))["audit"]["discrepancy_items"], 2);

  const auto line = ok("clear_audit_item_count", clear(pid, tok));
  EXPECT_TRUE(line["counted_quantity"].is_null());
  EXPECT_TRUE(line["difference"].is_null());
  // Clearing takes back the count and its difference but keeps the note.
  EXPECT_EQ(line["note"], "polc 2");
  EXPECT_EQ(ok("get_stock_audit", by_pid(pid))["audit"]["discrepancy_items"], 1);
  // Clearing an uncounted line changes nothing.
  EXPECT_EQ(ok("clear_audit_item_count", clear(pid, tok)), line);

  // Refusals change nothing.
  const auto before = ok("get_stock_audit", by_pid(pid));
  const auto late = product_with_stock("Utólagos", 1);
  EXPECT_EQ(error("clear_audit_item_count", clear(pid, late)), "Tétel nem található a leltárban");
  EXPECT_EQ(error("clear_audit_item_count", clear("nincs", kabel)), "Nyitott leltár nem található");
  EXPECT_EQ(ok("get_stock_audit", by_pid(pid)), before);

  const auto done = ok("finalize_stock_audit", by_pid(pid));
  EXPECT_EQ(done["audit"]["discrepancy_items"], 1);
  // The withdrawn count of 1 must not reach the stock: Tok stays at 6, while Kábel moves from 4 to
  // its counted 5.
  EXPECT_EQ(stock_qty_for_product(db, tok), 6);
  EXPECT_EQ(stock_qty_for_product(db, kabel), 5);
  EXPECT_EQ(error("clear_audit_item_count", clear(pid, kabel)), "Nyitott leltár nem található");
}

TEST_F(Audits, FinalizeAppliesCountsAndQueuesAnAlphabeticalSummary) {
  const auto kabel = product_with_stock("Kábel", 10);
  const auto fólia = product_with_stock("Fólia", 4);
  const auto tok = product_with_stock("Tok", 6);
  const auto audit = create();
  const auto pid = pid_of(audit);
  const auto audit_id = audit["audit"]["id"].get<std::int64_t>();

  ok("set_audit_item_count", count(pid, kabel, 7));
  ok("set_audit_item_count", count(pid, fólia, 4));  // equal: no correction
  // A sale after the snapshot: the count still wins, the movement is against the snapshot.
  set_stock_for_product(db, kabel, 8);
  set_stock_for_product(db, tok, 1);  // never counted: left alone

  // The clock is fixed just before finalising because the same instant is expected in
  // `finished_at`, in the queue row's `created_at` and inside the payload.
  t.clock.set(TimePoint(std::chrono::seconds(1'765'000'000) + std::chrono::milliseconds(250)));
  const auto done = ok("finalize_stock_audit", by_pid(pid));
  EXPECT_EQ(done["audit"]["status"], "finalized");
  EXPECT_EQ(done["audit"]["finished_at"], "2025-12-06T05:46:40.250+00:00");
  EXPECT_EQ(done["audit"]["discrepancy_items"], 1);

  // Stock had dropped to 8 since the snapshot and is set to the counted 7. The movement below is 7
  // - 10 = -3, measured from the snapshot, not the -1 by which the stock really changes here.
  EXPECT_EQ(stock_qty_for_product(db, kabel), 7);
  EXPECT_EQ(stock_qty_for_product(db, fólia), 4);
  EXPECT_EQ(stock_qty_for_product(db, tok), 1);
  const auto moves = ok("list_stock_movements");
  // Three lines give one movement: Fólia's difference is 0 and Tok was not counted.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["product_id"], kabel);
  EXPECT_EQ(moves[0]["movement_type"], "audit");
  EXPECT_EQ(moves[0]["quantity_change"], -3);
  EXPECT_EQ(moves[0]["reason"], "Leltár korrekció");

  auto q = db.prepare("SELECT action, entity_type, entity_id, data, created_at FROM sync_queue");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "create");
  EXPECT_EQ(q.text(1), "stock_audit");
  EXPECT_EQ(q.int64(2), audit_id);
  EXPECT_EQ(q.text(4), "2025-12-06T05:46:40.250+00:00");
  // Lines in stored (snapshot) order, keys alphabetical throughout.
  const std::string expected = std::string(R"({"discrepancy_items":1,"finished_at":"2025-12-06T05:46:40.250+00:00",)") +
                               R"("items":[)" +
                               R"({"counted_quantity":4,"difference":0,"expected_quantity":4,"product_id":)" +
                               std::to_string(fólia) + R"(,"product_name":"Fólia"},)" +
                               R"({"counted_quantity":7,"difference":-3,"expected_quantity":10,"product_id":)" +
                               std::to_string(kabel) + R"(,"product_name":"Kábel"},)" +
                               R"({"counted_quantity":null,"difference":null,"expected_quantity":6,"product_id":)" +
                               std::to_string(tok) + R"(,"product_name":"Tok"}],)" + R"("pid":")" + pid +
                               R"(","status":"finalized"})";
  // Compared as text, so key order and spacing matter too. The uncounted Tok line is still part of
  // the summary, with nulls for its count and difference.
  EXPECT_EQ(q.text(3), expected);
  EXPECT_FALSE(q.step());

  // A finalized audit takes no count, no second finalisation and no deletion, and stays readable.
  EXPECT_EQ(error("set_audit_item_count", count(pid, kabel, 1)), "Nyitott leltár nem található");
  EXPECT_EQ(error("finalize_stock_audit", by_pid(pid)), "Nyitott leltár nem található");
  EXPECT_EQ(error("delete_stock_audit", by_pid(pid)), "Nyitott leltár nem található");
  EXPECT_EQ(ok("get_stock_audit", by_pid(pid)), done);
  // The refused second finalisation queued no further summary and wrote no further movement.
  EXPECT_EQ(count_rows(db, "sync_queue"), 1);
  EXPECT_EQ(count_rows(db, "stock_movements"), 1);
}

TEST_F(Audits, AnEmptyAuditFinalizesWithAnEmptySummary) {
  // The `TT-1` product gets no line, which leaves an audit with nothing to count; finalising it
  // still queues a summary.
  add_product(db, "Szolgáltatás", "TT-1");
  const auto a = create();
  EXPECT_EQ(a["audit"]["total_items"], 0);
  EXPECT_EQ(a["items"], OJson::array());
  const auto done = ok("finalize_stock_audit", by_pid(pid_of(a)));
  EXPECT_EQ(done["audit"]["discrepancy_items"], 0);
  auto q = db.prepare("SELECT data FROM sync_queue");
  ASSERT_TRUE(q.step());
  const auto payload = Json::parse(q.text(0));
  EXPECT_EQ(payload["items"], Json::array());
  EXPECT_EQ(payload["discrepancy_items"], 0);
  EXPECT_EQ(payload["status"], "finalized");
}

TEST_F(Audits, DeleteRemovesAnOpenAuditWithItsLines) {
  const auto p = product_with_stock("Tok", 3);
  const auto keep = pid_of(create());
  // Two audits can be open at once, each with its own line for the same product, so the deletion
  // has to pick the right lines.
  const auto drop = pid_of(create());
  ok("set_audit_item_count", count(drop, p, 1));
  EXPECT_TRUE(ok("delete_stock_audit", by_pid(drop)).is_null());
  EXPECT_EQ(error("get_stock_audit", by_pid(drop)), "Query returned no rows");
  EXPECT_EQ(error("delete_stock_audit", by_pid(drop)), "Nyitott leltár nem található");
  EXPECT_EQ(count_rows(db, "stock_audits"), 1);
  EXPECT_EQ(count_rows(db, "stock_audit_items"), 1);
  EXPECT_EQ(ok("get_stock_audit", by_pid(keep))["items"].size(), 1u);
  // The count of 1 in the deleted audit never touched the stock; counts are applied only by
  // finalising.
  EXPECT_EQ(stock_qty_for_product(db, p), 3);
}

TEST_F(Audits, ListIsNewestFirstThenHigherIdFirst) {
  EXPECT_EQ(ok("list_stock_audits"), OJson::array());
  const auto first = create("első")["audit"]["id"].get<std::int64_t>();
  const auto second = create("második")["audit"]["id"].get<std::int64_t>();
  const auto third = create("harmadik")["audit"]["id"].get<std::int64_t>();
  db.exec("UPDATE stock_audits SET started_at = '2030-01-01 10:00:00' WHERE notes = 'első'");
  // The second and third audits get the same start time, so only the id can order them: the third,
  // with the higher id, comes first.
  db.exec("UPDATE stock_audits SET started_at = '2020-01-01 10:00:00' WHERE notes != 'első'");
  const auto list = ok("list_stock_audits");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], first);
  EXPECT_EQ(list[1]["id"], third);
  EXPECT_EQ(list[2]["id"], second);
}

// RAISE(ABORT) undoes only the statement that fired the trigger. Earlier writes of the command
// vanish only if the command rolls back its whole transaction, which is what the row counts after
// each failure show.
TEST_F(Audits, FailuresPartWayLeaveNothingBehind) {
  const auto a = product_with_stock("Alma", 5);
  const auto b = product_with_stock("Bőr", 5);

  {
    SCOPED_TRACE("create: a product without a name fails the snapshot after the header");
    ProductRow nameless;
    nameless.name = std::nullopt;
    const auto n = add_product(db, nameless);
    EXPECT_NE(error("create_stock_audit").find("Invalid column type Null"), std::string::npos);
    EXPECT_EQ(count_rows(db, "stock_audits"), 0);
    // The nameless product has to go, or each later create in this test would fail on it as well.
    db.prepare("DELETE FROM products WHERE id = ?1").bind_all(n).run();
  }
  {
    SCOPED_TRACE("create: a line insert fails after the header and a line");
    // Lines are written in name order, so Alma's line is already in when Bőr's is refused.
    db.exec(
        "CREATE TRIGGER fail_second_line BEFORE INSERT ON stock_audit_items WHEN NEW.product_name = 'Bőr' "
        "BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
    EXPECT_EQ(error("create_stock_audit"), "line refused");
    EXPECT_EQ(count_rows(db, "stock_audits"), 0);
    EXPECT_EQ(count_rows(db, "stock_audit_items"), 0);
    db.exec("DROP TRIGGER fail_second_line");
  }

  const auto pid = pid_of(create());
  ok("set_audit_item_count", count(pid, a, 1));
  ok("set_audit_item_count", count(pid, b, 2));
  const auto before = ok("get_stock_audit", by_pid(pid));

  {
    SCOPED_TRACE("finalize: the second correction's movement fails");
    // The trigger refuses only Bőr's movement. Alma's correction comes first and would leave its
    // stock at 1 if it were not rolled back.
    db.exec(
        "CREATE TRIGGER fail_b BEFORE INSERT ON stock_movements WHEN NEW.product_id = " + std::to_string(b) +
        " BEGIN SELECT RAISE(ABORT, 'movement refused'); END;");
    EXPECT_EQ(error("finalize_stock_audit", by_pid(pid)), "movement refused");
    db.exec("DROP TRIGGER fail_b");
  }
  for (auto p : {a, b}) EXPECT_EQ(stock_qty_for_product(db, p), 5);
  EXPECT_EQ(count_rows(db, "stock_movements"), 0);
  EXPECT_EQ(count_rows(db, "sync_queue"), 0);
  // The audit is still open with both counts in place, so it can be finalised again without
  // recounting.
  EXPECT_EQ(ok("get_stock_audit", by_pid(pid)), before);

  {
    SCOPED_TRACE("delete: the header delete fails after the lines went");
    db.exec("CREATE TRIGGER keep_audits BEFORE DELETE ON stock_audits BEGIN SELECT RAISE(ABORT, 'delete refused'); END;");
    EXPECT_EQ(error("delete_stock_audit", by_pid(pid)), "delete refused");
    // Both lines are back, although they were deleted before the header delete was refused.
    EXPECT_EQ(count_rows(db, "stock_audit_items"), 2);
    db.exec("DROP TRIGGER keep_audits");
  }

  // Once the fault is gone the same audit finalizes exactly once.
  ok("finalize_stock_audit", by_pid(pid));
  EXPECT_EQ(count_rows(db, "stock_movements"), 2);
  EXPECT_EQ(stock_qty_for_product(db, a), 1);
  EXPECT_EQ(stock_qty_for_product(db, b), 2);
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(Audits, AFailedQueueInsertStillFinalizes) {
  const auto p = product_with_stock("Tok", 5);
  const auto pid = pid_of(create());
  ok("set_audit_item_count", count(pid, p, 3));
  // Unlike a refused movement, a refused queue insert does not undo the finalisation: the status,
  // the stock and the movement are kept, and only the queue row is absent.
  test::fail_inserts_into(db, "sync_queue", "queue refused");
  const auto done = ok("finalize_stock_audit", by_pid(pid));
  EXPECT_EQ(done["audit"]["status"], "finalized");
  EXPECT_EQ(done["audit"]["discrepancy_items"], 1);
  EXPECT_EQ(stock_qty_for_product(db, p), 3);
  EXPECT_EQ(count_rows(db, "stock_movements"), 1);
  EXPECT_EQ(count_rows(db, "sync_queue"), 0);
  EXPECT_EQ(error("finalize_stock_audit", by_pid(pid)), "Nyitott leltár nem található");
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(Audits, LoadReadsNullableColumnsAndRefusesOtherNulls) {
  const auto p = product_with_stock("Tok", 1);
  const auto pid = pid_of(create());
  auto loaded = load_audit_with_items(db, pid);
  ASSERT_EQ(loaded.items.size(), 1u);
  EXPECT_EQ(loaded.items[0].product_id, p);
  EXPECT_FALSE(loaded.items[0].counted_quantity.has_value());
  EXPECT_THROW(load_audit_with_items(db, "nincs"), DbError);
  // SQLite keeps text that is no number as text even in an integer column, so the value is stored
  // and only reading it as an integer fails, for the list and for the single audit alike.
  db.exec("UPDATE stock_audits SET total_items = 'sok'");
  EXPECT_NE(error("list_stock_audits").find("Invalid column type Text"), std::string::npos);
  EXPECT_NE(error("get_stock_audit", by_pid(pid)).find("Invalid column type Text"), std::string::npos);
}

}  // namespace
}  // namespace vesko
