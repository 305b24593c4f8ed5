// The sale screen and the customers screen in the real window against the
// development back office: scanning, searching, categories, variants, the
// customer with a tier discount, registering a customer, and the road to paying.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, waitFor, pngSize, shotFile, el } from "./lib.mjs";

const ENTER = "\uE007";
const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

// Key presses sent to whatever has the focus, as a keyboard-wedge scanner types them
// (`gap` milliseconds after each key, as a real scanner paces them).
async function typeKeys(app, text, gap = 0) {
  const actions = [];
  for (const ch of text) {
    actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
    if (gap > 0) actions.push({ type: "pause", duration: gap });
  }
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "scanner", actions }] });
  await app.call("DELETE", "/actions");
}

// The cart as the screen shows it: [name, quantity] per line.
async function cartLines(app) {
  return app.eval(
    `return [...document.querySelectorAll('[data-testid="cart-line"]')].map((l) => [
       l.querySelector('[data-testid="cart-line-name"]').innerText.trim(),
       Number(l.querySelector('[data-testid="cart-line-qty"]').innerText),
     ]);`,
  );
}

async function waitForCart(app, expected, what) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await cartLines(app);
        return JSON.stringify(last) === JSON.stringify(expected);
      },
      { what },
    );
  } catch (error) {
    error.message += ` (the cart holds ${JSON.stringify(last)})`;
    throw error;
  }
}

// Answers the app's dialog with Enter, as a cashier at the keyboard does (the
// on-screen keyboard may lie over its buttons while a name field had the focus).
async function confirmDialog(app) {
  await app.find("dialog-overlay");
  await typeKeys(app, ENTER);
  await waitFor(async () => (await app.findAll("dialog-overlay")).length === 0, { what: "the dialog to close" });
}

async function blurAll(app) {
  await app.eval("document.activeElement && document.activeElement.blur(); return true");
}

async function openSaleScreen(app) {
  await app.click("nav-pos");
  await app.waitForPath("/");
  await app.find("product-search");
}

async function shot(app, name, width, height) {
  await app.call("POST", "/window/rect", { width, height });
  await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${width} px wide view` });
  const png = await app.screenshot(shotFile(name));
  const view = await app.eval("return { width: window.innerWidth, height: window.innerHeight }");
  assert.deepEqual(pngSize(png), view, `${name}: the whole view`);
  // Nothing of the screen may hang below the window.
  const overflow = await app.eval(
    "return [...document.querySelectorAll('[data-testid=\"pay-button\"], [data-testid=\"cart-total\"], [data-testid=\"customer-add\"]')].filter((e) => e.getBoundingClientRect().bottom > window.innerHeight).map((e) => e.dataset.testid)",
  );
  assert.deepEqual(overflow, [], `${name}: controls below the fold`);
}

// A customer of the pulled catalog with enough points earned for the silver tier.
async function silverCustomer(app) {
  const customers = await app.invoke("get_customers", {});
  assert.equal(customers.ok, true, JSON.stringify(customers));
  const customer = customers.value.find((c) => c.phone);
  const earned = await app.invoke("earn_loyalty_points", { orderId: 0, customerPid: customer.pid, total: 25000 });
  assert.equal(earned.ok, true, JSON.stringify(earned));
  assert.equal(earned.value.tier, "silver");
  return customer;
}

test("selling: scan, search, categories, variants, a silver customer and the way to paying", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await signIn(app, member);

    // A new till downloads its catalog on the first visit and shows its categories.
    await app.find("sale-screen");
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the category cards" });
    const listed = await backOffice.get("/api/products?limit=1000&is_dropship=false&is_active=true");
    await waitFor(async () => (await app.text("result-count")).endsWith(`• ${listed.length} termék`), { what: "the product count" });
    assert.equal(await app.text("pay-button"), "Kasszanyitás szükséges");
    await app.find("till-closed-banner");

    const products = (await app.invoke("get_products", {})).value;
    const bySku = (sku) => products.find((p) => p.sku === sku);
    // A product without variants (a screen protector) and a phone with three storage sizes.
    const film = products.find((p) => p.sku.startsWith("FOL-"));
    const phone = products.find((p) => p.sku.startsWith("IPH-"));

    // A scanner types the code and Enter into the search field.
    await app.click("product-search");
    await app.call("POST", `/element/${await app.find("product-search")}/value`, { text: film.sku + ENTER });
    await waitForCart(app, [[film.name, 1]], "the scanned product in the cart");
    assert.equal(await app.prop("product-search", "value"), "");

    // The same code twice in quick succession with nothing focused: two units, not one, not three.
    await blurAll(app);
    await typeKeys(app, film.sku.toLowerCase() + ENTER + film.sku + ENTER);
    await waitForCart(app, [[film.name, 3]], "two more units of the product");

    // A barcode unknown to the shop and to the central catalogue: a toast says so and nothing is added.
    await app.type("product-search", "5990000000000" + ENTER);
    await app.waitForText("lookup-toast", (t) => t.includes("5990000000000"));
    await waitForCart(app, [[film.name, 3]], "nothing added for an unknown code");

    // A barcode the central catalogue knows: the shop creates the product (only with a price) and sells it.
    const HIT = "4006381333931";
    const hitName = "Baseus 20 W USB-C gyorstöltő";
    await app.type("product-search", HIT + ENTER);
    await app.find("catalog-hit");
    assert.equal(await app.text("catalog-hit-name"), hitName);
    assert.equal(await app.prop("catalog-hit-save", "disabled"), true);
    await app.type("catalog-hit-price", "6990");
    await waitFor(async () => (await app.prop("catalog-hit-save", "disabled")) === false, { what: "the save button with a price" });
    await shot(app, "sale-catalog-hit-1280x800", 1280, 800);
    await app.click("catalog-hit-save");
    await waitFor(async () => (await app.findAll("catalog-hit")).length === 0, { what: "the catalogue window to close" });
    await waitForCart(app, [[film.name, 3], [hitName, 1]], "the new product in the cart");
    const created = (await app.invoke("get_products", {})).value.filter((p) => p.sku === HIT);
    assert.equal(created.length, 1, "the product is created once");
    assert.equal(created[0].price, 6990);
    // Scanned again, the code is now the shop's own product and is not created a second time.
    await app.type("product-search", HIT + ENTER);
    await waitForCart(app, [[film.name, 3], [hitName, 2]], "the known product added again");
    assert.deepEqual(await app.findAll("catalog-hit"), []);

    // The pay button with a closed till: the alert, then the till page; the cart stays.
    await app.click("pay-button");
    await waitFor(async () => (await app.findAll("dialog-overlay")).length === 1, { what: "the closed-till alert" });
    assert.match(await app.text("dialog-overlay"), /a napi kassza zárva van!/);
    await confirmDialog(app);
    await app.waitForPath("/register");
    const opened = await app.invoke("open_shift", { openingCash: 20000, cashierName: member.name });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await openSaleScreen(app);
    await waitForCart(app, [[film.name, 3], [hitName, 2]], "the cart kept across screens");
    await waitFor(async () => (await app.text("pay-button")) === "Fizetés", { what: "the pay button of an open till" });
    assert.deepEqual(await app.findAll("till-closed-banner"), []);

    // Searching by part of a name.
    await app.type("product-search", "galaxy");
    await waitFor(async () => (await app.text("result-count")) === "7 találat", { what: "seven Galaxy phones" });
    const cards = await app.findAll("product-card");
    assert.equal(cards.length, 7);
    await app.click("search-clear");
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the start view again" });

    // Down the category tree to the phone, and its storage variants.
    const categories = (await app.invoke("get_categories", {})).value;
    const phoneCategory = categories.find((c) => c.id === phone.category_id);
    const top = categories.find((c) => c.id === phoneCategory.parent_id);
    const cardNamed = async (testid, name) =>
      waitFor(async () => {
        for (const id of await app.findAll(testid)) if ((await app.text(el(id))).startsWith(name)) return el(id);
        return null;
      }, { what: `the card ${name}` });
    await app.click(await cardNamed("category-card", top.name));
    await waitFor(async () => (await app.text("result-count")).endsWith("termék"), { what: "the category view" });
    await app.click(await cardNamed("category-card", phoneCategory.name));
    await waitFor(async () => (await app.findAll("crumb")).length === 2, { what: "two crumbs" });
    await app.click(await cardNamed("product-card", phone.name));
    await app.find("variant-chooser");
    await shot(app, "sale-variant-chooser-1280x800", 1280, 800);
    const options = await app.findAll("variant-option");
    assert.equal(options.length, 3);
    assert.match(await app.text(el(options[1])), /256 GB/);
    await app.click(el(options[1]));
    await waitFor(async () => (await app.findAll("variant-chooser")).length === 0, { what: "the chooser to close" });
    const variants = (await app.invoke("get_product_variants", { productId: phone.id })).value;
    const lines = await cartLines(app);
    assert.equal(lines.length, 3);
    assert.match(lines[2][0], /256 GB/);
    assert.equal(await app.text("cart-count"), "6 tétel");

    // A fuller basket: accessories of other kinds, scanned one after another.
    const extras = ["TLT-", "VNT-", "ATT-", "ORA-"].map((prefix) => products.find((p) => p.sku.startsWith(prefix)));
    await blurAll(app);
    await typeKeys(app, extras.map((p) => p.sku + ENTER).join(""));
    await waitFor(async () => (await cartLines(app)).length === 7, { what: "seven lines in the cart" });
    const extraTotal = extras.reduce((sum, p) => sum + p.price, 0);

    // A customer of the silver tier: 5 % off in whole forints, and the loyalty panel.
    const customer = await silverCustomer(app);
    await app.click("customer-choose");
    await app.find("customer-picker");
    await app.type("customer-search", customer.name);
    await shot(app, "sale-customer-picker-1280x800", 1280, 800);
    await app.click(await cardNamed("customer-option", customer.name.charAt(0)));
    await waitFor(async () => (await app.text("customer-pill-name")) === customer.name, { what: "the customer pill" });
    await waitFor(async () => (await app.text("customer-pill")).includes("Ezüst • 2500 pont"), { what: "the tier on the pill" });
    await app.find("loyalty-panel");
    await typeKeys(app, "\uE00C"); // Escape closes the on-screen keyboard the picker's search opened
    const subtotal = 3 * film.price + 2 * 6990 + variants[1].price + extraTotal;
    const discount = Math.floor((5 * subtotal) / 100 + 0.5);
    const huf = (n) => new Intl.NumberFormat("hu-HU", { style: "currency", currency: "HUF", maximumFractionDigits: 0, useGrouping: "always" }).format(n);
    await waitFor(async () => (await app.text("cart-tier-discount")).endsWith(`-${huf(discount)}`), { what: "the silver discount" });
    assert.match(await app.text("cart-tier-discount"), /^Ezüst kedvezmény \(5%\)/);
    assert.equal(await app.text("cart-total"), huf(subtotal - discount));
    await shot(app, "sale-1280x800", 1280, 800);
    await shot(app, "sale-1024x600", 1024, 600);
    await app.call("POST", "/window/rect", { width: 1280, height: 800 });

    // Points typed into the loyalty panel are read by the till's one number rule.
    await app.type("points-input", "1,5");
    await app.waitForText("points-error", (t) => t === "Csak egész számot adjon meg.");
    await shot(app, "sale-points-refused-1280x800", 1280, 800);
    await app.type("points-input", "100");
    await waitFor(async () => (await app.findAll("points-error")).length === 0, { what: "the points taken" });
    assert.equal(await app.text("points-hint"), `Kedvezmény: -${huf(100)}`);
    await app.type("points-input", "0");
    await waitFor(async () => (await app.text("points-hint")).startsWith("Beváltható:"), { what: "no points redeemed" });

    // A wedge scanner at 4 ms a key: a barcode nobody knows, the sku of the phone's
    // third variant and a known code, back to back. Each lands once; the unknown
    // code leaves the field empty, so the next scan is not appended to it.
    const bigger = variants[2];
    await app.click("product-search");
    await typeKeys(app, "5990000000000" + ENTER + bigger.sku + ENTER + film.sku + ENTER, 4);
    await waitFor(async () => (await app.findAll("lookup-toast")).length === 1, { what: "the not-found toast of the burst" });
    assert.match(await app.text("lookup-toast"), /5990000000000/);
    await shot(app, "sale-scan-burst-1280x800", 1280, 800);
    const tail = await waitFor(
      async () => {
        const now = await cartLines(app);
        return now.length === 8 && now[0][1] === 4 ? now : null;
      },
      { what: "the scanned variant and one more unit of the film" },
    );
    assert.deepEqual(tail.slice(0, 7).map(([, qty]) => qty), [4, 2, 1, 1, 1, 1, 1]);
    assert.match(tail[7][0], /512 GB/);
    assert.equal(tail[7][1], 1);
    assert.equal(await app.prop("product-search", "value"), "");

    // Paying with an open till leads to the checkout with the cart as it is.
    await app.click("pay-button");
    await app.waitForPath("/checkout");
    assert.equal(bySku(film.sku).id, film.id);
  });
});

test("customers: register one, refuse a duplicate card, and choose them for the sale", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await app.find("sale-screen");
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the catalog" });

    await app.click("nav-customers");
    await app.waitForPath("/customers");
    await waitFor(async () => (await app.findAll("customer-card")).length > 0, { what: "the customer cards" });
    const before = (await app.findAll("customer-card")).length;

    // The form opens with the cursor in the name; the on-screen keyboard waits for a tap.
    await app.click("customer-add");
    await waitFor(() => app.eval(`return document.activeElement?.dataset.testid === "customer-form-name"`), { what: "the cursor in the name" });
    assert.equal((await app.findAll("virtual-keyboard")).length, 0, "no keyboard over the opened form");
    await shot(app, "customer-form-opened-1024x600", 1024, 600);
    await shot(app, "customer-form-opened-1280x800", 1280, 800);
    assert.equal((await app.findAll("virtual-keyboard")).length, 0, "no keyboard over the opened form");

    // The name and phone are required: nothing is sent without them.
    await app.type("customer-form-name", "Teszt Elek");
    await app.click("customer-form-save");
    await waitFor(async () => (await app.findAll("dialog-overlay")).length === 1, { what: "the required-fields alert" });
    assert.match(await app.text("dialog-overlay"), /A név és a telefonszám kötelező a hűségprogramhoz\./);
    await confirmDialog(app);

    await app.type("customer-form-phone", " +36 30 555 1234 ");
    // A wrong address is stopped by the web view's own check, in Hungarian.
    await app.type("customer-form-email", "elek");
    await app.click("customer-form-save");
    assert.equal(
      await app.eval("return document.querySelector('[data-testid=\"customer-form-email\"]').validationMessage"),
      "Kérjük, adjon meg egy érvényes e-mail címet.",
    );
    await app.type("customer-form-email", "elek@pelda.hu");
    await app.click("customer-form-save");
    await app.waitForText("customer-message", (t) => t === "Teszt Elek regisztrálva. Hűségfokozat: Bronz");
    let cards = await app.findAll("customer-card");
    assert.equal(cards.length, before + 1);
    assert.match(await app.text(el(cards.at(-1))), /Teszt Elek/);
    const stored = (await app.invoke("get_customers", {})).value.find((c) => c.name === "Teszt Elek");
    assert.equal(stored.phone, "+36 30 555 1234");

    // The same phone again: that customer is shown once and the screen says so.
    await app.click("customer-add");
    await app.type("customer-form-name", "Teszt Elek Másodszor");
    await app.type("customer-form-phone", "+36 30 555 1234");
    await app.click("customer-form-save");
    await app.waitForText("customer-message", (t) => t.startsWith("Ez a telefonszám már regisztrálva van: Teszt Elek."));
    cards = await app.findAll("customer-card");
    assert.equal(cards.length, before + 1);

    await app.type("customers-search", "TESZT");
    await waitFor(async () => (await app.findAll("customer-card")).length === 1, { what: "the search hit" });
    await app.eval(`const f = document.querySelector('[data-testid="customers-search"]');
      f.value = ""; f.dispatchEvent(new Event("input", { bubbles: true })); return true;`);
    await waitFor(async () => (await app.findAll("customer-card")).length === before + 1, { what: "every card again" });
    await typeKeys(app, "\uE00C"); // Escape closes the on-screen keyboard the search field opened
    await shot(app, "customers-1280x800", 1280, 800);
    await shot(app, "customers-1024x600", 1024, 600);
    await app.call("POST", "/window/rect", { width: 1280, height: 800 });

    // Choosing the card makes them the sale's customer.
    const card = await waitFor(async () => {
      for (const id of await app.findAll("customer-card")) if ((await app.text(el(id))).includes("Teszt Elek")) return el(id);
      return null;
    }, { what: "the new card" });
    await app.click(card);
    await app.waitForPath("/");
    await waitFor(async () => (await app.text("customer-pill-name")) === "Teszt Elek", { what: "the chosen customer on the sale screen" });
    await app.find("loyalty-panel");
  });
});

test("a scanner as slow as a person, 80 ms a key: an unknown code never swallows the next scan", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await app.find("sale-screen");
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the category cards" });
    const products = (await app.invoke("get_products", {})).value;
    const film = products.find((p) => p.sku.startsWith("FOL-"));
    const phone = products.find((p) => p.sku.startsWith("IPH-"));
    const variants = (await app.invoke("get_product_variants", { productId: phone.id })).value;
    const variant = variants.find((v) => v.sku && v.sku !== phone.sku);
    assert.ok(variant, "the phone has a variant of its own code");

    await app.click("product-search");
    // Neither a product's code nor a barcode: the grid says nothing has it.
    const unknown = "IPH-404-9";
    await typeKeys(app, unknown + ENTER, 80);
    await waitFor(async () => (await app.text("search-title")).includes(`"${unknown}"`), { what: "the search for the unknown code" });
    assert.match(await app.text("sale-screen"), new RegExp(`Nincs találat a megadott keresésre: "${unknown}"`));
    await app.screenshot(shotFile("sale-slow-scan-unknown"));

    // The next scans land on their own, each a line of its own.
    await typeKeys(app, variant.sku + ENTER, 80);
    await typeKeys(app, film.sku + ENTER, 80);
    let lines;
    await waitFor(async () => {
      lines = await cartLines(app);
      return lines.length === 2;
    }, { what: "two lines in the cart" });
    assert.deepEqual(lines.map(([, qty]) => qty), [1, 1]);
    assert.equal(lines[1][0], film.name);
    assert.notEqual(lines[0][0], film.name);
    await waitFor(async () => (await app.prop("product-search", "value")) === "", { what: "the field emptied for the next code" });
    assert.equal(await app.eval("return document.activeElement?.dataset?.testid ?? null"), "product-search");
  });
});
