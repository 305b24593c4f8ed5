// The checkout in the real window against the development back office: a sale
// paid in cash with the banknote buttons, by card, from a house account with its
// PIN and by SZÉP card, each recorded once with its method and total, stock
// lowered, points booked for the customer and the upload reaching the back office.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { withTill, signIn, waitFor, pngSize, shotFile } from "./lib.mjs";

const ENTER = "\uE007";
const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function shot(app, name, width = 1280, height = 800) {
  await app.call("POST", "/window/rect", { width, height });
  await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${width} px wide view` });
  const size = pngSize(await app.screenshot(shotFile(name)));
  const view = await app.eval("return { width: window.innerWidth, height: window.innerHeight }");
  assert.deepEqual(size, view, `${name}: the whole view`);
  // The pay button and the amount due stay in view at every size.
  const below = await app.eval(
    "return [...document.querySelectorAll('[data-testid=\"checkout-pay\"], [data-testid=\"payable\"]')].filter((e) => e.getBoundingClientRect().bottom > window.innerHeight).map((e) => e.dataset.testid)",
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

// The on-screen keyboard opens for name and e-mail fields; the cashier closes it.
async function closeKeyboard(app) {
  if ((await app.findAll("virtual-keyboard")).length === 0) return;
  const found = await app.call("POST", "/element", {
    using: "css selector",
    value: '[data-testid="virtual-keyboard"] button[title^="Billentyűzet bezárása"]',
  });
  await app.call("POST", `/element/${Object.values(found)[0]}/click`, {});
  await waitFor(async () => (await app.findAll("virtual-keyboard")).length === 0, { what: "the keyboard closed" });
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
    // Twenty-thousands until the sale is covered, as a customer hands them over.
    const notes = Math.max(1, Math.ceil(payable / 20000));
    for (let i = 0; i < notes; i++) await app.click("note-20000");
    const given = notes * 20000;
    await waitFor(async () => forints(await app.text("change")) === given - payable, { what: "the change" });
    await app.click("checkout-pay");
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
    for (const d of "1234") await app.click(`pin-pad-key-${d}`);
    await app.find("account-card");
    await waitFor(async () => (await app.findAll("pin-pad")).length === 0, { what: "the PIN pad to close" });
    await shot(app, "checkout-house-account-1024x600", 1024, 600);
    await shot(app, "checkout-house-account");
    await app.click("checkout-pay");
    const accountNumber = await finish(app);

    // SZÉP card: one of A.
    await scan(app, a.sku, 1);
    await toCheckout(app);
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
