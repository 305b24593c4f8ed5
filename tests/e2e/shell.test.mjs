// The real program in its real window under Xvfb, driven through WebKitWebDriver.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { makeHome, startApp, launch, waitFor, xWindows, xMinSize, xKeys, xShot, shotFile } from "./lib.mjs";

const BOOTED = "return document.readyState === 'complete' && !!window.__POS_SHELL__";

async function withApp(fn, { env = {} } = {}) {
  const home = makeHome();
  const app = await startApp(home, { env });
  try {
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    await fn(app, home);
  } finally {
    await app.stop();
    home.remove();
  }
}

function mainWindow() {
  return xWindows().find((w) => w.title === "Vesko POS" && w.width > 100);
}

test("the window opens centred at 1280 x 800 with its title and minimum size", async () => {
  await withApp(async (app) => {
    const win = await waitFor(mainWindow, { what: "the main window" });
    assert.equal(win.width, 1280);
    assert.equal(win.height, 800);
    assert.deepEqual(xMinSize(win.id), { width: 1024, height: 600 });
    const rect = await app.call("GET", "/window/rect");
    assert.equal(rect.width, 1280);
    assert.equal(rect.height, 800);
  });
});

test("the boot document loads under its policy and an unhashed inline script does not run", async () => {
  await withApp(async (app) => {
    assert.equal(await app.call("GET", "/url"), "vesko://localhost/");
    // The boot page's own inline script ran (its hash is in the policy).
    await waitFor(() => app.eval("return document.documentElement.dataset.boot === '1' || !!document.querySelector('[data-sveltekit-hydrated], body > div')"), {
      what: "the boot script",
    });
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);

    const result = await app.run(`const done = arguments[0];
      document.addEventListener("securitypolicyviolation", (e) => done({ ran: !!window.__unhashed, directive: e.violatedDirective }), { once: true });
      const s = document.createElement("script");
      s.textContent = "window.__unhashed = true";
      document.body.appendChild(s);`);
    assert.equal(result.ran, false);
    assert.match(result.directive, /script-src/);
    assert.equal(await app.eval("return window.__unhashed === undefined"), true);
  });
});

test("commands go through the bridge: settings round-trip and the channel's own errors", async () => {
  await withApp(async (app) => {
    assert.deepEqual(await app.invoke("get_setting", { key: "e2e_probe" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("save_setting", { key: "e2e_probe", value: "árvíztűrő" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("get_setting", { key: "e2e_probe" }), { ok: true, value: "árvíztűrő" });

    const cases = [
      ["no_such_command", {}, "Command no_such_command not found"],
      ["Get_setting", { key: "x" }, "Command Get_setting not found"],
      ["plugin:sql|execute", { db: "sqlite:pos.db", query: "DELETE FROM settings" }, "Command plugin:sql|execute not allowed by ACL"],
      ["plugin:clipboard-manager|read_text", {}, "Command plugin:clipboard-manager|read_text not allowed by ACL"],
      ["get_setting", {}, "invalid args `key` for command `get_setting`: command get_setting missing required key key"],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, error: text, type: "string" }, name);
    }
    assert.deepEqual(await app.invoke("plugin:notification|is_permission_granted", {}), { ok: true, value: true });
  });
});

test("the main frame stays on the app's origin", async () => {
  await withApp(async (app) => {
    await app.eval("window.location.href = 'https://example.com/'; return true");
    // A screen open without signing in: a guarded one would move on to /login at once.
    await app.eval("window.location.href = '/web-orders'; return true");
    await waitFor(async () => (await app.call("GET", "/url")) === "vesko://localhost/web-orders", { what: "the in-app navigation" });
    await waitFor(() => app.eval(BOOTED), { what: "the page after navigation" });
  });
});

test("closing the window ends the process with status 0 and the next start restores its size", async () => {
  const home = makeHome();
  try {
    const first = await startApp(home);
    await waitFor(() => first.eval(BOOTED), { what: "the boot document" });
    await first.call("POST", "/window/rect", { width: 1100, height: 700 });
    await waitFor(() => mainWindow()?.width === 1100 && mainWindow()?.height === 700, { what: "the resize" });
    await first.call("DELETE", "/window").catch(() => {});
    const { code, signal } = await first.app.exited;
    assert.equal(signal, null);
    assert.equal(code, 0, first.app.output());
    await first.detach();
    const saved = JSON.parse(readFileSync(join(home.env.XDG_CONFIG_HOME, "eu.corvalin.pos", ".window-state.json"), "utf8"));
    assert.equal(saved.main.width, 1100);
    assert.equal(saved.main.height, 700);

    const second = await startApp(home);
    try {
      await waitFor(() => second.eval(BOOTED), { what: "the boot document" });
      const rect = await second.call("GET", "/window/rect");
      assert.equal(rect.width, 1100);
      assert.equal(rect.height, 700);
    } finally {
      await second.stop();
    }
  } finally {
    home.remove();
  }
});

test("a second start hands over to the running window and leaves it running", async () => {
  await withApp(async (app, home) => {
    const bus = await app.app.busAddress();
    // Started straight on the first program's bus (not in a session of its own).
    const { spawn } = await import("node:child_process");
    const direct = spawn(process.env.VESKO_POS_BIN, [], {
      env: { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: bus, NO_AT_BRIDGE: "1" },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let said = "";
    direct.stderr.on("data", (d) => (said += d));
    const exited = new Promise((r) => direct.on("exit", r));
    // It tells the user the till is running already, in a box of its own.
    const box = await waitFor(() => xWindows().find((w) => w.title === "Vesko POS" && w.width > 150 && w.width < 1000 && w.height > 80), {
      what: "the box of the second start",
    });
    await waitFor(() => /A kassza már fut ezen a gépen, ugyanezzel az adatmappával \(.*eu\.corvalin\.pos\)\. /.test(said), {
      what: "the Hungarian line of the second start",
    });
    xKeys(["Return"], { at: { x: box.x + box.width / 2, y: box.y + 10 } });
    const code = await exited;
    assert.equal(code, 0);
    assert.equal(await app.eval("return !!window.__POS_SHELL__"), true);
    assert.equal(xWindows().filter((w) => w.title === "Vesko POS" && w.width > 100).length, 1);
    assert.ok(existsSync(join(home.env.XDG_DATA_HOME, "eu.corvalin.pos", "pos.db")));
  });
});

test("a data folder that cannot be made stops start-up with a box naming it and status 101", async () => {
  const home = makeHome();
  let app;
  try {
    const { writeFileSync } = await import("node:fs");
    // A file where the data folder should be.
    const dir = join(home.env.XDG_DATA_HOME, "eu.corvalin.pos");
    writeFileSync(dir, "");
    app = launch(home);
    const box = await waitFor(() => xWindows().find((w) => w.title === "Vesko POS" && w.width > 150 && w.width < 1000 && w.height > 80), {
      what: "the start-up box",
    });
    await waitFor(() => /^Failed to open database: /m.test(app.output()), { what: "the fatal line" });
    await waitFor(() => app.output().includes(`A kassza nem tudja létrehozni az adatmappáját: ${dir}. `), { what: "the Hungarian notice" });
    xKeys(["Return"], { at: { x: box.x + box.width / 2, y: box.y + 10 } });
    const { code } = await app.exited;
    assert.equal(code, 101);
  } finally {
    await app?.kill();
    await app?.exited;
    home.remove();
  }
});

test("a window system that cannot start stops start-up with status 101", async () => {
  const home = makeHome();
  try {
    const app = launch(home, { env: { DISPLAY: ":9999", WAYLAND_DISPLAY: "", GDK_BACKEND: "x11" } });
    const { code } = await app.exited;
    assert.equal(code, 101, app.output());
    assert.match(app.output(), /^error while running the application: cannot open display :9999$/m);
    assert.equal(existsSync(join(home.env.XDG_DATA_HOME, "eu.corvalin.pos", "pos.db")), false);
  } finally {
    home.remove();
  }
});

test("a malformed message to the bridge's handler is answered and the program keeps running", async () => {
  await withApp(async (app) => {
    const post = (message) =>
      app.run(`const done = arguments[1];
        window.webkit.messageHandlers.vesko_pos.postMessage(arguments[0]).then(
          (reply) => done({ reply: reply[0] === "!" ? { ok: false, error: reply.slice(1) } : { ok: true, value: JSON.parse(reply) } }), (e) => done({ rejected: String(e) }));`, message);
    const cases = [
      [JSON.stringify({ cmd: "get_setting", args: { key: "k" }, bytes: "yes" }), { ok: true, value: null }],
      [JSON.stringify({ cmd: 5 }), { ok: false, error: "invalid invoke message" }],
      ["not json", { ok: false, error: "invalid invoke message" }],
    ];
    for (const [message, reply] of cases) {
      assert.deepEqual(await post(message), { reply }, message);
    }
    assert.deepEqual(await app.invoke("get_setting", { key: "k" }), { ok: true, value: null });
  });
});

test("the page's alert, confirm and prompt are the till's own modal boxes, answered from the keyboard", async () => {
  await withApp(
    async (app) => {
      const main = await waitFor(mainWindow, { what: "the main window" });
      const answers = async (n) =>
        waitFor(async () => {
          const a = await app.eval("return window.__answers");
          return a.length === n ? a : null;
        }, { what: `${n} answers` });
      // Asks in a moment, so that this script returns before the page waits on the box.
      const ask = (call) => app.eval(`window.__answers = window.__answers || []; setTimeout(() => window.__answers.push(${call}), 0); return true;`);
      let seen = new Set();
      const box = async () => {
        const found = await waitFor(
          () => xWindows().find((w) => w.title === "Vesko POS" && w.id !== main.id && w.width > 150 && w.height > 80 && w.width < main.width && !seen.has(w.id)),
          { what: "the box" },
        );
        seen.add(found.id);
        // The box is mapped a moment before GTK moves it over the main window:
        // take it where it settles.
        return waitFor(() => {
          const w = xWindows().find((x) => x.id === found.id);
          return w && w.x > main.x && w.x + w.width < main.x + main.width ? w : null;
        }, { what: "the box centred over the main window" });
      };
      const press = (win, ...keys) => xKeys(keys, { at: { x: win.x + win.width / 2, y: win.y + 10 } });

      await ask("confirm('Biztosan törli a tételt?')");
      const confirmBox = await box();
      // Centred over the main window, the program's name as its title.
      assert.ok(confirmBox.x > main.x && confirmBox.x + confirmBox.width < main.x + main.width, JSON.stringify({ confirmBox, main }));
      // Touch-sized: the message, and a row of 48 px buttons under it.
      assert.ok(confirmBox.height >= 48 + 40, JSON.stringify(confirmBox));
      xShot(confirmBox.id, shotFile("script-box-confirm"));
      press(confirmBox, "Escape");
      assert.deepEqual(await answers(1), [false]);

      await ask("confirm('Biztosan törli a tételt?')");
      press(await box(), "Return");
      assert.deepEqual(await answers(2), [false, true]);

      await ask("prompt('Hány vendég?', '2')");
      const promptBox = await box();
      xShot(promptBox.id, shotFile("script-box-prompt"));
      press(promptBox, "BackSpace", "4", "Return");
      assert.deepEqual(await answers(3), [false, true, "4"]);

      await ask("prompt('Hány vendég?', '2')");
      press(await box(), "Escape");
      assert.deepEqual(await answers(4), [false, true, "4", null]);

      await ask("(alert('A jegy elkészült.'), 'ok')");
      const alertBox = await box();
      xShot(alertBox.id, shotFile("script-box-alert"));
      press(alertBox, "Return");
      assert.deepEqual(await answers(5), [false, true, "4", null, "ok"]);
    },
    { env: { VESKO_OWN_SCRIPT_DIALOGS: "1" } },
  );
});
