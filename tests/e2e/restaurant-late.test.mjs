// Table payments whose requests the back office holds past the till's own
// limits, in the real window against the development back office: a guest's
// share held at the gate and let through together with the till's one resend
// (the cashier told of a possible double, the till recording it once); a share
// whose resend is lost too and is never sent a third time, whatever the cashier
// presses; and a house-account charge held past the quiet time, whose question
// shows the account's credit then and now and whose set-aside note keeps what
// to look for if the charge lands later.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  withTill,
  waitFor,
  el,
  byCss,
  backOfficeGate,
  shotAtSize as shot,
  acceptAlert,
  findBy,
  toFloor,
  closeKeyboard,
  toKeptPayments,
  keptPayments,
  keptEarlier,
  pressForQuestion,
  questionText,
  answerQuestion,
} from "./lib.mjs";

const plain = (s) => s.replace(/\s/g, " ");
const MINUTES_3 = 3 * 60 * 1000;

// The labels of the question's buttons, cancel first.
const questionButtons = (app) =>
  app.eval(`return [...document.querySelectorAll('[data-testid="dialog-overlay"] .actions button')].map((b) => b.textContent.trim());`);

// Where the question lies in the view: its box, and whether a press in the
// middle of each of its buttons reaches that button.
const questionPlace = (app) =>
  app.eval(
    `const overlay = document.querySelector('[data-testid="dialog-overlay"]');
     const box = overlay.querySelector('[role="alertdialog"]');
     const r = box.getBoundingClientRect();
     const reach = (b) => {
       const q = b.getBoundingClientRect();
       const x = q.left + q.width / 2, y = q.top + q.height / 2;
       if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
       const at = document.elementFromPoint(x, y);
       return !!at && b.contains(at);
     };
     return { top: Math.round(r.top), bottom: Math.round(r.bottom), height: innerHeight, width: innerWidth,
              overlayScrolls: getComputedStyle(overlay).overflowY !== "visible" && overlay.scrollHeight > overlay.clientHeight,
              buttons: [...box.querySelectorAll('.actions button')].map((b) => ({ label: b.textContent.trim(), reachable: reach(b) })) };`,
  );

// Screenshots of the question (or alert) at 1024 × 600 and 1280 × 800, where it was each time.
async function questionShots(app, name) {
  const places = {};
  for (const [w, h] of [[1024, 600], [1280, 800]]) {
    await shot(app, `${name}-${w}x${h}`, w, h);
    places[`${w}x${h}`] = await questionPlace(app);
  }
  console.log(`${name}: ${JSON.stringify(places)}`);
  return places;
}

// The question can be answered at both sizes: a press reaches each of its buttons, and its box stays in the window.
function assertAnswerable(places) {
  for (const [size, place] of Object.entries(places)) {
    assert.ok(
      place.buttons.length > 0 && place.buttons.every((b) => b.reachable) && place.top >= 0 && place.bottom <= place.height,
      `the question is out of reach at ${size} (its box from ${place.top} to ${place.bottom} px of ${place.height}): ${JSON.stringify(place.buttons)}`,
    );
  }
}

// How many times the settling of the one kept payment has run on this page:
// its button shows "Feldolgozás..." while it runs (the page records each text it had).
const settlings = (app) =>
  app.eval(`return (window.__veskoSeenTexts?.["pending-payment-record"] || []).filter((t) => t.includes("Feldolgozás")).length;`);

// One press on the settling of the one kept payment, waited out: the problem it tells.
async function settleOnce(app, problem) {
  const before = await settlings(app);
  await app.click("pending-payment-record");
  let text = "";
  await waitFor(
    async () => {
      if ((await settlings(app)) <= before) return false;
      if (!(await app.text("pending-payment-record")).startsWith("Ellenőrzés és rendezés")) return false;
      if ((await app.findAll("pending-payment-problem")).length === 0) return false;
      text = plain(await app.text("pending-payment-problem"));
      return problem.test(text);
    },
    { what: `the settling's outcome ${problem}` },
  );
  return text;
}

// T-1 opened on the till for three guests; the waiter writes in three daily
// menus at 1 500 Ft each: a 4 500 Ft bill. Its order id.
async function billOfThree(app, backOffice) {
  await app.click(await findBy(app, "floor-table", "data-table-number", "T-1"));
  await app.find("open-table-form");
  await app.type("open-guests", "3");
  await app.click("open-submit");
  await app.find("order-drawer");
  await app.click("open-menu");
  await app.find("menu-dialog");
  await app.typeInto('[data-testid="menu-dialog"] form.custom input[placeholder^="Egyedi"]', "Napi menü");
  await closeKeyboard(app);
  assert.equal(await app.prop("custom-price", "value"), "1500");
  await app.type("custom-qty", "3");
  await app.click(byCss('[data-testid="menu-dialog"] form.custom button[type="submit"]'));
  await waitFor(async () => (await app.findAll("menu-dialog")).length === 0, { what: "the menu closed after the dish" });
  await waitFor(async () => plain(await app.text("order-total")) === "4 500 Ft", { what: "the 4 500 Ft bill" });
  const t1 = (await backOffice.get("/api/hospitality/tables?zone_id=1")).find((e) => e.table.table_number === "T-1");
  assert.deepEqual(
    t1.active_items.map((i) => [i.product_name, i.quantity, i.unit_price]),
    [["Napi menü", 3, 1500]],
  );
  assert.equal(t1.active_order.total_amount, 4500);
  return t1.active_order.id;
}

// One guest's 1 500 Ft share of T-1 paid by `method`, its request held by the
// back office until the dialog gives up after 30 s: the payment is kept as not known.
async function shareHeld(app, backOffice, method) {
  const orderId = await billOfThree(app, backOffice);
  const partPath = `/api/hospitality/orders/${orderId}/pay-partial`;
  const { gate, held } = backOfficeGate(backOffice, "POST", partPath);
  const order = () => backOffice.get(`/api/hospitality/orders/${orderId}`);

  await app.click("open-payment");
  await app.find("payment-dialog");
  await app.click("pay-mode-split");
  await waitFor(async () => (await app.prop("split-amount", "value")) === "1500", { what: "one guest's share of three" });
  await app.click(`pay-method-${method}`);
  await waitFor(async () => plain(await app.text("due")) === "1 500 Ft", { what: "the share due" });
  await gate(true);
  await app.click("pay-confirm");
  await waitFor(async () => (await held()) === 1, { what: "the share held by the back office" });
  const kept = await keptPayments(app);
  assert.deepEqual(
    kept.map((p) => [p.status, p.orderId, p.table, p.method, p.amount, p.request?.kind, p.request?.amount, p.openBefore, p.resentAt]),
    [["sending", orderId, "T-1", method, 1500, "partial", 1500, 4500, undefined]],
  );

  // The till's 30 s limit passes: the share is kept as not known.
  const alert = plain(await acceptAlert(app, "of the lost share"));
  assert.match(alert, /^Fizetési hiba: A háttériroda nem válaszolt időben\./);
  assert.match(alert, /Asztal #T-1 1 500 Ft fizetésére nem érkezett válasz a háttérirodától/);
  await app.click("payment-cancel");
  await waitFor(async () => (await app.findAll("payment-dialog")).length === 0, { what: "the dialog closed" });
  await findBy(app, "pending-payment", "data-status", "unknown");
  assert.equal(await app.prop("pending-payment-set-aside", "disabled"), true);
  const [entry] = await keptPayments(app);
  assert.deepEqual([entry.status, entry.resentAt], ["unknown", undefined]);
  assert.equal(await held(), 1);
  assert.deepEqual((await order()).payments, []);
  return { orderId, gate, held, order, pid: entry.pid };
}

// What the till recorded of T-1's order: [method, total] each.
const tillShares = async (app, orderId) =>
  (await app.invoke("get_orders", {})).value.filter((o) => String(o.order_number).startsWith(`ASZTAL-T-1-#${orderId}`)).map((o) => [o.payment_method, o.total]);

const openAt = async (backOffice, table) =>
  (await backOffice.get("/api/hospitality/tables?zone_id=1")).find((e) => e.table.table_number === table).active_order?.total_amount;

// The share is recorded once here and held twice there: 1 500 Ft of the 4 500 Ft bill still open.
async function assertTwiceThereOnceHere(app, backOffice, { order, orderId }, method) {
  assert.deepEqual(await keptPayments(app), []);
  assert.deepEqual(await tillShares(app, orderId), [[method, 1500]]);
  assert.deepEqual(
    (await order()).payments.map((p) => [p.kind, p.payment_method, p.amount]),
    [["partial", method, 1500], ["partial", method, 1500]],
  );
  assert.equal(await openAt(backOffice, "T-1"), 1500);
}

test("a share held at the gate past the quiet time and let through with its resend: the cashier is told of a possible double, and the till records it once", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await toFloor(first, backOffice);
    const { orderId, gate, held, order, pid } = await shareHeld(first, backOffice, "cash");

    // Three minutes later, the bill still open as it was: settling sends the share again, once.
    await keptEarlier(first, MINUTES_3);
    const app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");
    assert.deepEqual(await app.findAll("pending-payment-quiet"), []);
    await app.click("pending-payment-record");
    // The resend is held at the gate too; pos.db knew of it before it left.
    await waitFor(async () => (await held()) === 2, { what: "the resend held by the back office beside the first request" });
    const [resending] = await keptPayments(app);
    assert.equal(resending.pid, pid);
    assert.equal(resending.status, "unknown");
    assert.ok(resending.resentAt && Date.now() - Date.parse(resending.resentAt) < MINUTES_3, JSON.stringify(resending));

    // The back office lets both through: it takes the share twice and answers the resend.
    await gate(false);
    await app.find("dialog-overlay");
    const places = await questionShots(app, "restaurant-late-double-alert");
    const alert = await questionText(app);
    assert.deepEqual(await questionButtons(app), ["Értem"]);
    assert.match(
      alert,
      new RegExp(
        `^Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-1 1 500 Ft összegű fizetését! ` +
          `A #${orderId} rendelés nyitott összege a fizetés indítása \\([\\d. :]+\\) óta 4 500 Ft-ról 1 500 Ft-ra csökkent, 1 500 Ft-tal többel`,
      ),
    );
    assert.match(alert, /A kassza ezt a fizetést kétszer küldte el \([\d. :]+-kor és [\d. :]+-kor\)\./);
    assert.match(alert, /A kassza a saját nyilvántartásában egyszer rögzíti ezt a fizetést\.$/);
    assertAnswerable(places);
    assert.equal(await answerQuestion(app, true), alert);

    // The till recorded the share once, and says what happened beside it.
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the share recorded" });
    await app.waitForText("pending-payment-done", (t) =>
      plain(t).includes("Az Asztal #T-1 számláját a kassza kifizette a háttérirodában. A kassza rögzítette."),
    );
    assert.ok(plain(await app.text("pending-payment-double")).startsWith("Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-1 1 500 Ft összegű fizetését!"));
    // (The record is dated when the share started, which the moved times put before the till was
    // opened: so it is looked for among the till's orders, not in this shift's summary.)
    await assertTwiceThereOnceHere(app, backOffice, { order, orderId }, "cash");
    assert.equal(await held(), 0);
  });
});

test("a share whose resend is lost too is never sent a third time, whatever the cashier presses", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await toFloor(first, backOffice);
    const { orderId, gate, held, order } = await shareHeld(first, backOffice, "card");

    // Three minutes later settling sends the share again; the resend is held at the gate too, and lost after 30 s.
    await keptEarlier(first, MINUTES_3);
    let app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");
    await app.click("pending-payment-record");
    await waitFor(async () => (await held()) === 2, { what: "the resend held by the back office" });
    await app.waitForText(
      "pending-payment-problem",
      (t) => plain(t).includes("Az asztal számlájának újra elküldött kifizetésére sem érkezett válasz a háttérirodától"),
      { timeout: 90000 },
    );
    const lost = plain(await app.text("pending-payment-problem"));
    assert.match(lost, /A háttériroda mindkét kérést megkaphatja \([\d. :]+-kor és [\d. :]+-kor küldve\), ezért a kassza ezt a fizetést többször nem küldi el\./);
    const [resent] = await keptPayments(app);
    assert.equal(resent.status, "unknown");
    assert.ok(resent.resentAt, JSON.stringify(resent));

    // Later still: the resend's quiet time is over too, and the bill is as it was.
    await keptEarlier(app, MINUTES_3);
    app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");
    assert.deepEqual(await app.findAll("pending-payment-quiet"), []);
    assert.match(plain(await app.text("pending-payment-text")), /A kassza \d\d:\d\d:\d\d-kor egyszer már újra elküldte, és többször nem küldi el\. Ne fizettesse újra!/);
    const [moved] = await keptPayments(app);

    // Every settling only reads the bill and tells the cashier: nothing is sent, asked or recorded.
    const onlyReads = async () => {
      const [row] = await app.findAll("pending-payment");
      const text = await settleOnce(app, /A kassza többször nem küldi el\./);
      assert.match(
        text,
        /^Asztal #T-1, 1 500 Ft \(bankkártyás fizetés, indítva: [\d. :]+\)\. A háttérirodában az asztal számláján most 4 500 Ft a nyitott összeg \(a fizetés indításakor 4 500 Ft volt\): ez a fizetés most nincs rajta\. A kassza ezt a fizetést [\d. :]+-kor kérte a háttérirodától, és [\d. :]+-kor egyszer újra elküldte/,
      );
      assert.deepEqual(await app.findAll("dialog-overlay"), []);
      assert.equal(await held(), 2);
      assert.deepEqual((await order()).payments, []);
      assert.deepEqual(await tillShares(app, orderId), []);
      const [now] = await keptPayments(app);
      assert.deepEqual([now.pid, now.status, now.since, now.resentAt], [moved.pid, "unknown", moved.since, moved.resentAt]);
      assert.deepEqual(await app.findAll("pending-payment"), [row]);
      assert.equal(await app.attr(el(row), "data-status"), "unknown");
    };
    await onlyReads();
    await onlyReads();
    await onlyReads();

    // Away to the sale screen and back: the same.
    await app.click("nav-pos");
    await app.waitForPath("/");
    await app.click("pending-payments-notice-open");
    await app.waitForPath("/restaurant");
    await findBy(app, "pending-payment", "data-status", "unknown");
    await onlyReads();

    // Started again: the same.
    app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");
    await onlyReads();
    await onlyReads();

    // The back office lets both copies through: the bill lost two shares.
    await gate(false);
    await waitFor(async () => (await order()).payments.length === 2, { what: "both copies taken" });
    assert.equal(await held(), 0);

    // Settling asks the cashier, the possible double first; recorded once on "Szerepel, rögzítés".
    await pressForQuestion(app, "pending-payment-record");
    const places = await questionShots(app, "restaurant-late-record-question");
    assert.deepEqual(await questionButtons(app), ["Mégse", "Szerepel, rögzítés"]);
    assertAnswerable(places);
    const question = await answerQuestion(app, true);
    assert.match(
      question,
      new RegExp(
        `^Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-1 1 500 Ft összegű fizetését! ` +
          `A #${orderId} rendelés nyitott összege a fizetés indítása \\([\\d. :]+\\) óta 4 500 Ft-ról 1 500 Ft-ra csökkent`,
      ),
    );
    assert.match(question, /Asztal #T-1, 1 500 Ft \(bankkártyás fizetés, indítva: [\d. :]+\)\. A háttérirodában az asztal számláján most 1 500 Ft a nyitott összeg \(a fizetés indításakor 4 500 Ft volt\)\./);
    assert.match(question, /egyszer újra elküldte: a háttériroda mindkét kérést megkaphatta, vagy később is megkaphatja\. A kassza többször nem küldi el\./);
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the share recorded" });
    await app.waitForText("pending-payment-done", (t) => plain(t).includes("Asztal #T-1 1 500 Ft fizetése a háttérirodában szerepel. A kassza rögzítette."));
    assert.ok(plain(await app.text("pending-payment-double")).startsWith("Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-1 1 500 Ft összegű fizetését!"));
    // The cashier read the warning in the question: no second box tells it again.
    assert.deepEqual(await app.findAll("dialog-overlay"), []);

    await assertTwiceThereOnceHere(app, backOffice, { order, orderId }, "card");
  });
});

test("a house-account charge held past the quiet time: the question shows the account's credit then and now and what to do if the charge lands later; the set-aside note keeps it", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await toFloor(first, backOffice);
    const account = async () => backOffice.get("/api/internal-accounts/HA-1001");
    const creditAtStart = (await account()).available_credit;
    assert.equal(creditAtStart, 200000);

    // A guest at the bar, T-7: one espresso.
    await first.click(await findBy(first, "floor-table", "data-table-number", "T-7"));
    await first.find("open-table-form");
    await first.click("open-submit");
    await first.find("order-drawer");
    await first.click("open-menu");
    await first.find("menu-dialog");
    await first.type("menu-search", "eszpr");
    await first.click(await findBy(first, "menu-item", "data-name", "Eszpresszó"));
    await waitFor(async () => (await first.findAll("order-line")).length === 1, { what: "the espresso on the table" });
    await first.click("menu-close");
    await waitFor(async () => plain(await first.text("order-total")) === "790 Ft", { what: "the espresso on the bill" });
    const orderId = (await backOffice.get("/api/hospitality/tables?zone_id=1")).find((e) => e.table.table_number === "T-7").active_order.id;
    const order = () => backOffice.get(`/api/hospitality/orders/${orderId}`);

    // From house account HA-1001 with its PIN, checked first: the back office shows its credit.
    await first.click("open-payment");
    await first.find("payment-dialog");
    await first.click("service-0");
    await first.click("pay-method-internal_account");
    await first.type("account-id", "HA-1001");
    for (const n of [1, 2, 3, 4]) await first.click(byCss(`[data-testid="house-account"] .kit-pad button:nth-child(${n})`));
    await waitFor(async () => (await first.text("pin-display")) === "••••", { what: "the PIN" });
    await first.click("account-verify");
    await waitFor(async () => plain(await first.text("house-account")).includes("Elérhető keret: 200 000 Ft"), { what: "the account's credit checked" });
    await waitFor(async () => plain(await first.text("due")) === "790 Ft", { what: "the amount due" });

    // The back office holds the charge; after 30 s the till gives up: kept, not known, not charged as far as it knows.
    const { gate, held } = backOfficeGate(backOffice, "POST", "/api/internal-accounts/charge");
    await gate(true);
    await first.click("pay-confirm");
    await waitFor(async () => (await held()) === 1, { what: "the charge held by the back office" });
    const alert = plain(await acceptAlert(first, "of the lost charge"));
    assert.match(alert, /^Fizetési hiba: A háttériroda nem válaszolt időben\./);
    assert.match(alert, /A\(z\) HA-1001 belső számla terhelése is lehet, hogy megtörtént\./);
    await first.click("payment-cancel");
    await waitFor(async () => (await first.findAll("payment-dialog")).length === 0, { what: "the dialog closed" });
    await findBy(first, "pending-payment", "data-status", "unknown");
    assert.equal(await first.prop("pending-payment-set-aside", "disabled"), true);
    const [kept] = await keptPayments(first);
    assert.deepEqual(
      [kept.status, kept.orderId, kept.table, kept.method, kept.amount, kept.account, kept.charged, kept.creditBefore],
      ["unknown", orderId, "T-7", "internal_account", 790, "HA-1001", false, 200000],
    );

    // Three minutes later, the bill as it was: the cashier is asked what the account shows.
    const [moved] = await keptEarlier(first, MINUTES_3);
    const app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");
    assert.deepEqual(await app.findAll("pending-payment-quiet"), []);
    await pressForQuestion(app, "pending-payment-record");
    const places = await questionShots(app, "restaurant-late-charge-question");
    assert.deepEqual(await questionButtons(app), ["Mégse", "Terhelés megtörtént, számla kifizetése"]);
    assertAnswerable(places);
    const question = await answerQuestion(app, false);
    assert.match(question, /^Asztal #T-7, 790 Ft \(belső számlás fizetés, indítva: [\d. :]+\)\. A\(z\) HA-1001 belső számla terhelésére nem érkezett válasz\./);
    assert.ok(question.includes("A(z) HA-1001 belső számla elérhető kerete most 200 000 Ft (a fizetés indításakor 200 000 Ft volt)."), question);
    assert.match(
      question,
      new RegExp(
        `A háttériroda a kassza [\\d. :]+-kor küldött terhelési kérését később is végrehajthatja: ` +
          `ha a\\(z\\) HA-1001 belső számla terhelései között később megjelenik ez a 790 Ft összegű terhelés \\(#${orderId} rendelés, Asztal #T-7\\), ` +
          `azt a háttérirodában kell visszavonni\\. A félretett fizetés feljegyzése megőrzi a számlát, az összeget és az időpontot\\.$`,
      ),
    );
    // "Mégse": nothing paid, nothing charged, nothing sent.
    await app.waitForText("pending-payment-problem", (t) => plain(t).startsWith("A kassza nem fizette ki az asztal számláját és nem terhelt."));
    assert.equal(await held(), 1);
    assert.deepEqual((await account()).charges, []);
    assert.deepEqual((await order()).payments, []);

    // Set aside, after its own question; the note keeps what to look for.
    await pressForQuestion(app, "pending-payment-set-aside");
    const asidePlaces = await questionShots(app, "restaurant-late-set-aside-question");
    assert.deepEqual(await questionButtons(app), ["Mégse", "Félretétel"]);
    assertAnswerable(asidePlaces, "1280x800");
    const aside = await answerQuestion(app, true);
    assert.match(aside, /^Félreteszi az Asztal #T-7 790 Ft összegű fizetését\? Nem tudni, mi történt: .*a\(z\) HA-1001 belső számla lehet, hogy meg van terhelve 790 Ft összeggel\./);
    assert.ok(aside.includes("azt a háttérirodában kell visszavonni"), aside);
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the payment set aside" });
    await app.waitForText("pending-payment-done", (t) => plain(t).includes("Asztal #T-7 790 Ft fizetése félretéve."));
    assert.deepEqual(await keptPayments(app), []);
    const noteSetting = await app.invoke("get_setting", { key: `pos_hospitality_set_aside:${kept.pid}` });
    assert.equal(noteSetting.ok, true, JSON.stringify(noteSetting));
    const note = JSON.parse(noteSetting.value);
    assert.deepEqual(
      [note.pid, note.table, note.orderId, note.account, note.amount, note.method, note.charged, note.creditBefore, note.since, note.requests],
      [kept.pid, "T-7", orderId, "HA-1001", 790, "internal_account", false, 200000, moved.since, [moved.since]],
    );
    assert.ok(Math.abs(Date.now() - Date.parse(note.setAsideAt)) < MINUTES_3, note.setAsideAt);
    assert.match(plain(note.backOffice), /HA-1001 belső számla lehet, hogy meg van terhelve 790 Ft összeggel/);
    assert.match(plain(note.backOffice), new RegExp(`790 Ft összegű terhelés \\(#${orderId} rendelés, Asztal #T-7\\), azt a háttérirodában kell visszavonni`));
    assert.deepEqual((await app.invoke("get_orders", {})).value, []);

    // The back office carries the charge out late: the account's credit falls by the amount, once.
    await gate(false);
    await waitFor(async () => (await account()).charges.length === 1, { what: "the late charge" });
    assert.equal(await held(), 0);
    const after = await account();
    assert.deepEqual(after.charges.map((c) => [c.amount, c.order_id]), [[790, orderId]]);
    assert.equal(after.available_credit, creditAtStart - 790);
    // The bill itself was never paid there, and the till recorded nothing.
    const bill = await order();
    assert.deepEqual([bill.status, bill.payments], ["open", []]);
    assert.deepEqual((await app.invoke("get_orders", {})).value, []);
  });
});
