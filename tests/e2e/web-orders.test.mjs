// The web orders screen in the real window against the development back office:
// a store-pickup order taken through its two quick steps, a Foxpost order moved
// along its status and its parcel label saved as a PDF, and the status filter.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { withTill, signIn, waitFor, pngSize, shotFile, el, readPdf, byCss, backOfficeGate } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function css(app, selector) {
  return byCss(selector);
}

const row = (pid) => `[data-testid="order-row"][data-pid="${pid}"]`;

async function backOfficeOrder(backOffice, number) {
  return (await backOffice.get("/api/orders?limit=100")).find((o) => o.order_number === number);
}

// A select's change as the cashier makes it.
async function choose(app, selector, value) {
  await app.choose(selector, value);
}

// The staff member signed in on the web orders screen, every order of the back
// office in its list; those orders.
async function toWebOrders(app, backOffice) {
  await signIn(app, cashier(backOffice));
  await app.click("nav-web-orders");
  await app.waitForPath("/web-orders");
  const all = await backOffice.get("/api/orders?limit=100");
  await waitFor(async () => (await app.findAll("order-row")).length === all.length, { what: "every order" });
  return all;
}

// The Foxpost order without a parcel yet: the path of its parcel request, and its row's parcel badge and button.
function unparcelledFox(all) {
  const fox = all.find((o) => o.order_number === "WEB-2026-0141");
  assert.equal(fox.foxpost_barcode, "");
  return {
    fox,
    parcelPath: `/api/orders/${encodeURIComponent(fox.pid)}/foxpost/parcel`,
    badge: `${row(fox.pid)} [data-testid="order-parcel"]`,
    button: `${row(fox.pid)} [data-testid="order-label"]`,
  };
}

// The parcel requests pos.db holds as being made.
async function parcelsInMaking(till) {
  const answer = await till.invoke("get_setting", { key: "pos_parcels_in_making" });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return JSON.parse(answer.value);
}

test("a web order moves through its statuses and its Foxpost label is saved as a PDF", async () => {
  await withTill(async (app, backOffice, { home }) => {
    const all = await toWebOrders(app, backOffice);

    // A store pickup: packed in the shop, then handed over.
    const pickup = all.find((o) => o.order_number === "WEB-2026-0140");
    assert.equal(await app.text(await css(app, `${row(pickup.pid)} [data-testid="order-quick-step"]`)), "📦 Összekészítve");
    await app.click(await css(app, `${row(pickup.pid)} [data-testid="order-quick-step"]`));
    await waitFor(async () => (await backOfficeOrder(backOffice, "WEB-2026-0140")).status === "processing", { what: "processing" });
    await waitFor(async () => (await app.attr(await css(app, row(pickup.pid)), "data-status")) === "processing", { what: "the row replaced" });
    await app.waitForText("orders-toast", (t) => t === "Állapot frissítve");
    await app.click(await css(app, `${row(pickup.pid)} [data-testid="order-quick-step"]`));
    await waitFor(async () => (await backOfficeOrder(backOffice, "WEB-2026-0140")).status === "delivered", { what: "delivered" });
    await waitFor(async () => (await app.text(await css(app, row(pickup.pid)))).includes("Átvéve ✓"), { what: "the handed-over badge" });

    // A Foxpost order along its statuses from the row's select.
    const fox = all.find((o) => o.order_number === "WEB-2026-0141");
    assert.equal(fox.foxpost_barcode, "");
    for (const status of ["confirmed", "processing"]) {
      await choose(app, `${row(fox.pid)} [data-testid="order-status"]`, status);
      await waitFor(async () => (await backOfficeOrder(backOffice, "WEB-2026-0141")).status === status, { what: status });
      await waitFor(async () => (await app.attr(await css(app, row(fox.pid)), "data-status")) === status, { what: `the row in ${status}` });
    }

    // Its parcel and label: the PDF lands in Downloads and is opened.
    assert.equal(await app.text(await css(app, `${row(fox.pid)} [data-testid="order-label"]`)), "Csomag + címke");
    await app.click(await css(app, `${row(fox.pid)} [data-testid="order-label"]`));
    const file = join(home.env.HOME, "Downloads", "foxpost-WEB-2026-0141.pdf");
    await waitFor(() => existsSync(file) && app.opened().includes(file), { what: "the saved and opened label" });
    const barcode = (await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode;
    assert.match(barcode, /^CLFOX\d+$/);
    assert.match(readPdf(file).text, new RegExp(barcode));
    await waitFor(async () => (await app.text(await css(app, `${row(fox.pid)} [data-testid="order-label"]`))) === "Címke", { what: "the label button" });
    assert.equal(await app.text(await css(app, `${row(fox.pid)} [data-testid="order-parcel"]`)), "Címke kész");

    // The label again: no second parcel.
    await app.click(await css(app, `${row(fox.pid)} [data-testid="order-label"]`));
    const again = join(home.env.HOME, "Downloads", "foxpost-WEB-2026-0141 (2).pdf");
    await waitFor(() => existsSync(again), { what: "the second copy of the label" });
    assert.equal((await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode, barcode);

    await choose(app, `${row(fox.pid)} [data-testid="order-status"]`, "shipped");
    await waitFor(async () => (await backOfficeOrder(backOffice, "WEB-2026-0141")).status === "shipped", { what: "shipped" });

    // The filter asks the back office for one status only.
    await waitFor(async () => (await app.findAll("order-row")).length === all.length, { what: "the list after the label" });
    const rect = await app.call("GET", "/window/rect");
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    assert.equal(pngSize(await app.screenshot(shotFile("web-orders"))).width, 1280);
    await choose(app, '[data-testid="order-filter"]', "delivered");
    const delivered = (await backOffice.get("/api/orders?limit=100")).filter((o) => o.status === "delivered");
    await waitFor(async () => (await app.findAll("order-row")).length === delivered.length, { what: "the delivered orders" });
    for (const id of await app.findAll("order-row")) assert.equal(await app.attr(el(id), "data-status"), "delivered");

    // The smallest window: the list scrolls inside its own area, under the
    // page, and every row's actions can be reached there.
    await choose(app, '[data-testid="order-filter"]', "");
    await waitFor(async () => (await app.findAll("order-row")).length === all.length, { what: "every order again" });
    await app.call("POST", "/window/rect", { width: 1024, height: 600 });
    await waitFor(async () => (await app.eval("return window.innerWidth")) === 1024, { what: "a window 1024 wide" });
    await app.run("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    const fit = await app.eval(`
      const wrap = document.querySelector('.table-wrap').getBoundingClientRect();
      const page = document.querySelector('[data-testid="web-orders"]').getBoundingClientRect();
      return { view: window.innerHeight, width: window.innerWidth, wrapBottom: wrap.bottom, wrapRight: wrap.right, pageBottom: page.bottom };`);
    assert.ok(fit.pageBottom <= fit.view && fit.wrapBottom <= fit.view, `the list ends at ${fit.wrapBottom} in a view ${fit.view} high`);
    assert.ok(fit.wrapRight <= fit.width, `the list reaches ${fit.wrapRight} of ${fit.width}`);
    assert.equal(pngSize(await app.screenshot(shotFile("web-orders-1024"))).width, 1024);
    const rows = await app.findAll("order-row");
    for (const id of rows) {
      // Each row's status select and its action, scrolled to within the list, are on screen and not covered.
      const reach = await app.eval(
        `const row = arguments[0];
         row.scrollIntoView({ block: 'nearest', inline: 'nearest' });
         const targets = [row.querySelector('[data-testid="order-status"]'), row.querySelector('button')].filter(Boolean);
         return targets.map((t) => {
           const r = t.getBoundingClientRect();
           const x = r.left + r.width / 2, y = r.top + r.height / 2;
           return { inside: r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth, hit: document.elementFromPoint(x, y) === t || t.contains(document.elementFromPoint(x, y)) };
         });`,
        { "element-6066-11e4-a52e-4f735466cecf": id },
      );
      for (const r of reach) assert.deepEqual(r, { inside: true, hit: true }, `the actions of row ${rows.indexOf(id) + 1}`);
    }
    await app.screenshot(shotFile("web-orders-1024-end"));
  });
});

test("a parcel request the back office is still making when the till gives up offers no second parcel until the parcel shows", async () => {
  await withTill(async (app, backOffice, { restart }) => {
    const all = await toWebOrders(app, backOffice);
    const { fox, parcelPath, badge, button } = unparcelledFox(all);
    const { gate, held } = backOfficeGate(backOffice, "POST", parcelPath);
    // The orders pos.db holds parcel requests for.
    const kept = async (till) => (await parcelsInMaking(till)).map((mark) => mark.pid);

    // The back office holds the parcel request past the till's 30 s; pos.db knew of it before it left.
    await gate(true);
    await app.click(await css(app, `${row(fox.pid)} [data-testid="order-label"]`));
    await waitFor(async () => (await held()) === 1, { what: "the parcel request held by the back office" });
    assert.deepEqual(await kept(app), [fox.pid]);
    await app.find("dialog-overlay", { timeout: 90000 });
    assert.match(await app.text("dialog-overlay"), /^Foxpost címke hiba: /);
    await app.click(await css(app, '[data-testid="dialog-overlay"] button.confirm'));
    await waitFor(async () => (await app.findAll("dialog-overlay")).length === 0, { what: "the alert closed" });

    // The order read back has no parcel yet: the row says it is being made and asks for none.
    await waitFor(async () => (await app.text(await css(app, badge))) === "Csomag készül…", { what: "the parcel being made" });
    assert.equal(await app.text(await css(app, button)), "Állapot ellenőrzése");
    await app.click("orders-refresh");
    await waitFor(async () => (await app.findAll("order-row")).length === all.length, { what: "the list read again" });
    assert.equal(await app.text(await css(app, button)), "Állapot ellenőrzése");
    assert.equal(pngSize(await app.screenshot(shotFile("web-orders-parcel-in-making"))).width, 1280);

    // The till goes down and is started again while the back office is still at
    // it: the row still says the parcel is being made, and no second request goes out.
    // The mark is dated now, so the restart falls within the 5 minutes after
    // the request however slowly this machine got here.
    const [mark] = await parcelsInMaking(app);
    const redated = await app.invoke("save_setting", {
      key: "pos_parcels_in_making",
      value: JSON.stringify([{ ...mark, since: new Date().toISOString() }]),
    });
    assert.equal(redated.ok, true, JSON.stringify(redated));
    // The power goes while the back office still holds the request.
    await app.app.kill("SIGKILL");
    await app.app.exited;
    const again = await restart();
    await again.click("nav-web-orders");
    await again.waitForPath("/web-orders");
    await waitFor(async () => (await again.findAll("order-row")).length === all.length, { what: "every order after the restart" });
    await waitFor(async () => (await again.text(await css(again, badge))) === "Csomag készül…", { what: "the parcel being made after the restart" });
    assert.equal(await again.text(await css(again, button)), "Állapot ellenőrzése");
    assert.deepEqual(await kept(again), [fox.pid]);
    assert.equal(await held(), 1);
    assert.equal(pngSize(await again.screenshot(shotFile("web-orders-parcel-in-making-restarted"))).width, 1280);

    // The back office finishes: the next check shows the parcel, and its label is all the row offers.
    await gate(false);
    await waitFor(async () => (await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode !== "", { what: "the parcel made" });
    const barcode = (await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode;
    await again.click(await css(again, button));
    await waitFor(async () => (await again.text(await css(again, badge))) === "Címke kész", { what: "the parcel shown" });
    assert.equal(await again.text(await css(again, button)), "Címke");
    await waitFor(async () => (await kept(again)).length === 0, { what: "the till forgetting the parcel in making" });
    // One parcel: the only one the back office's counter has made.
    assert.equal((await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode, barcode);
    assert.equal(barcode, "CLFOX0000000001");
  });
});

test("a parcel request the back office never got is offered again, after a question, once a read 5 minutes on shows no parcel", async () => {
  await withTill(async (app, backOffice, { restart }) => {
    const all = await toWebOrders(app, backOffice);
    const { fox, parcelPath, badge, button } = unparcelledFox(all);
    const closeDialog = async (till, which) => {
      await till.click(await css(till, `[data-testid="dialog-overlay"] button.${which}`));
      await waitFor(async () => (await till.findAll("dialog-overlay")).length === 0, { what: "the dialog closed" });
    };

    // The connection drops before the back office does anything: the cashier reads it in Hungarian.
    const hangUp = await fetch(backOffice.url + "/api/dev/hang-up", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ method: "POST", path: parcelPath }),
    });
    assert.equal(hangUp.status, 200);
    await app.click(await css(app, button));
    await app.find("dialog-overlay", { timeout: 60000 });
    const told = await app.text("dialog-overlay");
    assert.ok(
      told.startsWith(
        "Foxpost címke hiba: A háttériroda nem válaszolt a csomagkérésre, ezért nem tudni, elkészült-e a csomag. " +
          "Amíg meg nem jelenik, a kassza nem kér újat; ha 5 perc múlva sem látszik, újra kérhető.",
      ),
      told,
    );
    await closeDialog(app, "confirm");
    await waitFor(async () => (await app.text(await css(app, badge))) === "Csomag készül…", { what: "the parcel being made" });
    const [mark] = await parcelsInMaking(app);
    assert.equal(mark.pid, fox.pid);
    assert.equal((await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode, "");

    // A check within the 5 minutes: still waiting for the back office.
    await app.click(await css(app, button));
    await app.waitForText("orders-toast", (t) => t === "A csomag még nem jelent meg a háttérirodában");
    assert.equal(await app.text(await css(app, badge)), "Csomag készül…");

    // The till is started again 6 minutes after the request: its mark says so.
    const earlier = new Date(Date.parse(mark.since) - 6 * 60 * 1000).toISOString();
    const wrote = await app.invoke("save_setting", { key: "pos_parcels_in_making", value: JSON.stringify([{ pid: fox.pid, since: earlier }]) });
    assert.equal(wrote.ok, true, JSON.stringify(wrote));
    const again = await restart();
    await again.click("nav-web-orders");
    await again.waitForPath("/web-orders");
    await waitFor(async () => (await again.text(await css(again, badge))) === "Csomag nem jelent meg", { what: "the parcel offered again" });
    assert.equal(await again.text(await css(again, button)), "Csomag + címke");
    assert.equal(pngSize(await again.screenshot(shotFile("web-orders-parcel-offered-again"))).width, 1280);

    // The question names the order and says the earlier request may still be made.
    await again.click(await css(again, button));
    await again.find("dialog-overlay");
    const question = await again.text("dialog-overlay");
    assert.match(question, /^A\(z\) WEB-2026-0141 rendelés csomagját a kassza több mint 5 perce kérte/);
    assert.match(question, /Lehet, hogy a korábbi kérés még elkészül a háttérirodában/);
    assert.equal(pngSize(await again.screenshot(shotFile("web-orders-parcel-again"))).width, 1280);
    await closeDialog(again, "cancel");
    assert.equal((await again.invoke("get_setting", { key: "pos_parcels_in_making" })).value, JSON.stringify([{ pid: fox.pid, since: earlier }]));

    await again.click(await css(again, button));
    await again.find("dialog-overlay");
    await closeDialog(again, "confirm");
    await waitFor(async () => (await again.text(await css(again, badge))) === "Címke kész", { what: "the parcel made" });
    await waitFor(async () => (await parcelsInMaking(again)).length === 0, { what: "the till forgetting the request" });
    // One parcel: the dropped request made none.
    assert.equal((await backOfficeOrder(backOffice, "WEB-2026-0141")).foxpost_barcode, "CLFOX0000000001");
  });
});
