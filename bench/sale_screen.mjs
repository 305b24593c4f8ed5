// The sale screen with 100,000 products in the local catalog, in the real
// window: opening "/" to a usable grid, a scan's Enter to its line in the cart,
// and a keystroke in the search field to the grid shown, each beside the bare
// get_products call through the bridge measured in the same run.
//   node bench/sale_screen.mjs [rounds]   (VESKO_POS_BIN, VESKO_DEV_BACKOFFICE_BIN set)
import { execFileSync } from "node:child_process";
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

  const result = { open: [], bare: [], scan: [], variants: [], firstKey: [], nextKey: [] };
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
    result.bare.push(...check(await app.run(BARE, "get_products", {}, 2), "get_products"));
    result.variants.push(...check(await app.run(BARE, "get_product_variants", { productId: 3 }, 10), "variants"));
    const codes = Array.from({ length: 10 }, (_, i) => (i % 2 ? `599${String(7919 * (i + r + 1)).padStart(10, "0")}` : `BN-${4421 * (i + 1) + r}`));
    result.scan.push(...check(await app.run(TIMED, "scan", codes), "scan"));
    const typed = check(await app.run(TIMED, "type", ["samsung t"]), "typing");
    result.firstKey.push(typed[0]);
    result.nextKey.push(...typed.slice(1));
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
} finally {
  if (app) await app.stop();
  await backOffice.stop();
  home.remove();
}
