// A thin WebDriver client over fetch and the launch of the real program, one
// private set of folders, D-Bus session and keyring per test.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";

const here = dirname(fileURLToPath(import.meta.url));
export const BIN = process.env.VESKO_POS_BIN;
const DRIVER = process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver";
const W3C_ELEMENT = "element-6066-11e4-a52e-4a5cb6a27d79";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Polls `probe` until it gives a truthy value; the last error is reported on time-out.
export async function waitFor(probe, { timeout = 20000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ": " + last.message : ""}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// The folders of one test: the program's data, configuration, state and runtime.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), "vesko-e2e-"));
  const env = {};
  for (const [name, dir] of [
    ["XDG_DATA_HOME", "data"],
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_STATE_HOME", "state"],
    ["XDG_RUNTIME_DIR", "run"],
    ["HOME", "home"],
  ]) {
    const p = join(root, dir);
    mkdirSync(p, { recursive: true });
    chmodSync(p, 0o700);
    env[name] = p;
  }
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true }) };
}

function childEnv(home, extra = {}) {
  return { ...process.env, ...home.env, NO_AT_BRIDGE: "1", GTK_A11Y: "none", ...extra };
}

// Starts the program in its own D-Bus session. `exited` resolves with its status.
export function launch(home, { program = BIN, args = [], env = {} } = {}) {
  const bus = join(home.root, `bus-${Date.now()}-${Math.random().toString(36).slice(2)}`);
  const child = spawn("dbus-run-session", [`--config-file=${join(here, "session.conf")}`, "--", join(here, "session.sh"), bus, program, ...args], {
    env: childEnv(home, env),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const info = () =>
    waitFor(() => {
      const lines = existsSync(bus) ? readFileSync(bus, "utf8").split("\n") : [];
      return lines.length >= 3 && lines[2] ? lines : null;
    }, { what: "the program's D-Bus session" });
  return {
    child,
    exited,
    output: () => output,
    busAddress: async () => (await info())[1],
    pid: async () => Number((await info())[0]),
    startedAtMs: async () => Number(BigInt((await info())[2]) / 1000000n),
    // Ends the program itself; its D-Bus session ends with it.
    kill: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      try {
        process.kill(Number((await info())[0]), "SIGTERM");
      } catch {}
    },
  };
}

async function wd(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

// The program under automation with a WebDriver session on its main window.
export async function startApp(home, { program = BIN, args = [] } = {}) {
  const inspector = await freePort();
  const app = launch(home, {
    program,
    args: ["--automation", ...args],
    env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
  });
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
    env: childEnv(home),
    stdio: "ignore",
  });
  const driverGone = new Promise((r) => driver.on("exit", r));
  const base = `http://127.0.0.1:${port}`;
  const caps = {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: [], targetAddress: "127.0.0.1", targetPort: inspector } },
    },
  };
  const session = await waitFor(
    async () => {
      if (app.child.exitCode !== null) throw new Error("program ended: " + app.output());
      return (await wd(base, "POST", "/session", caps)).sessionId;
    },
    { timeout: 30000, interval: 100, what: "WebDriver session" },
  );
  const s = `/session/${session}`;
  const api = {
    app,
    home,
    call: (method, path, body) => wd(base, method, s + path, body),
    // Runs an async script; `done` is the last argument the script gets.
    run: (script, ...args) => wd(base, "POST", s + "/execute/async", { script, args }),
    eval: (script, ...args) => wd(base, "POST", s + "/execute/sync", { script, args }),
    // Calls the invoke bridge and reports {ok, value} or {ok: false, error, type}.
    invoke: (name, args) =>
      wd(base, "POST", s + "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
          window.__POS_SHELL__.invoke(arguments[0], arguments[1]).then(
            (value) => done({ ok: true, value: value === undefined ? "undefined" : value }),
            (error) => done({ ok: false, error, type: typeof error }));`,
        args: [name, args],
      }),
    async stop() {
      try {
        await wd(base, "DELETE", s);
      } catch {}
      await app.kill();
      driver.kill("SIGTERM");
      await Promise.all([app.exited, driverGone]);
    },
    async detach() {
      driver.kill("SIGTERM");
      await driverGone;
    },
  };
  return api;
}

// The X window of the program: its title and geometry, as the X server has them.
export function xWindows() {
  const out = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const wins = [];
  for (const line of out.split("\n")) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)":.*?\s(\d+)x(\d+)[+-]\d+[+-]\d+/);
    if (m) wins.push({ id: m[1], title: m[2], width: +m[3], height: +m[4] });
  }
  return wins;
}

export function xMinSize(id) {
  const out = execFileSync("xprop", ["-id", id, "WM_NORMAL_HINTS"], { encoding: "utf8" });
  const m = out.match(/minimum size: (\d+) by (\d+)/);
  return m ? { width: +m[1], height: +m[2] } : null;
}
