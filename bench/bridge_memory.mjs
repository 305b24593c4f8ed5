// Memory of large bridge answers, under Xvfb:
// - ten get_products calls in one program, its resident memory after each once
//   it has settled (the page keeps nothing of the answers), beside the answer size;
// - the web process's peak growth for one call on a fresh page, per answer
//   byte, beside its floor: a bare JSON.parse of the same text on a fresh page
//   of its own (the text brought in beforehand, outside the measurement).
//   node bench/bridge_memory.mjs <vesko-pos> <vesko_bridge_catalog_db> [products] [calls]
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { makeHome, startApp, waitFor, BOOTED } from "../tests/e2e/lib.mjs";
import { comm, descendants, resetPeak, statusKiB } from "./procfs.mjs";

const [appBin, fillBin, productsArg, callsArg] = process.argv.slice(2);
const products = Number(productsArg || 100000);
const calls = Number(callsArg || 10);
const MiB = 1024 * 1024;

const children = descendants;
const status = (pid, field) => 1024 * statusKiB(pid, field);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resident memory once it stops moving: three readings 500 ms apart within
// 256 KiB of each other (at most 20 s), so memory the program gives back a
// little after the answer counts as given back.
async function settled(pid) {
  const seen = [status(pid, "VmRSS")];
  for (let i = 0; i < 40; ++i) {
    await sleep(500);
    seen.push(status(pid, "VmRSS"));
    const last = seen.slice(-3);
    if (last.length === 3 && Math.max(...last) - Math.min(...last) < 256 * 1024) break;
  }
  return seen[seen.length - 1];
}

async function withApp(dataFile, fn) {
  const home = makeHome();
  const dataDir = join(home.env.XDG_DATA_HOME, "eu.corvalin.pos");
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, "pos.db"), readFileSync(dataFile));
  const app = await startApp(home);
  try {
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    // A first small call, so both processes have set up the channel.
    await app.invoke("get_setting", { key: "printer_name" });
    const pid = await app.app.pid();
    const web = children(pid).filter((p) => comm(p).startsWith("WebKitWebProces"));
    return await fn(app, pid, web);
  } finally {
    await app.stop();
    home.remove();
  }
}

// The page takes the whole answer and keeps only its length.
const CALL = `const done = arguments[arguments.length - 1];
window.__POS_SHELL__.invoke("get_products", {}).then((rows) => done({ count: rows.length }), (e) => done({ error: String(e) }));`;

// The page keeps the answer (so what it costs stays resident until measured).
const KEEP = `const done = arguments[arguments.length - 1];
window.__POS_SHELL__.invoke("get_products", {}).then((rows) => { window.__kept = rows; done({ count: rows.length }); },
  (e) => done({ error: String(e) }));`;

// The answer's text as the shell sends it, taken straight from the message
// handler part by part, kept in the page for the floor below.
const FETCH_TEXT = `const done = arguments[arguments.length - 1];
const post = (m) => window.webkit.messageHandlers.vesko_pos.postMessage(JSON.stringify(m));
(async () => {
  const announce = await post({ cmd: "get_products", args: {} });
  if (announce[0] !== "~") { window.__text = announce; return done({ bytes: announce.length }); }
  const id = Number(announce.slice(2));
  const pieces = [];
  for (;;) {
    const part = await post({ part: id });
    if (part === ".") break;
    pieces.push(announce[1] === "L" ? part.slice(2, -1) : part.slice(1));
  }
  // One flat string, as the page would hold a whole answer's text, not a
  // concatenation that JSON.parse would first copy: reading a character
  // flattens it here, before the measurement.
  window.__text = announce[1] === "L" ? ["[", pieces.join(",\\n"), "]"].join("") : pieces.join("");
  window.__text.charCodeAt(1);
  done({ bytes: window.__text.length });
})().catch((e) => done({ error: String(e) }));`;

const PARSE = `const done = arguments[arguments.length - 1];
window.__kept = JSON.parse(window.__text);
done({ count: window.__kept.length });`;

const dir = mkdtempSync(join(tmpdir(), "vesko-bridge-memory-"));
process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
const dataFile = join(dir, "pos.db");
const fill = execFileSync(fillBin, [dataFile, String(products)], { encoding: "utf8" });
const bytes = Number(fill.match(/answer_bytes=(\d+)/)[1]);
const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");
console.log(`${products} products, answer ${(bytes / MiB).toFixed(1)} MiB; load average at start ${load()}`);

// The program's memory over many calls.
await withApp(dataFile, async (app, pid, web) => {
  const start = await settled(pid);
  console.log(`program resident before the calls: ${(start / MiB).toFixed(1)} MiB (web process ${(web.reduce((a, p) => a + status(p, "VmRSS"), 0) / MiB).toFixed(1)} MiB)`);
  console.log("call  answer MiB  program MiB  change since before MiB  web process MiB");
  let last = start;
  for (let i = 1; i <= calls; ++i) {
    const r = await app.run(CALL);
    if (r.error) throw new Error(r.error);
    if (r.count !== products) throw new Error(`got ${r.count} products`);
    last = await settled(pid);
    const webRss = web.reduce((a, p) => a + status(p, "VmRSS"), 0);
    console.log(
      [String(i).padStart(4), (bytes / MiB).toFixed(1).padStart(12), (last / MiB).toFixed(1).padStart(13),
        ((last - start) / MiB).toFixed(1).padStart(25), (webRss / MiB).toFixed(1).padStart(17)].join(""),
    );
  }
  console.log(`program growth over ${calls} calls: ${((last - start) / MiB).toFixed(1)} MiB`);
});

// The web process on a fresh page: one call through the bridge, then the floor.
async function webPeak(script, prepare) {
  return withApp(dataFile, async (app, pid, web) => {
    if (prepare) {
      const p = await app.run(prepare);
      if (p.error) throw new Error(p.error);
    }
    // The page has finished starting (and taken in the floor's text) first.
    for (const w of web) await settled(w);
    const before = web.map((p) => status(p, "VmRSS"));
    web.forEach(resetPeak);
    const r = await app.run(script);
    if (r.error) throw new Error(r.error);
    if (r.count !== products) throw new Error(`got ${r.count} products`);
    return web.reduce((a, p, i) => a + status(p, "VmHWM") - before[i], 0);
  });
}
const bridge = await webPeak(KEEP);
const floor = await webPeak(PARSE, FETCH_TEXT);
console.log("web process on a fresh page         peak growth MiB  per answer byte");
console.log(`get_products through the bridge  ${(bridge / MiB).toFixed(1).padStart(18)}${(bridge / bytes).toFixed(2).padStart(17)}`);
console.log(`floor: JSON.parse of the text    ${(floor / MiB).toFixed(1).padStart(18)}${(floor / bytes).toFixed(2).padStart(17)}`);
console.log(`load average at end ${load()}`);
