// The checkout in the real window against the development back office: a sale
// paid in cash with the banknote buttons, by card, from a house account with its
// PIN and by SZÉP card, each recorded once with its method and total, stock
// lowered, points booked for the customer and the upload reaching the back office.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { withTill, signIn, waitFor, pngSize, shotFile, el, closeKeyboard } from "./lib.mjs";

const ENTER = "\uE007";
const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function shot(app, name, width = 1280, height = 800) {
  await app.call("POST", "/window/rect", { width, height });
  await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${width} px wide view` });
  const size = pngSize(await app.screenshot(shotFile(name)));
  const view = await app.eval("return { width: window.innerWidth, height: window.innerHeight }");
  assert.deepEqual(size, view, `${name}: the whole view`);
  // The pay button, the amount due and, for cash, the keypad stay in view at every size.
  const below = await app.eval(
    "return [...document.querySelectorAll('[data-testid=\"checkout-pay\"], [data-testid=\"payable\"], [data-testid=\"keypad\"], [data-testid=\"keypad-clear\"]')].filter((e) => { const r = e.getBoundingClientRect(); let p = e.parentElement; while (p) { const b = p.getBoundingClientRect(); if (getComputedStyle(p).overflowY !== 'visible' && r.bottom > b.bottom + 1) return true; p = p.parentElement; } return r.bottom > window.innerHeight; }).map((e) => e.dataset.testid)",
  );
  assert.deepEqual(below, [], `${name}: controls below the fold`);
}

// The forint figure of a text such as "12 490 Ft" or "Visszajáró: 510 Ft".
const forints = (text) => Number(text.replace(/[^\d-]/g, ""));

async function ok(app, name, args = {}) {
  const r = await app.invoke(name, args);
  assert.equal(r.ok, true, `${name}: ${r.error}`);
  return r.value;
}

async function openSaleScreen(app) {
  await app.click("nav-pos");
  await app.waitForPath("/");
  await app.find("product-search");
}

// Scans a code as a keyboard-wedge scanner does: typed into the search, then Enter.
async function scan(app, code, lines) {
  await app.type("product-search", code + ENTER);
  await waitFor(async () => (await app.findAll("cart-line")).length === lines, { what: `${code} in the cart` });
}

async function toCheckout(app) {
  await app.click("pay-button");
  await app.waitForPath("/checkout");
  await app.find("checkout-pay");
}


async function finish(app) {
  await app.find("checkout-done");
  const number = (await app.text("order-number")).replace("Rendelés #", "");
  await app.click("new-sale");
  await app.waitForPath("/");
  return number;
}

test("cash, card, house-account and SZÉP sales are each recorded once, stock falls, points are booked and the orders upload", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await signIn(app, member);
    await ok(app, "pull_catalog");
    await ok(app, "open_shift", { openingCash: 20000, cashierName: member.name });

    // Two plain products in stock, without variants.
    const inventory = await ok(app, "get_inventory");
    const products = await ok(app, "get_products");
    const plain = [];
    for (const p of products) {
      if (!p.is_active || !p.sku) continue;
      const variants = await ok(app, "get_product_variants", { productId: p.id });
      const row = inventory.find((r) => r.product_id === p.id);
      if (variants.length <= 1 && row && row.quantity >= 3) plain.push({ ...p, stock: row.quantity });
      if (plain.length === 2) break;
    }
    assert.equal(plain.length, 2, "two plain products in stock");
    const [a, b] = plain;
    const customers = await ok(app, "get_customers");
    const customer = customers[0];

    await openSaleScreen(app);
    // Cash, for a customer: two of A and one of B, paid with a 20 000 Ft note.
    await app.click("customer-choose");
    await app.type("customer-search", customer.name);
    await app.click("customer-option");
    await app.find("customer-pill");
    await scan(app, a.sku, 1);
    await scan(app, a.sku, 1);
    await scan(app, b.sku, 2);
    await toCheckout(app);
    const payable = forints(await app.text("payable"));
    const gross = 2 * a.price + b.price;
    assert.ok(payable <= gross && payable % 5 === 0, `cash payable ${payable} is rounded, at most ${gross}`);
    await shot(app, "checkout-cash-1024x600", 1024, 600);
    await shot(app, "checkout-cash");
    // The received amount typed at the keyboard (the field emptied first, as a
    // cashier selects and overtypes it), then Enter pays.
    const given = Math.ceil(payable / 1000) * 1000 + 5000;
    await app.type("received", String(given));
    await waitFor(async () => forints(await app.text("change")) === given - payable, { what: "the change" });
    assert.equal(await app.prop("checkout-pay", "disabled"), false, "the pay button is open for a typed amount");
    await app.call("POST", `/element/${await app.find("received")}/value`, { text: ENTER });
    await app.find("checkout-done");
    assert.equal(forints(await app.text("done-change")), given - payable);
    await shot(app, "checkout-done");
    const cashNumber = await finish(app);

    // Card: one of B.
    await scan(app, b.sku, 1);
    await toCheckout(app);
    await app.click("method-card");
    await app.click("checkout-pay");
    const cardNumber = await finish(app);

    // House account with its PIN: one of A.
    await scan(app, a.sku, 1);
    await toCheckout(app);
    await app.click("method-internal_account");
    await app.type("account-id", "QR-HA-1001" + ENTER);
    await app.find("pin-pad");
    await shot(app, "checkout-pin-pad-1024x600", 1024, 600);
    for (const d of "1234") await app.click(`pin-pad-key-${d}`);
    await app.find("account-card");
    await waitFor(async () => (await app.findAll("pin-pad")).length === 0, { what: "the PIN pad to close" });
    await shot(app, "checkout-house-account-1024x600", 1024, 600);
    await shot(app, "checkout-house-account");
    await app.click("checkout-pay");
    const accountNumber = await finish(app);

    // SZÉP card: one of A and a phone in one of its storage variants, whose size
    // stays readable in the cart and on the checkout, also at 1024 × 600.
    await scan(app, a.sku, 1);
    const phone = products.find((p) => p.is_active && p.sku && p.sku.startsWith("IPH-"));
    const [variant] = await ok(app, "get_product_variants", { productId: phone.id });
    const size = variant.name.slice(phone.name.length).trim();
    await app.type("product-search", phone.name);
    const phoneCard = await waitFor(async () => {
      for (const id of await app.findAll("product-card")) if ((await app.text(el(id))).startsWith(phone.name)) return el(id);
      return null;
    }, { what: "the phone's card" });
    await app.click(phoneCard);
    await app.find("variant-chooser");
    await app.click(el((await app.findAll("variant-option"))[0]));
    await waitFor(async () => (await app.findAll("cart-line")).length === 2, { what: "the phone in the cart" });
    const shown = (testid) =>
      app.eval(
        `return [...document.querySelectorAll('[data-testid="${testid}"]')].map((e) => ({ text: e.innerText, cut: e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1 }))`,
      );
    const inCart = (await shown("cart-line-name")).find((l) => l.text.includes(size));
    assert.ok(inCart && !inCart.cut, `the cart shows "${size}" uncut: ${JSON.stringify(await shown("cart-line-name"))}`);
    await toCheckout(app);
    await shot(app, "checkout-variant-1024x600", 1024, 600);
    const onCheckout = (await shown("checkout-line-name")).find((l) => l.text.includes(size));
    assert.ok(onCheckout && !onCheckout.cut, `the checkout shows "${size}" uncut: ${JSON.stringify(await shown("checkout-line-name"))}`);
    await shot(app, "checkout-variant");
    await app.click("method-szep_card");
    await app.type("szep-auth", "849201");
    await app.click("checkout-pay");
    await app.find("checkout-done");
    assert.match(await app.text("checkout-done"), /SZÉP Kártya szolgáltató: OTP \(Eng: 849201\)/);
    const szepNumber = await finish(app);

    // One order each, with its method and total.
    const orders = await ok(app, "get_orders", {});
    const byNumber = Object.fromEntries(orders.map((o) => [o.order_number, o]));
    assert.equal(orders.length, 4);
    assert.equal(byNumber[cashNumber].payment_method, "cash");
    assert.equal(byNumber[cashNumber].total, payable);
    assert.equal(byNumber[cashNumber].customer_id, customer.id);
    assert.equal(byNumber[cardNumber].payment_method, "card");
    assert.equal(byNumber[cardNumber].total, b.price);
    assert.equal(byNumber[accountNumber].payment_method, "internal_account");
    assert.equal(byNumber[szepNumber].payment_method, "szep_card");

    // Stock: A sold 4, B sold 2.
    const after = await ok(app, "get_inventory");
    assert.equal(after.find((r) => r.product_id === a.id).quantity, a.stock - 4);
    assert.equal(after.find((r) => r.product_id === b.id).quantity, b.stock - 2);

    // The customer earned points on the cash sale.
    const account = await ok(app, "get_loyalty_account", { customerPid: customer.pid });
    assert.ok(account && account.total_points_earned > 0, "points booked");

    // The house account was charged once, with the account number of the verification.
    const ha = await backOffice.get("/api/internal-accounts/HA-1001");
    assert.equal(ha.charges.length, 1);
    assert.equal(ha.charges[0].amount, byNumber[accountNumber].total);
    assert.equal(ha.charges[0].channel, "pos");

    // The uploads reach the back office: every order is taken and marked as sent.
    await ok(app, "sync_with_server");
    assert.equal(await ok(app, "get_pending_sync_count"), 0);
    for (const o of await ok(app, "get_orders", {})) assert.equal(o.synced, true, `${o.order_number} uploaded`);

    // The back office holds each sale once: the typed cash sale with the total the
    // till recorded, and the house-account sale beside its one charge.
    const uploads = await backOffice.get("/api/sync/order");
    assert.equal(uploads.length, 4, "four orders at the back office");
    const atBackOffice = (number) => uploads.filter((o) => o.order_number === number);
    assert.equal(atBackOffice(cashNumber).length, 1);
    assert.equal(atBackOffice(cashNumber)[0].total, payable);
    assert.equal(atBackOffice(cashNumber)[0].payment_method, "cash");
    assert.equal(atBackOffice(accountNumber).length, 1);
    assert.equal(atBackOffice(accountNumber)[0].total, ha.charges[0].amount);
  });
});

test("an invoice issued for a finished sale prints on A4 with the buyer, the lines and the total, and its PDF is saved", async () => {
  await withTill(async (app, backOffice, { home }) => {
    const member = cashier(backOffice);
    await signIn(app, member);
    await ok(app, "pull_catalog");
    await ok(app, "open_shift", { openingCash: 10000, cashierName: member.name });
    const products = await ok(app, "get_products");
    const inventory = await ok(app, "get_inventory");
    let product;
    for (const p of products) {
      const row = inventory.find((r) => r.product_id === p.id);
      if (!p.is_active || !p.sku || !row || row.quantity < 2) continue;
      if ((await ok(app, "get_product_variants", { productId: p.id })).length <= 1) {
        product = p;
        break;
      }
    }
    assert.ok(product, "a plain product in stock");

    await openSaleScreen(app);
    await scan(app, product.sku, 1);
    await scan(app, product.sku, 1);
    await toCheckout(app);
    await app.click("method-card");
    await app.click("checkout-pay");
    await app.find("checkout-done");

    await app.click("invoice-open");
    await app.click("invoice-company");
    await app.type("invoice-name", "Próba & Társa Kft.");
    await closeKeyboard(app);
    await app.click("invoice-issue-print");
    await waitFor(async () => (await app.text("invoice-error")) === "Céges számlához az adószám megadása kötelező!", { what: "the missing tax number" });
    await app.type("invoice-tax", "12345678-2-42");
    await closeKeyboard(app);
    await app.click("invoice-issue-print");
    await waitFor(async () => /^Céges számlához a teljes cím/.test(await app.text("invoice-error")), { what: "the missing address" });
    await app.type("invoice-address", "Kárász utca 5.");
    await app.type("invoice-city", "Szeged");
    await app.type("invoice-postal", "6720");
    await closeKeyboard(app);
    await shot(app, "checkout-invoice-form");
    await app.click("invoice-issue-print");

    const pdf = await app.waitForPrint();
    const text = pdf.text.replace(/[\s\u00a0\u202f]+/g, " ");
    assert.equal(pdf.pages, 1);
    assert.deepEqual([Math.round(pdf.pageSize.width), Math.round(pdf.pageSize.height)], [595, 842]);
    const total = 2 * product.price;
    const money = `${total.toLocaleString("hu-HU").replace(/[\s\u00a0\u202f]/g, " ")} Ft`;
    assert.match(text, /Próba & Társa Kft\./);
    assert.match(text, /Adószám: 12345678-2-42/);
    assert.match(text, /6720, Szeged, Kárász utca 5\./);
    assert.ok(text.includes(product.name.replace(/[\s\u00a0]+/g, " ")), `${product.name} in the PDF`);
    assert.ok(text.includes(`Fizetendő végösszeg: ${money}`), `the total ${money} in: ${text}`);
    const number = await app.text("invoice-number");
    assert.match(text, new RegExp(number));
    await shot(app, "checkout-invoice-issued");

    // The back office has the invoice request with the buyer as typed, and the order.
    const orders = await ok(app, "get_orders", {});
    assert.equal(orders.length, 1);
    assert.equal(orders[0].invoice_number, number);

    // "PDF megnyitása": saved in the Downloads folder and handed to the opener.
    await app.click("invoice-pdf");
    const saved = join(home.env.HOME, "Downloads", `szamla-${number}.pdf`);
    await waitFor(() => existsSync(saved), { what: saved });
    assert.equal(readFileSync(saved, "latin1").slice(0, 5), "%PDF-");
    await waitFor(async () => (await app.opened()).some((line) => line.includes(`szamla-${number}.pdf`)), {
      what: "the PDF handed to the opener",
    });
  });
});

// Presses the confirming button of the dialog on screen and gives its message.
async function confirmDialog(app) {
  await app.find("dialog-overlay");
  const message = await app.text("dialog-overlay");
  const found = await app.call("POST", "/element", { using: "css selector", value: '[data-testid="dialog-overlay"] button.confirm' });
  await app.call("POST", `/element/${Object.values(found)[0]}/click`, {});
  await waitFor(async () => (await app.findAll("dialog-overlay")).length === 0, { what: "the dialog closed" });
  return message;
}

test("a stalled house-account charge holds the screen; its order, refused after the charge, survives a restart and is recorded once", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    const member = cashier(backOffice);
    await signIn(first, member);
    await ok(first, "pull_catalog");
    const opened = await ok(first, "open_shift", { openingCash: 10000, cashierName: member.name });
    const inventory = await ok(first, "get_inventory");
    let product;
    for (const p of await ok(first, "get_products")) {
      const row = inventory.find((r) => r.product_id === p.id);
      if (!p.is_active || !p.sku || !row || row.quantity < 1 || p.price > 100000) continue;
      if ((await ok(first, "get_product_variants", { productId: p.id })).length <= 1) {
        product = p;
        break;
      }
    }
    const gate = (closed) =>
      fetch(backOffice.url + "/api/dev/gate", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ method: "POST", path: "/api/internal-accounts/charge", closed }),
      });

    await openSaleScreen(first);
    await scan(first, product.sku, 1);
    await toCheckout(first);
    await first.click("method-internal_account");
    await first.type("account-id", "QR-HA-1001" + ENTER);
    await first.find("pin-pad");
    for (const d of "1234") await first.click(`pin-pad-key-${d}`);
    await first.find("account-card");
    await waitFor(async () => (await first.findAll("pin-pad")).length === 0, { what: "the PIN pad to close" });

    // The back office stalls the charge: no way off the screen while it runs.
    await gate(true);
    await first.click("checkout-pay");
    await waitFor(async () => (await first.text("checkout-pay")) === "Feldolgozás...", { what: "the payment running" });
    assert.equal(await first.prop("checkout-close", "disabled"), true, "the close button is shut");
    assert.equal(await first.prop("nav-pos", "disabled"), true, "the header's POS is shut");
    // Meanwhile the till is closed, so recording the order fails after the charge.
    const summary = await first.run(
      `const done = arguments[arguments.length - 1];
       window.__POS_SHELL__.invoke("close_shift", arguments[0]).then(() => done(true), (e) => done(String(e)));`,
      { shiftPid: opened.pid, closingCashCounted: 10000 },
    );
    assert.equal(summary, true);
    await gate(false);
    assert.match(await confirmDialog(first), /terhelése már megtörtént/);
    await first.find("pending-charge");
    assert.equal((await backOffice.get("/api/internal-accounts/HA-1001")).charges.length, 1);
    assert.equal((await first.findAll("checkout-pay")).length, 0, "no second payment is offered");

    // The program ends here. Started again (the sign-in outlives a restart), it
    // opens the checkout by itself and shows the kept charge at once.
    const app = await restart();
    await app.waitForPath("/checkout", { timeout: 60000 });
    assert.match(await app.text("pending-charge-text"), /HA-1001\) belső számláról .* terhelése megtörtént/);
    await shot(app, "checkout-pending-charge-1024x600", 1024, 600);
    await shot(app, "checkout-pending-charge");
    await ok(app, "open_shift", { openingCash: 10000, cashierName: member.name });
    await app.click("pending-record");
    await app.find("checkout-done");

    // One order for the cart, one charge for it.
    const orders = await ok(app, "get_orders", {});
    assert.equal(orders.length, 1);
    assert.equal(orders[0].payment_method, "internal_account");
    assert.equal(orders[0].total, product.price);
    const charges = (await backOffice.get("/api/internal-accounts/HA-1001")).charges;
    assert.equal(charges.length, 1);
    assert.equal(charges[0].amount, product.price);
    await ok(app, "sync_with_server");
    assert.equal((await backOffice.get("/api/sync/order")).length, 1);
  });
});

// Another program that holds pos.db's write lock until `release()`.
async function holdDatabase(home) {
  const file = join(home.env.XDG_DATA_HOME, "eu.corvalin.pos", "pos.db");
  const holder = spawn("python3", [
    "-c",
    "import sqlite3, sys\n" +
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n" +
      "c.execute('BEGIN IMMEDIATE')\n" +
      "print('held', flush=True)\n" +
      "sys.stdin.read()\n",
    file,
  ], { stdio: ["pipe", "pipe", "inherit"] });
  let out = "";
  holder.stdout.on("data", (d) => (out += d));
  const gone = new Promise((resolve) => holder.on("exit", resolve));
  await waitFor(() => out.includes("held") || holder.exitCode !== null, { what: "the other writer holding pos.db" });
  assert.ok(out.includes("held"), "the other writer took the lock");
  return {
    release: async () => {
      holder.stdin.end();
      await gone;
    },
  };
}

test("a house-account charge whose pending record pos.db cannot take is not sent, and the cashier is told nothing was charged", async () => {
  await withTill(async (app, backOffice, { home }) => {
    const member = cashier(backOffice);
    await signIn(app, member);
    await ok(app, "pull_catalog");
    await ok(app, "open_shift", { openingCash: 10000, cashierName: member.name });
    const inventory = await ok(app, "get_inventory");
    let product;
    for (const p of await ok(app, "get_products")) {
      const row = inventory.find((r) => r.product_id === p.id);
      if (!p.is_active || !p.sku || !row || row.quantity < 1 || p.price > 100000) continue;
      if ((await ok(app, "get_product_variants", { productId: p.id })).length <= 1) {
        product = p;
        break;
      }
    }

    await openSaleScreen(app);
    await scan(app, product.sku, 1);
    await toCheckout(app);
    await app.click("method-internal_account");
    await app.type("account-id", "QR-HA-1001" + ENTER);
    await app.find("pin-pad");
    for (const d of "1234") await app.click(`pin-pad-key-${d}`);
    await app.find("account-card");
    await waitFor(async () => (await app.findAll("pin-pad")).length === 0, { what: "the PIN pad to close" });

    // Another program holds pos.db past the till's busy time while the cashier pays.
    const other = await holdDatabase(home);
    try {
      await app.click("checkout-pay");
      const message = await confirmDialog(app);
      assert.match(message, /a belső számlát nem terheltük meg/);
      assert.doesNotMatch(message, /nem terheli meg újra/);
    } finally {
      await other.release();
    }
    assert.equal((await backOffice.get("/api/internal-accounts/HA-1001")).charges.length, 0, "no charge left the till");
    assert.equal((await app.findAll("pending-charge")).length, 0, "nothing claims a charge");
    assert.equal(await ok(app, "get_setting", { key: "pos_checkout_pending_charge" }) || "", "");

    // The database is free again: the same sale is charged once and recorded once.
    await app.click("checkout-pay");
    await app.find("checkout-done");
    const charges = (await backOffice.get("/api/internal-accounts/HA-1001")).charges;
    assert.deepEqual(charges.map((c) => c.amount), [product.price]);
    assert.equal((await ok(app, "get_orders", {})).length, 1);
  });
});
