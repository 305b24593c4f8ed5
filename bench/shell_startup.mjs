// Start-up time (process start to first contentful paint) and peak memory of
// the till's program and its web process, beside a bare WebKit2GTK window
// loading the same page from a loopback server, in the same run. The till
// starts on a new data folder and on a copy of a given pos.db; for it the
// time until its first command is answered (the start-up hook done) is given too.
//   node bench/shell_startup.mjs <vesko-pos> <vesko_bare_webview> <front-end folder> [rounds] [pos.db] [orders]
import { createServer } from "node:http";
import { readFileSync, readdirSync, statSync, existsSync, mkdirSync, copyFileSync } from "node:fs";
import { join, extname } from "node:path";
import { makeHome, startApp, waitFor } from "../tests/e2e/lib.mjs";
import { descendants } from "./procfs.mjs";

const [appBin, bareBin, uiDir, roundsArg, seedDb, seedOrders] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json",
  ".png": "image/png", ".jpg": "image/jpeg", ".svg": "image/svg+xml", ".txt": "text/plain" };

function serveFolder(dir) {
  return new Promise((resolve) => {
    const srv = createServer((req, res) => {
      let p = decodeURIComponent(new URL(req.url, "http://x").pathname);
      let file = join(dir, p);
      if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) file = join(dir, "index.html");
      res.writeHead(200, { "Content-Type": types[extname(file)] || "text/html" });
      res.end(readFileSync(file));
    });
    srv.listen(0, "127.0.0.1", () => resolve(srv));
  });
}

const processTree = descendants;

// Peak resident memory (VmHWM, KiB) of a process and of its descendants by name.
function hwm(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmHWM:\s+(\d+) kB/);
  return m ? Number(m[1]) : 0;
}
function comm(pid) {
  return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

async function measure(program, args, { seed, till } = {}) {
  const home = makeHome();
  if (seed) {
    const data = join(home.env.XDG_DATA_HOME, "eu.corvalin.pos");
    mkdirSync(data, { recursive: true, mode: 0o700 });
    copyFileSync(seed, join(data, "pos.db"));
  }
  const app = await startApp(home, { program, args });
  try {
    const paint = await waitFor(
      () => app.eval(`const p = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
        return document.readyState === "complete" && p ? performance.timeOrigin + p.startTime : null;`),
      { what: "first contentful paint", timeout: 30000 },
    );
    const started = await app.app.startedAtMs();
    // Commands wait for the start-up hook; the first answer is when the till can work.
    let readyMs = null;
    if (till) {
      const r = await app.invoke("get_setting", { key: "currency" });
      if (!r.ok) throw new Error("get_setting: " + r.error);
      readyMs = Date.now() - started;
    }
    const pid = await app.app.pid();
    const web = processTree(pid).filter((p) => comm(p).startsWith("WebKitWebProces"));
    return {
      startupMs: paint - started,
      readyMs,
      programKiB: hwm(pid),
      webKiB: web.reduce((a, p) => a + hwm(p), 0),
    };
  } finally {
    await app.stop();
    home.remove();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const srv = await serveFolder(uiDir);
const bareUrl = `http://127.0.0.1:${srv.address().port}/`;
const seededName = `vesko-pos, ${seedOrders || "?"} orders`;
const results = { "vesko-pos, new folder": [], ...(seedDb ? { [seededName]: [] } : {}), "bare WebKit2GTK window": [] };
for (let i = 0; i < rounds; ++i) {
  results["vesko-pos, new folder"].push(await measure(appBin, [], { till: true }));
  if (seedDb) results[seededName].push(await measure(appBin, [], { seed: seedDb, till: true }));
  results["bare WebKit2GTK window"].push(await measure(bareBin, [bareUrl]));
}
srv.close();
console.log(`rounds: ${rounds}, page: ${uiDir}, load average: ${readFileSync("/proc/loadavg", "utf8").trim()}`);
console.log("program                        start->FCP ms (median, min-max)   start->first answer ms   peak RSS program MiB   peak RSS web process MiB");
const bare = median(results["bare WebKit2GTK window"].map((r) => r.startupMs));
for (const [name, rs] of Object.entries(results)) {
  const s = rs.map((r) => r.startupMs);
  const ready = rs[0].readyMs === null ? "-" : String(Math.round(median(rs.map((r) => r.readyMs))));
  const mib = (k) => (k / 1024).toFixed(1);
  console.log(`${name.padEnd(31)}${String(Math.round(median(s))).padStart(6)} (${Math.round(Math.min(...s))}-${Math.round(Math.max(...s))}) x${(median(s) / bare).toFixed(2)}`.padEnd(66) +
    `${ready.padStart(8)}${mib(median(rs.map((r) => r.programKiB))).padStart(25)}${mib(median(rs.map((r) => r.webKiB))).padStart(26)}`);
}
