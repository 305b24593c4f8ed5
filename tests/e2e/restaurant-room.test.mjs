// The restaurant screen leaves no control out of reach: with one, two and
// three kept payments listed above the floor and a table's bill open beside it,
// every button of the screen (the page head's, the kept payments', the
// drawer's foot) is on screen or can be scrolled to by the cashier, on a large
// and on a small window, with a mouse and on a touch screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, waitFor, toFloor, findBy, resize, shotAtSize, forceCoarsePointer, shortControls } from "./lib.mjs";

const SIZES = [
  [1280, 800],
  [1024, 600],
];

// A payment whose answer was lost, kept from an earlier run: ten minutes old,
// so it can be settled or set aside at once.
function keptPayment(i) {
  const since = new Date(Date.now() - 10 * 60 * 1000).toISOString();
  const table = ["T-5", "T-6", "T-8"][i];
  const amount = [4590, 12380, 1290][i];
  return {
    pid: `0c9b8a7d-6e5f-4a3b-9c2d-1e0f9a8b7c6${i}`,
    status: "unknown",
    orderId: 900 + i,
    table,
    method: "card",
    amount,
    since,
    payload: { order_number: `ASZTAL-${table}-#${900 + i}`, items: [] },
    error: "A háttériroda nem válaszolt időben.",
    request: { kind: "full", payment_method: "card", service_charge: 0 },
    openBefore: amount,
  };
}

// Every control shown in the window that the cashier cannot reach: one that is
// neither in view nor brought into view by scrolling an area that scrolls (an
// area that hides its overflow does not count), or that something else covers.
// Each control is tried from the screen as it stands; the scroll positions
// are put back afterwards. `seen` is every control tried.
const UNREACHABLE = `
  const what = (e) => e.dataset.testid || e.getAttribute("aria-label") || e.getAttribute("title") || e.textContent.trim().replace(/\\s+/g, " ").slice(0, 40);
  const root = document.getElementById("layout-root");
  const controls = [...root.querySelectorAll('button, a[href], input, select, textarea, [role="button"], [role="tab"]')].filter(
    (e) => e.type !== "hidden" && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden",
  );
  const all = [document.scrollingElement, ...document.querySelectorAll("#layout-root, #layout-root *")];
  const saved = all.map((e) => [e, e.scrollTop, e.scrollLeft]);
  const restore = () => { for (const [e, top, left] of saved) { e.scrollTop = top; e.scrollLeft = left; } };
  const overflow = (e, axis) => {
    if (e === document.scrollingElement) {
      const own = [document.documentElement, document.body].map((x) => getComputedStyle(x)[axis]);
      return own.some((o) => o === "hidden" || o === "clip") ? "hidden" : "auto";
    }
    return getComputedStyle(e)[axis];
  };
  const userScrolls = (e, axis) => ["auto", "scroll"].includes(overflow(e, axis));
  const out = [];
  for (const c of controls) {
    restore();
    const problems = [];
    c.scrollIntoView({ block: "nearest", inline: "nearest" });
    for (const [e, top, left] of saved) {
      if (e.scrollTop !== top && !userScrolls(e, "overflowY")) problems.push("scrolled by a hidden vertical overflow of " + (e.className || e.tagName));
      if (e.scrollLeft !== left && !userScrolls(e, "overflowX")) problems.push("scrolled by a hidden horizontal overflow of " + (e.className || e.tagName));
    }
    const r = c.getBoundingClientRect();
    if (r.top < -0.5 || r.left < -0.5 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5) problems.push("outside the view");
    for (let a = c.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      if (r.top < b.top - 0.5 || r.left < b.left - 0.5 || r.bottom > b.bottom + 0.5 || r.right > b.right + 0.5)
        problems.push("cut off by " + (a.dataset.testid || a.className || a.tagName));
    }
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !(hit === c || c.contains(hit))) problems.push("covered by " + (hit ? hit.dataset.testid || hit.className || hit.tagName : "nothing"));
    if (problems.length > 0)
      out.push({ what: what(c), top: Math.round(r.top), bottom: Math.round(r.bottom), view: innerHeight, problems: [...new Set(problems)] });
  }
  restore();
  return { seen: controls.map(what), unreachable: out };
`;

// The controls the cashier needs most, which every check must have tried.
const NEEDED = ["open-reservations", "open-planner", "refresh", "zoom-in", "drawer-close", "open-menu", "open-transfer", "open-payment"];

async function assertAllReachable(app, kept, where) {
  const { seen, unreachable } = await app.eval(UNREACHABLE);
  for (const testid of [...NEEDED, "pending-payment-record", "pending-payment-set-aside"]) assert.ok(seen.includes(testid), `${where}: ${testid} was not among the controls tried`);
  assert.equal(seen.filter((w) => w === "pending-payment-record").length, kept, `${where}: the kept payments' buttons`);
  assert.equal(seen.filter((w) => w === "pending-payment-set-aside").length, kept, `${where}: the kept payments' buttons`);
  assert.deepEqual(unreachable, [], `${where}: controls out of reach`);
}

// The screen laid out at this size with the kept payments listed and the table's bill open.
async function atSize(app, kept, width, height) {
  await resize(app, width, height);
  await waitFor(async () => (await app.findAll("pending-payment")).length === kept && (await app.findAll("order-line")).length > 0, {
    what: `${kept} kept payments and the table's bill at ${width} x ${height}`,
  });
  await app.settle();
}

test("the restaurant screen's controls are all in reach with kept payments listed and a table's bill open, large and small", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    let app = first;
    await toFloor(app, backOffice);
    for (const kept of [1, 2, 3]) {
      // Kept by an earlier run: the till reads them at its start.
      const entries = [0, 1, 2].slice(0, kept).map(keptPayment);
      const saved = await app.invoke("save_setting", { key: "pos_hospitality_pending", value: JSON.stringify(entries) });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      app = await restart();
      await app.find("pending-payments-notice");
      await app.click("nav-restaurant");
      await app.waitForPath("/restaurant");
      await resize(app, 1280, 800);
      await waitFor(async () => (await app.findAll("pending-payment")).length === kept, { what: `${kept} kept payments listed` });

      // The demo evening's guests at T-3: their bill opens beside the floor.
      await app.click(await findBy(app, "floor-table", "data-table-number", "T-3"));
      await app.find("order-drawer");

      for (const [width, height] of SIZES) {
        await atSize(app, kept, width, height);
        await assertAllReachable(app, kept, `${kept} kept, ${width} x ${height}, mouse`);
        if (kept === 3) {
          await shotAtSize(app, `restaurant-room-3-kept-${width}x${height}`, width, height);
          // The bill's buttons as the cashier scrolls to them.
          await app.eval('document.querySelector(\'[data-testid="open-payment"]\').scrollIntoView({ block: "nearest" }); return true;');
          await shotAtSize(app, `restaurant-room-3-kept-${width}x${height}-bill-buttons`, width, height);
          await app.eval('document.querySelector(\'[data-testid="restaurant-screen"]\').scrollTo(0, 0); return true;');
        }
      }

      // On a touch screen the controls grow to a finger's size; all of them still in reach.
      await forceCoarsePointer(app);
      for (const [width, height] of SIZES) {
        await atSize(app, kept, width, height);
        assert.deepEqual(await shortControls(app, '[data-testid="restaurant-screen"]'), [], `${kept} kept, ${width} x ${height}: short controls`);
        await assertAllReachable(app, kept, `${kept} kept, ${width} x ${height}, touch`);
        if (kept === 3) await shotAtSize(app, `restaurant-room-3-kept-touch-${width}x${height}`, width, height);
      }
    }
  });
});
