// The restaurant in the real window against the development back office: a
// table opened, served, paid half by items in cash and the rest by card, both
// payments in the till's shift; a second table paid by a guest's share, then by
// items, then as one bill, the back office and the shift holding exactly what
// was taken; a new table laid out in the planner and found on the floor.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  withTill,
  signIn,
  waitFor,
  el,
  byCss,
  forceCoarsePointer,
  shortControls,
  backOfficeGate,
  mouse,
  shotAtSize as shot,
  acceptAlert,
  findBy,
  cashier,
  toFloor,
  openPayment,
  toKeptPayments,
  keptEarlier,
  pressForQuestion,
  answerQuestion,
} from "./lib.mjs";

// A dialog sits inside the window, over the app header: its title and its
// close cross are on screen and nothing (the header included) covers them,
// and the header's buttons cannot be pressed past it (no way off the screen
// while a dialog, a payment's above all, is open).
async function assertDialogReachable(app, testid) {
  const r = await app.eval(
    `const d = document.querySelector('[data-testid="${testid}"]');
     const hit = (e) => {
       const b = e.getBoundingClientRect();
       const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
       return !!at && (at === e || e.contains(at));
     };
     const box = d.getBoundingClientRect();
     const edge = document.elementFromPoint(box.left + box.width / 2, box.top + 2);
     const header = document.querySelector('[data-testid="pos-header"]');
     const hb = header.getBoundingClientRect();
     const onHeader = document.elementFromPoint(hb.left + hb.width / 2, hb.top + hb.height / 2);
     return { edge: !!edge && d.contains(edge), headerCovered: !!onHeader && !header.contains(onHeader), top: box.top, bottom: box.bottom, left: box.left, right: box.right,
              width: innerWidth, height: innerHeight, title: hit(d.querySelector('h2')), close: hit(d.querySelector('[aria-label="Bezárás"]')) };`,
  );
  assert.ok(
    r.top >= 0 && r.bottom <= r.height && r.left >= 0 && r.right <= r.width && r.edge && r.headerCovered && r.title && r.close,
    `${testid} at ${r.width} x ${r.height}: ${JSON.stringify(r)}`,
  );
}

async function dialogShots(app, testid, name) {
  for (const [w, h] of [[1024, 600], [1280, 800]]) {
    await shot(app, `${name}-${w}x${h}`, w, h);
    await assertDialogReachable(app, testid);
  }
}

async function findByText(app, testid, text) {
  return waitFor(
    async () => {
      for (const id of await app.findAll(testid)) if ((await app.text(el(id))).includes(text)) return el(id);
      return null;
    },
    { what: `${testid} showing ${text}` },
  );
}

const plain = (s) => s.replace(/\s/g, " ");

async function addFromMenu(app, search, name, lines) {
  await app.type("menu-search", search);
  await app.click(await findBy(app, "menu-item", "data-name", name));
  await waitFor(async () => (await app.findAll("order-line")).length === lines, { what: `${lines} lines on the table` });
}

test("a table is served, paid half by items in cash and the rest by card, and the shift holds both", async () => {
  await withTill(async (app, backOffice) => {
    const member = await toFloor(app, backOffice);
    // The demo evening: guests at T-3, a booking on T-6.
    await findBy(app, "floor-table", "data-table-number", "T-3");
    await waitFor(async () => plain(await app.text("pill-busy")) === "🔴 1 Foglalt", { what: "one busy table" });
    assert.equal(plain(await app.text("pill-reserved")), "🟣 1 Előjegyzett");
    assert.equal(await app.attr(await findBy(app, "floor-table", "data-table-number", "T-6"), "data-status"), "reserved");
    await shot(app, "restaurant-floor");

    // Open T-1 for two guests.
    await app.click(await findBy(app, "floor-table", "data-table-number", "T-1"));
    await app.find("open-table-form");
    assert.equal(await app.prop("open-waiter", "value"), member.name);
    assert.equal(await app.prop("open-guests", "value"), "4");
    await app.type("open-guests", "2");
    await app.click("open-submit");
    await app.find("order-drawer");

    // Four dishes from the back office's menu.
    await app.click("open-menu");
    await app.find("menu-dialog");
    await addFromMenu(app, "gulyás", "Gulyásleves marhahúsból", 1);
    await addFromMenu(app, "bécsi", "Bécsi szelet burgonyapürével", 2);
    await addFromMenu(app, "sör", "Csapolt sör 0,5 l", 3);
    await addFromMenu(app, "somlói", "Somlói galuska tejszínhabbal", 4);
    await app.click("menu-close");
    await waitFor(async () => plain(await app.text("order-total")) === "9 960 Ft", { what: "the order total" });

    // Half by items, in cash: the soup and the schnitzel.
    await app.click("open-payment");
    await app.find("payment-dialog");
    await waitFor(async () => plain(await app.text("due")) === "10 956 Ft", { what: "the whole bill with 10 % service" });
    await shot(app, "restaurant-payment");
    await app.click("pay-mode-items");
    await app.click(await findByText(app, "pay-item", "Gulyásleves"));
    await app.click(await findByText(app, "pay-item", "Bécsi szelet"));
    await app.click("pay-method-cash");
    await waitFor(async () => plain(await app.text("due")) === "6 780 Ft", { what: "the two items' amount" });
    await shot(app, "restaurant-payment-items");
    await app.click("pay-confirm");
    assert.equal(plain(await acceptAlert(app, "of the item payment")), "6 780 Ft sikeresen kifizetve! Hátralévő összeg: 3 180 Ft");

    // The rest by card, as one bill: only what is still unpaid, with the service charge.
    await waitFor(async () => (await app.findAll("pay-item")).length === 2, { what: "two unpaid items left" });
    await app.click("pay-mode-full");
    await app.click("pay-method-card");
    await waitFor(async () => plain(await app.text("full-total")) === "3 498 Ft", { what: "the rest with 10 % service" });
    await app.click("pay-confirm");
    assert.equal(await acceptAlert(app, "of the whole bill"), "Asztal #T-1 számlája teljes mértékben kiegyenlítve!");
    await waitFor(async () => (await app.findAll("payment-dialog")).length === 0, { what: "the dialog closed" });
    await waitFor(async () => (await app.attr(await findBy(app, "floor-table", "data-table-number", "T-1"), "data-status")) === "free", {
      what: "T-1 free again",
    });

    // The till's shift counts both payments by their methods.
    const summary = await app.invoke("get_shift_summary", {});
    assert.equal(summary.ok, true, JSON.stringify(summary));
    const s = summary.value;
    assert.deepEqual(
      [s.cash_sales_sum, s.cash_sales_count, s.card_sales_sum, s.card_sales_count],
      [6780, 1, 3498, 1],
    );
    const orders = (await app.invoke("get_orders", {})).value;
    const ours = orders.filter((o) => String(o.order_number).startsWith("ASZTAL-T-1-#"));
    assert.deepEqual(
      ours.map((o) => [o.payment_method, o.total]).sort(),
      [["card", 3498], ["cash", 6780]],
    );

    // The back office has the order paid, with both payments.
    const tables = await backOffice.get("/api/hospitality/tables?zone_id=1");
    const t1 = tables.find((e) => e.table.table_number === "T-1");
    assert.equal(t1.table.status, "free");
    assert.equal(t1.active_order, null);
    const orderId = Number(ours[0].order_number.match(/#(\d+)/)[1]);
    const order = await backOffice.get(`/api/hospitality/orders/${orderId}`);
    assert.equal(order.status, "paid");
    assert.deepEqual(
      order.payments.map((p) => [p.kind, p.payment_method, p.amount]),
      [["items", "cash", 6780], ["full", "card", 3498]],
    );
    assert.ok(order.items.every((i) => i.status === "paid"));

    // T-2 for four: a guest pays a share by card, then two dishes are paid in
    // cash, then the rest as one bill by card.
    await app.click(await findBy(app, "floor-table", "data-table-number", "T-2"));
    await app.find("open-table-form");
    await dialogShots(app, "open-table-form", "restaurant-open-table");
    assert.equal(await app.prop("open-guests", "value"), "4");
    await app.click("open-submit");
    await app.find("order-drawer");
    await app.click("open-menu");
    await app.find("menu-dialog");
    await dialogShots(app, "menu-dialog", "restaurant-menu");
    await addFromMenu(app, "gulyás", "Gulyásleves marhahúsból", 1);
    await addFromMenu(app, "bécsi", "Bécsi szelet burgonyapürével", 2);
    await addFromMenu(app, "sör", "Csapolt sör 0,5 l", 3);
    await addFromMenu(app, "somlói", "Somlói galuska tejszínhabbal", 4);
    await app.click("menu-close");
    await waitFor(async () => plain(await app.text("order-total")) === "9 960 Ft", { what: "the second order's total" });

    await app.click("open-payment");
    await app.find("payment-dialog");
    await app.click("pay-mode-split");
    await waitFor(async () => (await app.prop("split-amount", "value")) === "2490", { what: "one guest's share of four" });
    await app.click("pay-method-card");
    await dialogShots(app, "payment-dialog", "restaurant-payment-split");
    await app.click("pay-confirm");
    assert.equal(plain(await acceptAlert(app, "of the guest's share")), "2 490 Ft kifizetve. Hátralévő összeg: 7 470 Ft");

    await app.click("pay-mode-items");
    await waitFor(async () => (await app.findAll("pay-item")).length === 4, { what: "four unpaid items" });
    await app.click(await findByText(app, "pay-item", "Bécsi szelet"));
    await app.click(await findByText(app, "pay-item", "Somlói"));
    await app.click("pay-method-cash");
    await waitFor(async () => plain(await app.text("due")) === "6 080 Ft", { what: "the two dishes' amount" });
    await app.click("pay-confirm");
    assert.equal(plain(await acceptAlert(app, "of the two dishes")), "6 080 Ft sikeresen kifizetve! Hátralévő összeg: 1 390 Ft");

    // The two dishes left are worth 3 880 Ft, but the guest's share has paid
    // all of them but 1 390 Ft: the whole bill is that, with 10 % service.
    await waitFor(async () => (await app.findAll("pay-item")).length === 2, { what: "two unpaid items left" });
    await app.click("pay-mode-full");
    await app.click("pay-method-card");
    await waitFor(async () => plain(await app.text("full-total")) === "1 529 Ft", { what: "what is still owed with service" });
    await app.click("pay-confirm");
    assert.equal(await acceptAlert(app, "of the second whole bill"), "Asztal #T-2 számlája teljes mértékben kiegyenlítve!");
    await waitFor(async () => (await app.findAll("payment-dialog")).length === 0, { what: "the second dialog closed" });

    const taken = [["card", 2490], ["cash", 6080], ["card", 1529]];
    const takenSum = taken.reduce((sum, [, amount]) => sum + amount, 0);
    const after = (await app.invoke("get_shift_summary", {})).value;
    assert.deepEqual(
      [after.cash_sales_sum, after.cash_sales_count, after.card_sales_sum, after.card_sales_count],
      [6780 + 6080, 2, 3498 + 2490 + 1529, 3],
    );
    const second = (await app.invoke("get_orders", {})).value.filter((o) => String(o.order_number).startsWith("ASZTAL-T-2-#"));
    assert.deepEqual(second.map((o) => [o.payment_method, o.total]).sort(), [...taken].sort());
    // Each local record's lines add up to what that payment took.
    for (const o of second) {
      const lines = (await app.invoke("get_order_items", { orderPid: o.pid })).value;
      assert.equal(lines.reduce((sum, l) => sum + l.purchased_quantity * l.unit_price, 0), o.total, `${o.order_number} lines`);
    }
    const t2 = (await backOffice.get(`/api/hospitality/orders/${Number(second[0].order_number.match(/#(\d+)/)[1])}`));
    assert.equal(t2.status, "paid");
    assert.deepEqual(
      t2.payments.map((p) => [p.kind, p.payment_method, p.amount]),
      [["partial", "card", 2490], ["items", "cash", 6080], ["full", "card", 1529]],
    );
    assert.equal(t2.payments.reduce((sum, p) => sum + p.amount, 0), takenSum);

    // The bookings and a new booking's form fit below the header too.
    await app.click("open-reservations");
    await app.find("reservations-dialog");
    await dialogShots(app, "reservations-dialog", "restaurant-reservations");
    await app.click("new-reservation");
    await app.find("new-reservation-form");
    await dialogShots(app, "new-reservation-form", "restaurant-new-reservation");
  });
});

test("a new table laid out in the planner shows on the floor where it was put", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await app.click("nav-more");
    await app.find("more-menu");
    await app.click("menu-restaurant-planner");
    await app.waitForPath("/restaurant/planner");
    await findBy(app, "planner-table", "data-table-number", "T-8");

    // A table with guests cannot be deleted.
    await app.click(await findBy(app, "planner-table", "data-table-number", "T-3"));
    await app.click("planner-delete");
    assert.match(await acceptAlert(app, "of the refused delete"), /nem szabad/);
    await findBy(app, "planner-table", "data-table-number", "T-3");

    await app.click("add-round");
    const added = await findBy(app, "planner-table", "data-table-number", "T-9");
    await app.find("planner-inspector");
    // Dragged to the right and down; it snaps to the 20 px grid.
    const before = await app.call("GET", `/element/${added.id}/rect`);
    await mouse(app, [
      { type: "pointerMove", origin: "viewport", x: Math.round(before.x + 20), y: Math.round(before.y + 20) },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", origin: "viewport", x: Math.round(before.x + 20 + 133), y: Math.round(before.y + 20 + 47), duration: 200 },
      { type: "pointerUp", button: 0 },
    ]);
    // The ninth table of the zone starts at 640, 220.
    const expected = { x: Math.round((640 + 133) / 20) * 20, y: Math.round((220 + 47) / 20) * 20 };
    await waitFor(async () => plain(await app.text("planner-inspector")).includes(`X: ${expected.x}px · Y: ${expected.y}px`), {
      what: "the dragged position",
    });
    await app.click("planner-save");
    await app.waitForText("planner-toast", (t) => t.trim() === "Alaprajz sikeresen elmentve!");
    await shot(app, "restaurant-planner");

    // The zone form opens without the keyboard; Escape does not drop it, its Mégse does.
    await app.click("planner-new-zone");
    await app.find("zone-form");
    assert.deepEqual(await app.findAll("virtual-keyboard"), []);
    await dialogShots(app, "zone-form", "restaurant-zone-form");
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keys", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
    });
    await app.find("zone-form");
    await app.click(byCss('[data-testid="zone-form"] .actions button:not([type="submit"])'));
    await waitFor(async () => (await app.findAll("zone-form")).length === 0, { what: "the zone form closed by Mégse" });

    const saved = (await backOffice.get("/api/hospitality/tables?zone_id=1")).find((e) => e.table.table_number === "T-9");
    assert.deepEqual(
      [saved.table.shape, saved.table.seats, saved.table.width, saved.table.height, saved.table.pos_x, saved.table.pos_y],
      ["round", 4, 100, 100, expected.x, expected.y],
    );

    await app.click("planner-back");
    await app.waitForPath("/restaurant");
    const onFloor = await findBy(app, "floor-table", "data-table-number", "T-9");
    assert.equal(await app.attr(onFloor, "data-status"), "free");
    const style = await app.attr(onFloor, "style");
    assert.match(style, new RegExp(`left: ${expected.x}px`));
    assert.match(style, new RegExp(`top: ${expected.y}px`));
  });
});

test("a table's payment held by the back office when the program is killed comes back on the next start and is recorded once", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await toFloor(first, backOffice);

    // The demo evening's guests at T-3 pay their whole bill by card.
    const t3 = await openPayment(first, backOffice, "T-3");
    const orderId = t3.active_order.id;
    const { gate, held } = backOfficeGate(backOffice, "POST", `/api/hospitality/orders/${orderId}/pay`);

    await first.click("pay-method-card");
    const due = Number(plain(await first.text("due")).replace(/\D/g, ""));
    assert.ok(due > 0);
    await gate(true);
    await first.click("pay-confirm");
    // The request has reached the back office, and pos.db knew of the payment before it left.
    await waitFor(async () => (await held()) === 1, { what: "the payment held by the back office" });
    const kept = await first.invoke("get_setting", { key: "pos_hospitality_pending" });
    assert.equal(kept.ok, true, JSON.stringify(kept));
    assert.deepEqual(
      JSON.parse(kept.value).map((p) => [p.status, p.orderId, p.table, p.method, p.amount]),
      [["sending", orderId, "T-3", "card", due]],
    );

    // The power goes; then the back office does its work and takes the money.
    await first.app.kill("SIGKILL");
    await first.app.exited;
    await gate(false);
    await waitFor(async () => (await backOffice.get(`/api/hospitality/orders/${orderId}`)).status === "paid", {
      what: "the back office taking the payment",
    });

    // Started again (the sign-in outlives a restart), the till stays on the sale screen and points to the payment.
    const app = await restart();
    await app.find("sale-screen", { timeout: 60000 });
    await app.waitForText("pending-payments-notice", (t) => plain(t).includes("Asztal #T-3"));
    assert.equal(await app.path(), "/");
    await app.click("pending-payments-notice-open");
    await app.waitForPath("/restaurant");
    const row = await app.find("pending-payment");
    assert.equal(await app.attr(el(row), "data-status"), "unknown");
    assert.match(plain(await app.text("pending-payment-text")), /Asztal #T-3 .* fizetésére nem érkezett válasz/);
    await shot(app, "restaurant-pending-payment-1024x600", 1024, 600);
    await shot(app, "restaurant-pending-payment");

    // Settling finds the bill closed at the back office. Another till could have closed it too,
    // so the cashier looks there; the payment is there, and it is recorded: once, in this shift.
    await pressForQuestion(app, "pending-payment-record");
    const question = await answerQuestion(app, true);
    assert.match(question, /^Asztal #T-3, [\d ]+ Ft \(bankkártyás fizetés, indítva: [\d. :]+\)\. A háttérirodában az asztal számlája már nincs nyitva \(kifizették vagy lezárták\)\./);
    assert.match(question, new RegExp(`Nézze meg a háttérirodában a #${orderId} rendelés \\(Asztal #T-3\\) fizetéseit`));
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the payment recorded" });
    const orders = (await app.invoke("get_orders", {})).value.filter((o) => String(o.order_number).startsWith(`ASZTAL-T-3-#${orderId}`));
    assert.deepEqual(orders.map((o) => [o.payment_method, o.total]), [["card", due]]);
    const summary = (await app.invoke("get_shift_summary", {})).value;
    assert.deepEqual([summary.card_sales_sum, summary.card_sales_count], [due, 1]);
    assert.equal((await app.invoke("get_setting", { key: "pos_hospitality_pending" })).value, "[]");

    // The back office was asked once, and holds one payment.
    const order = await backOffice.get(`/api/hospitality/orders/${orderId}`);
    assert.deepEqual(order.payments.map((p) => [p.kind, p.payment_method]), [["full", "card"]]);
  });
});

test("a table's bill is not paid while the till is closed: the dialog asks for the till to be opened and no money moves", async () => {
  await withTill(async (app, backOffice) => {
    await toFloor(app, backOffice, { open: false });
    const t3 = await openPayment(app, backOffice, "T-3");
    await app.click("pay-method-card");
    await app.click("pay-confirm");
    assert.equal(
      await acceptAlert(app, "of the closed till"),
      "A vásárlás nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő készpénz (váltópénz) megadásával.",
    );
    await app.find("payment-dialog");
    const order = await backOffice.get(`/api/hospitality/orders/${t3.active_order.id}`);
    assert.notEqual(order.status, "paid");
    assert.deepEqual(order.payments ?? [], []);
    assert.deepEqual((await app.invoke("get_orders", {})).value, []);
    assert.equal((await app.invoke("get_setting", { key: "pos_hospitality_pending" })).value ?? "[]", "[]");
  });
});

// The till's own question (the dialog host), answered by its confirm or its cancel button.

test("a house-account charge the back office takes after the till's limit is settled once: the bill paid there, one order here", async () => {
  await withTill(async (till, backOffice, { restart }) => {
    let app = till;
    await toFloor(app, backOffice);

    // A guest at the bar, T-7: one espresso.
    await app.click(await findBy(app, "floor-table", "data-table-number", "T-7"));
    await app.find("open-table-form");
    await app.click("open-submit");
    await app.find("order-drawer");
    await app.click("open-menu");
    await app.find("menu-dialog");
    await addFromMenu(app, "eszpr", "Eszpresszó", 1);
    await app.click("menu-close");
    await waitFor(async () => plain(await app.text("order-total")) === "790 Ft", { what: "the espresso on the bill" });
    const t7 = (await backOffice.get("/api/hospitality/tables?zone_id=1")).find((e) => e.table.table_number === "T-7");
    const orderId = t7.active_order.id;

    // Paid from house account HA-1001 with its PIN; the back office holds the charge.
    await app.click("open-payment");
    await app.find("payment-dialog");
    await app.click("service-0");
    await app.click("pay-method-internal_account");
    await app.type("account-id", "HA-1001");
    for (const n of [1, 2, 3, 4]) await app.click(byCss(`[data-testid="house-account"] .kit-pad button:nth-child(${n})`));
    await waitFor(async () => (await app.text("pin-display")) === "••••", { what: "the PIN" });
    await waitFor(async () => plain(await app.text("due")) === "790 Ft", { what: "the amount due" });
    const { gate, held } = backOfficeGate(backOffice, "POST", "/api/internal-accounts/charge");
    await gate(true);
    await app.click("pay-confirm");
    await waitFor(async () => (await held()) === 1, { what: "the charge held by the back office" });

    // While it waits the dialog says so, counting the seconds.
    const waiting = async () => plain(await app.text("payment-waiting"));
    assert.match(await waiting(), /^A belső számla terhelése a háttérirodánál: válaszra vár… \d+ mp \(legfeljebb 30 mp\)$/);
    const seconds = async () => Number((await waiting()).match(/(\d+) mp \(/)[1]);
    const first = await seconds();
    await waitFor(async () => (await seconds()) >= first + 2, { what: "the seconds counting" });
    await shot(app, "restaurant-payment-waiting");
    assert.equal(await app.prop("pay-confirm", "disabled"), true);

    // The till's 30 s limit passes: the payment is kept as not known.
    const alert = plain(await acceptAlert(app, "of the lost charge"));
    assert.match(alert, /^Fizetési hiba: A háttériroda nem válaszolt időben\./);
    assert.match(alert, /A\(z\) HA-1001 belső számla terhelése is lehet, hogy megtörtént\./);
    // Then the back office takes the charge; the bill itself was never paid.
    await gate(false);
    await waitFor(async () => (await backOffice.get("/api/internal-accounts/HA-1001")).charges.length === 1, {
      what: "the back office taking the charge",
    });
    assert.equal((await backOffice.get(`/api/hospitality/orders/${orderId}`)).status, "open");
    await app.click("payment-cancel");
    await waitFor(async () => (await app.findAll("payment-dialog")).length === 0, { what: "the dialog closed" });
    const row = await app.find("pending-payment");
    assert.equal(await app.attr(el(row), "data-status"), "unknown");

    // Elsewhere the till goes on working: a notice points to the restaurant.
    await app.click("nav-pos");
    await app.waitForPath("/");
    await app.find("sale-screen");
    await app.waitForText("pending-payments-notice", (t) => plain(t).includes("Egy éttermi fizetés rendezésre vár: Asztal #T-7 (790 Ft)."));
    await shot(app, "restaurant-pending-notice-1024x600", 1024, 600);
    await shot(app, "restaurant-pending-notice");
    assert.equal(await app.path(), "/");
    await app.click("pending-payments-notice-open");
    await app.waitForPath("/restaurant");

    // Within two minutes of the charge the request might still land: settling only reads, and asks nothing.
    await app.click("pending-payment-record");
    await app.waitForText("pending-payment-problem", (t) => plain(t).includes("ez a fizetés nincs rajta. A háttériroda"));
    assert.deepEqual(await app.findAll("dialog-overlay"), []);
    assert.equal((await backOffice.get(`/api/hospitality/orders/${orderId}`)).status, "open");

    // The till is started again three minutes after the charge left: its entry says so.
    await keptEarlier(app, 3 * 60 * 1000);
    app = await restart();
    await toKeptPayments(app);
    await app.find("pending-payment");
    assert.deepEqual(await app.findAll("pending-payment-quiet"), []);

    // Settling: the bill is open at the back office as it was and the charge's answer never
    // came, so the cashier is asked what the account shows; it shows the charge.
    await pressForQuestion(app, "pending-payment-record");
    await shot(app, "restaurant-settle-charge-question-1024x600", 1024, 600);
    await shot(app, "restaurant-settle-charge-question");
    const question = await answerQuestion(app, true);
    assert.match(question, /^Asztal #T-7, 790 Ft \(belső számlás fizetés, indítva: [\d. :]+\)\. A\(z\) HA-1001 belső számla terhelésére nem érkezett válasz\./);
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the payment settled" });
    await app.waitForText("pending-payment-done", (t) => plain(t).includes("Az Asztal #T-7 számláját a kassza kifizette a háttérirodában. A kassza rögzítette."));

    // The back office has the bill paid by the house account and one charge; the till one order.
    const order = await backOffice.get(`/api/hospitality/orders/${orderId}`);
    assert.equal(order.status, "paid");
    assert.deepEqual(order.payments.map((p) => [p.kind, p.payment_method, p.amount]), [["full", "internal_account", 790]]);
    assert.deepEqual((await backOffice.get("/api/internal-accounts/HA-1001")).charges.map((c) => [c.amount, c.order_id]), [[790, orderId]]);
    const orders = (await app.invoke("get_orders", {})).value.filter((o) => String(o.order_number).startsWith("ASZTAL-T-7-#"));
    assert.deepEqual(orders.map((o) => [o.order_number, o.payment_method, o.total]), [[`ASZTAL-T-7-#${orderId}`, "internal_account", 790]]);
    assert.equal((await app.invoke("get_setting", { key: "pos_hospitality_pending" })).value, "[]");
    await waitFor(async () => (await app.attr(await findBy(app, "floor-table", "data-table-number", "T-7"), "data-status")) === "free", {
      what: "T-7 free again",
    });
  });
});


test("a part payment held by the back office across a restart is never sent twice; one it never got is paid once after the quiet time", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await toFloor(first, backOffice);

    // A guest at T-3 pays a share by card; the back office holds the request, and the power goes.
    const t3 = await openPayment(first, backOffice, "T-3");
    const orderId = t3.active_order.id;
    const partPath = `/api/hospitality/orders/${orderId}/pay-partial`;
    const order = () => backOffice.get(`/api/hospitality/orders/${orderId}`);
    const { gate, held } = backOfficeGate(backOffice, "POST", partPath);
    await first.click("pay-mode-split");
    await first.click("pay-method-card");
    const share = Number(plain(await first.text("due")).replace(/\D/g, ""));
    assert.ok(share > 0 && share < t3.active_order.total_amount);
    await gate(true);
    await first.click("pay-confirm");
    await waitFor(async () => (await held()) === 1, { what: "the share held by the back office" });
    await first.app.kill("SIGKILL");
    await first.app.exited;

    let app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");

    // The entry says until when the back office may still take the request, counting down.
    const quiet = async () => plain(await app.text("pending-payment-quiet"));
    const left = async () => {
      const [, m, s] = (await quiet()).match(/\(még (\d+):(\d\d)\)/);
      return Number(m) * 60 + Number(s);
    };
    assert.match(await quiet(), /^A háttériroda \d\d:\d\d:\d\d-ig még megkaphatja a kassza korábbi kérését \(még [012]:\d\d\)/);
    const before = await left();
    await waitFor(async () => (await left()) < before, { what: "the countdown" });
    assert.equal(await app.prop("pending-payment-set-aside", "disabled"), true);
    await forceCoarsePointer(app);
    assert.deepEqual(await shortControls(app, '[data-testid="pending-payments"]'), []);
    await shot(app, "restaurant-settle-waiting-1024x600", 1024, 600);
    await shot(app, "restaurant-settle-waiting");

    // Settle at once: it only reads, sends nothing and asks nothing.
    const settleOnlyReads = async (paid) => {
      await app.click("pending-payment-record");
      await app.waitForText("pending-payment-problem", (t) => plain(t).includes("ez a fizetés nincs rajta. A háttériroda"));
      assert.deepEqual(await app.findAll("dialog-overlay"), []);
      assert.equal((await order()).payments.length, paid);
    };
    await settleOnlyReads(0);
    assert.equal(await held(), 1);
    // Away to the sale screen and back: the same.
    await app.click("nav-pos");
    await app.waitForPath("/");
    await app.click("pending-payments-notice-open");
    await app.waitForPath("/restaurant");
    await findBy(app, "pending-payment", "data-status", "unknown");
    // What the last settling came to is still told beside the entry.
    assert.match(plain(await app.text("pending-payment-problem")), /ez a fizetés nincs rajta\. A háttériroda/);
    await settleOnlyReads(0);
    assert.equal(await held(), 1);

    // The back office lets the first request through: one share is paid there.
    await gate(false);
    await waitFor(async () => (await order()).payments.length === 1, { what: "the held share taken" });
    // Settling now sees the open amount fall by the share; another till's share would look the same, so the cashier decides.
    await pressForQuestion(app, "pending-payment-record");
    await shot(app, "restaurant-settle-record-question-1024x600", 1024, 600);
    await shot(app, "restaurant-settle-record-question");
    const question = await answerQuestion(app, true);
    assert.match(question, /^Asztal #T-3, [\d ]+ Ft \(bankkártyás fizetés, indítva: [\d. :]+\)\. A háttérirodában az asztal számláján most [\d ]+ Ft a nyitott összeg \(a fizetés indításakor [\d ]+ Ft volt\)\. Ezt más fizetés vagy módosítás is okozhatta/);
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the share recorded" });
    const tillShares = async (till) =>
      (await till.invoke("get_orders", {})).value.filter((o) => String(o.order_number).startsWith(`ASZTAL-T-3-#${orderId}`)).map((o) => [o.payment_method, o.total]);
    assert.deepEqual((await order()).payments.map((p) => [p.kind, p.payment_method, p.amount]), [["partial", "card", share]]);
    assert.deepEqual(await tillShares(app), [["card", share]]);

    // The next share's request never reaches the back office: the connection drops first.
    const hangUp = await fetch(backOffice.url + "/api/dev/hang-up", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ method: "POST", path: partPath }),
    });
    assert.equal(hangUp.status, 200);
    await openPayment(app, backOffice, "T-3");
    await app.click("pay-mode-split");
    await app.click("pay-method-card");
    const second = Number(plain(await app.text("due")).replace(/\D/g, ""));
    await app.click("pay-confirm");
    assert.match(plain(await acceptAlert(app, "of the lost share")), /^Fizetési hiba: /);
    await app.click("payment-cancel");
    await findBy(app, "pending-payment", "data-status", "unknown");
    await settleOnlyReads(1);

    // Three minutes later, the bill still as it was: settling pays the share once and records it.
    await keptEarlier(app, 3 * 60 * 1000);
    app = await restart();
    await toKeptPayments(app);
    await findBy(app, "pending-payment", "data-status", "unknown");
    assert.deepEqual(await app.findAll("pending-payment-quiet"), []);
    await app.click("pending-payment-record");
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "the second share settled" });
    await app.waitForText("pending-payment-done", (t) => plain(t).includes("Az Asztal #T-3 számláját a kassza kifizette a háttérirodában. A kassza rögzítette."));
    assert.deepEqual((await order()).payments.map((p) => [p.kind, p.payment_method, p.amount]), [["partial", "card", share], ["partial", "card", second]]);
    assert.deepEqual((await tillShares(app)).sort(), [["card", share], ["card", second]].sort());
  });
});

test("a restart with entries the till cannot record still reaches the sale screen; each is set aside after a question", async () => {
  await withTill(async (first, backOffice, { restart }) => {
    await signIn(first, cashier(backOffice));
    // Kept by an earlier run: a payment the back office took whose record lacks its amounts,
    // and one with a status this till does not know.
    const entry = (pid, status, table, amount, payload) => ({
      pid,
      status,
      orderId: 90,
      table,
      method: "card",
      amount,
      since: "2026-01-05T10:00:00.000Z",
      payload,
      error: "",
    });
    const taken = entry("3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c", "taken", "T-5", 2490, { order_number: "ASZTAL-T-5-#90", items: [] });
    const odd = entry("8e7d6c5b-4a39-4281-9f0e-1d2c3b4a5968", "félbehagyott", "T-8", 1290, { order_number: "ASZTAL-T-8-#91", items: [] });
    const saved = await first.invoke("save_setting", { key: "pos_hospitality_pending", value: JSON.stringify([taken, odd]) });
    assert.equal(saved.ok, true, JSON.stringify(saved));

    const app = await restart();
    await app.find("sale-screen", { timeout: 60000 });
    await app.waitForText("pending-payments-notice", (t) =>
      plain(t).includes("2 éttermi fizetés rendezésre vár: Asztal #T-5 (2 490 Ft), Asztal #T-8 (1 290 Ft)."),
    );
    // On a touch screen its button is a finger's size.
    await forceCoarsePointer(app);
    assert.deepEqual(await shortControls(app, '[data-testid="pending-payments-notice"]'), []);
    await shot(app, "restaurant-restart-notice-1024x600", 1024, 600);
    await shot(app, "restaurant-restart-notice");
    assert.equal(await app.path(), "/");
    // Every screen can be reached; each points to the restaurant.
    await app.click("nav-stock");
    await app.waitForPath("/stock");
    await app.find("pending-payments-notice");
    await app.click("pending-payments-notice-open");
    await app.waitForPath("/restaurant");

    await findBy(app, "pending-payment", "data-status", "félbehagyott");
    assert.deepEqual(await shortControls(app, '[data-testid="pending-payments"]'), []);

    // Settling needs an open till, as a sale does: the cashier is told and led to open it.
    await app.click(byCss('[data-status="taken"] [data-testid="pending-payment-record"]'));
    await app.find("dialog-overlay");
    await shot(app, "restaurant-settle-till-closed-1024x600", 1024, 600);
    await shot(app, "restaurant-settle-till-closed");
    assert.match(await answerQuestion(app, true), /^Asztal #T-5 2 490 Ft fizetése csak nyitott kasszában rendezhető, ahogy egy eladás is: a kassza most zárva van\./);
    await app.waitForPath("/register");
    const opened = await app.invoke("open_shift", { openingCash: 20000, cashierName: cashier(backOffice).name });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await app.click("nav-restaurant");
    await app.waitForPath("/restaurant");
    await findBy(app, "pending-payment", "data-status", "taken");

    // Recording the taken one is refused for good: said in Hungarian, its status kept.
    const takenRow = await findBy(app, "pending-payment", "data-status", "taken");
    await app.click(byCss('[data-status="taken"] [data-testid="pending-payment-record"]'));
    await app.waitForText("pending-payment-problem", (t) => t.includes("megőrzött adatai hiányosak vagy hibásak"));
    const problem = await app.text("pending-payment-problem");
    assert.doesNotMatch(problem, /invalid args|missing field|subtotal/);
    assert.equal(await app.attr(takenRow, "data-status"), "taken");
    const oddRow = await findBy(app, "pending-payment", "data-status", "félbehagyott");
    assert.doesNotMatch(await app.text(byCss('[data-status="félbehagyott"] [data-testid="pending-payment-text"]')), /elfogadta/);
    assert.ok(oddRow);

    // Set aside after a question that names the table, the amount and what the back office may hold.
    await app.click(byCss('[data-status="taken"] [data-testid="pending-payment-set-aside"]'));
    await app.find("dialog-overlay");
    await shot(app, "restaurant-set-aside-question-1024x600", 1024, 600);
    await shot(app, "restaurant-set-aside-question");
    const question = await answerQuestion(app, true);
    assert.match(question, /^Félreteszi az Asztal #T-5 2 490 Ft összegű fizetését\? A háttériroda elfogadta: ott az asztal számlája ezzel ki van fizetve\./);
    await waitFor(async () => (await app.findAll("pending-payment")).length === 1, { what: "one entry left" });
    const note = JSON.parse((await app.invoke("get_setting", { key: `pos_hospitality_set_aside:${taken.pid}` })).value);
    assert.deepEqual([note.pid, note.table, note.amount, note.status], [taken.pid, "T-5", 2490, "taken"]);

    await app.click(byCss('[data-status="félbehagyott"] [data-testid="pending-payment-set-aside"]'));
    assert.match(await answerQuestion(app, true), /^Félreteszi az Asztal #T-8 1 290 Ft összegű fizetését\? Nem tudni, mi történt/);
    await waitFor(async () => (await app.findAll("pending-payments")).length === 0, { what: "no entry left" });
    assert.equal((await app.invoke("get_setting", { key: "pos_hospitality_pending" })).value, "[]");
    assert.ok((await app.invoke("get_setting", { key: `pos_hospitality_set_aside:${odd.pid}` })).value);

    await app.click("nav-pos");
    await app.find("sale-screen");
    assert.deepEqual(await app.findAll("pending-payments-notice"), []);
    assert.deepEqual((await app.invoke("get_orders", {})).value, []);
  });
});
