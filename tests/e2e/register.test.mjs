// The money screens in the real window against the development back office:
// a shift opened, sold in, topped up and paid out on /register, a partial
// refund on /refunds, the shift closed with the wizard and its Z report
// printed to PDF, and the day's takings on /reports.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { withTill, signIn, waitFor, pngSize, shotFile, el, tapThenKeys, forceCoarsePointer, shortControls } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

// The view of the 1280 x 800 window as a PNG.
async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, 1280, name);
}

async function openFromMenu(app, item, path) {
  await app.click("nav-more");
  await app.find("more-menu");
  await app.click(item);
  await app.waitForPath(path);
}

// Amounts as the screen writes them: "25 000 Ft" with no-break spaces.
const ft = (n) => new Intl.NumberFormat("hu-HU", { maximumFractionDigits: 0, useGrouping: "always" }).format(n).replace(/\s/g, "\u00a0") + "\u00a0Ft";
const plain = (text) => text.replace(/[\u00a0\u202f]/g, " ");

const W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// The first element with this data-testid inside `parent` (an element from findAll).
async function inside(app, parent, testid) {
  const found = await app.call("POST", `/element/${parent}/element`, { using: "css selector", value: `[data-testid="${testid}"]` });
  return el(found[W3C_ELEMENT]);
}

async function ok(app, name, args = {}) {
  const r = await app.invoke(name, args);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
  return r.value;
}

async function stockOf(app, productId) {
  const rows = await ok(app, "get_inventory");
  return rows.find((r) => r.product_id === productId)?.quantity;
}

// A sale through the backend, as the checkout would record it.
async function sell(app, product, quantity, method, total = product.price * quantity) {
  const line = { product_id: product.id, variant_id: null, product_name: product.name, quantity, unit_price: product.price, total_price: product.price * quantity };
  return ok(app, "create_order", { order: { customer_id: null, items: [line], subtotal: total, tax_amount: 0, total, payment_method: method } });
}

async function sellTwoLines(app, a, b) {
  const items = [a, b].map((p) => ({ product_id: p.id, variant_id: null, product_name: p.name, quantity: 2, unit_price: p.price, total_price: p.price * 2 }));
  const total = items.reduce((s, i) => s + i.total_price, 0);
  return ok(app, "create_order", { order: { customer_id: null, items, subtotal: total, tax_amount: 0, total, payment_method: "cash" } });
}

test("a shift is opened, sold in, refunded from, closed with a printed Z report and shows on the reports", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await ok(app, "pull_catalog");
    const products = (await ok(app, "get_products")).filter((p) => p.price > 0);
    assert.ok(products.length >= 2, "the demo catalog has products to sell");
    const [phone, cover] = products;
    const inventory = await ok(app, "get_inventory");
    for (const p of [phone, cover]) {
      if (!(inventory.find((r) => r.product_id === p.id)?.quantity >= 5))
        await ok(app, "adjust_stock", { productId: p.id, quantityChange: 10, reason: "e2e" });
    }

    // ---- opening -------------------------------------------------------------
    await openFromMenu(app, "menu-register", "/register");
    await app.find("opening-form");
    assert.equal(await app.prop("register-open-cash", "value"), "20000");
    await waitFor(async () => (await app.text("history-count")) === "0 rögzített műszak", { what: "the empty history" });
    await shot(app, "register-opening");
    await app.type("register-open-cash", "25000");
    await app.click("register-open-submit");
    await app.find("shift-view");
    await app.waitForText("register-success", (t) => t === "Kassza sikeresen megnyitva!");
    assert.equal(await app.text("figure-opening"), ft(25000));
    await waitFor(async () => (await app.attr("shift-badge", "data-open")) === "true", { what: "the open badge" });

    // ---- sales, then money in and out --------------------------------------------
    const cashSale = await sellTwoLines(app, phone, cover);
    const cashTotal = cashSale.total;
    const cardSale = await sell(app, cover, 1, "card");
    await app.click("register-refresh");
    await waitFor(async () => (await app.text("figure-cash")) === ft(cashTotal), { what: "the cash takings" });
    assert.equal(await app.text("figure-card"), ft(cardSale.total));

    for (const [type, amount, reason] of [["cash_in", 5000, "Váltópénz pótlás széfből"], ["cash_out", 2000, "Futárkifizetés"]]) {
      await app.click("register-movement-open");
      await app.find("movement-dialog");
      await app.click(`movement-type-${type}`);
      await app.type("movement-amount", amount);
      await app.type("movement-reason", reason);
      if (type === "cash_in") await shot(app, "register-movement");
      if (type === "cash_out") {
        // More than the drawer should hold is refused with that figure, and the dialog stays.
        await app.type("movement-amount", 999999);
        await app.click("movement-save");
        const held = 25000 + cashTotal + 5000;
        await app.waitForText("register-error", (t) => t === `Hiba a készpénzmozgás rögzítésekor: A kivét nem lehet több a fiókban várható készpénznél (${ft(held)}).`);
        await app.find("movement-dialog");
        await shot(app, "register-cash-out-refused");
        await app.type("movement-amount", amount);
      }
      await app.click("movement-save");
      const word = type === "cash_in" ? "Készpénz befizetés" : "Készpénz kifizetés";
      await app.waitForText("register-success", (t) => t === `${word} sikeresen rögzítve!`);
    }
    await waitFor(async () => (await app.findAll("movement-row")).length === 2, { what: "two movement rows" });
    let expected = 25000 + cashTotal + 5000 - 2000;
    await waitFor(async () => (await app.text("figure-expected")) === ft(expected), { what: "the expected cash" });
    await shot(app, "register-shift");

    // ---- a partial refund of one line ----------------------------------------------------
    const stockBefore = await stockOf(app, cover.id);
    await openFromMenu(app, "menu-refunds", "/refunds");
    await app.find("refunds-screen");
    await app.click("refunds-form-toggle");
    await app.find("refunds-form");
    await app.type("refunds-search", cashSale.order_number);
    const saleCard = await waitFor(async () => {
      for (const id of await app.findAll("refunds-sale")) if ((await app.attr(el(id), "data-order-number")) === cashSale.order_number) return el(id);
      return null;
    }, { what: "the sale in the search results" });
    await shot(app, "refunds-finder");
    await app.click(await inside(app, saleCard.id, "refunds-choose-sale"));
    await app.find("refunds-panel");
    await waitFor(async () => (await app.findAll("refunds-line")).length === 2, { what: "the two lines" });
    // One piece of the cover only: the phone line off, the cover line down to 1.
    const [phoneLine, coverLine] = await app.findAll("refunds-line");
    await app.click(await inside(app, phoneLine, "refunds-line-check"));
    await app.click(await inside(app, coverLine, "refunds-line-minus"));
    await waitFor(async () => (await app.text("refunds-piece-count")) === "1 db tétel", { what: "one piece chosen" });
    assert.equal(await app.attr("refunds-mode-partial", "class").then((c) => c.includes("active")), true);
    await app.type("refunds-reason", "Méretcsere");
    await shot(app, "refunds-partial");
    const refundText = plain(await app.text("refunds-total"));
    assert.equal(refundText, plain(ft(cover.price)));
    await app.click("refunds-confirm");
    await app.waitForText("refunds-message", (t) => t === "1 visszavételi tétel sikeresen lekönyvelve és visszatérítve!");
    await waitFor(async () => (await app.findAll("refunds-local-return")).length === 1, { what: "the return in the list" });
    assert.equal(await app.attr("refunds-local-return", "data-status"), "completed");
    assert.equal(await stockOf(app, cover.id), stockBefore + 1);
    const returns = await ok(app, "get_returns");
    assert.equal(returns.length, 1);
    assert.equal(returns[0].quantity, 1);
    assert.equal(returns[0].refund_amount, cover.price);
    await shot(app, "refunds-done");

    // The web tab lists the back office's return requests; approving one moves it on.
    await app.click("refunds-tab-web");
    await app.find("refunds-web");
    const requests = await backOffice.get("/api/returns");
    await waitFor(async () => (await app.findAll("refunds-web-return")).length === requests.length, { what: "the web return requests" });
    const pending = requests.find((r) => r.status === "pending");
    await app.click("refunds-web-approve");
    await app.waitForText("refunds-message", (t) => t === "Web visszaküldés frissítve!");
    assert.equal((await backOffice.get("/api/returns")).find((r) => r.pid === pending.pid).status, "approved");
    await waitFor(async () => (await app.findAll("refunds-web-approve")).length === 0, { what: "no request left to approve" });
    await shot(app, "refunds-web");

    // ---- the refund counts in the shift -----------------------------------------------------
    await openFromMenu(app, "menu-register", "/register");
    await app.find("shift-view");
    const summary = await ok(app, "get_shift_summary", {});
    assert.equal(summary.cash_refunds_sum, cover.price);
    assert.equal(summary.cash_refunds_count, 1);
    expected -= cover.price;
    await waitFor(async () => (await app.text("figure-expected")) === ft(expected), { what: "the expected cash after the refund" });

    // ---- closing with the wizard --------------------------------------------------------------
    await app.click("register-close-open");
    await app.find("closing-wizard");
    // Count the drawer 100 forints over what is expected: notes of 1000, then five 20s.
    const thousands = Math.floor(expected / 1000);
    await app.type("denomination-count-1000", thousands);
    const rest = expected - thousands * 1000 + 100;
    assert.equal(rest % 5, 0);
    await app.type("denomination-count-5", rest / 5);
    await waitFor(async () => (await app.text("wizard-counted")) === ft(expected + 100), { what: "the counted total" });
    await shot(app, "register-wizard-count");
    await app.click("wizard-next");
    await app.find("wizard-terminal");
    assert.equal(await app.prop("wizard-terminal", "value"), String(cardSale.total));
    await waitFor(async () => (await app.text("wizard-terminal-diff")).includes("Egyezik (0 Ft)"), { what: "the matching terminal" });
    await app.click("wizard-next");
    await app.find("wizard-review");
    assert.equal(await app.text("wizard-difference"), `+${ft(100)} (Többlet)`);
    await shot(app, "register-wizard-review");
    await app.click("wizard-close-shift");
    await app.find("closing-card");
    await waitFor(async () => (await app.text("closing-difference")) === `+${ft(100)} (Többlet)`, { what: "the closing difference" });
    await app.find("opening-form");
    await waitFor(async () => (await app.attr("shift-badge", "data-open")) === "false", { what: "the closed badge" });
    await shot(app, "register-closed");

    // The Z report printed through the print path, read back from the PDF.
    await app.click("closing-print");
    await app.find("preview-dialog");
    await waitFor(async () => (await app.text("preview-title")).startsWith("Z-Jelentés Zárási Bizonylat ("), { what: "the preview" });
    await shot(app, "register-z-preview");
    const pdf = await app.waitForPrint();
    assert.equal(Math.round(pdf.pageSize.width), 595, "an A4 page");
    // The PDF's text carries the fonts' ligatures ("ﬁ"); compatibility form undoes them.
    const text = plain(pdf.text.normalize("NFKC"));
    assert.match(text, /NAPI KASSZA ÉS PÉNZTÁRGÉP ZÁRÁS \(Z-JELENTÉS\)/);
    assert.match(text, new RegExp(`Kezdő készpénz \\(Nyitó váltópénz\\):\\s+${plain(ft(25000))}`));
    assert.match(text, new RegExp(`ÖSSZESÍTVE\\s+2 db\\s+${plain(ft(cashTotal + cardSale.total))}`));
    assert.match(text, new RegExp(`Megszámolt fizikai készpénz záráskor:\\s+${plain(ft(expected + 100))}`));
    assert.match(text, new RegExp(`Kasszaeltérés \\(Többlet / Hiány\\):\\s+\\+${plain(ft(100))} \\(TÖBBLET\\)`));

    // Offered in the browser as a saved document named after the closing.
    await app.click("preview-open");
    const opened = await waitFor(() => app.opened().find((line) => /Kasszazaras[^/]*\.html$/.test(line)), { what: "the report opened in the browser" });
    assert.match(readFileSync(opened, "utf8"), /Z-000001/);
    await app.click("preview-close");
    await waitFor(async () => (await app.findAll("preview-dialog")).length === 0, { what: "the preview closed" });

    // ---- the day's takings ----------------------------------------------------------------------
    await openFromMenu(app, "menu-reports", "/reports");
    await app.find("reports-screen");
    const takings = cashTotal + cardSale.total;
    await waitFor(async () => (await app.text("reports-total")) === ft(takings), { what: "the day's takings" });
    assert.equal(await app.text("reports-count"), "2");
    assert.equal((await app.findAll("reports-method")).length, 2);
    assert.equal((await app.findAll("reports-order")).length, 2);
    await shot(app, "reports");
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);
  });
});

// The box of the element with this data-testid against the view's height.
const belowFold = (app, testid) =>
  app.eval(
    "const e = document.querySelector('[data-testid=\"' + arguments[0] + '\"]'); return !e || e.getBoundingClientRect().bottom > window.innerHeight;",
    testid,
  );

// The view at another window size, as a PNG of the whole view.
async function shotAt(app, name, width, height) {
  await app.call("POST", "/window/rect", { width, height });
  await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${width} px wide view` });
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, width, name);
}

const focusedOn = (app, testid) => app.eval(`return document.activeElement?.dataset.testid === arguments[0]`, testid);

test("a tap on a prefilled amount and the keys of another replace it: the opening cash and the card terminal total", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await ok(app, "pull_catalog");
    const [cover] = (await ok(app, "get_products")).filter((p) => p.price > 0);

    await openFromMenu(app, "menu-register", "/register");
    await app.find("opening-form");
    assert.equal(await app.prop("register-open-cash", "value"), "20000");
    assert.equal(await focusedOn(app, "register-open-cash"), false, "the tap below is the first one");
    // The mouse button coming up must not drop the selection the tap made.
    await app.tapType('[data-testid="register-open-cash"]', "15000");
    assert.equal(await app.prop("register-open-cash", "value"), "15000");
    await shotAt(app, "register-opening-typed-over-1024x600", 1024, 600);
    await shotAt(app, "register-opening-typed-over", 1280, 800);
    // A second tap places the caret: the cashier mends the amount instead of replacing it.
    await app.tapType('[data-testid="register-open-cash"]', "0");
    assert.equal(await app.prop("register-open-cash", "value"), "150000");
    await app.tapType('[data-testid="register-open-cash"]', "\uE003");
    assert.equal(await app.prop("register-open-cash", "value"), "15000");
    await app.click("register-open-submit");
    await app.find("shift-view");
    assert.equal(await app.text("figure-opening"), ft(15000));
    assert.equal((await ok(app, "get_active_shift")).opening_cash, 15000);

    const card = await sell(app, cover, 1, "card");
    await app.click("register-refresh");
    await waitFor(async () => (await app.text("figure-card")) === ft(card.total), { what: "the card takings" });
    await app.click("register-close-open");
    await app.find("closing-wizard");
    await app.click("wizard-next");
    await app.find("wizard-terminal");
    assert.equal(await app.prop("wizard-terminal", "value"), String(card.total));
    const counted = card.total + 1000;
    await app.tapType('[data-testid="wizard-terminal"]', String(counted));
    assert.equal(await app.prop("wizard-terminal", "value"), String(counted));
    await waitFor(async () => plain(await app.text("wizard-terminal-diff")).includes(plain(ft(1000))), { what: "the terminal 1 000 Ft over" });
    await shot(app, "register-wizard-terminal-typed-over");
  });
});

// Screenshots of the view now at 1024 x 600 and at 1280 x 800, back at 1280 x 800.
async function shotsAtBothSizes(app, name) {
  await shotAt(app, `${name}-1024x600`, 1024, 600);
  await shotAt(app, `${name}-1280x800`, 1280, 800);
}

test("every key typed right after a tap lands in the opening cash and the denomination counts, and the wizard's first tap selects the count it opened in", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await openFromMenu(app, "menu-register", "/register");
    await app.find("opening-form");
    assert.equal(await app.prop("register-open-cash", "value"), "20000");
    // A tap, then the amount, the first key 0, 20 and 50 ms after the button came up.
    for (const [after, amount] of [[0, "15000"], [20, "16000"], [50, "17000"]]) {
      await app.eval("document.activeElement?.blur(); return true;");
      await tapThenKeys(app, '[data-testid="register-open-cash"]', [...amount], after);
      await waitFor(async () => (await app.prop("register-open-cash", "value")) === amount, { what: `${amount} typed ${after} ms after the tap` });
    }
    await shotsAtBothSizes(app, "register-opening-typed-after-tap");
    await app.click("register-open-submit");
    await app.find("shift-view");
    assert.equal((await ok(app, "get_active_shift")).opening_cash, 17000);

    await app.click("register-close-open");
    await app.find("closing-wizard");
    // The wizard gives the 20 000 Ft count the cursor; the cashier's first tap there selects its 0.
    await waitFor(() => focusedOn(app, "denomination-count-20000"), { what: "the cursor in the 20 000 Ft count" });
    await tapThenKeys(app, '[data-testid="denomination-count-20000"]', ["1"], 0);
    await waitFor(async () => (await app.prop("denomination-count-20000", "value")) === "1", { what: "one 20 000 Ft note" });
    for (const [after, note] of [[0, 10000], [20, 5000], [50, 2000]]) {
      await tapThenKeys(app, `[data-testid="denomination-count-${note}"]`, ["1", "2"], after);
      await waitFor(async () => (await app.prop(`denomination-count-${note}`, "value")) === "12", { what: `12 in the ${note} Ft count, typed ${after} ms after the tap` });
    }
    await waitFor(async () => (await app.text("wizard-counted")) === ft(20000 + 12 * (10000 + 5000 + 2000)), { what: "the counted total" });
    await shotsAtBothSizes(app, "register-wizard-typed-after-tap");
  });
});

test("a discounted sale partly refunded in cash pays back to 5 forints, and the drawer counted in coins balances at 1024 x 600", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await ok(app, "pull_catalog");
    const products = (await ok(app, "get_products")).filter((p) => p.price > 0).slice(0, 3);
    assert.equal(products.length, 3, "the demo catalog has three products to sell");

    await openFromMenu(app, "menu-register", "/register");
    await app.find("opening-form");
    await app.type("register-open-cash", "20000");
    await app.click("register-open-submit");
    await app.find("shift-view");

    // Three lines sold with about 15 % off the whole order and the total rounded
    // to 5 Ft for cash, such that the first line's share is no multiple of 5.
    const items = products.map((p) => ({ product_id: p.id, variant_id: null, product_name: p.name, quantity: 1, unit_price: p.price, total_price: p.price }));
    const listed = items.reduce((s, i) => s + i.total_price, 0);
    let total = Math.round((listed * 0.85) / 5) * 5;
    while (Math.round((items[0].total_price * total) / listed) % 5 === 0) total += 5;
    const sale = await ok(app, "create_order", { order: { customer_id: null, items, subtotal: total, tax_amount: 0, total, payment_method: "cash" } });

    // The first line alone goes back, paid in cash.
    await openFromMenu(app, "menu-refunds", "/refunds");
    await app.click("refunds-form-toggle");
    await app.type("refunds-search", sale.order_number);
    const saleCard = await waitFor(async () => {
      for (const id of await app.findAll("refunds-sale")) if ((await app.attr(el(id), "data-order-number")) === sale.order_number) return el(id);
      return null;
    }, { what: "the sale in the search results" });
    await app.click(await inside(app, saleCard.id, "refunds-choose-sale"));
    await waitFor(async () => (await app.findAll("refunds-line")).length === 3, { what: "the three lines" });
    const lines = await app.findAll("refunds-line");
    for (const line of lines.slice(1)) await app.click(await inside(app, line, "refunds-line-check"));
    await waitFor(async () => (await app.text("refunds-piece-count")) === "1 db tétel", { what: "one piece chosen" });
    // Its share to the forint, paid in cash to the nearest 5 forints.
    const exact = Math.round((items[0].total_price * total) / listed);
    const share = Math.floor(exact / 5 + 0.5) * 5;
    assert.equal(plain(await app.text("refunds-line-amount")), plain(ft(share)), "the line shows what is paid back");
    assert.equal(plain(await app.text("refunds-total")), plain(ft(share)));
    const diff = share - exact;
    assert.equal(
      plain(await app.text("refunds-rounding")),
      plain(`Eredeti összeg: ${ft(exact)} • Kerekítve: ${ft(share)} (${diff > 0 ? "+" : ""}${diff} Ft)`),
    );
    await app.type("refunds-reason", "Téves vásárlás");
    await app.eval("document.querySelector('[data-testid=\"refunds-rounding\"]').scrollIntoView({ block: 'center' })");
    await shot(app, "refunds-cash-rounded");
    await app.click("refunds-confirm");
    await waitFor(async () => (await app.findAll("refunds-local-return")).length === 1, { what: "the return in the list" });
    const [recorded] = await ok(app, "get_returns");
    assert.equal(recorded.refund_amount, share);
    // A card refund of the same line would be the exact share.
    assert.notEqual(share, exact);

    // The drawer is counted exactly and the shift closes with no difference.
    await openFromMenu(app, "menu-register", "/register");
    await app.find("shift-view");
    const expected = 20000 + total - share;
    await waitFor(async () => (await app.text("figure-expected")) === ft(expected), { what: "the whole-forint expected cash" });
    await app.call("POST", "/window/rect", { width: 1024, height: 600 });
    await waitFor(async () => (await app.eval("return window.innerWidth")) === 1024, { what: "a 1024 px wide view" });
    await app.click("register-close-open");
    await app.find("closing-wizard");
    await waitFor(async () => !(await belowFold(app, "wizard-next")), { what: "the next button in view at 1024 x 600" });
    await app.screenshot(shotFile("register-wizard-1024x600"));
    // Counted note by note and coin by coin: only multiples of 5 can be counted.
    assert.equal(expected % 5, 0, "a drawer of notes and coins can hold what is expected");
    const thousands = Math.floor(expected / 1000);
    await app.type("denomination-count-1000", thousands);
    await app.type("denomination-count-5", (expected - thousands * 1000) / 5);
    await waitFor(async () => (await app.text("wizard-counted")) === ft(expected), { what: "the counted total" });
    await app.click("wizard-next");
    await app.find("wizard-terminal");
    assert.equal(await belowFold(app, "wizard-next"), false, "the second step's next button in view");
    await app.click("wizard-next");
    await app.find("wizard-review");
    assert.equal(await app.text("wizard-difference"), "Egyezik (0 Ft)");
    assert.equal(await belowFold(app, "wizard-close-shift"), false, "the close button in view");
    await app.screenshot(shotFile("register-wizard-review-1024x600"));
    await app.click("wizard-close-shift");
    await app.find("closing-card");
    await waitFor(async () => (await app.text("closing-difference")) === "Egyezik (0 Ft)", { what: "the closing difference" });
    const [closed] = await ok(app, "get_shift_history", { limit: 1, offset: 0 });
    assert.equal(closed.difference, 0);
    assert.equal(closed.closing_cash_expected, expected);

    // The Z report's cash lines add up: opening + sales - refunds = expected = counted.
    await app.call("POST", "/window/rect", { width: 1280, height: 800 });
    await waitFor(async () => (await app.eval("return window.innerWidth")) === 1280, { what: "the 1280 px wide view again" });
    await shot(app, "register-closed-after-cash-refund");
    await app.click("closing-print");
    await app.find("preview-dialog");
    await waitFor(async () => (await app.text("preview-title")).startsWith("Z-Jelentés Zárási Bizonylat ("), { what: "the preview" });
    const pdf = await app.waitForPrint();
    await shot(app, "register-z-after-cash-refund");
    const text = plain(pdf.text.normalize("NFKC"));
    assert.match(text, new RegExp(`Készpénzes eladások \\(\\+\\):\\s+\\+${plain(ft(total))}`));
    assert.match(text, new RegExp(`Készpénzes visszatérítések / Sztornó \\(-\\):\\s+-${plain(ft(share))}`));
    assert.match(text, new RegExp(`Számított elvárt készpénz a fiókban:\\s+${plain(ft(expected))}`));
    assert.match(text, new RegExp(`Megszámolt fizikai készpénz záráskor:\\s+${plain(ft(expected))}`));
    assert.match(text, /Kasszaeltérés \(Többlet \/ Hiány\):\s+Egyezik \(0 Ft\)/);
  });
});

test("the X report of the open shift and the Z report of a past shift print from their previews", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await signIn(app, member);
    const shift = await ok(app, "open_shift", { openingCash: 15000, cashierName: member.name, notes: null });

    // ---- the X report of the open shift ----------------------------------------
    await openFromMenu(app, "menu-register", "/register");
    await app.click("register-x-report");
    await app.find("preview-dialog");
    assert.equal(await app.text("preview-title"), "X-Jelentés Köztes Bizonylat");
    await shot(app, "register-x-preview");
    await app.click("preview-print");
    await waitFor(async () => (await app.findAll("preview-dialog")).length === 0, { what: "the preview closed by the print" });
    const x = await app.waitForPrint();
    // The printed page as an image beside the screenshots.
    const page = shotFile("register-x-print");
    if (page) execFileSync("pdftoppm", ["-png", "-r", "80", "-singlefile", x.file, page.replace(/\.png$/, "")]);
    assert.equal(Math.round(x.pageSize.width), 595, "an A4 page");
    const xText = plain(x.text.normalize("NFKC"));
    assert.match(xText, /KÖZTES KASSZA EGYENLEG \(X-JELENTÉS\)/);
    assert.match(xText, /X-0+1\b/);
    assert.match(xText, new RegExp(`Kezdő készpénz \\(Nyitó váltópénz\\):\\s+${plain(ft(15000))}`));

    // ---- the Z report of the same shift, closed, from the history ----------------
    await ok(app, "close_shift", { shiftPid: String(shift.pid), closingCashCounted: 15000, cardTerminalTotal: null, notes: null });
    await app.click("register-refresh");
    await app.find("history-z-report");
    await app.click("history-z-report");
    await app.find("preview-dialog");
    await waitFor(async () => (await app.text("preview-title")).startsWith("Z-Jelentés Zárási Bizonylat ("), { what: "the Z preview" });
    await app.click("preview-print");
    await waitFor(async () => (await app.findAll("preview-dialog")).length === 0, { what: "the Z preview closed by the print" });
    const z = plain((await app.waitForPrint()).text.normalize("NFKC"));
    assert.match(z, /NAPI KASSZA ÉS PÉNZTÁRGÉP ZÁRÁS \(Z-JELENTÉS\)/);
    assert.match(z, /Z-0+1\b/);
  });
});

test("after the day's close the refunds screen tells the cashier before a cash refund, pays nothing and leads to the till; a card refund is recorded", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await ok(app, "pull_catalog");
    const [cover] = (await ok(app, "get_products")).filter((p) => p.price > 0);
    const shift = await ok(app, "open_shift", { openingCash: 20000, cashierName: cashier(backOffice).name });
    const sale = await sell(app, cover, 1, "cash");
    await ok(app, "close_shift", { shiftPid: shift.pid, closingCashCounted: 20000 + sale.total });

    const chooseTheSale = async (method) => {
      await app.click("refunds-form-toggle");
      await app.type("refunds-search", sale.order_number);
      const card = await waitFor(async () => {
        for (const id of await app.findAll("refunds-sale")) if ((await app.attr(el(id), "data-order-number")) === sale.order_number) return el(id);
        return null;
      }, { what: "the sale in the results" });
      await app.click(await inside(app, card.id, "refunds-choose-sale"));
      await waitFor(async () => (await app.findAll("refunds-line")).length === 1, { what: "the sale's line" });
      await app.choose('[data-testid="refunds-method"]', method);
      await app.type("refunds-reason", "Hibás termék");
    };
    await openFromMenu(app, "menu-refunds", "/refunds");
    await chooseTheSale("cash");
    await app.find("refunds-till-closed");
    assert.equal(
      plain(await app.text("refunds-till-closed")).replace(/\s+/g, " "),
      "A napi kassza zárva van! Készpénzes visszatérítéshez először nyissa meg a napi kasszát a váltópénz megadásával. Bankkártyás visszatérítés zárt kasszánál is rögzíthető. Kasszanyitás",
    );
    await forceCoarsePointer(app);
    await app.eval("document.querySelector('[data-testid=\"refunds-till-closed\"]').scrollIntoView({ block: 'center' })");
    await shot(app, "refunds-till-closed");
    assert.deepEqual(await shortControls(app, '[data-testid="refunds-till-closed"]'), []);
    await app.call("POST", "/window/rect", { width: 1024, height: 600 });
    await waitFor(async () => (await app.eval("return window.innerWidth")) === 1024, { what: "a 1024 px wide view" });
    await app.eval("document.querySelector('[data-testid=\"refunds-confirm\"]').scrollIntoView({ block: 'end' })");
    await waitFor(async () => !(await belowFold(app, "refunds-till-closed")), { what: "the notice in view above the confirm button" });
    assert.equal(pngSize(await app.screenshot(shotFile("refunds-till-closed-1024x600"))).width, 1024);

    // Confirming says the same in the app's alert and opens the till screen; nothing was paid.
    await app.click("refunds-confirm");
    await waitFor(async () => (await app.findAll("dialog-overlay")).length === 1, { what: "the closed-till alert" });
    assert.equal(
      await app.text("dialog-overlay").then((t) => t.includes("A készpénzes visszatérítés nem rögzíthető: a napi kassza zárva van!")),
      true,
    );
    const found = await app.call("POST", "/element", { using: "css selector", value: '[data-testid="dialog-overlay"] button.confirm' });
    await app.click(el(found[W3C_ELEMENT]));
    await app.waitForPath("/register");
    await app.find("opening-form");
    assert.deepEqual(await ok(app, "get_returns"), []);

    // By card the money goes back with the till closed.
    await openFromMenu(app, "menu-refunds", "/refunds");
    await chooseTheSale("card");
    assert.deepEqual(await app.findAll("refunds-till-closed"), []);
    await app.click("refunds-confirm");
    await app.waitForText("refunds-message", (t) => t === "1 visszavételi tétel sikeresen lekönyvelve és visszatérítve!");
    const [recorded] = await ok(app, "get_returns");
    assert.equal(recorded.refund_method, "card");
    assert.equal(recorded.status, "completed");
  });
});
