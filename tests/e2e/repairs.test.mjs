// The repairs screen in the real window against the development back office:
// a device taken in (with the IMEI look-up filling its make and model), its
// ticket in the list and its history, and the work sheet printed through the
// print seam.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, waitFor, pngSize, shotFile, el, byCss, closeKeyboard } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function css(app, selector) {
  return byCss(selector);
}


test("a repair ticket is taken in and its work sheet printed to PDF", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await app.click("nav-repairs");
    await app.waitForPath("/repairs");
    assert.equal(await app.eval("return document.title"), "Javítások - Vesko POS");
    const before = await backOffice.get("/api/repair-notes?limit=100");
    await waitFor(async () => (await app.findAll("repair-row")).length === before.length, { what: "the tickets" });
    const rect = await app.call("GET", "/window/rect");
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    assert.equal(pngSize(await app.screenshot(shotFile("repairs"))).width, 1280);

    // The history of a listed ticket, newest first.
    const listed = before[0];
    const history = await backOffice.get(`/api/repair-notes/${listed.pid}/history`);
    await app.click(await css(app, `[data-pid="${listed.pid}"] [data-testid="repair-toggle"]`));
    await waitFor(async () => (await app.findAll("history-entry")).length === history.length, { what: "the history" });
    const first = await app.text(el((await app.findAll("history-entry"))[0]));
    if (history.at(-1).notes) assert.ok(first.includes(history.at(-1).notes), first);

    // Intake: the IMEI look-up fills make and model.
    await app.click("repair-new");
    await app.find("repair-form");
    // The form opens with the cursor in it but without the keyboard over it.
    assert.deepEqual(await app.findAll("virtual-keyboard"), []);
    await app.type("repair-customer-name", "Tóth Eszter");
    await app.type("repair-customer-phone", "+36 30 765 4321");
    await app.type("repair-imei", "356938035643809");
    await app.click("repair-imei-lookup");
    await waitFor(async () => (await app.findAll("imei-ok")).length === 1, { what: "the IMEI hint" });
    assert.equal(await app.text("imei-ok"), "Eszköz adatai kitöltve.");
    assert.equal(await app.prop("repair-brand", "value"), "Apple");
    assert.equal(await app.prop("repair-model", "value"), "iPhone 13");
    await app.type("repair-issue", "Betört kijelző, nem tölt");

    // A name of blanks: the refusal comes in the app's dialog, above the
    // keyboard that is open on the name field, and is answered there.
    // Enter in the field sends the form: the keyboard covers the form's buttons.
    await app.type("repair-customer-name", "   \uE007");
    await app.find("virtual-keyboard");
    await app.find("dialog-overlay");
    assert.equal(await app.text(await css(app, '[data-testid="dialog-overlay"] .message')), "Kérjük, adja meg az ügyfél nevét és telefonszámát!");
    const onTop = await app.eval(`
      const k = document.querySelector('[data-testid="virtual-keyboard"]').getBoundingClientRect();
      const hit = document.elementFromPoint(k.left + k.width / 2, k.top + k.height / 2);
      return hit?.closest('[data-testid]')?.dataset.testid ?? null;`);
    assert.equal(onTop, "dialog-overlay", "the dialog lies above the keyboard");
    assert.equal(pngSize(await app.screenshot(shotFile("repairs-dialog-over-keyboard"))).width, 1280);
    await app.click(await css(app, '[data-testid="dialog-overlay"] button.confirm'));
    await waitFor(async () => (await app.findAll("dialog-overlay")).length === 0, { what: "the dialog answered" });

    // Typed on the hardware keyboard: the on-screen keyboard's preview shows what the field holds.
    await app.type("repair-customer-name", "Tóth Eszter");
    await waitFor(async () => (await app.text("keyboard-preview")) === "Tóth Eszter", { what: "the preview of the typed name" });
    // Escape puts the keyboard away and only the keyboard: the form and what was typed stay.
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keys", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
    });
    await waitFor(async () => (await app.findAll("virtual-keyboard")).length === 0, { what: "the keyboard put away by Escape" });
    await app.find("repair-form");
    assert.equal(await app.prop("repair-customer-name", "value"), "Tóth Eszter");
    await closeKeyboard(app);
    assert.equal(pngSize(await app.screenshot(shotFile("repairs-intake"))).width, 1280);
    await app.click("repair-save");

    // The new ticket on the back office, its preview, and the sheet on paper.
    const created = await waitFor(
      async () => (await backOffice.get("/api/repair-notes?limit=100")).find((t) => t.customer_name === "Tóth Eszter"),
      { what: "the new ticket on the back office" },
    );
    assert.equal(created.imei, "356938035643809");
    assert.match(created.client_uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await app.find("sheet-preview");
    await waitFor(
      async () => (await app.eval("return document.querySelector('[data-testid=preview-document]').shadowRoot?.textContent ?? ''")).includes("SZERVIZ MUNKALAP"),
      { what: "the work sheet in the preview" },
    );
    await waitFor(async () => (await app.findAll("repair-row")).length === before.length + 1, { what: "the list with the new ticket" });
    await app.waitForText("repairs-toast", (t) => t === "Javítási jegy sikeresen rögzítve!");
    assert.equal(pngSize(await app.screenshot(shotFile("repairs-preview"))).width, 1280);
    await app.click("sheet-print");
    const pdf = await app.waitForPrint();
    assert.match(pdf.text, /SZERVIZ MUNKALAP/);
    assert.ok(pdf.text.includes(created.ticket_number), pdf.text);
    assert.match(pdf.text, /Apple iPhone 13/);
    assert.match(pdf.text, /Tóth Eszter/);
    assert.doesNotMatch(pdf.text, /Mentés PDF-ként/);
    assert.deepEqual(pdf.pageSize, { width: 595, height: 842 });
    assert.equal((await app.findAll("sheet-preview")).length, 0);

    // The keyboard belongs to its screen: open on the intake form, gone on the next screen.
    await app.click("repair-new");
    await app.click("repair-customer-name");
    await app.find("virtual-keyboard");
    // The form covers the header: the window's Back leaves the screen.
    await app.call("POST", "/back", {});
    await waitFor(async () => (await app.path()) !== "/repairs", { what: "the previous screen" });
    await waitFor(async () => (await app.findAll("virtual-keyboard")).length === 0, { what: "the keyboard closed with its screen" });
  });
});
