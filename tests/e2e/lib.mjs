// A thin WebDriver client over fetch and the launch of the real program, one
// private set of folders, D-Bus session and keyring per test.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync, rmSync, chmodSync, readdirSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";

const here = dirname(fileURLToPath(import.meta.url));
export const BIN = process.env.VESKO_POS_BIN;
const DRIVER = process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver";
// The build's development back office, beside the program in the same build folder.
export const DEV_BACKOFFICE =
  process.env.VESKO_DEV_BACKOFFICE_BIN || (BIN && join(dirname(BIN), "..", "..", "..", "tests", "devbackoffice", "vesko-dev-backoffice"));
const W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
// WebDriver's key values of Backspace and Enter.
const BACKSPACE = "\uE003";
const ENTER_KEY = "\uE007";

// A loopback port free now, and none of `except`: a port handed out a moment
// ago may not be bound yet by the program it was meant for, and the system can
// hand the same one out again.
export async function freePort({ except = [] } = {}) {
  for (;;) {
    const port = await new Promise((resolve, reject) => {
      const srv = createServer();
      srv.unref();
      srv.on("error", reject);
      srv.listen(0, "127.0.0.1", () => {
        const { port } = srv.address();
        srv.close(() => resolve(port));
      });
    });
    if (!except.includes(port)) return port;
  }
}

// Polls `probe` until it gives a truthy value; the last error is reported on time-out.
// The limit is for a slow machine (two busy cores): a condition that holds
// returns at once, so a long limit only costs time when the test fails anyway.
export const WAIT_MS = Number(process.env.VESKO_E2E_WAIT_MS) || 60000;
export async function waitFor(probe, { timeout = WAIT_MS, interval = 50, what = "condition" } = {}) {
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

// Starts the program in its own D-Bus session, or with `session` (a bus
// address, e.g. another program's `busAddress()`) in that one, as a second
// start from the same desktop would be. `exited` resolves with its status.
// A program started in another's session must end before that one does.
export function launch(home, { program = BIN, args = [], env = {}, session } = {}) {
  const bus = join(home.root, `bus-${Date.now()}-${Math.random().toString(36).slice(2)}`);
  const stdio = ["ignore", "pipe", "pipe"];
  const child = session
    ? spawn(join(here, "session.sh"), [bus, program, ...args], {
        env: childEnv(home, { ...env, DBUS_SESSION_BUS_ADDRESS: session, VESKO_E2E_SHARED_SESSION: "1" }),
        stdio,
      })
    : spawn("dbus-run-session", [`--config-file=${join(here, "session.conf")}`, "--", join(here, "session.sh"), bus, program, ...args], {
        env: childEnv(home, env),
        stdio,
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
    // Ends the program itself; its D-Bus session ends with it. SIGKILL is a
    // power cut: nothing of the program runs after it.
    kill: async (signal = "SIGTERM") => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      try {
        process.kill(Number((await info())[0]), signal);
      } catch {}
    },
  };
}

async function wd(base, method, path, body, { timeout } = {}) {
  const res = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeout ? AbortSignal.timeout(timeout) : undefined,
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

// Printing under test. Every program startApp starts prints without a dialog:
// with --automation and VESKO_PRINT_TO_PDF_DIR the shell writes its n-th print
// (print_window, or a page's own window.print()) to <dir>/print-<n>.pdf, which
// appears only once complete. Main-window prints are A4. `app.waitForPrint()`
// waits for the next one and gives { file, text, pages, pageSize }: the text is
// pdftotext's (layout kept), pageSize the first page's in points, e.g.
//   const pdf = await app.waitForPrint();
//   assert.match(pdf.text, /Kiss Anna/);
// The system opener is replaced too: xdg-open only records its arguments, one
// line per start, readable with `app.opened()`; no browser ever starts.
export function printedDir(home) {
  return join(home.root, "printed");
}

function fakeOpener(home) {
  const bin = join(home.root, "fake-bin");
  mkdirSync(bin, { recursive: true });
  const script = join(bin, "xdg-open");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >>"${join(home.root, "opened.txt")}"\n`);
  chmodSync(script, 0o755);
  return bin;
}

// The text of a PDF (pdftotext, layout kept) and its pages' size in points.
export function readPdf(file) {
  const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  const pages = Number(info.match(/^Pages:\s+(\d+)/m)?.[1] ?? 0);
  const m = info.match(/^Page size:\s+([\d.]+) x ([\d.]+) pts/m);
  return { file, text, pages, pageSize: m ? { width: Number(m[1]), height: Number(m[2]) } : null };
}

// The program under automation with a WebDriver session on its main window.
// `bus` is launch's `session`.
export async function startApp(home, { program = BIN, args = [], env = {}, bus } = {}) {
  const inspector = await freePort();
  const app = launch(home, {
    session: bus,
    program,
    args: ["--automation", ...args],
    env: {
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
      VESKO_PRINT_TO_PDF_DIR: printedDir(home),
      PATH: `${fakeOpener(home)}:${process.env.PATH}`,
      ...env,
    },
  });
  // The driver's port is free when chosen but may be taken before the driver
  // binds it (another program on a busy machine): a driver that ends before
  // the session is made is started again on a new port.
  let driver, driverGone, driverEnded, base;
  const startDriver = async () => {
    const port = await freePort({ except: [inspector] });
    driverEnded = false;
    driver = spawn(DRIVER, [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
      env: childEnv(home),
      stdio: "ignore",
    });
    driverGone = new Promise((r) => driver.on("exit", () => r((driverEnded = true))));
    base = `http://127.0.0.1:${port}`;
  };
  await startDriver();
  const caps = {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: [], targetAddress: "127.0.0.1", targetPort: inspector } },
    },
  };
  const session = await waitFor(
    async () => {
      if (app.child.exitCode !== null) throw new Error("program ended: " + app.output());
      if (driverEnded) await startDriver();
      // Whatever else may answer on a reused port holds no attempt past the wait's own limit.
      return (await wd(base, "POST", "/session", caps, { timeout: WAIT_MS })).sessionId;
    },
    { timeout: WAIT_MS, interval: 100, what: "WebDriver session" },
  );
  const s = `/session/${session}`;
  // Prints of earlier starts in the same home count as seen.
  let printsSeen = existsSync(printedDir(home)) ? readdirSync(printedDir(home)).filter((f) => /^print-\d+\.pdf$/.test(f)).length : 0;
  const asElement = (id) => ({ [W3C_ELEMENT]: id });
  // A tap on the field; true once it has the focus. A field the tap cannot
  // reach (the on-screen keyboard lies over it) gets the focus as WebDriver's
  // own typing gives it.
  const tapField = async (id) => {
    try {
      await wd(base, "POST", `${s}/element/${id}/click`, {});
    } catch {}
    const focused = await wd(base, "POST", s + "/execute/sync", {
      script: "const f = arguments[0]; if (document.activeElement !== f) f.focus(); return document.activeElement === f;",
      args: [asElement(id)],
    });
    return focused === true;
  };
  // The keys of `text` (after a select-all and Backspace when the field holds
  // something, unless `over` leaves the field as the tap left it), one by one
  // to whatever has the focus; throws when one of them reached anything but
  // the field.
  const typeKeys = async (id, what, text, { over = false } = {}) => {
    const keys = [...String(text)];
    const held = await wd(base, "POST", s + "/execute/sync", {
      script: `const field = arguments[0];
        if (window.__veskoTyping) window.__veskoTyping.stop();
        const typing = { keys: [], stop: null };
        const note = (e) => typing.keys.push(e.target === field);
        window.addEventListener("keydown", note, true);
        typing.stop = () => window.removeEventListener("keydown", note, true);
        window.__veskoTyping = typing;
        if (arguments[1] || field.value === "") return false;
        field.select();
        return true;`,
      args: [asElement(id), over],
    });
    if (held) keys.unshift(BACKSPACE);
    for (const key of keys)
      await wd(base, "POST", s + "/actions", { actions: [{ type: "key", id: "typing", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }] });
    const landed = await wd(base, "POST", s + "/execute/sync", {
      script: "const t = window.__veskoTyping; if (!t) return null; t.stop(); window.__veskoTyping = undefined; return t.keys;",
      args: [],
    });
    // A key that ended the page (an Enter that navigated) took the record with it.
    if (landed === null && keys.at(-1) === ENTER_KEY) return;
    const shown = (k) => (k === BACKSPACE ? "Backspace" : k === ENTER_KEY ? "Enter" : k);
    if (!Array.isArray(landed) || landed.length !== keys.length)
      throw new Error(`typing "${text}" into ${what}: ${Array.isArray(landed) ? landed.length : "no"} of ${keys.length} keys arrived`);
    const away = landed.indexOf(false);
    if (away >= 0)
      throw new Error(`typing "${text}" into ${what}: the focus left the field before the key "${shown(keys[away])}" (key ${away + 1} of ${keys.length})`);
  };
  const api = {
    app,
    home,
    // The next print of the program as a PDF (see printedDir above).
    waitForPrint: async ({ timeout = WAIT_MS } = {}) => {
      const file = join(printedDir(home), `print-${printsSeen + 1}.pdf`);
      await waitFor(() => existsSync(file), { timeout, what: `the printed PDF ${file}` });
      printsSeen += 1;
      return readPdf(file);
    },
    // The argument lines xdg-open was started with, oldest first.
    opened: () => {
      const f = join(home.root, "opened.txt");
      return existsSync(f) ? readFileSync(f, "utf8").split("\n").filter(Boolean) : [];
    },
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
    // The element with this data-testid (the first one), waiting until it is there.
    find: (testid, opts = {}) =>
      waitFor(async () => (await wd(base, "POST", s + "/element", byTestId(testid)))[W3C_ELEMENT], { what: `[data-testid="${testid}"]`, ...opts }),
    // Every element with this data-testid now, possibly none.
    findAll: async (testid) => (await wd(base, "POST", s + "/elements", byTestId(testid))).map((e) => e[W3C_ELEMENT]),
    // Clicks an element (an id or a data-testid), retrying while it is not yet interactable.
    click: (target) =>
      waitFor(
        async () => {
          const id = await elementOf(api, target);
          await wd(base, "POST", `${s}/element/${id}/click`, {});
          return true;
        },
        { what: `a click on ${target}` },
      ),
    // Replaces a field's value by typing `text` into it (see typeInto). A field
    // found before (`el`) cannot be found again: it gets one attempt.
    type: async (target, text) => {
      if (typeof target !== "object") return api.typeInto(`[data-testid="${target}"]`, text);
      if (target.css !== undefined) return api.typeInto(target.css, text);
      if (!(await tapField(target.id))) throw new Error(`the field ${target.id} did not take the focus`);
      await typeKeys(target.id, `the field ${target.id}`, text);
    },
    // Replaces the value of the field a CSS selector finds by typing `text`
    // into it as a cashier does: a tap on the field, its content selected and
    // deleted, then one real key after another, each going wherever the focus
    // is. Until the field has taken the focus, the screen may still be drawing
    // it: each attempt waits for the screen to settle and finds it again. Once
    // the keys go, nothing is tried again: a field that loses the focus before
    // the last key (a row that moves, a field drawn anew) fails the walk,
    // since the cashier's next key would miss it too.
    typeInto: async (selector, text, opts = {}) => {
      const id = await waitFor(
        async () => {
          await api.settle();
          const found = (await wd(base, "POST", s + "/element", { using: "css selector", value: selector }))[W3C_ELEMENT];
          if ((await wd(base, "GET", `${s}/element/${found}/enabled`)) !== true) return false;
          return (await tapField(found)) ? found : false;
        },
        { what: `the focus in ${selector}`, ...opts },
      );
      await typeKeys(id, selector, text);
    },
    // One real tap on the field a CSS selector finds, then the keys of `text`
    // over whatever the tap left in it (a selection, a caret), as a cashier
    // types: nothing selects or deletes for them. Tapped twice, a field may
    // act otherwise than tapped once, so the tap is not repeated once it went.
    tapType: async (selector, text, opts = {}) => {
      const id = await waitFor(
        async () => {
          await api.settle();
          const found = (await wd(base, "POST", s + "/element", { using: "css selector", value: selector }))[W3C_ELEMENT];
          if ((await wd(base, "GET", `${s}/element/${found}/enabled`)) !== true) return false;
          try {
            await wd(base, "POST", `${s}/element/${found}/click`, {});
          } catch {
            return false;
          }
          return found;
        },
        { what: `a tap on ${selector}`, ...opts },
      );
      const focused = await wd(base, "POST", s + "/execute/sync", { script: "return document.activeElement === arguments[0];", args: [asElement(id)] });
      if (focused !== true) throw new Error(`the tap on ${selector} did not give it the focus`);
      await typeKeys(id, selector, text, { over: true });
    },
    // Resolves once the page has drawn two frames: what the last action
    // started rendering is in the document.
    settle: () =>
      wd(base, "POST", s + "/execute/async", {
        script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
        args: [],
      }),
    // Waits until the element with this data-testid shows (or has shown) a
    // text `test` accepts, e.g. `app.waitForText("stock-message", (t) => t.startsWith("Mentve"))`.
    // A message or toast clears itself after a few seconds, maybe before a poll
    // on a busy machine: the page records every text each data-testid element
    // had since withTill started it (see recordTexts), so a shown text stays seen.
    waitForText: (testid, test, opts = {}) =>
      waitFor(
        async () => {
          const seen = await api.eval(RECORD_TEXTS + "return window.__veskoSeenTexts[arguments[0]] || [];", testid);
          if (seen.some((t) => test(t.trim()))) return true;
          return (await api.findAll(testid)).length > 0 && test(await api.text(testid));
        },
        { what: `the text of [data-testid="${testid}"]`, ...opts },
      ),
    // A select's change as the cashier makes it, once the select a CSS selector
    // names is there (a list that reloads may not show it for a moment).
    choose: (selector, value, opts = {}) =>
      waitFor(
        () =>
          api.eval(
            `const s = document.querySelector(arguments[0]);
            if (!s || s.disabled) return false;
            s.value = arguments[1];
            s.dispatchEvent(new Event('change', { bubbles: true }));
            return true;`,
            selector,
            value,
          ),
        { what: `choosing ${value} in ${selector}`, ...opts },
      ),
    // Starts recording the texts of data-testid elements (for waitForText).
    recordTexts: () => api.eval(RECORD_TEXTS + "return true;"),
    // The rendered text (innerText): WebKitWebDriver's own element text drops
    // the ellipsised names of the staff list.
    text: async (target) => String(await wd(base, "GET", `${s}/element/${await elementOf(api, target)}/property/innerText`)).trim(),
    attr: async (target, name) => wd(base, "GET", `${s}/element/${await elementOf(api, target)}/attribute/${name}`),
    prop: async (target, name) => wd(base, "GET", `${s}/element/${await elementOf(api, target)}/property/${name}`),
    // The path of the page (vesko://localhost/<path>).
    path: async () => new URL(await wd(base, "GET", s + "/url")).pathname,
    waitForPath: (path, opts = {}) =>
      waitFor(async () => new URL(await wd(base, "GET", s + "/url")).pathname === path, { what: `the page ${path}`, ...opts }),
    // A PNG of the window's view, also written to `file` when one is given.
    screenshot: async (file) => {
      // Two animation frames: the view has painted what the document now holds.
      await wd(base, "POST", s + "/execute/async", {
        script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
        args: [],
      });
      const png = Buffer.from(await wd(base, "GET", s + "/screenshot"), "base64");
      if (file) {
        mkdirSync(dirname(file), { recursive: true });
        writeFileSync(file, png);
      }
      return png;
    },
  };
  return api;
}

// Installs, once per document, an observer that notes each new text of every
// element with a data-testid (the last 50 per id), as it changes.
const RECORD_TEXTS = `
  if (!window.__veskoSeenTexts) {
    const seen = (window.__veskoSeenTexts = {});
    const note = (el) => {
      const id = el.dataset.testid;
      const text = el.textContent;
      const list = (seen[id] ||= []);
      if (text && list[list.length - 1] !== text) {
        list.push(text);
        if (list.length > 50) list.shift();
      }
    };
    const noteAll = (root) => {
      if (root.nodeType !== 1) root = root.parentElement;
      if (!root) return;
      const own = root.closest("[data-testid]");
      if (own) note(own);
      for (const el of root.querySelectorAll("[data-testid]")) note(el);
    };
    new MutationObserver((records) => {
      const done = new Set();
      for (const r of records) {
        for (const n of [r.target, ...r.addedNodes]) {
          if (done.has(n)) continue;
          done.add(n);
          if (n.nodeType === 1 && n.hasAttribute("data-testid")) note(n);
          else if (n.nodeType === 1 || n.nodeType === 3) {
            const owner = (n.nodeType === 1 ? n : n.parentElement)?.closest("[data-testid]");
            if (owner) note(owner);
          }
          if (n.nodeType === 1 && n !== r.target) for (const el of n.querySelectorAll("[data-testid]")) note(el);
        }
      }
    }).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
    noteAll(document.documentElement);
  }
`;

function byTestId(testid) {
  return { using: "css selector", value: `[data-testid="${testid}"]` };
}

// A target is a data-testid, an element found before (wrapped by `el`) or a
// CSS selector (wrapped by `byCss`), found again at each use.
async function elementOf(api, target) {
  if (typeof target !== "object") return api.find(target);
  if (target.css !== undefined) return (await api.call("POST", "/element", { using: "css selector", value: target.css }))[W3C_ELEMENT];
  return target.id;
}

// An element id from `findAll`, usable wherever a data-testid is.
export const el = (id) => ({ id });

// A CSS selector usable wherever a data-testid is. Unlike `el`, it names
// whatever element matches at the time, so a click retried after a re-render
// reaches the element that replaced the old one.
export const byCss = (selector) => ({ css: selector });

// The development back office of the build, on a free loopback port, with its
// demo data. Resolves once it has printed its address and the device credential.
export async function startBackOffice({ program = DEV_BACKOFFICE } = {}) {
  const child = spawn(program, [], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (err += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  // Done once it has printed a staff line for every member its own staff list has.
  const values = await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error("the back office ended: " + err);
      const lines = out.split("\n");
      lines.pop(); // an unfinished line
      const one = (key) => lines.find((l) => l.startsWith(key + "="))?.slice(key.length + 1);
      const staff = lines
        .filter((l) => l.startsWith("VESKO_STAFF="))
        .map((l) => l.match(/^VESKO_STAFF=(.*) \((.*)\), PIN (\d+)$/))
        .map((m) => ({ name: m[1], role: m[2], pin: m[3] }));
      const url = one("VESKO_API_URL");
      const deviceToken = one("VESKO_DEVICE_TOKEN");
      if (!url || !deviceToken || !one("VESKO_DEVICE_REFRESH_TOKEN") || staff.length === 0) return null;
      const res = await fetch(url + "/api/auth/staff", { headers: { Authorization: `Bearer ${deviceToken}` } });
      if (!res.ok || (await res.json()).length !== staff.length) return null;
      return { url, deviceToken, refreshToken: one("VESKO_DEVICE_REFRESH_TOKEN"), staff };
    },
    { what: "the development back office" },
  );
  return {
    ...values,
    // GET on the back office itself, for comparing with what the till holds.
    get: async (path, token = values.deviceToken) => {
      const res = await fetch(values.url + path, { headers: { Authorization: `Bearer ${token}` } });
      if (!res.ok) throw new Error(`GET ${path}: ${res.status}`);
      return res.json();
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

// The development back office's gate on one request: closed, it holds each
// such request unanswered until opened again; `held` counts those it holds.
export function backOfficeGate(backOffice, method, path) {
  return {
    gate: (closed) =>
      fetch(backOffice.url + "/api/dev/gate", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ method, path, closed }),
      }),
    held: async () => (await backOffice.get(`/api/dev/gate?method=${method}&path=${encodeURIComponent(path)}`)).held,
  };
}

// Real pointer steps of a mouse (WebDriver pointer actions) in the window.
export async function mouse(app, steps) {
  await app.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: steps }],
  });
}

// A real tap (the mouse button down and up, through the X server) in the
// middle of the element a CSS selector finds, then the keys (X keysym names),
// the first `after` ms after the button came up and the rest straight on: a
// cashier typing at once after the tap. The pointer rests on the element
// before the tap, and the page takes the press slowly (held `busy` ms), as on
// a busy machine: the window hands the page pointer and key events along
// separate queues, so the release then reaches the page after the first keys,
// as the cashier's did. The element must be in view and nothing may lie over it.
export async function tapThenKeys(app, selector, keys, after, { busy = 150 } = {}) {
  const rect = await waitFor(
    async () => {
      await app.settle();
      return app.eval(
        `const e = document.querySelector(arguments[0]);
        if (!e) return null;
        const r = e.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        return x >= 0 && y >= 0 && x < innerWidth && y < innerHeight && document.elementFromPoint(x, y) === e
          ? { x, y, width: innerWidth, height: innerHeight } : null;`,
        selector,
      );
    },
    { what: `${selector} in view` },
  );
  const [win] = xWindows().filter((w) => w.title === "Vesko POS" && w.width >= rect.width);
  if (!win) throw new Error("the program's window is not on the X server");
  // The view fills the window below the menu bar.
  xKeys([], { at: { x: win.x + win.width - rect.width + rect.x, y: win.y + win.height - rect.height + rect.y } });
  await waitFor(() => app.eval("return document.querySelector(arguments[0]).matches(':hover')", selector), { what: `the pointer on ${selector}` });
  await app.eval(
    `document.addEventListener("mousedown", () => { const end = performance.now() + arguments[0]; while (performance.now() < end); }, { capture: true, once: true });
    return true;`,
    busy,
  );
  xKeys(keys, { button: "tap", after });
}

// A real press at a point of the view: what lies there takes it.
export async function pressAt(app, { x, y }) {
  await mouse(app, [
    { type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y) },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
}

// Gives the window a new size and waits until the page has laid itself out in it.
export async function resize(app, width, height) {
  await app.call("POST", "/window/rect", { width, height });
  // The view is as wide as the window; the menu bar takes some of its height.
  await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a window ${width} wide` });
  // Two frames: the layout has followed the new size.
  await app.settle();
}

// Sets the till of `home` up against the back office with the program's own
// subcommand, in the same kind of session (and so the same keyring) as its later
// starts; in the D-Bus session `session` (a bus address) when given.
export async function provision(home, backOffice, { program = BIN, session } = {}) {
  const run = launch(home, {
    program,
    session,
    args: ["--provision", "--api-url", backOffice.url, "--device-token", backOffice.deviceToken, "--refresh-token", backOffice.refreshToken],
  });
  const { code, signal } = await run.exited;
  if (code !== 0) throw new Error(`provisioning ended with ${code ?? signal}: ${run.output()}`);
}

// The X window of the program: its title and geometry, as the X server has them.
export function xWindows() {
  const out = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const wins = [];
  for (const line of out.split("\n")) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)":.*?\s(\d+)x(\d+)([+-]\d+)([+-]\d+)/);
    if (m) wins.push({ id: m[1], title: m[2], width: +m[3], height: +m[4], x: +m[5], y: +m[6] });
  }
  return wins;
}

// Keys pressed as on a real keyboard (X keysym names: "Return", "Escape", "a"),
// through the X server's test extension, with the pointer first moved to
// `at` when given. `button` "down" presses the left mouse button there first;
// "up" releases it, "tap" presses and releases it, the keys following `after`
// ms after the release. Nothing of the program is bypassed: the key goes to
// whichever window has the focus.
export function xKeys(keys, { at, button, after = 0 } = {}) {
  const script = `
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6"); t = ctypes.CDLL("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
if not d: sys.exit("no display")
t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
if sys.argv[1] != "-":
  px, py = map(int, sys.argv[1].split(","))
  t.XTestFakeMotionEvent(d, -1, px, py, 0)
  x.XSync(d, 0)
button = sys.argv[2]
if button in ("down", "tap"):
  t.XTestFakeButtonEvent(d, 1, 1, 0)
  x.XSync(d, 0)
if button in ("up", "tap"):
  t.XTestFakeButtonEvent(d, 1, 0, 0)
  x.XSync(d, 0)
  time.sleep(float(sys.argv[3]) / 1000)
for name in sys.argv[4:]:
  code = x.XKeysymToKeycode(d, x.XStringToKeysym(name.encode()))
  if not code: sys.exit("no key " + name)
  t.XTestFakeKeyEvent(d, code, 1, 0)
  t.XTestFakeKeyEvent(d, code, 0, 0)
  x.XSync(d, 0)
`;
  execFileSync("python3", ["-c", script, at ? `${Math.round(at.x)},${Math.round(at.y)}` : "-", button ?? "-", String(after), ...keys]);
}

// A screenshot of one X window (the program's own boxes, which WebDriver does not see).
export function xShot(id, file) {
  if (!file) return;
  // import has been seen to hang on a busy display; a stuck shot must fail the
  // walk, not hold the whole run.
  execFileSync("import", ["-window", id, file], { timeout: 60000 });
}

export function xMinSize(id) {
  const out = execFileSync("xprop", ["-id", id, "WM_NORMAL_HINTS"], { encoding: "utf8" });
  const m = out.match(/minimum size: (\d+) by (\d+)/);
  return m ? { width: +m[1], height: +m[2] } : null;
}

// Width and height from a PNG's header.
export function pngSize(png) {
  if (png.subarray(1, 4).toString("latin1") !== "PNG") throw new Error("not a PNG");
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

// Where a screenshot named `name` goes when VESKO_E2E_SHOTS asks for them.
export function shotFile(name) {
  const dir = process.env.VESKO_E2E_SHOTS;
  return dir ? join(dir, name + ".png") : undefined;
}

export const BOOTED = "return document.readyState === 'complete' && !!window.__POS_SHELL__";

// A till set up against a fresh development back office, started under
// automation; `fn(app, backOffice, home)`. Everything ends with the test.
// `env` adds to the program's environment (e.g. CUPS_SERVER of privateCups).
export async function withTill(fn, { env = {} } = {}) {
  const backOffice = await startBackOffice();
  const home = makeHome();
  let app;
  try {
    await provision(home, backOffice);
    app = await startApp(home, { env });
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    await app.recordTexts();
    // The test may restart the till: it hands back the new one.
    const restart = async () => {
      await app.stop();
      app = await startApp(home, { env });
      await waitFor(() => app.eval(BOOTED), { what: "the boot document after the restart" });
      await app.recordTexts();
      return app;
    };
    await fn(app, backOffice, { home, restart });
  } finally {
    if (app) await app.stop();
    await backOffice.stop();
    home.remove();
  }
}

// The staff-item element of the member with this name, once the list shows it.
export async function staffItem(app, name) {
  return waitFor(
    async () => {
      for (const id of await app.findAll("staff-item")) if ((await app.text(el(id))).includes(name)) return el(id);
      return null;
    },
    { what: `${name} in the staff list` },
  );
}

// Chooses the member on the sign-in screen and types `pin` on the PIN pad (not yet submitted).
export async function choosePin(app, name, pin) {
  await app.click(await staffItem(app, name));
  await app.find("selected-staff");
  for (const digit of pin) await app.click(`pin-key-${digit}`);
  await waitFor(async () => (await app.attr("pin-dots", "data-length")) === String(pin.length), { what: "the PIN dots" });
}

// Signs `member` in from the sign-in screen and waits for the header with their name.
export async function signIn(app, member) {
  await app.waitForPath("/login");
  await choosePin(app, member.name, member.pin);
  await app.click("login-submit");
  await app.waitForPath("/");
  await waitFor(async () => (await app.text("header-cashier-name")) === member.name, { what: "the cashier's name in the header" });
}

// Makes the style sheets' coarse-pointer rules apply as on a touch screen (the
// window under Xvfb has a mouse), now and for every sheet a later screen loads.
// The on-screen keyboard opens for name and e-mail fields; the cashier closes
// it with its ✕. A press that missed (the keyboard moved under the pointer on
// a busy machine) is pressed again, as the cashier would; one attempt a round,
// since the keyboard may be gone by the time it is pressed.
export async function closeKeyboard(app) {
  await waitFor(
    async () => {
      if ((await app.findAll("virtual-keyboard")).length === 0) return true;
      try {
        const found = await app.call("POST", "/element", {
          using: "css selector",
          value: '[data-testid="virtual-keyboard"] button[title^="Billentyűzet bezárása"]',
        });
        await app.call("POST", `/element/${Object.values(found)[0]}/click`, {});
      } catch {}
      return false;
    },
    { what: "the keyboard closed" },
  );
}

export async function forceCoarsePointer(app) {
  return app.eval(`
    const force = () => {
      let changed = 0;
      for (const sheet of document.styleSheets) {
        let rules;
        try { rules = sheet.cssRules; } catch { continue; }
        for (const rule of rules) {
          if (rule instanceof CSSMediaRule && /pointer:\\s*coarse/.test(rule.media.mediaText)) {
            rule.media.mediaText = "all";
            changed++;
          }
        }
      }
      return changed;
    };
    if (!window.__coarseForced) {
      window.__coarseForced = true;
      new MutationObserver((records) => {
        for (const r of records)
          for (const node of r.addedNodes)
            if (node.nodeName === "LINK" || node.nodeName === "STYLE") {
              force();
              node.addEventListener("load", force);
            }
      }).observe(document.head, { childList: true });
    }
    return force();`);
}

// The controls (buttons, links, fields) shown inside `selector` that are less
// than `min` px high: [{ what, height }], empty when all are tall enough.
export async function shortControls(app, selector, min = 44) {
  return app.eval(
    `const out = [];
    for (const root of document.querySelectorAll(arguments[0]))
      for (const el of root.querySelectorAll("button, a[href], input, select, textarea")) {
        if (el.type === "hidden" || el.getClientRects().length === 0) continue;
        const h = el.getBoundingClientRect().height;
        if (h < arguments[1] - 0.5)
          out.push({ what: el.dataset.testid || el.getAttribute("aria-label") || el.className || el.textContent.trim(), height: h });
      }
    return out;`,
    selector,
    min,
  );
}

// A private CUPS server with one raw queue whose jobs land as files (see
// tests/printing/private_cups.sh). Give `env` to the program; `waitForJob()`
// waits for the queue's next document and gives it as readPdf does.
export async function privateCups(queue = "Zebra_ZD420") {
  const dir = mkdtempSync(join(tmpdir(), "vesko-cups-"));
  const script = join(here, "..", "printing", "private_cups.sh");
  execFileSync("sh", [script, "start", dir, queue], { encoding: "utf8" });
  const out = join(dir, "out", `${queue}.pdf`);
  const env = { CUPS_SERVER: join(dir, "cups.sock"), CUPS_SERVERROOT: dir };
  return {
    queue,
    env,
    // The queue's options as a program with this HOME sees them (lpoptions
    // keeps a user's choices in $HOME/.cups).
    options: (home) => execFileSync("lpoptions", ["-p", queue], { encoding: "utf8", env: { ...process.env, ...env, HOME: home } }),
    waitForJob: async ({ timeout = 90000 } = {}) => {
      await waitFor(() => existsSync(out), { timeout, what: `a job on ${queue}` });
      const pdf = readPdf(out);
      rmSync(out);
      return pdf;
    },
    stop: () => {
      execFileSync("sh", [script, "stop", dir]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ---- the restaurant's floor and its payment dialog ------------------------

export const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

// The window set to width × height, then a screenshot named `name` (when VESKO_E2E_SHOTS asks for them).
export async function shotAtSize(app, name, width = 1280, height = 800) {
  let rect = await app.call("GET", "/window/rect");
  if (rect.width !== width || rect.height !== height) {
    await app.call("POST", "/window/rect", { width, height });
    await waitFor(async () => (await app.eval("return window.innerWidth")) === width, { what: `a ${width} px wide view` });
    rect = await app.call("GET", "/window/rect");
  }
  if (rect.width !== width || rect.height !== height) throw new Error(`the window is ${rect.width} x ${rect.height}, not ${width} x ${height}`);
  const size = pngSize(await app.screenshot(shotFile(name)));
  if (size.width !== width) throw new Error(`the screenshot ${name} is ${size.width} px wide, not ${width}`);
}

// The web view's own alert: its text, then dismissed with its button.
export async function acceptAlert(app, what) {
  const text = await waitFor(() => app.call("GET", "/alert/text"), { what: `the alert ${what}` });
  await app.call("POST", "/alert/accept", {});
  return text;
}

// The first element with this data-testid whose attribute has the value.
export async function findBy(app, testid, attr, value) {
  return waitFor(
    async () => {
      for (const id of await app.findAll(testid)) if ((await app.attr(el(id), attr)) === value) return el(id);
      return null;
    },
    { what: `${testid} with ${attr}=${value}` },
  );
}

// The staff member signed in and on the restaurant's floor; the till opened
// for them first unless `open` is false.
export async function toFloor(app, backOffice, { open = true } = {}) {
  const member = cashier(backOffice);
  if (open) {
    const opened = await app.invoke("open_shift", { openingCash: 20000, cashierName: member.name });
    if (opened.ok !== true) throw new Error("open_shift: " + JSON.stringify(opened));
  }
  await signIn(app, member);
  await app.click("nav-restaurant");
  await app.waitForPath("/restaurant");
  return member;
}

// The payment dialog of a table with guests, and the table as the back office has it.
export async function openPayment(app, backOffice, number) {
  await app.click(await findBy(app, "floor-table", "data-table-number", number));
  await app.find("order-drawer");
  await app.click("open-payment");
  await app.find("payment-dialog");
  return (await backOffice.get("/api/hospitality/tables?zone_id=1")).find((e) => e.table.table_number === number);
}

// ---- the restaurant's kept payments and the till's questions --------------------

const plainText = (s) => s.replace(/\s/g, " ");

// From the sale screen a started till shows, by its notice, to the restaurant's kept payments.
export async function toKeptPayments(app) {
  await app.find("sale-screen", { timeout: 60000 });
  await app.click("pending-payments-notice-open");
  await app.waitForPath("/restaurant");
}

// The kept payments as pos.db holds them.
export async function keptPayments(app) {
  const kept = await app.invoke("get_setting", { key: "pos_hospitality_pending" });
  if (!kept.ok) throw new Error(`the kept payments cannot be read: ${JSON.stringify(kept)}`);
  return JSON.parse(kept.value ?? "[]");
}

// The kept payments with every time of theirs moved back: as if the till came back that much later.
export async function keptEarlier(app, ms) {
  const back = (t) => new Date(Date.parse(t) - ms).toISOString();
  const moved = (await keptPayments(app)).map((p) => {
    const out = { ...p, since: back(p.since) };
    for (const k of ["sentAt", "resentAt", "billReadAt"]) if (p[k]) out[k] = back(p[k]);
    return out;
  });
  const saved = await app.invoke("save_setting", { key: "pos_hospitality_pending", value: JSON.stringify(moved) });
  if (!saved.ok) throw new Error(`the moved payments were not saved: ${JSON.stringify(saved)}`);
  return moved;
}

// A press that raises the till's question: the question showing is what counts.
// A press retried after it had already raised the question would only meet the
// question's overlay until the wait ran out; whatever question shows is then
// read and checked by the caller.
export async function pressForQuestion(app, target) {
  const asked = async () => (await app.findAll("dialog-overlay")).length > 0;
  await waitFor(
    async () => {
      if (await asked()) return true;
      await app.call("POST", `/element/${await app.find(target)}/click`, {}).catch(() => {});
      return asked();
    },
    { what: `the question after a press on ${target}` },
  );
}

// The text of the question (or alert) shown.
export const questionText = async (app) => plainText(await app.text(byCss('[data-testid="dialog-overlay"] #pos-dialog-message')));

// The question's own answer, by a press on its confirm or its cancel button; its text.
export async function answerQuestion(app, yes) {
  await app.find("dialog-overlay");
  const text = await questionText(app);
  await app.click(byCss(`[data-testid="dialog-overlay"] button.${yes ? "confirm" : "cancel"}`));
  await waitFor(async () => (await app.findAll("dialog-overlay")).length === 0, { what: "the question answered" });
  return text;
}
