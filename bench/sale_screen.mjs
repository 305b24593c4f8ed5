// The sale screen with 100,000 products in the local catalog, in the real
// window: opening "/" to a usable grid, a scan's Enter to its line in the cart,
// and a keystroke in the search field to the grid shown, each beside the bare
// get_products call through the bridge measured in the same run.
// Then with real key events through WebDriver, as a keyboard-wedge scanner and
// a person type: a burst of 20 scans at 4 ms a key against the same keys typed
// into a bare field on the same page (the floor), one scan from its first key
// to its line in the cart, and a search typed by hand from each key to its grid.
// The first scan after the program starts is timed on its own, beside the scan
// that follows it: nothing it needs may be left to be made on its first use.
//   node bench/sale_screen.mjs [rounds]   (VESKO_POS_BIN, VESKO_DEV_BACKOFFICE_BIN set)
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { join } from "node:path";
import { makeHome, provision, signIn, startApp, startBackOffice, waitFor } from "../tests/e2e/lib.mjs";

const rounds = Number(process.argv[2] || 5);
const PRODUCTS = 100_000;

// Categories in two levels and products spread over them; every third product
// has a variant, as phones and cases have colours and sizes.
const FILL = `
BEGIN;
DELETE FROM products; DELETE FROM product_variants; DELETE FROM stock_levels; DELETE FROM categories;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8)
INSERT INTO categories (id, pid, name, slug, parent_id)
SELECT i, 'bench-cat-' || i, 'Főkategória ' || i, 'fokategoria-' || i, NULL FROM n;
WITH RECURSIVE n(i) AS (SELECT 9 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO categories (id, pid, name, slug, parent_id)
SELECT i, 'bench-cat-' || i, 'Alkategória ' || i, 'alkategoria-' || i, 1 + i % 8 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS})
INSERT INTO products (id, pid, name, slug, sku, price, category_id, image_url, is_active, is_dropship, barcode, updated_at)
SELECT i, 'bench-' || i,
  CASE i % 8 WHEN 0 THEN 'Samsung' WHEN 1 THEN 'Apple' WHEN 2 THEN 'Xiaomi' WHEN 3 THEN 'Nokia'
             WHEN 4 THEN 'Huawei' WHEN 5 THEN 'Motorola' WHEN 6 THEN 'Sony' ELSE 'Oppo' END || ' ' ||
  CASE (i / 8) % 8 WHEN 0 THEN 'tok' WHEN 1 THEN 'fólia' WHEN 2 THEN 'töltő' WHEN 3 THEN 'kábel'
                   WHEN 4 THEN 'telefon' WHEN 5 THEN 'fülhallgató' WHEN 6 THEN 'adapter' ELSE 'tartó' END || ' ' || i,
  'bench-' || i, 'BN-' || i, 1000 + i % 997, 1 + i % 40, '', 1, 0, printf('599%010d', i), ''
FROM n;
INSERT INTO product_variants (id, pid, product_id, sku, name, price, stock_quantity, is_active)
SELECT id, 'bench-v-' || id, id, 'BNV-' || id, name || ' fekete', 0, 5, 1 FROM products WHERE id % 3 = 0;
INSERT INTO stock_levels (variant_id, quantity, reserved) SELECT id, 5, 0 FROM product_variants;
COMMIT;
`;

const cpus = (await import("node:os")).cpus().length;
const printfBarcode = (i) => `599${String(i).padStart(10, "0")}`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `${median(xs).toFixed(1)} ms (${Math.min(...xs).toFixed(1)}-${Math.max(...xs).toFixed(1)})`;

// In the page: the bare command through the bridge, n times.
const BARE = `
  const [name, args, n] = arguments; const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      const answer = await window.__POS_SHELL__.invoke(name, args);
      times.push(performance.now() - t0);
      if (i === 0 && name === 'get_products' && answer.length < ${PRODUCTS}) throw new Error('short answer ' + answer.length);
    }
    done(times);
  })().catch((e) => done({ error: String(e) }));`;

// In the page: time from a change to the moment the screen shows its result
// (the DOM check passes and the next frame has been painted).
const TIMED = `
  const [kind, codes] = arguments; const done = arguments[arguments.length - 1];
  const q = (t) => document.querySelector('[data-testid="' + t + '"]');
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = (check) => new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error('timed out')), 20000);
    const tick = () => (check() ? (clearTimeout(t), resolve()) : requestAnimationFrame(tick));
    tick();
  });
  const lines = () => [...document.querySelectorAll('[data-testid="cart-line-qty"]')].reduce((a, e) => a + Number(e.innerText), 0);
  (async () => {
    const times = [];
    const field = q('product-search');
    for (const code of codes) {
      if (kind === 'scan') {
        const before = lines();
        field.focus();
        field.value = code;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
        const t0 = performance.now();
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
        await until(() => lines() === before + 1);
        await frame();
        times.push(performance.now() - t0);
      } else {
        // The code is a word typed one key at a time from an empty field; each
        // key is timed until the grid shows its result.
        field.focus();
        field.value = '';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        await until(() => !!q('all-products-card'));
        await frame();
        for (let i = 1; i <= code.length; i++) {
          const t0 = performance.now();
          field.value = code.slice(0, i);
          field.dispatchEvent(new Event('input', { bubbles: true }));
          await until(() => {
            const c = q('result-count');
            return c && c.innerText.trim().endsWith('találat') && document.querySelector('.search-title strong')?.innerText === '"' + code.slice(0, i) + '"';
          });
          await frame();
          times.push(performance.now() - t0);
        }
      }
    }
    done(times);
  })().catch((e) => done({ error: String(e) }));`;

// Real keys: the scanner's gap between two keys, a person's.
const SCANNER_KEY_MS = 4;
const PERSON_KEY_MS = 150;
const BURST = 20;
const ENTER = "\uE007";

function keyActions(text, gap) {
  const actions = [];
  for (const ch of text) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch }, { type: "pause", duration: gap });
  return [{ type: "key", id: "keyboard", actions }];
}

async function sendKeys(app, text, gap) {
  await app.call("POST", "/actions", { actions: keyActions(text, gap) });
  await app.call("DELETE", "/actions");
}

// In the page: a recorder of every key press (captured before any handler)
// and of the first painted frame at which the expected result shows.
//   bare:  the field has taken every Enter of the burst
//   cart:  the cart holds exactly the expected lines, one unit each
//   typed: the grid shows the whole text (and, on the way, each prefix it showed)
const RECORD = `
  const [kind, expected] = arguments;
  if (window.__benchRecorder) window.__benchRecorder.stop();
  const rec = { first: null, keys: [], done: null, grid: {}, stopped: false };
  const onKey = (e) => {
    const t = performance.now();
    if (rec.first === null) rec.first = t;
    rec.keys.push([e.key, t]);
  };
  window.addEventListener('keydown', onKey, true);
  const lines = () => [...document.querySelectorAll('[data-testid="cart-line"]')];
  const check = () => {
    if (kind === 'bare') return rec.keys.filter((k) => k[0] === 'Enter').length === expected;
    if (kind === 'cart') {
      const l = lines();
      return l.length === expected && l.every((e) => e.querySelector('[data-testid="cart-line-qty"]').innerText.trim() === '1');
    }
    const title = document.querySelector('[data-testid="search-title"] strong');
    const shown = title ? title.innerText : null;
    for (let i = 1; i <= expected.length; i++) {
      if (!(i in rec.grid) && shown === '"' + expected.slice(0, i) + '"' && rec.keys.length >= i) rec.grid[i] = performance.now();
    }
    // Keys that came closer together than the grid waits are shown together.
    return expected.length in rec.grid;
  };
  const frame = () => {
    if (rec.stopped) return;
    if (rec.done === null && rec.first !== null && check()) rec.done = performance.now();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  rec.stop = () => { rec.stopped = true; window.removeEventListener('keydown', onKey, true); };
  window.__benchRecorder = rec;
  return true;`;

// In the page: waits for the recorder's result and hands it over.
const RECORDED = `
  const done = arguments[arguments.length - 1];
  const rec = window.__benchRecorder;
  const t0 = performance.now();
  const poll = () => {
    if (rec.done !== null) { rec.stop(); return done({ first: rec.first, done: rec.done, keys: rec.keys.map((k) => k[1]), grid: rec.grid }); }
    if (performance.now() - t0 > 120000) {
      rec.stop();
      const lines = [...document.querySelectorAll('[data-testid="cart-line"]')].map((e) => e.innerText.replace(/\s+/g, ' '));
      return done({ error: 'timed out', keys: rec.keys.map((k) => k[0] === 'Enter' ? '|' : k[0]).join(''), lines, field: document.querySelector('[data-testid="product-search"]')?.value });
    }
    setTimeout(poll, 20);
  };
  poll();`;

async function recorded(app) {
  const result = await app.run(RECORDED);
  if (!result || result.error) throw new Error(`recording: ${JSON.stringify(result)}`);
  return result;
}

async function emptyCart(app) {
  await app.eval(`const b = document.querySelector('[data-testid="cart-clear"]'); if (b && !b.disabled) b.click(); return true;`);
  await waitFor(() => app.eval(`return document.querySelectorAll('[data-testid="cart-line"]').length === 0`), { what: "an empty cart" });
}

// The search emptied as the cashier's clear button does, and the start view back.
async function emptySearch(app) {
  await app.eval(`const b = document.querySelector('[data-testid="search-clear"]'); if (b) b.click(); return true;`);
  await waitFor(
    () => app.eval(`return document.querySelector('[data-testid="product-search"]').value === '' && !!document.querySelector('[data-testid="all-products-card"]')`),
    { what: "an empty search" },
  );
}

async function focusTestId(app, testid) {
  await app.eval(`const f = document.querySelector('[data-testid="${testid}"]'); f.focus(); return document.activeElement === f;`);
}

// A burst of scans at 4 ms a key: into the bare field (the floor), then into the
// sale screen's search; the milliseconds per scan of each.
async function scanBurst(app, codes) {
  const keys = codes.map((c) => c + ENTER).join("");
  await app.eval(`let f = document.querySelector('[data-testid="bench-bare"]');
    if (!f) { f = document.createElement('input'); f.dataset.testid = 'bench-bare'; f.dataset.osk = 'off';
      f.style.cssText = 'position:fixed;left:0;bottom:0;width:200px;z-index:1'; document.body.appendChild(f); }
    f.value = ''; return true;`);
  await focusTestId(app, "bench-bare");
  await app.eval(RECORD, "bare", codes.length);
  await sendKeys(app, keys, SCANNER_KEY_MS);
  const bare = await recorded(app);

  await emptyCart(app);
  await emptySearch(app);
  await focusTestId(app, "product-search");
  await app.eval(RECORD, "cart", codes.length);
  await sendKeys(app, keys, SCANNER_KEY_MS);
  const sale = await recorded(app);
  const lines = await app.eval(`return [...document.querySelectorAll('[data-testid="cart-line-qty"]')].map((e) => Number(e.innerText))`);
  if (lines.length !== codes.length || lines.some((q) => q !== 1)) throw new Error(`the burst landed as ${JSON.stringify(lines)}`);
  return { bare: (bare.done - bare.first) / codes.length, sale: (sale.done - sale.first) / codes.length };
}

// One scan at a time, from its first key to its line in the cart.
async function singleScans(app, codes) {
  const times = [];
  await emptyCart(app);
  await emptySearch(app);
  for (let i = 0; i < codes.length; i++) {
    await focusTestId(app, "product-search");
    await app.eval(RECORD, "cart", i + 1);
    await sendKeys(app, codes[i] + ENTER, SCANNER_KEY_MS);
    const r = await recorded(app);
    times.push(r.done - r.first);
  }
  return times;
}

// A search typed by hand, a key every 150 ms: from each key to the grid showing it.
async function handSearch(app, text) {
  await emptySearch(app);
  await focusTestId(app, "product-search");
  await app.eval(RECORD, "typed", text);
  await sendKeys(app, text, PERSON_KEY_MS);
  const r = await recorded(app);
  const times = r.keys.slice(0, text.length).map((t, i) => r.grid[i + 1] - t).filter((t) => Number.isFinite(t));
  await emptySearch(app);
  return times;
}

function check(result, what) {
  if (!Array.isArray(result)) throw new Error(`${what}: ${JSON.stringify(result)}`);
  return result;
}

const backOffice = await startBackOffice();
const home = makeHome();
let app;
try {
  await provision(home, backOffice);
  app = await startApp(home);
  await signIn(app, backOffice.staff[0]);
  await app.find("sale-screen");
  await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the demo catalog", timeout: 60000 });
  const opened = await app.invoke("open_shift", { openingCash: 10000, cashierName: backOffice.staff[0].name });
  if (!opened.ok) throw new Error(JSON.stringify(opened));
  await app.stop();
  app = undefined;
  // No pull may replace the bench catalog: the back office goes before the till starts again.
  await backOffice.stop();

  const db = join(home.env.XDG_DATA_HOME, "eu.corvalin.pos", "pos.db");
  execFileSync("sqlite3", [db], { input: FILL });

  const loadBefore = loadavg();
  const result = { firstScan: [], secondScan: [], open: [], bare: [], scan: [], variants: [], firstKey: [], nextKey: [], burstBare: [], burstSale: [], ratio: [], single: [], handKey: [], handLast: [] };
  for (let r = 0; r < rounds; r++) {
    app = await startApp(home);
    // A whole catalog through the bridge may take longer than WebDriver's default 30 s.
    await app.call("POST", "/timeouts", { script: 600000 });
    // Opening "/" in a fresh page: the store is empty and loads the whole catalog.
    const usable = await waitFor(
      () =>
        app.eval(`const c = document.querySelector('[data-testid="result-count"]');
          return c && c.innerText.includes('${PRODUCTS} termék') && document.querySelector('[data-testid="all-products-card"]')
            ? performance.now() : null;`),
      { what: "the usable grid", timeout: 600000, interval: 5 },
    );
    result.open.push(usable);
    // Before anything else has run in this page: the cashier's first scan, then the next one,
    // codes of the same length, so that their keys take the same time.
    const [firstScan, secondScan] = await singleScans(app, [`BN-${9001 + 11 * r}`, `BN-${9002 + 11 * r}`]);
    result.firstScan.push(firstScan);
    result.secondScan.push(secondScan);
    result.bare.push(...check(await app.run(BARE, "get_products", {}, 2), "get_products"));
    result.variants.push(...check(await app.run(BARE, "get_product_variants", { productId: 3 }, 10), "variants"));
    const codes = Array.from({ length: 10 }, (_, i) => (i % 2 ? `599${String(7919 * (i + r + 1)).padStart(10, "0")}` : `BN-${4421 * (i + 1) + r}`));
    result.scan.push(...check(await app.run(TIMED, "scan", codes), "scan"));
    const typed = check(await app.run(TIMED, "type", ["samsung t"]), "typing");
    result.firstKey.push(typed[0]);
    result.nextKey.push(...typed.slice(1));

    const pick = (k) => (k % 2 ? printfBarcode(1000 + 4099 * k + r) : `BN-${2000 + 3779 * k + r}`);
    const burst = await scanBurst(app, Array.from({ length: BURST }, (_, k) => pick(k)));
    result.burstBare.push(burst.bare);
    result.burstSale.push(burst.sale);
    result.ratio.push(burst.sale / burst.bare);
    result.single.push(...(await singleScans(app, Array.from({ length: 5 }, (_, k) => pick(k + BURST)))));
    const hand = await handSearch(app, "nokia k");
    result.handKey.push(...hand);
    result.handLast.push(hand.at(-1));
    await app.stop();
    app = undefined;
  }
  console.log(`products: ${PRODUCTS}, rounds: ${rounds}; median (min-max)`);
  console.log(`bare get_products through the bridge   ${fmt(result.bare)}`);
  console.log(`open "/" to a usable grid (from page start) ${fmt(result.open)}`);
  console.log(`bare get_product_variants              ${fmt(result.variants)}`);
  console.log(`scan Enter to the line in the cart     ${fmt(result.scan)}`);
  console.log(`first keystroke to the grid (all 100k) ${fmt(result.firstKey)}`);
  console.log(`a further keystroke to the grid        ${fmt(result.nextKey)}`);
  console.log(`real keys, a scanner at ${SCANNER_KEY_MS} ms a key and a person at ${PERSON_KEY_MS} ms a key:`);
  console.log(`burst of ${BURST} scans, bare field (floor) ${fmt(result.burstBare)} a scan`);
  console.log(`burst of ${BURST} scans, sale screen       ${fmt(result.burstSale)} a scan`);
  console.log(`burst ratio sale / bare                ${median(result.ratio).toFixed(2)} x (${Math.min(...result.ratio).toFixed(2)}-${Math.max(...result.ratio).toFixed(2)})`);
  console.log(`one scan, first key to its cart line   ${fmt(result.single)}`);
  console.log(`first scan after the start, key to line ${fmt(result.firstScan)}`);
  console.log(`the scan right after it, key to line    ${fmt(result.secondScan)}`);
  console.log(`hand-typed search, key to its grid     ${fmt(result.handKey)}`);
  console.log(`hand-typed search, last key to grid    ${fmt(result.handLast)}`);
  console.log(`load average (1, 5, 15 min) before ${loadBefore.map((x) => x.toFixed(2)).join(", ")}; after ${loadavg().map((x) => x.toFixed(2)).join(", ")}; ${cpus} cores`);
} finally {
  if (app) await app.stop();
  await backOffice.stop();
  home.remove();
}
