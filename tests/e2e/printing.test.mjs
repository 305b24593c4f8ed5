// Printing and documents in the real window: the main window's print (through
// the print-to-PDF seam), documents opened in the system browser, PDFs saved to
// Downloads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { statSync, readFileSync, existsSync, mkdirSync, writeFileSync, chmodSync, readdirSync } from "node:fs";
import { dirname, join, basename } from "node:path";
import { makeHome, startApp, waitFor, BOOTED, xWindows, withTill, signIn, el, shotFile, pngSize } from "./lib.mjs";

async function withApp(fn, { env = {} } = {}) {
  const home = makeHome();
  const app = await startApp(home, { env: typeof env === "function" ? env(home) : env });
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

// What a label document does in its own window: print itself once loaded, then close.
const SELF_PRINTING_LABEL = `<!DOCTYPE html><html lang="hu"><head><meta charset="UTF-8"><style>
@page { size: 50mm 30mm; margin: 0; } html, body { width: 50mm; height: 30mm; margin: 0; overflow: hidden; }
</style></head><body><script>
window.addEventListener('load', function () {
  setTimeout(function () {
    window.addEventListener('afterprint', function () { setTimeout(function () { window.close(); }, 200); });
    window.print();
    setTimeout(function () { window.close(); }, 60000);
  }, 400);
});
</script><b>Töltőkábel</b> 4 990 Ft</body></html>`;

test("print_label_html opens a label-sized window whose document prints itself on the label's paper", async () => {
  await withApp(async (app) => {
    assert.deepEqual(await app.invoke("print_label_html", { html: SELF_PRINTING_LABEL, labelWidthMm: 50, labelHeightMm: 30 }), { ok: true, value: null });
    const win = await waitFor(() => xWindows().find((w) => w.title === "Nyomtatás..."), { what: "the label window" });
    assert.deepEqual([win.width, win.height], [189, 113]);

    const pdf = await app.waitForPrint();
    assert.match(pdf.text, /Töltőkábel\s+4 990 Ft/);
    assert.ok(Math.abs(pdf.pageSize.width - 141.7) < 1.5 && Math.abs(pdf.pageSize.height - 85) < 1.5, JSON.stringify(pdf.pageSize));
  });
});

test("a label window that is still open, or a size that makes no window, never blocks the next label print", async () => {
  await withApp(async (app) => {
    // Sizes that would give a window of nothing are refused, and leave nothing open.
    for (const [w, h] of [[-5, 30], [50, 5e-324], [0, 20]]) {
      const bad = await app.invoke("print_label_html", { html: SELF_PRINTING_LABEL, labelWidthMm: w, labelHeightMm: h });
      assert.equal(bad.ok, false, `${w} × ${h} mm`);
      assert.equal(bad.error, "Érvénytelen címkeméret: a szélesség és a magasság legalább 1 mm kell legyen.");
    }
    assert.equal(xWindows().filter((w) => w.title === "Nyomtatás...").length, 0);
    // A window whose document never prints stays open; the next print opens beside it.
    assert.deepEqual(await app.invoke("print_label_html", { html: "<p>várakozik</p>", labelWidthMm: 40, labelHeightMm: 20 }), { ok: true, value: null });
    await waitFor(() => xWindows().some((w) => w.title === "Nyomtatás..." && w.width === 151), { what: "the waiting label window" });
    assert.deepEqual(await app.invoke("print_label_html", { html: SELF_PRINTING_LABEL, labelWidthMm: 50, labelHeightMm: 30 }), { ok: true, value: null });
    const pdf = await app.waitForPrint();
    assert.match(pdf.text, /Töltőkábel\s+4 990 Ft/);
  });
});

test("web addresses a page opens in a new window go to the system browser, nothing else does", async () => {
  await withApp(async (app) => {
    // Real clicks: a page opens windows only from a user's gesture.
    await app.eval(`
      const add = (id, make) => { const el = make(); el.dataset.testid = id; el.textContent = id; el.style.cssText = 'position:fixed;top:' + (40 * document.querySelectorAll('[data-testid^=probe]').length + 100) + 'px;left:300px;z-index:99999;padding:8px'; document.body.appendChild(el); };
      for (const [id, url] of [['probe-https', 'https://example.com/szamla.pdf'], ['probe-file', 'file:///etc/passwd'], ['probe-js', 'javascript:alert(1)']])
        add(id, () => { const b = document.createElement('button'); b.onclick = () => window.open(url, '_blank'); return b; });
      add('probe-link', () => { const a = document.createElement('a'); a.href = 'http://example.com/csomagcimke.pdf'; a.target = '_blank'; return a; });
      return true;`);
    for (const id of ["probe-file", "probe-js", "probe-https", "probe-link"]) await app.click(id);
    await waitFor(() => app.opened().length === 2, { what: "two addresses handed to xdg-open" });
    assert.deepEqual(app.opened().sort(), ["http://example.com/csomagcimke.pdf", "https://example.com/szamla.pdf"]);
    // The window itself stayed on the app.
    assert.match(await app.call("GET", "/url"), /^vesko:\/\/localhost\//);
  });
});

// What the app's own download code does: a blob of the document and a link with
// the name the page gives it.
const DOWNLOAD = `const [html, name] = arguments;
  window.__downloads = window.__downloads || [];
  if (!window.__listening) {
    window.__listening = true;
    window.addEventListener('vesko-download', (e) => window.__downloads.push(e.detail));
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([html], { type: 'text/html;charset=utf-8' }));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  return true;`;

test("a page's own download is saved in the download folder under its cleaned name, never over a file, and the page is told where", async () => {
  await withApp(async (app, home) => {
    const downloads = join(home.env.HOME, "Downloads");
    const saved = async (count) => waitFor(async () => {
      const seen = await app.eval("return window.__downloads || []");
      return seen.length >= count ? seen : null;
    }, { what: `${count} downloads reported` });

    await app.eval(DOWNLOAD, "<h1>Munkalap M-7</h1>", "munkalap-M-7.html");
    let seen = await saved(1);
    assert.deepEqual(seen[0], { path: join(downloads, "munkalap-M-7.html"), name: "munkalap-M-7.html" });
    assert.equal(readFileSync(seen[0].path, "utf8"), "<h1>Munkalap M-7</h1>");

    await app.eval(DOWNLOAD, "<h1>Második</h1>", "munkalap-M-7.html");
    await app.eval(DOWNLOAD, "<p>x</p>", "../../Jotallasi_Jegy_1.html");
    seen = await saved(3);
    // A folder in the name never leads out of the download folder.
    assert.deepEqual(seen.slice(1).map((d) => d.name).sort(), ["Jotallasi_Jegy_1.html", "munkalap-M-7 (2).html"]);
    assert.equal(readFileSync(join(downloads, "munkalap-M-7.html"), "utf8"), "<h1>Munkalap M-7</h1>");
    assert.equal(readFileSync(join(downloads, "munkalap-M-7 (2).html"), "utf8"), "<h1>Második</h1>");
    assert.deepEqual(readdirSync(downloads).sort(), ["Jotallasi_Jegy_1.html", "munkalap-M-7 (2).html", "munkalap-M-7.html"]);
    // A name the file system cannot take is reported in Hungarian, and nothing is left behind.
    await app.eval(DOWNLOAD, "<p>x</p>", "a".repeat(300) + ".html");
    seen = await saved(4);
    assert.deepEqual(seen[3], { error: "A fájl nem menthető a letöltési mappába: a fájlnév túl hosszú." });
    assert.equal(readdirSync(downloads).length, 3);
    // The window stayed on the app.
    assert.match(await app.call("GET", "/url"), /^vesko:\/\/localhost\//);
  });
});

test("a print server that does not answer keeps neither the window nor the command waiting", async () => {
  // An lpstat that hangs until the test lets it go.
  const stuck = (home) => {
    const bin = join(home.root, "stuck-bin");
    mkdirSync(bin, { recursive: true });
    const release = join(home.root, "release-lpstat");
    writeFileSync(join(bin, "lpstat"), `#!/bin/sh\nwhile [ ! -e "${release}" ]; do sleep 0.1; done\nprintf 'printer Lassu_Zebra is idle.\\n'\n`);
    chmodSync(join(bin, "lpstat"), 0o755);
    return { PATH: `${bin}:${join(home.root, "fake-bin")}:${process.env.PATH}` };
  };
  await withApp(
    async (app, home) => {
      await app.eval(`window.__printers = null;
        window.__POS_SHELL__.invoke('list_system_printers', {}).then((v) => (window.__printers = v), (e) => (window.__printers = 'hiba: ' + e));
        return true;`);
      // While lpstat hangs, the window answers: scripts run and other commands come back.
      const answering = Promise.race([
        (async () => {
          assert.equal(await app.eval("return 6 * 7"), 42);
          const setting = await app.invoke("get_setting", { key: "backend_url" });
          assert.equal(setting.ok, true, JSON.stringify(setting));
          return true;
        })(),
        new Promise((_, reject) => setTimeout(() => reject(new Error("the window did not answer while lpstat ran")), 20000)),
      ]);
      assert.equal(await answering, true);
      assert.equal(await app.eval("return window.__printers"), null);
      writeFileSync(join(home.root, "release-lpstat"), "");
      const printers = await waitFor(() => app.eval("return window.__printers"), { what: "the printer list" });
      assert.deepEqual(printers, [{ name: "Lassu_Zebra", is_default: false, status: "printer Lassu_Zebra is idle." }]);
    },
    { env: stuck },
  );
});

test("the repairs screen's \"Letöltés (.html)\" saves the work sheet in the download folder and says where", async () => {
  await withTill(async (app, backOffice, { home }) => {
    await signIn(app, backOffice.staff.find((s) => s.role === "staff"));
    await app.click("nav-repairs");
    await app.waitForPath("/repairs");
    const tickets = await backOffice.get("/api/repair-notes?limit=100");
    await waitFor(async () => (await app.findAll("repair-row")).length === tickets.length, { what: "the tickets" });
    const ticket = tickets[0];
    const found = await app.call("POST", "/element", { using: "css selector", value: `[data-pid="${ticket.pid}"] [data-testid="repair-toggle"]` });
    await app.click(el(Object.values(found)[0]));
    const button = await waitFor(async () => {
      const all = await app.call("POST", "/elements", { using: "xpath", value: "//button[normalize-space(.)='Letöltés (.html)']" });
      return all.length ? el(Object.values(all[0])[0]) : null;
    }, { what: "the download button" });
    await app.click(button);
    const file = join(home.env.HOME, "Downloads", `munkalap-${ticket.ticket_number}.html`);
    // The name is taken by an empty file first; the message comes once the download has finished.
    await waitFor(async () => (await app.findAll("dialog-overlay")).length === 1, { what: "the message" });
    assert.equal(existsSync(file), true, file);
    assert.match(readFileSync(file, "utf8"), new RegExp(ticket.ticket_number));
    assert.equal(await app.text("dialog-overlay").then((t) => t.includes(`A fájl a letöltési mappába került: ${file}`)), true);
    assert.equal(pngSize(await app.screenshot(shotFile("repairs-downloaded"))).width, 1280);
  });
});
