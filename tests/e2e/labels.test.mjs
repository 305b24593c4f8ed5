// The label designer in the real window against the development back office:
// pick a product, print an A4 sheet through the print path (to PDF) and a roll
// label straight to a label printer (a private CUPS queue).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { withTill, signIn, waitFor, pngSize, shotFile, el, privateCups } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");
// The text of page 1 inside a rectangle given in points from the top left.
const textIn = (file, x, y, w, h) =>
  execFileSync("pdftotext", ["-f", "1", "-l", "1", "-r", "72", "-x", `${Math.round(x)}`, "-y", `${Math.round(y)}`, "-W", `${Math.floor(w)}`, "-H", `${Math.floor(h)}`, "-layout", file, "-"], {
    encoding: "utf8",
  });
// Prices are written with narrow or ordinary no-break spaces; compare with plain ones.
const plain = (text) => text.replace(/[\u00a0\u202f]/g, " ").replace(/[ \t]+/g, " ");
const huf = (amount) => plain(new Intl.NumberFormat("hu-HU", { style: "currency", currency: "HUF", maximumFractionDigits: 0 }).format(amount));

async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, 1280);
}

async function chooseTemplate(app, id) {
  await app.choose('[data-testid="labels-template"]', id);
}

test("the label designer prints an A4 sheet through the print path and a roll label to the label printer", async () => {
  const cups = await privateCups("Zebra_ZD420");
  try {
    await withTill(
      async (app, backOffice, { home }) => {
        await signIn(app, cashier(backOffice));
        const pulled = await app.invoke("pull_catalog", {});
        assert.equal(pulled.ok, true, JSON.stringify(pulled));
        const inventory = (await app.invoke("get_inventory", {})).value;
        const product = inventory.find((r) => r.sku && r.price > 1000 && /^[\x20-\x7e]+$/.test(r.sku));
        assert.ok(product, "a stock-tracked product with an SKU");

        await app.click("nav-more");
        await app.click("menu-labels");
        await app.waitForPath("/labels");
        await waitFor(async () => (await app.findAll("labels-row")).length === inventory.length, { what: "the inventory rows" });
        assert.equal(await app.text("labels-inventory-count"), `Készletben elérhető: ${inventory.length} termék`);
        // The label printer is found by its name among the print system's queues.
        await waitFor(async () => (await app.text("labels-printer-name")) === "Zebra_ZD420", { what: "the printer card" });

        await app.type("labels-search", product.sku);
        await waitFor(async () => (await app.findAll("labels-row")).length >= 1, { what: "the search result" });
        const rows = await app.findAll("labels-row");
        let row;
        for (const id of rows) if ((await app.attr(el(id), "data-sku")) === product.sku) row = id;
        assert.ok(row, "the product's row");
        await app.click("labels-row-add");
        await waitFor(async () => (await app.findAll("labels-queue-item")).length === 1, { what: "the queued item" });
        // Adding it again raises the count instead of adding a second item.
        await app.click("labels-search");
        assert.equal(await app.text("labels-total"), "1 db címke");
        await app.click("labels-all-5");
        await waitFor(async () => (await app.text("labels-total")) === "5 db címke", { what: "five labels" });
        await app.click("labels-all-1");
        await waitFor(async () => (await app.text("labels-total")) === "1 db címke", { what: "one label" });
        await app.find("labels-preview");
        await shot(app, "labels-roll");

        // An A4 sheet goes through the main window's print path.
        await chooseTemplate(app, "a4_24");
        await waitFor(async () => (await app.findAll("labels-printer-card")).length === 0, { what: "no printer card for A4" });
        await shot(app, "labels-a4");
        // A quantity the sheet cannot take is refused with a message; 24 fill one sheet.
        await app.type("labels-quantity", "99999");
        await waitFor(async () => (await app.findAll("labels-quantity-error")).length === 1, { what: "the quantity message" });
        // The number as the page's own number format groups it.
        assert.match(plain(await app.text("labels-quantity-error")), /^A legnagyobb megadható érték: 9 ?999 db\.$/);
        assert.equal(await app.prop("labels-print", "disabled"), true);
        await shot(app, "labels-quantity-error");
        await app.type("labels-quantity", "24");
        await waitFor(async () => (await app.text("labels-total")) === "24 db címke", { what: "24 labels" });
        assert.equal((await app.findAll("labels-quantity-error")).length, 0);
        await app.click("labels-print");
        const sheet = await app.waitForPrint();
        assert.match(plain(sheet.text), new RegExp(product.product_name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").slice(0, 20)));
        assert.ok(plain(sheet.text).includes(huf(product.price)), `${huf(product.price)} in ${sheet.text}`);
        assert.ok(sheet.text.includes(product.sku));
        assert.deepEqual(sheet.pageSize, { width: 595, height: 842 });
        assert.equal(sheet.pages, 1);
        // The printed page as a picture, to look at (with VESKO_E2E_SHOTS).
        const sheetShot = shotFile("labels-a4-sheet-pdf");
        if (sheetShot) execFileSync("pdftoppm", ["-f", "1", "-l", "1", "-r", "60", "-png", "-singlefile", sheet.file, sheetShot.replace(/\.png$/, "")]);
        // Each of the 24 places of the 3 × 8 sheet (70 × 37 mm, 0.5 mm from the
        // top) holds one whole label: its price and SKU read in full inside it.
        const pt = (mm) => (mm * 72) / 25.4;
        for (let row = 0; row < 8; row++) {
          for (let col = 0; col < 3; col++) {
            const cell = plain(textIn(sheet.file, pt(col * 70), pt(0.5 + row * 37), pt(70), pt(37)));
            const where = `label ${row + 1}/${col + 1}: ${JSON.stringify(cell)}`;
            assert.ok(cell.includes(huf(product.price)), where);
            assert.ok(cell.includes(product.sku), where);
            assert.ok(cell.includes(product.product_name.slice(0, 8)), where);
          }
        }
        await app.type("labels-quantity", "1");
        await waitFor(async () => (await app.text("labels-total")) === "1 db címke", { what: "one label again" });

        // A roll label: the printer's paper is set to the label size and the
        // label goes to the queue without a dialog.
        await chooseTemplate(app, "50x30");
        await waitFor(() => cups.options(home.env.HOME).includes("PageSize=Custom.142x85"), { what: "the printer's paper size" });
        await chooseTemplate(app, "40x20");
        await waitFor(() => cups.options(home.env.HOME).includes("PageSize=Custom.113x57"), { what: "the compact paper size" });
        await chooseTemplate(app, "50x30");
        await app.click("labels-print");
        const job = await cups.waitForJob();
        assert.ok(Math.abs(job.pageSize.width - 141.73) < 1 && Math.abs(job.pageSize.height - 85.04) < 1, JSON.stringify(job.pageSize));
        assert.equal(job.pages, 1);
        assert.ok(plain(job.text).includes(huf(product.price)), `${huf(product.price)} in ${job.text}`);
        assert.ok(job.text.includes(product.sku));
        await waitFor(async () => (await app.prop("labels-print", "disabled")) === false, { what: "the print button again" });
        // Nothing was opened in a browser along the way.
        assert.deepEqual(app.opened(), []);

        // The calibration button reports the print system's answer. It lies
        // below the fold of the print panel's own scroll area.
        await app.eval(`document.querySelector('[data-testid="labels-calibrate"]').scrollIntoView({ block: "center" }); return true`);
        await app.click("labels-calibrate");
        await app.waitForText("labels-calibration", (t) => t === "Zebra_ZD420 alapértelmezett papírmérete beállítva: 50 × 30 mm (142×85 pt)");
        await shot(app, "labels-calibrated");

        // Removing the item from the picker empties the queue.
        await app.click("labels-row-remove");
        await waitFor(async () => (await app.findAll("labels-queue-item")).length === 0, { what: "an empty queue" });
        assert.equal(await app.prop("labels-print", "disabled"), true);
      },
      { env: cups.env },
    );
  } finally {
    cups.stop();
  }
});
