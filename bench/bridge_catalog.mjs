// One get_products call through the bridge, timed in the page from the call to
// the parsed answer, while the page keeps asking get_setting (one call in
// flight at a time) and a timer watches the page's main thread.
//   node bench/bridge_catalog.mjs <vesko-pos> <vesko_bridge_catalog_db> [rounds]
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeHome, startApp, waitFor, BOOTED } from "../tests/e2e/lib.mjs";
import { comm, descendants, resetPeak, statusKiB } from "./procfs.mjs";

const [appBin, fillBin, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 3);

const children = descendants;
const status = statusKiB;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Resident memory once it stops moving (three readings 500 ms apart within
// 256 KiB, at most 20 s): the page has finished starting, so what it grows
// by afterwards is the call's alone.
async function settle(pid) {
  const seen = [status(pid, "VmRSS")];
  for (let i = 0; i < 40; ++i) {
    await sleep(500);
    seen.push(status(pid, "VmRSS"));
    const last = seen.slice(-3);
    if (last.length === 3 && Math.max(...last) - Math.min(...last) < 256) break;
  }
}

const CALL = `const done = arguments[arguments.length - 1];
const shell = window.__POS_SHELL__;
const latencies = [];
let finished = false;
let longestGap = 0;
let last = performance.now();
const tick = () => {
  const now = performance.now();
  longestGap = Math.max(longestGap, now - last);
  last = now;
  if (!finished) setTimeout(tick, 5);
};
setTimeout(tick, 5);
(async () => {
  while (!finished) {
    const start = performance.now();
    await shell.invoke("get_setting", { key: "printer_name" });
    latencies.push(performance.now() - start);
    await new Promise((r) => setTimeout(r, 5));
  }
})();
const start = performance.now();
shell.invoke("get_products", {}).then((products) => {
  const ms = performance.now() - start;
  finished = true;
  // One last timer tick so a stall at the very end is counted.
  setTimeout(() => done({ ms, count: products.length, first: Object.keys(products[0]).join(","),
    latencies, longestGap: Math.max(longestGap, performance.now() - last) }), 20);
}, (e) => done({ error: String(e) }));`;

async function measure(products) {
  const home = makeHome();
  const dataDir = join(home.env.XDG_DATA_HOME, "eu.corvalin.pos");
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const floor = execFileSync(fillBin, [join(dataDir, "pos.db"), String(products)], { encoding: "utf8" });
  const bytes = Number(floor.match(/answer_bytes=(\d+)/)[1]);
  const jsonMs = Number(floor.match(/json_ms=([\d.]+)/)[1]);
  const app = await startApp(home);
  try {
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    // A first small call, so both processes have set up the channel.
    await app.invoke("get_setting", { key: "printer_name" });
    const pid = await app.app.pid();
    const web = children(pid).filter((p) => comm(p).startsWith("WebKitWebProces"));
    const procs = [pid, ...web];
    for (const p of procs) await settle(p);
    const before = procs.map((p) => status(p, "VmRSS"));
    procs.forEach(resetPeak);
    const r = await app.run(CALL);
    if (r.error) throw new Error(r.error);
    const peak = procs.map((p) => status(p, "VmHWM"));
    const growth = peak.map((p, i) => (p - before[i]) * 1024);
    const webGrowth = growth.slice(1).reduce((a, b) => a + b, 0);
    const lat = [...r.latencies].sort((a, b) => a - b);
    return {
      products: r.count, bytes, jsonMs, bridgeMs: r.ms, settingCalls: lat.length,
      settingMedianMs: lat[Math.floor(lat.length / 2)], settingMaxMs: lat[lat.length - 1], longestGapMs: r.longestGap,
      programGrowth: growth[0] / bytes, webGrowth: webGrowth / bytes, keys: r.first,
    };
  } finally {
    await app.stop();
    home.remove();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`rounds: ${rounds} (medians; growth = peak resident memory during the call minus before, per answer byte)`);
console.log(
  "products  answer MB  JSON text ms  bridge ms  ratio  get_setting calls  median ms  max ms  longest page stall ms  program growth x  web growth x",
);
for (const n of [10000, 100000]) {
  const rs = [];
  for (let i = 0; i < rounds; ++i) rs.push(await measure(n));
  const m = (k) => median(rs.map((r) => r[k]));
  console.log(
    [
      String(n).padStart(8),
      (m("bytes") / 1e6).toFixed(1).padStart(10),
      m("jsonMs").toFixed(0).padStart(13),
      m("bridgeMs").toFixed(0).padStart(10),
      (m("bridgeMs") / m("jsonMs")).toFixed(2).padStart(6),
      String(m("settingCalls")).padStart(18),
      m("settingMedianMs").toFixed(1).padStart(10),
      m("settingMaxMs").toFixed(1).padStart(7),
      m("longestGapMs").toFixed(0).padStart(22),
      m("programGrowth").toFixed(2).padStart(17),
      m("webGrowth").toFixed(2).padStart(14),
    ].join(""),
  );
}
