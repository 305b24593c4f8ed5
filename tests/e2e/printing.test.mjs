// Printing and documents in the real window: the main window's print (through
// the print-to-PDF seam), documents opened in the system browser, PDFs saved to
// Downloads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { statSync, readFileSync, existsSync } from "node:fs";
import { dirname, join, basename } from "node:path";
import { makeHome, startApp, waitFor, BOOTED } from "./lib.mjs";

async function withApp(fn) {
  const home = makeHome();
  const app = await startApp(home);
  try {
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    await fn(app, home);
  } finally {
    await app.stop();
    home.remove();
  }
}

test("print_window prints the print root on A4 and none of the screen behind it", async () => {
  await withApp(async (app) => {
    await waitFor(() => app.eval("return !!document.getElementById('layout-root')"), { what: "the layout" });
    // What the print path renders: a root after #layout-root holding a
    // document whose body rule was scoped to it.
    await app.eval(`
      const root = document.createElement('div');
      root.id = 'pos-print-root';
      root.innerHTML = '<style>#pos-print-root { font-family: sans-serif; }</style><h1>Próba bizonylat</h1><p>Összesen: 12 990 Ft</p>';
      document.getElementById('layout-root').after(root);
      return true;`);
    assert.deepEqual(await app.invoke("print_window", {}), { ok: true, value: null });
    const pdf = await app.waitForPrint();
    assert.match(pdf.text, /Próba bizonylat/);
    assert.match(pdf.text, /Összesen: 12 990 Ft/);
    // The application's own page stays off the paper.
    assert.doesNotMatch(pdf.text, /POS inicializálása|Bejelentkezés|Vesko POS/);
    assert.equal(pdf.pages, 1);
    assert.deepEqual(pdf.pageSize, { width: 595, height: 842 });
  });
});

test("open_html_document keeps the document private and hands it to the opener; save_and_open_pdf never overwrites", async () => {
  await withApp(async (app, home) => {
    const opened = await app.invoke("open_html_document", { html: "<p>Kasszazárás</p>", filenamePrefix: "a/b:c" });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const file = opened.value;
    assert.match(basename(file), /^a_b_c-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.html$/);
    assert.equal(readFileSync(file, "utf8"), "<p>Kasszazárás</p>");
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.equal(statSync(dirname(file)).mode & 0o777, 0o700);
    await waitFor(() => app.opened().includes(file), { what: "xdg-open with the document" });

    const noPrefix = await app.invoke("open_html_document", { html: "<p>x</p>" });
    assert.match(basename(noPrefix.value), /^dokumentum-/);

    const bytes = [...Buffer.from("%PDF-1.4\n% számla\n")];
    const downloads = join(home.env.HOME, "Downloads");
    const first = await app.invoke("save_and_open_pdf", { bytes, filename: "../szamla.pdf" });
    assert.deepEqual(first, { ok: true, value: join(downloads, "___szamla.pdf") });
    const second = await app.invoke("save_and_open_pdf", { bytes: [1, 2, 3], filename: "../szamla.pdf" });
    assert.deepEqual(second, { ok: true, value: join(downloads, "___szamla (2).pdf") });
    assert.deepEqual([...readFileSync(first.value)], bytes);
    assert.deepEqual([...readFileSync(second.value)], [1, 2, 3]);
    await waitFor(() => app.opened().includes(second.value), { what: "xdg-open with the PDF" });
    assert.equal(existsSync(join(home.env.HOME, "szamla.pdf")), false);
  });
});
