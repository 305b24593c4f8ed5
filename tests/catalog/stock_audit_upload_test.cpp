/*
 * Runs a stock audit from creation through one count to finalizing, then hands the JSON body
 * queued in sync_queue to the back office's own check. The accepted body is then spoiled in one
 * way at a time to show that each change is refused.
 */
#include <gtest/gtest.h>

#include "catalog/catalog_calls.h"
#include "catalog/stock.h"
#include "devbackoffice/server.h"

namespace vesko {
namespace {

using AuditUpload = test::CatalogCommands;

TEST_F(AuditUpload, TheQueuedSummaryPassesTheBackOfficeCheck) {
  const auto p = test::add_product(db, "Tok");
  set_stock_for_product(db, p, 4);
  // The second product gives the audit a second item, which the "negative count" case needs for
  // items[1].
  test::add_product(db, "Fólia");
  const auto audit = ok("create_stock_audit");
  const std::string pid = audit["audit"]["pid"];
  ok("set_audit_item_count", OJson{{"auditPid", pid}, {"productId", p}, {"counted", 2}}.dump());
  ok("finalize_stock_audit", OJson{{"auditPid", pid}}.dump());

  auto st = db.prepare("SELECT data FROM sync_queue WHERE entity_type = 'stock_audit'");
  ASSERT_TRUE(st.step());
  const Json body = Json::parse(st.text(0));
  EXPECT_EQ(dev::check_stock_audit_upload(body), std::nullopt) << body.dump();

  // The check does refuse what a broken till would send.
  struct Case {
    const char* what;
    std::function<void(Json&)> spoil;
  };
  const Case cases[] = {
      {"open status", [](Json& b) { b["status"] = "open"; }},
      {"missing pid", [](Json& b) { b.erase("pid"); }},
      {"local time", [](Json& b) { b["finished_at"] = "2025-12-06 05:46:40"; }},
      {"negative count", [](Json& b) { b["items"][1]["counted_quantity"] = -1; }},
      {"extra key", [](Json& b) { b["items"][0]["note"] = "x"; }},
      {"too many corrections", [](Json& b) { b["discrepancy_items"] = 5; }},
  };
  for (const auto& c : cases) {
    // Each case spoils a fresh copy of the accepted body, so a refusal can only come from that one
    // change.
    Json bad = body;
    c.spoil(bad);
    EXPECT_NE(dev::check_stock_audit_upload(bad), std::nullopt) << c.what;
    if (std::string(c.what) == "negative count")
      EXPECT_EQ(dev::check_stock_audit_upload(bad), "item counted_quantity must not be negative");
  }
}

}  // namespace
}  // namespace vesko
