// A shift through a back-office outage, in the real window. The cashier signs
// in, the catalog comes down and a shift opens; then the back office goes
// silent (it takes every connection and never answers) and 2,000 sales are
// rung up, all of them waiting in the sync queue. For the given minutes the
// page works as a till's does: the frame's own polls, and bursts of commands at
// random moments (local ones answered at once, back-office ones that wait out
// their time limits) with quiet spells between them. Reported: the commands
// issued and answered, whether the program lived to the end, the queue, the
// duration and the machine's load at the start and the end.
//   node bench/silent_backoffice.mjs [minutes]   (VESKO_POS_BIN, VESKO_DEV_BACKOFFICE_BIN set)
import { loadavg } from "node:os";
import {
  BOOTED, backOfficeGate, makeHome, provision, signIn, startApp, startBackOffice, waitFor,
} from "../tests/e2e/lib.mjs";

const minutes = Number(process.argv[2] || 10);
const SALES = 2000;
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

// Rings up `count` cash sales of the first product through the bridge.
const SELL = `
  const [count, product] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    for (let i = 0; i < count; ++i)
      await window.__POS_SHELL__.invoke("create_order", { order: {
        subtotal: product.price, tax_amount: 0, total: product.price, payment_method: "cash",
        items: [{ product_id: product.id, variant_id: null, product_name: product.name, quantity: 1,
                  unit_price: product.price, total_price: product.price }] } });
    done({ ok: true });
  })().catch((e) => done({ ok: false, error: String(e) }));
`;

// The page's load: bursts of a few commands over two seconds, then 5 to 20
// seconds of quiet (as long as WebKit keeps its context for the bridge's
// messages and longer), until told to stop.
const LOAD = `
  const done = arguments[arguments.length - 1];
  const shell = window.__POS_SHELL__;
  const s = (window.__load = { issued: 0, answered: 0, failed: 0, stop: false, byName: {} });
  const names = [
    ["get_pending_sync_count", {}], ["get_active_shift", {}], ["get_products", {}], ["get_setting", { key: "api_url" }],
    ["fetch_notifications", { unreadOnly: false, limit: 20 }], ["fetch_staff", {}], ["pos_companion_events", { sessionId: "bench" }],
    ["fetch_web_orders", {}], ["get_daily_sales", { date: new Date().toISOString().slice(0, 10) }],
  ];
  const call = () => {
    const [name, args] = names[Math.floor(Math.random() * names.length)];
    const mine = (s.byName[name] ||= { issued: 0, answered: 0, failed: 0 });
    s.issued++; mine.issued++;
    shell.invoke(name, args).then(
      () => { s.answered++; mine.answered++; },
      () => { s.answered++; s.failed++; mine.answered++; mine.failed++; });
  };
  (async () => {
    while (!s.stop) {
      const burst = 3 + Math.floor(Math.random() * 10);
      for (let i = 0; i < burst; ++i) setTimeout(call, Math.random() * 2000);
      await new Promise((r) => setTimeout(r, 2000 + 5000 + Math.random() * 15000));
    }
  })();
  done(true);
`;

const startLoad = load();
const started = Date.now();
const backOffice = await startBackOffice();
const home = makeHome();
let app;
let alive = false;
let report;
try {
  await provision(home, backOffice);
  app = await startApp(home);
  await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
  await signIn(app, backOffice.staff.find((s) => s.role === "staff"));
  const pulled = await app.invoke("pull_catalog", {});
  if (!pulled.ok) throw new Error("catalog: " + JSON.stringify(pulled));
  const product = (await app.invoke("get_products", {})).value[0];
  const shift = await app.invoke("open_shift", { openingCash: 10000, cashierName: "Bench" });
  if (!shift.ok) throw new Error("shift: " + JSON.stringify(shift));

  await backOfficeGate(backOffice, "*", "*").gate(true);
  for (let sold = 0; sold < SALES; sold += 200) {
    const r = await app.run(SELL, 200, product);
    if (!r.ok) throw new Error("sale: " + r.error);
  }
  const queued = (await app.invoke("get_pending_sync_count", {})).value;
  console.log(`${queued} entries wait in the queue; the back office is silent. Load at the start: ${startLoad}`);

  const outageStart = Date.now();
  await app.run(LOAD);
  const end = outageStart + minutes * 60000;
  while (Date.now() < end) {
    if (app.app.child.exitCode !== null || app.app.child.signalCode !== null) break;
    await new Promise((r) => setTimeout(r, 5000));
    const s = await app.eval("return window.__load");
    console.log(`${((Date.now() - outageStart) / 60000).toFixed(1)} min: ${s.issued} issued, ${s.answered} answered, load ${load()}`);
  }
  alive = app.app.child.exitCode === null && app.app.child.signalCode === null;
  if (alive) {
    await app.eval("window.__load.stop = true");
    // Calls still on their way end within their own time limits (30 s at most).
    const s = await waitFor(
      async () => {
        const l = await app.eval("return window.__load");
        return l.answered === l.issued ? l : null;
      },
      { timeout: 90000, what: "the answers still on their way" },
    );
    const left = (await app.invoke("get_pending_sync_count", {})).value;
    report = { ...s, queuedAtStart: queued, queuedAtEnd: left, outageMinutes: ((Date.now() - outageStart) / 60000).toFixed(1) };
  }
} finally {
  const endLoad = load();
  const exit = app ? { code: app.app.child.exitCode, signal: app.app.child.signalCode } : null;
  console.log(JSON.stringify({ alive, crashes: alive ? 0 : 1, exit, report, loadStart: startLoad, loadEnd: endLoad,
    totalMinutes: ((Date.now() - started) / 60000).toFixed(1) }, null, 1));
  if (!alive && app) console.log(app.app.output().split("\n").slice(-40).join("\n"));
  if (app) await app.stop();
  await backOffice.stop();
  home.remove();
}
