// The till's frame in the real window against the development back office:
// sign-in, the header, the settings screen, the manual catalog download and sign-out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, choosePin, staffItem, waitFor, pngSize, shotFile, el, resize } from "./lib.mjs";

// The demo's cashier (not the manager), so the name in the header is not the first on the list.
const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function openSettings(app) {
  await app.click("nav-more");
  await app.find("more-menu");
  await app.click("menu-settings");
  await app.waitForPath("/settings");
  await app.find("settings-save");
}

// The settings cards run in rows down a scrolling page; the window's driver
// does not scroll inside it by itself, so a field is brought into view first.
async function reveal(app, testid) {
  await app.eval(`document.querySelector('[data-testid="${testid}"]').scrollIntoView({ block: "center" }); return true`);
  return testid;
}

// The view of the 1280 x 800 window (below its menu bar) as a PNG.
async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const size = pngSize(await app.screenshot(shotFile(name)));
  const view = await app.eval("return { width: window.innerWidth, height: window.innerHeight }");
  assert.deepEqual(size, view, `${name}: the whole view`);
  assert.equal(size.width, 1280);
}

test("a new till signs in with the demo PIN, refuses a wrong one and signs out to the sign-in screen", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await app.waitForPath("/login");
    // Signed out: no header controls of a signed-in cashier.
    assert.deepEqual(await app.findAll("sign-out"), []);
    // Every member of the back office's staff is offered, by name.
    await staffItem(app, backOffice.staff.at(-1).name);
    const names = await Promise.all((await app.findAll("staff-item")).map((id) => app.text(el(id))));
    assert.equal(names.length, backOffice.staff.length);
    for (const s of backOffice.staff) assert.ok(names.some((n) => n.includes(s.name)), `${s.name} in ${names}`);
    await shot(app, "sign-in");

    // A wrong PIN: the server's refusal, an emptied PIN and still on the sign-in screen.
    const wrong = member.pin === "0000" ? "1111" : "0000";
    await choosePin(app, member.name, wrong);
    await app.click("login-submit");
    await waitFor(async () => (await app.text("login-error")) === "Hibás PIN-kód", { what: "the wrong-PIN message" });
    assert.equal(await app.attr("pin-dots", "data-length"), "0");
    assert.equal(await app.path(), "/login");
    assert.deepEqual(await app.invoke("get_setting", { key: "backend_token" }), { ok: true, value: null });
    await shot(app, "sign-in-wrong-pin");

    // The PIN pad's own keys: backspace drops one digit, C clears.
    await app.click("pin-key-1");
    await app.click("pin-key-2");
    await app.click("pin-key-backspace");
    await waitFor(async () => (await app.attr("pin-dots", "data-length")) === "1", { what: "one digit after backspace" });
    await app.click("pin-key-clear");
    await waitFor(async () => (await app.attr("pin-dots", "data-length")) === "0", { what: "no digit after C" });

    await app.click("change-staff");
    await signIn(app, member);
    await app.find("pos-header");
    await app.find("main-nav");
    assert.equal(await app.attr("shift-badge", "data-open"), "false");
    const token = await app.invoke("get_setting", { key: "backend_token" });
    assert.equal(token.ok, true);
    assert.equal(typeof token.value, "string");
    assert.notEqual(token.value, "");
    assert.deepEqual(await app.invoke("get_setting", { key: "cashier_name" }), { ok: true, value: member.name });
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);
    await shot(app, "frame");

    await app.click("sign-out");
    await app.waitForPath("/login");
    await app.find("staff-list");
    assert.deepEqual(await app.findAll("sign-out"), []);
    assert.deepEqual(await app.invoke("get_setting", { key: "backend_token" }), { ok: true, value: null });
  });
});

test("the settings screen saves its values and shows them again after a restart", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await signIn(first, cashier(backOffice));
    await openSettings(first);
    await waitFor(async () => (await first.text("settings-server-url")) === backOffice.url, { what: "the server address" });
    // A new till's defaults.
    assert.equal(await first.attr("settings-vat-aam", "aria-checked"), "true");
    assert.equal(await first.attr("settings-loyalty", "aria-pressed"), "true");

    await first.click(await reveal(first, "settings-vat-standard"));
    await waitFor(async () => (await first.text("settings-vat-rate")).includes("27%"), { what: "the 27% rate" });
    await first.click(await reveal(first, "settings-loyalty"));
    await waitFor(async () => (await first.attr("settings-loyalty", "aria-pressed")) === "false", { what: "loyalty off" });
    await first.type(await reveal(first, "settings-printer-name"), "EPSON TM-T20III");
    await first.type(await reveal(first, "settings-sync-interval"), "90");
    // The PIN fields keep the on-screen keyboard shut; the cashier's name opens it.
    await first.click(await reveal(first, "settings-pin"));
    assert.deepEqual(await first.findAll("virtual-keyboard"), []);
    // The cashier's name is saved when the field is left.
    await first.type(await reveal(first, "settings-cashier-name"), "Pult 2");
    await first.find("virtual-keyboard");
    await shot(first, "settings-keyboard");
    await first.click(await reveal(first, "settings-printer-name"));
    await waitFor(async () => (await first.text("header-cashier-name")) === "Pult 2", { what: "the new name in the header" });
    await first.click("settings-save");
    await first.waitForText("settings-save-message", (t) => t === "Beállítások sikeresen elmentve!");

    const stored = {};
    for (const key of ["printer_name", "sync_interval", "loyalty_enabled", "vat_mode", "tax_rate", "cashier_name"])
      stored[key] = (await first.invoke("get_setting", { key })).value;
    assert.deepEqual(stored, {
      printer_name: "EPSON TM-T20III",
      sync_interval: "90",
      loyalty_enabled: "false",
      vat_mode: "standard",
      tax_rate: "27",
      cashier_name: "Pult 2",
    });

    // The sign-in outlives the restart; the screen reads everything back.
    const app = await restart();
    await waitFor(async () => (await app.text("header-cashier-name")) === "Pult 2", { what: "the stored name in the header" });
    await openSettings(app);
    await waitFor(async () => (await app.attr("settings-vat-standard", "aria-checked")) === "true", { what: "the stored VAT mode" });
    assert.equal(await app.attr("settings-vat-aam", "aria-checked"), "false");
    assert.match(await app.text("settings-vat-rate"), /27%/);
    // The back office owns the loyalty rules: the sale screen, the first after the
    // restart, pulls them, and the programme switch follows the back office again.
    await waitFor(async () => (await app.attr("settings-loyalty", "aria-pressed")) === "true", { what: "the back office's loyalty switch" });
    assert.deepEqual(await app.invoke("get_setting", { key: "loyalty_enabled" }), { ok: true, value: "true" });
    await waitFor(async () => (await app.prop("settings-printer-name", "value")) === "EPSON TM-T20III", { what: "the printer name" });
    assert.equal(await app.prop("settings-sync-interval", "value"), "90");
    assert.equal(await app.prop("settings-cashier-name", "value"), "Pult 2");
    assert.equal(await app.text("settings-server-url"), backOffice.url);
    await shot(app, "settings");
    await app.eval("document.querySelector('[data-testid=\"settings-save\"]').scrollIntoView({ block: 'end' }); return true");
    await shot(app, "settings-end");
  });
});

test("the manual catalog download fills the local catalog with what the back office lists", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    // A new till's sale screen downloads the catalog on its first visit; the
    // manual download is asked for once that one has ended.
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the first download" });
    await openSettings(app);

    await app.click("settings-catalog-refresh");
    await app.waitForText("settings-catalog-message", (t) => t === "Katalógus és vevők sikeresen frissítve!");

    // The till lists the active products it sells itself, not drop-ship offers.
    const listed = await backOffice.get("/api/products?limit=1000&is_dropship=false&is_active=true");
    const products = await app.invoke("get_products", {});
    assert.equal(products.ok, true);
    assert.ok(listed.length > 0);
    assert.deepEqual(products.value.map((p) => p.sku).sort(), listed.map((p) => p.sku).sort());
    const customers = await app.invoke("get_customers", {});
    assert.equal(customers.ok, true, JSON.stringify(customers));
    assert.equal(customers.value.length, (await backOffice.get("/api/customers?limit=500")).length);
  });
});

// Budapest's time of day now, as the header should show it.
const budapestNow = (offsetMs = 0) =>
  new Intl.DateTimeFormat("hu-HU", { timeZone: "Europe/Budapest", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" })
    .format(new Date(Date.now() + offsetMs));

// What the header shows of the brand and whether its two groups fit the window.
const headerState = (app) =>
  app.eval(`
    const h = document.querySelector('[data-testid="pos-header"]');
    const shown = (sel) => { const e = h.querySelector(sel); return !!e && getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0; };
    const left = h.querySelector('.left').getBoundingClientRect();
    const right = h.querySelector('.right').getBoundingClientRect();
    let widest = 0;
    for (const e of h.querySelectorAll('.left *, .right *')) widest = Math.max(widest, e.getBoundingClientRect().right);
    return { word: shown('.brand-word'), tag: shown('.brand-tag'), clock: shown('[data-testid="header-clock"]'),
      gap: right.left - left.right, widest, width: window.innerWidth, overflow: h.scrollWidth - h.clientWidth,
      navOverflow: h.querySelector('.main-nav').scrollWidth - h.querySelector('.main-nav').clientWidth,
      more: h.querySelector('[data-testid="nav-more"]').getBoundingClientRect().right <= right.left };`);

// The brand's pieces are shown and the two groups, every button of the bar and "Több" included, fit.
function assertHeaderFits(header, where) {
  assert.ok(header.gap >= 0 && header.widest <= header.width && header.overflow <= 0, `${where}: ${JSON.stringify(header)}`);
  assert.ok(header.navOverflow <= 0 && header.more, `${where}: the bar is cut (${JSON.stringify(header)})`);
}

// The settings cards: their boxes in page order, the scroll area's and the save bar's tops.
const settingsLayout = (app) =>
  app.eval(`
    const cards = [...document.querySelectorAll('.settings-scroll .card')].map((c) => {
      const r = c.getBoundingClientRect();
      return { title: c.querySelector('h2').textContent.trim(), top: Math.round(r.top), left: Math.round(r.left), titleBottom: c.querySelector('h2').getBoundingClientRect().bottom };
    });
    return { cards, visibleBottom: document.querySelector('.settings-scroll').getBoundingClientRect().bottom };`);

const CARD_ORDER = ["Szerver kapcsolat", "PIN beállítása", "POS beállítások", "Hűségprogram", "Nyomtató", "Szinkronizálás", "Névjegy & Rendszer"];

function assertRowByRow(layout, where) {
  const { cards, visibleBottom } = layout;
  assert.deepEqual(cards.map((c) => c.title), CARD_ORDER, where);
  const rows = [];
  for (const c of cards) {
    const row = rows.find((r) => r.top === c.top);
    if (row) row.cards.push(c);
    else rows.push({ top: c.top, cards: [c] });
  }
  // Every column of a row starts at the same height, rows go down the page and
  // the cards run left to right within them, in order.
  assert.ok(rows.length < cards.length, `${where}: the cards stand side by side (${JSON.stringify(rows.map((r) => r.top))})`);
  for (let i = 1; i < rows.length; i++) assert.ok(rows[i].top > rows[i - 1].top, `${where}: rows in order`);
  for (const r of rows) for (let i = 1; i < r.cards.length; i++) assert.ok(r.cards[i].left > r.cards[i - 1].left, `${where}: left to right`);
  const loyalty = cards.find((c) => c.title === "Hűségprogram");
  assert.ok(loyalty.titleBottom <= visibleBottom, `${where}: "Hűségprogram" at ${loyalty.titleBottom}, the view ends at ${visibleBottom}`);
}

test("with a mouse the header shows the whole brand and a Budapest 24-hour clock, and the settings cards run row by row", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await openSettings(app);

    // 1280 x 800: the brand word, the gold tag and the clock in Hungarian 24-hour Budapest time.
    let header = await headerState(app);
    assert.deepEqual([header.word, header.tag, header.clock], [true, true, true], "1280 wide");
    assertHeaderFits(header, "1280 wide");
    await waitFor(
      async () => {
        const shown = await app.text("header-clock");
        assert.match(shown, /^\d{2}:\d{2}:\d{2}$/);
        return [-1500, 0, 1500].map((ms) => budapestNow(ms)).includes(shown);
      },
      { what: "the Budapest time in the header" },
    );
    assertRowByRow(await settingsLayout(app), "1280 x 800");
    await shot(app, "settings-grid");

    // A sync interval the background sync cannot run at is refused in the window too.
    await app.type(await reveal(app, "settings-sync-interval"), "0");
    await app.click("settings-save");
    await waitFor(async () => (await app.findAll("settings-sync-interval-error")).length === 1, { what: "the interval message" });
    assert.equal(await app.text("settings-sync-interval-error"), "A szinkronizálási intervallum 10 és 300 másodperc közötti egész szám legyen.");
    assert.deepEqual(await app.invoke("get_setting", { key: "sync_interval" }), { ok: true, value: "30" });
    await app.type(await reveal(app, "settings-sync-interval"), "30");

    // 1024 x 600 with a fine pointer: the brand stays whole, the header fits;
    // the cards stand in two columns that start level.
    await app.eval("document.querySelector('[data-testid=\"settings-scroll\"]').scrollTo(0, 0); return true");
    await resize(app, 1024, 600);
    header = await headerState(app);
    assert.deepEqual([header.word, header.tag], [true, true], "1024 wide");
    assertHeaderFits(header, "1024 wide");
    await app.eval("document.activeElement?.blur(); document.querySelector('[data-testid=\"settings-scroll\"]').scrollTo(0, 0); return true");
    const small = await settingsLayout(app);
    assertRowByRow(small, "1024 x 600");
    assert.equal(small.cards[0].top, small.cards[1].top, "both columns start at the same height");
    await app.screenshot(shotFile("settings-grid-1024"));
    // Every width down to the smallest window keeps the whole brand in a header that fits.
    for (const width of [1366, 1240, 1181, 1100]) {
      await resize(app, width, 700);
      header = await headerState(app);
      assert.deepEqual([header.word, header.tag], [true, true], `${width} wide`);
      assertHeaderFits(header, `${width} wide`);
    }
  });
});
