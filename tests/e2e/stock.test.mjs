// The stock screen in the real window against the development back office:
// the stock list, quick intake of an unknown and of a known product, and a
// stock-taking finalised into a PDF in the Downloads folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { withTill, signIn, waitFor, pngSize, shotFile, el, byCss, readPdf, forceCoarsePointer, shortControls, tapThenKeys, resize } from "./lib.mjs";

const TAB = "\uE004";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");
const ENTER = "\uE007";
// Known to the central catalogue, not to the shop.
const UNKNOWN = "5901234123457";

async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, 1280);
}

async function openStock(app, backOffice) {
  await signIn(app, cashier(backOffice));
  const pulled = await app.invoke("pull_catalog", {});
  assert.equal(pulled.ok, true, JSON.stringify(pulled));
  await app.click("nav-stock");
  await app.waitForPath("/stock");
  await app.find("stock-table");
}

const inventory = async (app) => (await app.invoke("get_inventory", {})).value;
const asciiSku = (r) => r.sku && /^[\x21-\x7e]+$/.test(r.sku);

async function backOfficeProduct(backOffice, code) {
  const answer = await backOffice.get(`/api/products?search=${encodeURIComponent(code)}`);
  const list = Array.isArray(answer) ? answer : answer.items;
  return list.find((p) => p.sku === code || p.barcode === code);
}

// The count field of a product's stock-taking row, as shown.
const countShown = (app, productId) =>
  app.eval(
    `return document.querySelector('[data-testid="audit-row"][data-product="' + arguments[0] + '"] [data-testid="audit-count"]')?.value ?? null`,
    productId,
  );

// True when the dialog's error is what the cashier sees at its place (nothing lies over it).
const errorOnTop = `const e = document.querySelector('[data-testid="adjust-error"]');
  const r = e.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return r.width > 0 && (top === e || e.contains(top));`;

async function confirm(app) {
  await app.find("dialog-overlay");
  await app.eval(`document.querySelector('[data-testid="dialog-overlay"] button.confirm').click(); return true;`);
}

test("the stock list shows every stock-tracked product and books a manual change with its movement", async () => {
  await withTill(async (app, backOffice) => {
    await openStock(app, backOffice);
    const rows = await inventory(app);
    await waitFor(async () => (await app.text("stock-count")) === `${rows.length} raktári termék`, { what: "the count pill" });
    await shot(app, "stock-list");

    const row = rows.find(asciiSku);
    await app.type("stock-search", row.sku);
    await waitFor(async () => (await app.findAll("stock-row")).length >= 1, { what: "the search result" });
    await app.click("stock-adjust");
    await app.find("adjust-dialog");
    assert.equal(await app.prop("adjust-save", "disabled"), true, "no change yet");
    // The dialog opens with the cursor in the change field: the keys of "-4" replace its 0.
    await waitFor(() => app.eval(`return document.activeElement?.dataset.testid === "adjust-change"`), { what: "the cursor in the change" });
    await pressKeys(app, "-4");
    await waitFor(async () => (await app.prop("adjust-change", "value")) === "-4", { what: "-4 in the change" });
    await app.call("POST", "/window/rect", { width: 1024, height: 600 });
    await waitFor(async () => (await app.eval("return innerWidth")) === 1024, { what: "a 1024 px wide view" });
    await app.screenshot(shotFile("stock-adjust-typed-over-1024x600"));
    await resize(app, 1280, 800);
    await shot(app, "stock-adjust-typed-over");
    // Refusals (a fraction of a piece, more than is in stock) are shown in the
    // dialog, on top of its backdrop, and book nothing.
    const refusals = [
      ["0.5", "Változás (+/-): Csak egész számot adjon meg.", "stock-adjust-fraction"],
      [String(-(Math.max(0, row.quantity) + 1)), "Nincs elegendő készlet", "stock-adjust-refused"],
    ];
    for (const [change, reason, name] of refusals) {
      await app.type("adjust-change", change);
      await app.click("adjust-save");
      await waitFor(async () => (await app.findAll("adjust-error")).length === 1 && (await app.text("adjust-error")) === reason, {
        what: `the refusal of ${change} in the dialog`,
      });
      assert.equal(await app.eval(errorOnTop), true, `the refusal of ${change} is not covered`);
      await shot(app, name);
    }
    assert.equal((await inventory(app)).find((r) => r.product_pid === row.product_pid).quantity, row.quantity);
    await app.type("adjust-change", "4");
    // An Escape, with the cursor in the field or not, keeps the dialog and what was typed: only its buttons and ✕ close it.
    for (const where of ["in the field", "on the dialog"]) {
      if (where === "on the dialog") {
        await app.click(byCss('[data-testid="adjust-dialog"] h2'));
        assert.equal(await app.eval("return document.activeElement.dataset.testid"), "adjust-dialog");
      }
      await app.call("POST", "/actions", {
        actions: [{ type: "key", id: "keys", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
      });
      await app.settle();
      assert.equal((await app.findAll("adjust-dialog")).length, 1, `an Escape with the cursor ${where} closed the dialog`);
      assert.equal(await app.prop("adjust-change", "value"), "4");
    }
    await app.click("adjust-save");
    await app.waitForText("stock-message", (t) => t === "Készlet módosítva");
    assert.equal((await inventory(app)).find((r) => r.product_pid === row.product_pid).quantity, row.quantity + 4);

    await app.click("tab-movements");
    await waitFor(async () => (await app.findAll("movement-row")).length >= 1, { what: "the movement row" });
    const first = await app.text((await app.findAll("movement-row")).map(el)[0]);
    assert.match(first, /adjustment/);
    assert.match(first, /\+4/);
    assert.match(first, /Kézi módosítás/);
    await shot(app, "stock-movements");

    await forceCoarsePointer(app);
    await app.click("tab-stock");
    assert.deepEqual(await shortControls(app, ".tabs, .toolbar"), []);
  });
});

test("quick intake books a known product scanned twice and creates an unknown one from the central catalogue", async () => {
  await withTill(async (app, backOffice) => {
    await openStock(app, backOffice);
    await app.click("tab-intake");
    await app.find("intake-idle");
    await shot(app, "stock-intake-idle");

    const known = (await inventory(app)).find((r) => asciiSku(r) && r.quantity >= 0);
    const before = await backOfficeProduct(backOffice, known.sku);
    assert.ok(before, "the known product on the back office");
    for (let scan = 1; scan <= 2; scan++) {
      await app.type("intake-code", known.sku + ENTER);
      await app.find("intake-card");
      assert.equal(await app.text("intake-card-name"), known.product_name);
      // The quantity field has the focus: Enter books one piece.
      await waitFor(() => app.eval(`return document.activeElement?.dataset.testid === "intake-qty"`), { what: "the focused quantity" });
      if (scan === 2) await shot(app, "stock-intake-card");
      await app.eval(`document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); return true;`);
      // The journal, which stays, not the message line, which clears itself.
      await waitFor(async () => (await app.findAll("journal-entry")).length === scan, { what: `journal entry ${scan}` });
      assert.match(await app.text("journal-entry"), /\+1 db/);
      await app.find("intake-idle");
    }
    await waitFor(async () => (await inventory(app)).find((r) => r.product_pid === known.product_pid).quantity === known.quantity + 2, {
      what: "the local stock raised by 2",
    });
    assert.equal((await backOfficeProduct(backOffice, known.sku)).total_stock, before.total_stock + 2);

    // An unknown barcode: the form comes filled from the central catalogue.
    await app.type("intake-code", UNKNOWN + ENTER);
    await app.find("intake-form");
    await waitFor(async () => (await app.prop("intake-name", "value")).startsWith("Spigen"), { what: "the catalogue's name" });
    assert.equal(await app.prop("intake-sku", "value"), UNKNOWN);
    await app.type("intake-price", "4990");
    await app.type("intake-stock", "3");
    await shot(app, "stock-intake-form");
    await app.click("intake-save");
    await app.waitForText("stock-message", (t) => t.includes("rögzítve! A termék jóváhagyásra vár"));
    await waitFor(async () => (await app.findAll("journal-entry")).length === 3, { what: "the new journal entry" });
    await shot(app, "stock-intake-journal");

    // Created inactive, waiting for approval in category 73.
    const created = await backOfficeProduct(backOffice, UNKNOWN);
    assert.equal(created.is_active, false);
    assert.equal(created.total_stock, 3);
    assert.equal(created.price, 4990);
    // Once the back office approves it, the till's catalog and stock hold it.
    const approve = await fetch(backOffice.url + "/api/products/quick-update", {
      method: "POST",
      headers: { Authorization: `Bearer ${backOffice.deviceToken}`, "Content-Type": "application/json" },
      body: JSON.stringify({ pid: created.pid, is_active: true }),
    });
    assert.equal(approve.status, 200);
    assert.equal((await app.invoke("pull_catalog", {})).ok, true);
    const local = (await app.invoke("get_products", {})).value.find((p) => p.pid === created.pid);
    assert.ok(local, "the product in the local catalog");
    assert.equal(local.sku, UNKNOWN);
    // Created here and downloaded since: still one product, one variant, one stock.
    assert.equal((await app.invoke("get_product_variants", { productId: local.id })).value.length, 1);
    assert.deepEqual((await inventory(app)).filter((r) => r.sku === UNKNOWN).map((r) => r.quantity), [3]);
    await app.click("tab-stock");
    await app.type("stock-search", UNKNOWN);
    await waitFor(async () => (await app.findAll("stock-row")).length === 1, { what: "the new product's row" });
    // Three pieces, marked low.
    assert.equal(await app.text("stock-qty"), "3 alacsony");
  });
});

test("a stock-taking counts two products, one by scanner, is finalised and saved as a PDF", async () => {
  await withTill(async (app, backOffice, { home }) => {
    await openStock(app, backOffice);
    const rows = (await inventory(app)).filter(asciiSku);
    const [typed, scanned] = rows;
    await app.click("tab-audit");
    await app.type("audit-notes", "Év végi leltár");
    await app.click("audit-create");
    await app.find("audit-editor");
    await app.waitForText("stock-message", (t) => t.startsWith("Új leltár létrehozva"));

    // By hand: a count below the stock.
    const typedCount = Math.max(0, typed.quantity - 1) === typed.quantity ? typed.quantity + 1 : typed.quantity - 1;
    await waitFor(async () => {
      for (const id of await app.findAll("audit-row"))
        if ((await app.attr(el(id), "data-product")) === String(typed.product_id)) return id;
      return null;
    }, { what: "the typed product's row" });
    await app.typeInto(`[data-testid="audit-row"][data-product="${typed.product_id}"] [data-testid="audit-count"]`, String(typedCount));

    // By scanner: twice, so it counts 2.
    for (let i = 0; i < 2; i++) {
      await app.type("audit-scan", scanned.sku + ENTER);
      await waitFor(async () => (await countShown(app, scanned.product_id)) === String(i + 1), { what: `scan ${i + 1}` });
    }
    await waitFor(async () => (await app.text("audit-counted")) === "2", { what: "two counted products" });
    await shot(app, "stock-audit-editor");

    await app.click("audit-finalize");
    await confirm(app);
    await app.find("audit-finalized");
    await app.waitForText("stock-message", (t) => t.startsWith("Leltár PDF mentve: "));
    await shot(app, "stock-audit-finalized");

    const after = await inventory(app);
    assert.equal(after.find((r) => r.product_pid === typed.product_pid).quantity, typedCount);
    assert.equal(after.find((r) => r.product_pid === scanned.product_pid).quantity, 2);

    const downloads = join(home.env.HOME, "Downloads");
    const file = readdirSync(downloads).find((f) => /^stock-audit-[0-9a-f]{8}\.pdf$/.test(f));
    assert.ok(file, `the PDF in ${downloads}`);
    const pdf = readPdf(join(downloads, file));
    assert.equal(pdf.pages, 1);
    assert.match(pdf.text, new RegExp(`Leltar ${file.slice(12, 20)}`));
    assert.match(pdf.text, /szamolt 2/);
    await waitFor(() => app.opened().some((line) => line.includes(file)), { what: "xdg-open with the PDF" });
    assert.ok(existsSync(join(downloads, file)));
  });
});

// The product ids of the stock-taking rows, top to bottom.
const auditRows = (app) => app.eval(`return [...document.querySelectorAll('[data-testid="audit-row"]')].map((r) => r.dataset.product)`);

// A new stock-taking opened from its tab: its pid, and its rows once there are three or more.
async function newAudit(app) {
  await app.click("tab-audit");
  await app.click("audit-create");
  await app.find("audit-editor");
  await app.waitForText("stock-message", (t) => t.startsWith("Új leltár létrehozva"));
  const auditPid = String((await app.invoke("list_stock_audits", {})).value[0].pid);
  const rows = await waitFor(async () => {
    const ids = await auditRows(app);
    return ids.length >= 3 ? ids : null;
  }, { what: "the stock-taking rows" });
  return { auditPid, rows };
}

// The count a stock-taking has stored for a product.
const storedCount = async (app, auditPid, productId) =>
  (await app.invoke("get_stock_audit", { auditPid })).value.items.find((i) => i.product_id === productId)?.counted_quantity;

test("a two-digit count typed on the stock-taking tab is stored whole and becomes the stock", async () => {
  await withTill(async (app, backOffice) => {
    await openStock(app, backOffice);
    const { auditPid, rows: before } = await newAudit(app);
    // A row below the first: a row that jumped to the top would take the focus with it.
    const productId = Number(before[2]);
    const row = `[data-testid="audit-row"][data-product="${productId}"]`;

    await app.typeInto(`${row} [data-testid="audit-count"]`, "20");
    assert.equal(await countShown(app, productId), "20");
    assert.deepEqual(await auditRows(app), before);
    assert.equal(await app.eval(`return document.activeElement === document.querySelector(arguments[0])`, `${row} [data-testid="audit-count"]`), true);
    await waitFor(async () => /Frissen beolvasva/.test(await app.text({ css: row })), { what: "the typed row marked as the last one" });
    await shot(app, "stock-audit-typed-20");

    // The delayed save stores the whole number.
    const stored = () => storedCount(app, auditPid, productId);
    await waitFor(async () => (await stored()) === 20, { what: "the count 20 stored" });

    await app.click("audit-finalize");
    await confirm(app);
    await app.find("audit-finalized");
    assert.equal(await stored(), 20);
    const after = await inventory(app);
    assert.equal(after.find((r) => r.product_id === productId).quantity, 20);
  });
});

// The refusal line of a stock-taking row: its text, and whether the cashier sees it
// (inside the window and the list's visible part, nothing lying over it).
const refusalSeen = (app, productId) =>
  app.eval(
    `const line = document.querySelector('[data-testid="audit-row"][data-product="' + arguments[0] + '"] [data-testid="audit-count-problem"]');
    if (!line) return null;
    const r = line.getBoundingClientRect();
    const x = r.left + Math.min(r.width / 2, 40), y = r.top + r.height / 2;
    const top = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? document.elementFromPoint(x, y) : null;
    return { text: line.textContent, inView: !!top && (top === line || line.contains(top)) };`,
    productId,
  );

// A new stock-taking on the stock screen whose third row has been counted 20
// (typed and left with Tab, and stored).
async function auditCountedTwenty(app, backOffice) {
  await openStock(app, backOffice);
  const { auditPid, rows } = await newAudit(app);
  const productId = Number(rows[2]);
  const count = `[data-testid="audit-row"][data-product="${productId}"] [data-testid="audit-count"]`;
  const stored = () => storedCount(app, auditPid, productId);
  await app.typeInto(count, "20" + TAB);
  await waitFor(async () => (await stored()) === 20, { what: "the count 20 stored" });
  return { auditPid, rows, productId, count, stored };
}

test("a count the stock-taking refuses is told at its row, in view, and the row keeps its count", async () => {
  await withTill(async (app, backOffice) => {
    const { auditPid, rows, productId, count, stored } = await auditCountedTwenty(app, backOffice);

    const diff = await app.text({ css: `[data-testid="audit-row"][data-product="${productId}"] [data-testid="audit-diff"]` });

    for (const [typed, reason, width, height] of [
      ["1,5", "Csak egész számot adjon meg.", 1280, 800],
      ["-5", "A legkisebb megadható érték: 0 db.", 1280, 800],
      ["abc", "Csak számot adjon meg.", 1024, 600],
    ]) {
      if ((await app.eval("return innerWidth")) !== width) await resize(app, width, height);
      // A tap selects the 20, the keys replace it, Tab leaves the field.
      await app.tapType(count, typed + TAB);
      await waitFor(async () => (await countShown(app, productId)) === "20", { what: `20 shown again after "${typed}"` });
      const seen = await waitFor(async () => {
        const line = await refusalSeen(app, productId);
        return line?.inView ? line : null;
      }, { what: `the refusal of "${typed}" in view at its row` });
      assert.equal(seen.text, `„${typed}”: ${reason}`);
      assert.equal(await app.text({ css: `[data-testid="audit-row"][data-product="${productId}"] [data-testid="audit-diff"]` }), diff);
      await waitFor(async () => (await stored()) === 20, { what: `20 still stored after "${typed}"` });
      await app.screenshot(shotFile(`stock-audit-refused-${width}x${height}-${typed === "-5" ? "minus5" : typed.replace(",", "_")}`));
    }
  });
});

// Keys from the keyboard to whatever has the focus.
const pressKeys = (app, text) =>
  app.call("POST", "/actions", {
    actions: [{ type: "key", id: "keys", actions: [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
  });

test("every key typed right after a tap on a count lands, and a refused entry takes back the part of it already stored", async () => {
  await withTill(async (app, backOffice) => {
    const { auditPid, rows, productId, count, stored } = await auditCountedTwenty(app, backOffice);

    // A tap, then the count and Tab, the first key 0, 20 and 50 ms after the button came up.
    let typed = 11;
    for (const [width, height] of [[1280, 800], [1024, 600]]) {
      if ((await app.eval("return innerWidth")) !== width) await resize(app, width, height);
      await app.eval("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' }); return true;", count);
      for (const after of [0, 20, 50]) {
        await tapThenKeys(app, count, [...String(typed), "Tab"], after);
        const want = typed;
        await waitFor(async () => (await stored()) === want, { what: `${want} stored, typed ${after} ms after the tap` });
        assert.equal(await countShown(app, productId), String(want), `typed ${after} ms after the tap`);
        typed += 1;
      }
      await app.screenshot(shotFile(`stock-audit-typed-after-tap-${width}x${height}`));
    }

    // An uncounted row: "1", stored after its pause, then ",5" refused and Tab: uncounted, shown and stored.
    await resize(app, 1280, 800);
    const other = Number(rows[1]);
    const otherCount = `[data-testid="audit-row"][data-product="${other}"] [data-testid="audit-count"]`;
    await app.tapType(otherCount, "1");
    await waitFor(async () => (await storedCount(app, auditPid, other)) === 1, { what: "the 1 stored on the way" });
    await pressKeys(app, ",5" + TAB);
    await waitFor(async () => (await refusalSeen(app, other))?.inView, { what: "the refusal of 1,5 at its row" });
    assert.equal(await countShown(app, other), "");
    assert.equal(
      await app.text({ css: `[data-testid="audit-row"][data-product="${other}"] [data-testid="audit-diff"]` }),
      "Még nincs számolva",
    );
    await waitFor(async () => (await storedCount(app, auditPid, other)) === null, { what: "the row stored uncounted again" });
    await app.screenshot(shotFile("stock-audit-refused-after-save-1280x800"));
  });
});
