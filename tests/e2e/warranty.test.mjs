// The warranty card screen in the real window against the development back
// office: a card issued at the counter with the maker typed in the form,
// printed to PDF through the print seam (two A4 pages) and sent by e-mail,
// with the back office keeping the request it was sent.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, waitFor, pngSize, shotFile, el, byCss, closeKeyboard } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function css(app, selector) {
  return byCss(selector);
}

async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  assert.equal(pngSize(await app.screenshot(shotFile(name))).width, 1280);
}


test("a warranty card is issued, printed on two A4 pages and sent by e-mail", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await app.click("nav-more");
    await app.click("menu-warranty");
    await app.waitForPath("/warranty");
    assert.equal(await app.eval("return document.title"), "Jótállás (151/2003) - Vesko POS");
    const samples = (await app.findAll("warranty-row")).length;
    assert.ok(samples > 0);
    await shot(app, "warranty");

    // The counter's form: maker and type typed, a price in the 2-year band.
    await app.click("warranty-new");
    await app.find("warranty-form");
    assert.equal(await app.prop("warranty-brand", "value"), "");
    assert.equal(await app.prop("warranty-invoice", "value"), "");
    assert.equal(await app.prop("warranty-issue", "disabled"), true);
    await app.type("warranty-product", "Galaxy A55 <128GB> & tok");
    await app.type("warranty-brand", "Samsung");
    await app.type("warranty-device-type", "Okostelefon");
    await app.type("warranty-imei", "490154203237518");
    // Typed as the cashier types it: a price that is no multiple of 100 is a price too.
    await app.type("warranty-price", "129990");
    await app.type("warranty-invoice", "POS-2026/12-0051");
    await app.type("warranty-customer", "Szabó Dóra");
    // The keyboard opened for the name lies over the form's last row: the
    // cashier puts it away (it opens again at the e-mail field). The whole form
    // stands above the dialog's buttons without scrolling it.
    await closeKeyboard(app);
    const emailPlace = await app.eval(`
      const field = document.querySelector('[data-testid=warranty-customer-email]').getBoundingClientRect();
      const dialog = document.querySelector('[data-testid=warranty-form]');
      const body = dialog.querySelector('.body');
      const actions = dialog.querySelector('.actions').getBoundingClientRect();
      return { bottom: field.bottom, actionsTop: actions.top, scrollable: body.scrollHeight - body.clientHeight };`);
    assert.ok(emailPlace.bottom <= emailPlace.actionsTop, JSON.stringify(emailPlace));
    assert.ok(emailPlace.scrollable <= 1, JSON.stringify(emailPlace));
    await app.eval("document.querySelector('[data-testid=warranty-customer-email]').scrollIntoView({ block: 'nearest' }); return true");
    await app.type("warranty-customer-email", "szabo.dora@gmail.com");
    await waitFor(async () => (await app.text("warranty-term")).includes("100 001 - 250 000 Ft: 2 év kötelező jótállás"), { what: "the 2-year rule" });
    await closeKeyboard(app);
    await shot(app, "warranty-form");
    await app.click("warranty-issue");

    // Issued: first in the list; the app asks whether to print now.
    await app.find("dialog-overlay");
    await app.click(await css(app, '[data-testid="dialog-overlay"] button.confirm'));
    await app.find("card-preview");
    const rows = await app.findAll("warranty-row");
    assert.equal(rows.length, samples + 1);
    const number = await app.attr(el(rows[0]), "data-number");
    assert.match(number, new RegExp(`^JOT-${new Date().getFullYear()}-\\d{5}$`));
    await shot(app, "warranty-preview");

    await app.click("card-print");
    const pdf = await app.waitForPrint();
    assert.equal(pdf.pages, 2);
    assert.deepEqual(pdf.pageSize, { width: 595, height: 842 });
    const text = pdf.text.replace(/\s+/g, " ");
    assert.ok(text.includes("JÓTÁLLÁSI JEGY"), text);
    assert.ok(text.includes(number), text);
    assert.ok(text.includes("Galaxy A55 <128GB> & tok"), text);
    assert.match(text, /Samsung \(Okostelefon\)/);
    assert.doesNotMatch(text, /Apple/);
    assert.match(text, /2 év \(24 hónap\) kötelező jótállás/);
    assert.match(text, /129\s990\sFt/);
    assert.match(text, /2 \/ 2\. oldal/);
    assert.doesNotMatch(text, /Mentés PDF-ként/);

    // The e-mail: the card's address is offered, the back office keeps the body.
    await app.click(await css(app, `[data-number="${number}"] [data-testid="warranty-email"]`));
    await app.find("mail-dialog");
    assert.equal(await app.prop("mail-to", "value"), "szabo.dora@gmail.com");
    assert.equal(await app.prop("mail-send", "disabled"), false);
    // The address field has the focus (and the on-screen keyboard over the
    // dialog's buttons): the address typed again with Enter sends.
    await waitFor(() => app.eval("return document.activeElement?.dataset.testid === 'mail-to'"), { what: "the focused address" });
    await app.type("mail-to", "szabo.dora@gmail.com\uE007");
    await waitFor(async () => (await app.findAll("mail-success")).length === 1, { what: "the success box" });
    assert.equal(await app.text("mail-success"), "Jótállási jegy PDF elküldve: szabo.dora@gmail.com");
    const sent = (await backOffice.get("/api/dev/warranty/emails")).map((b) => JSON.parse(b));
    assert.equal(sent.length, 1);
    assert.deepEqual(Object.keys(sent[0]), [
      "email", "card_number", "customer_name", "customer_address", "customer_phone", "product_name", "device_type",
      "device_brand", "serial_number", "imei", "purchase_price", "purchase_date", "invoice_number", "payment_method",
      "warranty_period", "warranty_until",
    ]);
    assert.equal(sent[0].card_number, number);
    assert.equal(sent[0].product_name, "Galaxy A55 <128GB> & tok");
    assert.equal(sent[0].device_brand, "Samsung");
    assert.equal(sent[0].imei, "490154203237518");
    assert.equal(sent[0].invoice_number, "POS-2026/12-0051");
    assert.equal(sent[0].warranty_period, "24 hónap");
    assert.match(sent[0].purchase_price, /^129\s990\sFt$/);
    await waitFor(async () => (await app.findAll("mail-dialog")).length === 0, { what: "the dialog closing itself" });

    // Search narrows the list to the new card.
    await app.type("warranty-search", "szabó");
    await waitFor(async () => (await app.findAll("warranty-row")).length === 1, { what: "one match" });
  });
});
