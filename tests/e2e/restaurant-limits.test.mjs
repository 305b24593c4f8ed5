// A slow back office never holds the till: a table's card payment whose
// request the back office holds past the till's 30 s limit ends there, is kept
// as not known, and the cashier goes on working; the closing wizard then names
// the payment still waiting before the drawer is counted.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  withTill,
  waitFor,
  el,
  backOfficeGate,
  shotAtSize,
  acceptAlert,
  toFloor,
  openPayment,
  forceCoarsePointer,
  shortControls,
} from "./lib.mjs";

const plain = (s) => s.replace(/\s/g, " ");

test("a card payment the back office holds past 30 s ends: kept as not known, the till free, and the closing wizard names it", async () => {
  await withTill(async (app, backOffice) => {
    await toFloor(app, backOffice);

    // The demo evening's guests at T-3 pay their whole bill by card; the back office holds the request.
    const t3 = await openPayment(app, backOffice, "T-3");
    const orderId = t3.active_order.id;
    const { gate, held } = backOfficeGate(backOffice, "POST", `/api/hospitality/orders/${orderId}/pay`);
    await app.click("pay-method-card");
    const due = Number(plain(await app.text("due")).replace(/\D/g, ""));
    assert.ok(due > 0);
    await gate(true);
    const pressed = Date.now();
    await app.click("pay-confirm");
    await waitFor(async () => (await held()) === 1, { what: "the payment held by the back office" });
    assert.match(plain(await app.text("payment-waiting")), /^A fizetés a háttérirodánál: válaszra vár… \d+ mp$/);
    assert.equal(await app.prop("payment-cancel", "disabled"), true);

    // The till's limit ends the wait: the payment's outcome is not known, and the cashier is told so.
    const alert = plain(await acceptAlert(app, "of the payment held past the limit"));
    assert.ok(Date.now() - pressed >= 30_000, `the limit came after ${Date.now() - pressed} ms`);
    assert.match(alert, /^Fizetési hiba: A háttériroda nem válaszolt időben\. {2}Asztal #T-3 .* fizetésére nem érkezett válasz/);
    const kept = await app.invoke("get_setting", { key: "pos_hospitality_pending" });
    assert.deepEqual(
      JSON.parse(kept.value).map((p) => [p.status, p.orderId, p.table, p.method, p.amount]),
      [["unknown", orderId, "T-3", "card", due]],
    );

    // The dialog is the cashier's again: no wait shown, its buttons free.
    await waitFor(async () => (await app.findAll("payment-waiting")).length === 0, { what: "the wait over" });
    assert.equal(await app.prop("payment-cancel", "disabled"), false);
    assert.equal(await app.prop("payment-close", "disabled"), false);
    await shotAtSize(app, "restaurant-payment-limit-1024x600", 1024, 600);
    await shotAtSize(app, "restaurant-payment-limit");
    await app.click("payment-cancel");
    await waitFor(async () => (await app.findAll("payment-dialog")).length === 0, { what: "the dialog closed" });
    assert.equal(await app.attr(el(await app.find("pending-payment")), "data-status"), "unknown");

    // The header leads elsewhere, where a notice points back to the payment.
    await app.click("nav-pos");
    await app.waitForPath("/");
    await app.find("sale-screen");
    await app.waitForText("pending-payments-notice", (t) => plain(t).includes("Asztal #T-3"));

    // The back office takes the payment late; the till records nothing by itself: settling finds it out.
    await gate(false);
    await waitFor(async () => (await backOffice.get(`/api/hospitality/orders/${orderId}`)).status === "paid", {
      what: "the back office taking the payment",
    });
    const orders = (await app.invoke("get_orders", {})).value.filter((o) => String(o.order_number).startsWith("ASZTAL-"));
    assert.deepEqual(orders, []);

    // Closing the day: the wizard names the payment before the count and leads to the tables.
    await app.click("nav-more");
    await app.find("more-menu");
    await app.click("menu-register");
    await app.waitForPath("/register");
    await app.click("register-close-open");
    await app.find("closing-wizard");
    await forceCoarsePointer(app);
    assert.equal((await app.findAll("wizard-kept-payment")).length, 1);
    assert.equal(plain(await app.text("wizard-kept-payment")), `Asztal #T-3: ${due.toLocaleString("hu-HU", { useGrouping: "always" }).replace(/\s/g, " ")} Ft`);
    assert.deepEqual(await shortControls(app, '[data-testid="wizard-kept-payments"]'), []);
    await shotAtSize(app, "register-wizard-kept-payments-1024x600", 1024, 600);
    await shotAtSize(app, "register-wizard-kept-payments");
    await app.click("wizard-kept-payments-open");
    await app.waitForPath("/restaurant");
    assert.equal(await app.attr(el(await app.find("pending-payment")), "data-status"), "unknown");
  });
});
