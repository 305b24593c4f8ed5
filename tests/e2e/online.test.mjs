// The header's online services in the real window against the development back
// office: pairing a phone scanner whose scans land in the cart, and the
// notification bell.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, waitFor, pngSize, shotFile, el, pressAt } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

async function shot(app, name) {
  const rect = await app.call("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const size = pngSize(await app.screenshot(shotFile(name)));
  assert.equal(size.width, 1280);
}

async function post(backOffice, path, body) {
  const res = await fetch(backOffice.url + path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`POST ${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

test("a paired phone's sale scans go to the cart and a stock-taking scan is refused", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    const pulled = await app.invoke("pull_catalog", {});
    assert.equal(pulled.ok, true, JSON.stringify(pulled));

    // A product sold without variants, scanned by its SKU.
    const local = (await app.invoke("get_products", {})).value;
    const listed = await backOffice.get("/api/products?limit=1000&is_dropship=false&is_active=true");
    const plain = listed.find((p) => !p.variants && p.sku.startsWith("FOL-"));
    const product = local.find((p) => p.sku === plain.sku);
    assert.ok(product, `${plain.sku} in the local catalog`);

    await app.click("nav-more");
    await app.click("menu-scanner");
    await app.find("pairing-modal");
    const code = await waitFor(async () => app.attr("pairing-code", "data-code"), { what: "the pairing code" });
    assert.match(code, /^\d{6}$/);
    assert.equal(await app.text("pairing-code"), `${code.slice(0, 3)}·${code.slice(3)}`);
    await shot(app, "online-pairing-modal");

    // The phone scans; the till collects it within a poll or two.
    await post(backOffice, "/api/dev/companion/scan", { pairing_code: code, barcode: plain.sku, scan_type: "sale" });
    await waitFor(async () => (await app.text("pairing-last-scan")) === `Legutóbb sikeresen beolvasva: ${product.name} (${plain.sku})`, {
      what: "the scan in the modal",
    });
    await shot(app, "online-pairing-modal-scanned");

    // Closed, the pairing goes on: the header marks it and a scan meanwhile is taken too.
    await app.click("pairing-done");
    await waitFor(async () => (await app.findAll("pairing-modal")).length === 0, { what: "the pairing modal closed" });
    assert.equal(await app.attr("pairing-dot", "title"), `Mobil szkenner kód aktív: ${code}`);
    await post(backOffice, "/api/dev/companion/scan", { pairing_code: code, barcode: plain.sku.toLowerCase() });
    await app.click("nav-more");
    await app.click("menu-scanner");
    await waitFor(async () => (await app.text("pairing-last-scan")) === `Legutóbb sikeresen beolvasva: ${product.name} (${plain.sku.toLowerCase()})`, {
      what: "the scan made while the modal was closed",
    });
    // Reopening resumed the same session.
    assert.equal(await app.attr("pairing-code", "data-code"), code);
    assert.equal(await app.path(), "/");

    // A stock-taking scan with no stock-taking screen open is not sold.
    await post(backOffice, "/api/dev/companion/scan", { pairing_code: code, barcode: plain.sku, scan_type: "audit", counted_quantity: 4 });
    await waitFor(async () => (await app.text("pairing-last-scan")) === `Legutóbb sikeresen beolvasva: Leltár beolvasás nem fogadva: ${plain.sku}`, {
      what: "the refused stock-taking scan",
    });

    // The till keeps its session for the next start.
    assert.match(await app.eval("return localStorage.getItem('pos_companion_session_id')"), /^cmp-\d{16}$/);
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);
  });
});

test("a new notification rings the bell, is read from its list and marked read on the back office", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    // The shell gave the page the addresses the program was built with.
    assert.deepEqual(await app.eval("return window.__POS_DEPLOYMENT__"), {
      defaultApiUrl: "https://api.vesko.hu",
      devApiUrl: "http://localhost:8000",
      retiredApiUrl: "https://vesko-pos.herokuapp.com",
    });

    await waitFor(async () => (await app.text("bell-badge")) === "2", { what: "the two unread demo notifications" });
    const added = await post(backOffice, "/api/dev/notifications", {
      notification_type: "new_order",
      title: "Új web rendelés",
      message: "WEB-2026-0142 · Kelemen Dorina · 24\u00a0980\u00a0Ft",
    });

    // Opening the list asks again: the new one is first and unread.
    await app.click("bell-button");
    await app.find("bell-panel");
    await waitFor(async () => (await app.text("bell-badge")) === "3", { what: "three unread" });
    const rows = await app.findAll("bell-item");
    assert.equal(rows.length, 4);
    assert.equal(await app.attr(el(rows[0]), "data-pid"), added.pid);
    assert.equal(await app.attr(el(rows[0]), "data-read"), "false");
    assert.match(await app.text(el(rows[0])), /Új web rendelés/);
    assert.equal(await app.text("bell-new-count"), "3 új");
    await shot(app, "online-bell-list");

    // Reading it marks it read on the back office and leads to the web orders.
    await app.click(el(rows[0]));
    await app.waitForPath("/web-orders");
    await waitFor(async () => (await app.text("bell-badge")) === "2", { what: "two unread after reading one" });
    const stored = await backOffice.get("/api/notifications?limit=20");
    assert.equal(stored.notifications.find((n) => n.pid === added.pid).is_read, true);
    assert.equal(stored.unread_count, 2);

    await app.click("bell-button");
    await app.click("bell-mark-all");
    await waitFor(async () => (await app.findAll("bell-badge")).length === 0, { what: "no badge" });
    assert.equal((await backOffice.get("/api/notifications?limit=20")).unread_count, 0);
    await shot(app, "online-bell-all-read");
  });
});

test("a press beside the bell's open panel on the customers screen closes the panel and chooses no customer", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, cashier(backOffice));
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the catalog with its customers" });
    // Every press from here on, by what it landed on: a customer's tile or the element's test id.
    await app.eval(`window.__veskoPresses = [];
      window.addEventListener("click", (e) => {
        const tile = e.target.closest && e.target.closest("[data-customer-id]");
        window.__veskoPresses.push(tile ? "customer " + tile.dataset.customerId : e.target.dataset?.testid || e.target.tagName);
      }, true);
      return true;`);

    for (const [width, height] of [
      [1280, 800],
      [1024, 600],
    ]) {
      const where = `${width} x ${height}`;
      await app.call("POST", "/window/rect", { width, height });
      await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${where} window` });
      await app.click("nav-customers");
      await app.waitForPath("/customers");
      await waitFor(async () => (await app.findAll("customer-card")).length > 1, { what: "the customer cards" });

      await app.click("bell-button");
      await app.find("bell-panel");
      await waitFor(async () => (await app.findAll("bell-item")).length > 0, { what: "the notifications in the panel" });
      const png = await app.screenshot(shotFile(`online-bell-over-customers-${width}x${height}`));
      assert.deepEqual(pngSize(png), await app.eval("return { width: window.innerWidth, height: window.innerHeight }"));

      // The middle of the first customer's tile wholly in view and clear of the panel.
      const aim = await app.eval(`
        const panel = document.querySelector('[data-testid="bell-panel"]').getBoundingClientRect();
        const header = document.querySelector('[data-testid="pos-header"]').getBoundingClientRect();
        for (const tile of document.querySelectorAll('[data-testid="customer-card"]')) {
          const r = tile.getBoundingClientRect();
          const clear = r.right < panel.left || r.left > panel.right || r.bottom < panel.top || r.top > panel.bottom;
          if (clear && r.top >= header.bottom && r.bottom <= window.innerHeight)
            return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), id: tile.dataset.customerId,
              name: tile.querySelector('[data-testid="customer-card-name"]').textContent.trim() };
        }
        return null;`);
      assert.ok(aim, `${where}: a customer's tile beside the panel`);

      await app.eval("window.__veskoPresses = []; return true");
      await pressAt(app, aim);
      await waitFor(async () => (await app.findAll("bell-panel")).length === 0, { what: `${where}: the panel closed by the press beside it` });
      assert.deepEqual(await app.eval("return window.__veskoPresses"), ["bell-beside"], `${where}: what the press landed on`);
      await app.settle();
      assert.equal(await app.path(), "/customers", `${where}: the screen stayed`);
      await app.find("customers-screen");
      await app.screenshot(shotFile(`online-bell-closed-over-customers-${width}x${height}`));

      // The same press with the panel closed is the cashier's choice of that customer.
      await pressAt(app, aim);
      await app.waitForPath("/");
      await waitFor(async () => (await app.text("customer-pill-name")) === aim.name, { what: `${where}: ${aim.name} chosen for the sale` });
      assert.deepEqual(await app.eval("return window.__veskoPresses"), ["bell-beside", `customer ${aim.id}`]);
    }
  });
});
