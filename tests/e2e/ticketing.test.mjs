// The ticketing desk in the real window against the development back office:
// a sale of two ticket types, a PDF ticket, the gate, the inspector and a
// wristband, with the occupancy figures following each step.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { withTill, signIn, waitFor, pngSize, shotFile, el, byCss, closeKeyboard } from "./lib.mjs";

const ENTER = "\uE007";
const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, 1280);
}

// The smallest window the till is used in, then back to the usual one.
async function smallShot(app, name) {
  const resize = async (width, height) => {
    await app.call("POST", "/window/rect", { width, height });
    await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${width} px wide view` });
  };
  await resize(1024, 600);
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, 1024);
  await resize(1280, 800);
}

// The element a CSS selector finds now, for controls inside a card.
async function css(app, selector) {
  return byCss(selector);
}

const figure = (app, name) => app.text(`stat-${name}`);

async function waitFigures(app, expected) {
  await waitFor(
    async () => {
      for (const [name, value] of Object.entries(expected)) if ((await figure(app, name)) !== value) return false;
      return true;
    },
    { what: `the figures ${JSON.stringify(expected)}` },
  );
}

// Types a code the way a scanner does: the characters, then Enter.
async function scan(app, field, code, ending = ENTER) {
  await app.type(field, code + ending);
}

async function verdict(app) {
  await waitFor(async () => (await app.findAll("gate-result")).length === 1, { what: "the gate verdict" });
  return { granted: await app.attr("gate-result", "data-granted"), text: await app.text("gate-result") };
}

function pdfText(bytes) {
  const dir = mkdtempSync(join(tmpdir(), "vesko-pdf-"));
  try {
    const file = join(dir, "t.pdf");
    writeFileSync(file, bytes);
    return execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("tickets are sold, opened as PDF, scanned in and out, inspected and paired with a wristband", async () => {
  await withTill(async (app, backOffice, { home }) => {
    await signIn(app, cashier(backOffice));
    await app.click("nav-ticketing");
    await app.waitForPath("/ticketing");
    assert.equal(await app.eval("return document.title"), "Jegyértékesítés & Beléptetés (Vesko Ticketing)");

    // Only the active types of the service are offered.
    const types = await backOffice.get("/api/ticketing/types");
    const active = types.filter((t) => t.is_active);
    await waitFor(async () => (await app.findAll("ticket-type")).length === active.length, { what: "the ticket types" });
    await waitFigures(app, { inside: "0", entries: "0", sold: "0", denied: "0" });

    // Two of the day ticket and one ten-visit pass.
    const day = active.find((t) => t.category === "single_entry");
    const pass = active.find((t) => t.category === "multi_entry");
    await app.click(await css(app, `[data-type-id="${day.id}"] [data-testid="qty-plus"]`));
    await app.click(await css(app, `[data-type-id="${day.id}"] [data-testid="qty-plus"]`));
    await app.click(await css(app, `[data-type-id="${pass.id}"] [data-testid="qty-plus"]`));
    await waitFor(async () => (await app.findAll("cart-line")).length === 2, { what: "two cart lines" });
    await app.type("buyer-name", "Kiss Éva");
    // The & a Hungarian keyboard gives for @ is corrected before the sale.
    await app.type("buyer-email", "eva&pelda.hu");
    // The on-screen keyboard opened for the buyer's fields; the cashier closes it.
    await waitFor(async () => (await app.findAll("virtual-keyboard")).length > 0, { what: "the keyboard open" });
    await closeKeyboard(app);
    const total = 2 * day.price + pass.price;
    assert.equal((await app.text("cart-total")).replace(/\s/g, " "), `${total.toLocaleString("hu-HU").replace(/\s/g, " ")} Ft`);
    await shot(app, "ticketing-sale");
    await smallShot(app, "ticketing-sale-1024x600");

    // The venue settings open over the desk and close again without a change.
    await app.click("venue-open");
    await app.find("venue-dialog");
    await shot(app, "ticketing-venue");
    await app.click(await css(app, '[data-testid="venue-dialog"] button[aria-label="Bezárás"]'));
    await waitFor(async () => (await app.findAll("venue-dialog")).length === 0, { what: "the venue dialog closed" });

    await app.click("sell-submit");
    await waitFor(async () => (await app.findAll("issued-ticket")).length === 3, { what: "three issued tickets" });
    assert.equal(await app.prop("buyer-email", "value"), "");
    assert.deepEqual(await app.findAll("cart-line"), []);
    const sold = await backOffice.get("/api/ticketing/tickets");
    const barcodes = await Promise.all((await app.findAll("issued-barcode")).map((id) => app.text(el(id))));
    assert.deepEqual(barcodes, sold.map((t) => t.barcode));
    assert.deepEqual(sold.map((t) => [t.ticket_type_id, t.customer_name, t.customer_email]), [
      [day.id, "Kiss Éva", "eva@pelda.hu"],
      [day.id, "Kiss Éva", "eva@pelda.hu"],
      [pass.id, "Kiss Éva", "eva@pelda.hu"],
    ]);
    const log = await backOffice.get("/api/ticketing/log");
    assert.deepEqual(log.emails.map((e) => e.email), ["eva@pelda.hu", "eva@pelda.hu", "eva@pelda.hu"]);
    await waitFigures(app, { sold: "3" });
    await shot(app, "ticketing-issued");

    // The first ticket's PDF: fetched from the service and saved in the Downloads folder.
    const [first, , passTicket] = sold;
    await app.click(el((await app.findAll("issued-pdf"))[0]));
    await app.waitForText("ticketing-toast", (t) => t.startsWith("✓ Jegy PDF sikeresen letöltve / megnyitva"));
    assert.deepEqual((await backOffice.get("/api/ticketing/log")).pdf_downloads, [first.id]);
    const saved = join(home.env.HOME, "Downloads", `jegy-${first.barcode}.pdf`);
    await waitFor(() => existsSync(saved), { what: saved });
    const bytes = readFileSync(saved);
    const res = await fetch(`${backOffice.url}/api/ticketing/tickets/${first.id}/pdf`, {
      headers: { Authorization: `Bearer ${backOffice.deviceToken}` },
    });
    assert.ok(bytes.equals(Buffer.from(await res.arrayBuffer())), "the saved file holds the service's PDF");
    assert.equal(bytes.subarray(0, 5).toString("latin1"), "%PDF-");
    const text = pdfText(bytes);
    assert.match(text, new RegExp(first.barcode));
    assert.match(text, /Kiss Éva/);

    // The gate: a scanner ending with CR and LF scans the guest in once.
    await app.click("tab-scan");
    await app.find("gate-tab");
    await app.click("gate-direction-entry");
    await scan(app, "gate-input", first.barcode, ENTER + ENTER);
    let v = await verdict(app);
    assert.equal(v.granted, "true", v.text);
    assert.match(v.text, new RegExp(`Kód: ${first.barcode}`));
    await waitFigures(app, { inside: "1", entries: "1" });
    assert.equal((await backOffice.get("/api/ticketing/log")).scans.length, 1);
    assert.equal(await app.prop("gate-input", "value"), "");
    assert.equal(await app.eval("return document.activeElement.dataset.testid"), "gate-input");

    // Again: the service refuses a guest who is inside, and the quick exit is offered.
    await scan(app, "gate-input", first.barcode);
    await waitFor(async () => (await app.attr("gate-result", "data-granted")) === "false", { what: "the refusal" });
    assert.match(await app.text("gate-message"), /bent tartózkodik/);
    await app.find("gate-quick-exit");
    await waitFigures(app, { inside: "1", entries: "1", denied: "1" });
    await shot(app, "ticketing-gate");

    // The inspector checks it without using an entry.
    await app.click("tab-inspect");
    await scan(app, "inspect-input", first.barcode);
    await waitFor(async () => (await app.attr("inspect-result", "data-valid")) === "true", { what: "the inspection" });
    assert.equal(await app.text("inspect-barcode"), first.barcode);
    assert.equal(await app.text("inspect-inside"), "Igen (Területen van)");
    assert.equal((await backOffice.get("/api/ticketing/log")).scans.length, 2);
    await waitFigures(app, { inside: "1", entries: "1" });
    await shot(app, "ticketing-inspect");

    // A wristband for the pass, from its row of the sale: the UID reader ends with Enter.
    await app.click("tab-sell");
    await app.click(el((await app.findAll("issued-wristband"))[2]));
    await app.find("wristband-tab");
    assert.equal(await app.prop("wristband-barcode", "value"), passTicket.barcode);
    await waitFor(async () => (await app.eval("return document.activeElement.dataset.testid")) === "wristband-uid", { what: "the UID field" });
    await scan(app, "wristband-uid", "04A1B2C3D4E5F6");
    await app.find("wristband-result");
    assert.match(await app.text("wristband-result"), /Karszalag: 04A1B2C3D4E5F6/);
    await shot(app, "ticketing-wristband");
    const paired = (await backOffice.get("/api/ticketing/tickets")).find((t) => t.id === passTicket.id);
    assert.equal(paired.nfc_uid, "04A1B2C3D4E5F6");
    // The handed-over barcode served that one pairing: back on the tab, the field is empty.
    await app.click("tab-scan");
    await app.click("tab-wristband");
    await app.find("wristband-tab");
    assert.equal(await app.prop("wristband-barcode", "value"), "");

    // The wristband at the gate: in, then out.
    await app.click("tab-scan");
    await scan(app, "gate-input", "04A1B2C3D4E5F6");
    v = await verdict(app);
    assert.equal(v.granted, "true", v.text);
    assert.match(v.text, /Hátralévő belépések: 9 db/);
    await waitFigures(app, { inside: "2", entries: "2" });
    await app.click("gate-direction-exit");
    await scan(app, "gate-input", "04A1B2C3D4E5F6");
    await waitFor(async () => /Kilépés rögzítve/.test(await app.text("gate-message")), { what: "the exit" });
    await waitFigures(app, { inside: "1", entries: "2", exits: "1", denied: "1" });
    const out = (await backOffice.get("/api/ticketing/tickets")).find((t) => t.id === passTicket.id);
    assert.deepEqual([out.status, out.remaining_entries], ["valid", 9]);
    const scans = (await backOffice.get("/api/ticketing/log")).scans;
    assert.deepEqual(scans.map((s) => [s.scan_type, s.granted, s.scanned_by_user]), [
      ["entry", true, cashier(backOffice).name],
      ["entry", false, cashier(backOffice).name],
      ["entry", true, cashier(backOffice).name],
      ["exit", true, cashier(backOffice).name],
    ]);
    assert.match(await app.text("inside-line"), /Jelenleg bent lévők: 1 fő/);
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);
  });
});
