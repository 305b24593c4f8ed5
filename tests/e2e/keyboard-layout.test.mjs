// The on-screen keyboard and the header's menu in the real window against the
// development back office, at 1280 x 800 and at the 1024 x 600 minimum: the
// keyboard never lies over the field it types into nor the field after it (the
// customers screen's form, a new reservation, the quick intake, the sale
// screen's new customer), a real tap on the next field lands in it, the sale
// screen's new-customer form opens with the keyboard closed, and a press beside
// the open "Több" menu presses nothing under it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, waitFor, pngSize, shotFile, pressAt, resize, byCss, forceCoarsePointer, shortControls } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");
const ENTER = "\uE007";
// A barcode neither the shop nor the central catalogue knows.
const UNKNOWN_CODE = "5999888777660";
const SIZES = [
  [1280, 800],
  [1024, 600],
];

// Where the keyboard, the field with the cursor and the field after it lie, and
// whether each field's middle shows the field itself (nothing lies over it).
const LAYOUT = `
  const box = (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
  const shows = (e) => { const b = box(e); const hit = document.elementFromPoint(b.x, b.y); return !!hit && (hit === e || e.contains(hit)); };
  const keyboard = document.querySelector('[data-testid="virtual-keyboard"]');
  const field = document.querySelector(arguments[0]);
  const next = document.querySelector(arguments[1]);
  return {
    keyboardTop: keyboard ? keyboard.getBoundingClientRect().top : null,
    room: getComputedStyle(document.documentElement).getPropertyValue("--keyboard-room").trim(),
    focused: document.activeElement === field,
    field: { ...box(field), shown: shows(field) },
    next: { ...box(next), shown: shows(next) },
  };`;

const byTestid = (id) => `[data-testid="${id}"]`;

// The middle of an element, found by its data-testid, in the view, once it is laid out.
function middleOf(app, testid) {
  return waitFor(
    () =>
      app.eval(
        `const e = document.querySelector(arguments[0]);
        const r = e && e.getBoundingClientRect();
        return r && r.width > 0 && r.height > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;`,
        byTestid(testid),
      ),
    { what: `[data-testid="${testid}"] laid out` },
  );
}

// The keyboard open over `field` and the page settled around it: the field with
// the cursor and the next one lie wholly above the keyboard's top edge, nothing
// over them; a screenshot; then a real tap on `tapped` (the next field unless
// named) puts the cursor there, and real keys typed go into it.
async function fieldsAboveKeyboard(app, where, field, next, typed, tapped = next) {
  await app.find("virtual-keyboard");
  // The room is made first, then the fields are brought into view: wait for both.
  const layout = await waitFor(
    async () => {
      await app.settle();
      const now = await app.eval(LAYOUT, field, next);
      if (now.room === "" || now.keyboardTop === null) return null;
      const covered = [now.field, now.next].some((f) => f.bottom > now.keyboardTop || !f.shown);
      if (covered) throw new Error(`fields ${JSON.stringify([now.field, now.next])}, keyboard top ${now.keyboardTop}`);
      return now;
    },
    { what: `${where}: the page making room for the keyboard and bringing ${field} and ${next} into view` },
  );
  const view = await app.eval("return { width: window.innerWidth, height: window.innerHeight }");
  assert.deepEqual(pngSize(await app.screenshot(shotFile(where))), view, `${where}: the whole view`);
  assert.equal(layout.focused, true, `${where}: the cursor in ${field}`);
  for (const [name, f] of [
    [field, layout.field],
    [next, layout.next],
  ]) {
    assert.ok(f.bottom <= layout.keyboardTop, `${where}: ${name} (bottom ${f.bottom}) above the keyboard (top ${layout.keyboardTop})`);
    assert.ok(f.shown, `${where}: ${name} shows, nothing over it`);
  }

  const aim = tapped === next ? layout.next : (await app.eval(LAYOUT, field, tapped)).next;
  assert.ok(aim.bottom <= layout.keyboardTop && aim.shown, `${where}: ${tapped} in view above the keyboard`);
  await pressAt(app, aim);
  await waitFor(() => app.eval("return document.activeElement === document.querySelector(arguments[0])", tapped), {
    what: `${where}: the cursor in ${tapped} after a tap on it`,
  });
  // Real keys, one press each, to whatever has the focus.
  const presses = [...typed].flatMap((key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }]);
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keys", actions: presses }] });
  await waitFor(async () => (await app.eval("return document.querySelector(arguments[0]).value", tapped)) === typed, {
    what: `${where}: "${typed}" typed into ${tapped}`,
  });
}

test("the keyboard leaves the field it types into and the next one in view, and a tap on the next one lands in it", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await signIn(app, member);
    // The till is open, as when selling: the sale screen shows no till-closed notices.
    const opened = await app.invoke("open_shift", { openingCash: 20000, cashierName: member.name, notes: null });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    for (const [width, height] of SIZES) {
      await resize(app, width, height);
      const at = `${width}x${height}`;

      // The customers screen's form: the cursor in the name, the keyboard opened by a tap there.
      await app.click("nav-customers");
      await app.waitForPath("/customers");
      await app.click("customer-add");
      await pressAt(app, await middleOf(app, "customer-form-name"));
      await fieldsAboveKeyboard(app, `keyboard-customer-form-${at}`, byTestid("customer-form-name"), byTestid("customer-form-phone"), "301234567");

      await newReservation(app, `keyboard-new-reservation-${at}`);

      // The quick intake: a code no catalogue knows opens the form with the cursor in the
      // name, which opens the keyboard; the tap is the one meant for the price.
      await app.click("nav-stock");
      await app.waitForPath("/stock");
      await app.click("tab-intake");
      await app.type("intake-code", UNKNOWN_CODE + ENTER);
      await app.find("intake-form");
      await fieldsAboveKeyboard(app, `keyboard-quick-intake-${at}`, byTestid("intake-name"), byTestid("intake-sku"), "2990", byTestid("intake-price"));
      assert.equal(await app.prop("intake-sku", "value"), UNKNOWN_CODE);

      // The sale screen's own new-customer form opens with the keyboard closed; a tap on the name opens it.
      await app.click("nav-pos");
      await app.waitForPath("/");
      await waitFor(async () => (await app.findAll("till-closed-banner")).length === 0, { what: `${at}: the sale screen with the till open` });
      await app.click("customer-choose");
      // The list of customers is in: the form under it stays where it is drawn.
      await app.find("customer-option");
      await app.click("new-customer-open");
      await waitFor(() => app.eval(`return document.activeElement?.dataset.testid === "new-customer-name"`), { what: `${at}: the cursor in the name` });
      await app.settle();
      assert.deepEqual(await app.findAll("virtual-keyboard"), [], `${at}: no keyboard until a tap`);
      await pressAt(app, await middleOf(app, "new-customer-name"));
      await fieldsAboveKeyboard(app, `keyboard-sale-new-customer-${at}`, byTestid("new-customer-name"), byTestid("new-customer-phone"), "301234567");
      await app.click("customer-picker-close");
    }

    // On the counter's touch screen the fields and the keyboard's buttons are
    // taller; the lowest window's dialog still shows both fields above the keys.
    await forceCoarsePointer(app);
    await newReservation(app, "keyboard-new-reservation-touch-1024x600", async () => {
      assert.deepEqual(await shortControls(app, '[data-testid="new-reservation-form"], [data-testid="virtual-keyboard"]'), []);
    });
  });
});

// A new reservation, a dialog over the restaurant's floor; `check` looks at it with the keyboard open.
async function newReservation(app, where, check = async () => {}) {
  await app.click("nav-restaurant");
  await app.waitForPath("/restaurant");
  await app.click("open-reservations");
  await app.click("new-reservation");
  await pressAt(app, await middleOf(app, "res-name"));
  await fieldsAboveKeyboard(app, where, byTestid("res-name"), byTestid("res-phone"), "301234567");
  await check();
  await app.click(byCss('[data-testid="new-reservation-form"] button[aria-label="Bezárás"]'));
  await app.click(byCss('[data-testid="reservations-dialog"] button[aria-label="Bezárás"]'));
}

test("a press beside the open \"Több\" menu on the sale screen closes the menu and opens no category", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await waitFor(async () => (await app.findAll("category-card")).length > 1, { what: "the catalog's categories" });
    // Every press from here on, by what it landed on.
    await app.eval(`window.__veskoPresses = [];
      window.addEventListener("click", (e) => window.__veskoPresses.push(e.target.closest?.("[data-testid]")?.dataset.testid || e.target.tagName), true);
      return true;`);
    for (const [width, height] of SIZES) {
      const at = `${width}x${height}`;
      await resize(app, width, height);
      await app.click("nav-more");
      await app.find("more-menu");
      await app.screenshot(shotFile(`more-menu-over-sale-${at}`));

      // The middle of a category card wholly in view and clear of the menu.
      const aim = await app.eval(`
        const menu = document.querySelector('[data-testid="more-menu"]').getBoundingClientRect();
        for (const card of document.querySelectorAll('[data-testid="category-card"]')) {
          const r = card.getBoundingClientRect();
          const clear = r.right < menu.left || r.left > menu.right || r.bottom < menu.top || r.top > menu.bottom;
          if (clear && r.bottom <= window.innerHeight) return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }
        return null;`);
      assert.ok(aim, `${at}: a category card beside the menu`);

      await app.eval("window.__veskoPresses = []; return true");
      await pressAt(app, aim);
      await waitFor(async () => (await app.findAll("more-menu")).length === 0, { what: `${at}: the menu closed by the press beside it` });
      assert.deepEqual(await app.eval("return window.__veskoPresses"), ["more-beside"], `${at}: what the press landed on`);
      await app.settle();
      assert.deepEqual(await app.findAll("crumb"), [], `${at}: no category opened`);
      assert.equal(await app.path(), "/");

      // The same press with the menu closed is the cashier's choice of that category.
      await pressAt(app, aim);
      await app.find("crumb");
      assert.deepEqual(await app.eval("return window.__veskoPresses"), ["more-beside", "category-card"]);
      await app.click("crumb-home");
      await waitFor(async () => (await app.findAll("crumb")).length === 0, { what: `${at}: back at the categories` });
    }
  });
});
