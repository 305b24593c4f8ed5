// The built front end in the real window: it loads under the window's content
// policy from the app's own origin and reaches the backend through the bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, staffItem, waitFor, BOOTED } from "./lib.mjs";

const ORIGIN = "vesko://localhost";

// Everything the page loaded, and the theme and typeface it renders with.
const LOADED = `
  const resources = performance.getEntriesByType("resource").map((e) => e.name);
  const scripts = [...document.querySelectorAll("script[src], link[rel=modulepreload], link[rel=stylesheet]")]
    .map((e) => e.src || e.href);
  const theme = getComputedStyle(document.documentElement).getPropertyValue("--color-bg-page").trim();
  const ctx = document.createElement("canvas").getContext("2d");
  const width = (font) => { ctx.font = font; return ctx.measureText("Vesko Lumet pénztár 0123456789").width; };
  return {
    resources,
    scripts,
    theme,
    inter: width("40px Inter, monospace") !== width("40px monospace"),
    shell: typeof window.__POS_SHELL__?.invoke,
  };`;

test("the built app loads under its policy from its own origin and shows the back office's staff through the bridge", async () => {
  await withTill(async (app, backOffice) => {
    await app.waitForPath("/login");
    // The staff list comes from fetch_staff: outside the shell the page would list nobody.
    for (const s of backOffice.staff) await staffItem(app, s.name);
    assert.equal((await app.findAll("staff-item")).length, backOffice.staff.length);

    const loaded = await app.eval(LOADED);
    assert.equal(loaded.shell, "function");
    assert.ok(loaded.scripts.some((u) => u.startsWith(`${ORIGIN}/_app/`)), JSON.stringify(loaded.scripts));
    for (const url of [...loaded.scripts, ...loaded.resources]) assert.ok(url.startsWith(`${ORIGIN}/`), url);
    assert.equal(loaded.theme, "#f4f1ec");
    assert.equal(loaded.inter, true, "the Inter typeface is installed and used");
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);

    // A nested screen loaded from scratch gets the same page and policy.
    await signIn(app, backOffice.staff[0]);
    await app.eval("window.location.href = '/restaurant/planner'; return true");
    await app.waitForPath("/restaurant/planner");
    await waitFor(() => app.eval(BOOTED), { what: "the nested page" });
    await app.find("planner-screen");
    // Signed in from the stored credential, read by the page through get_setting.
    assert.equal(await app.text("header-cashier-name"), backOffice.staff[0].name);
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);
  });
});

test("a backend error reaches the page as the command's error text", async () => {
  await withTill(async (app, backOffice) => {
    await app.waitForPath("/login");
    // The back office is gone: the sign-in screen shows the connection error of fetch_staff.
    await backOffice.stop();
    await app.eval("window.location.reload(); return true");
    await waitFor(async () => (await app.text("login-error")).startsWith("Kapcsolódási hiba: "), {
      what: "the connection error",
    });
    await app.find("staff-empty");
    assert.deepEqual(await app.findAll("staff-item"), []);
    assert.deepEqual(await app.eval("return window.__POS_CSP_VIOLATIONS__"), []);
  });
});
