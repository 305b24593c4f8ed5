// The invoke bridge in the real window: answers reach the page with their keys
// in the order the backend wrote them, large and non-Latin answers arrive
// whole, a malformed message is refused without ending the program, calls
// answered from the workers at random moments each get their one answer, and
// a catalog download from a back office that is gone says so on the settings screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import { join } from "node:path";
import { withTill, signIn, waitFor, shotFile, backOfficeGate } from "./lib.mjs";

// Calls a command in the page and reports the keys of its answer (or of the
// answer's element / member named by `pick`) as the page sees them.
const keysOf = (app, name, args, pick = "") =>
  app.run(
    `const done = arguments[arguments.length - 1];
     window.__POS_SHELL__.invoke(arguments[0], arguments[1]).then(
       (value) => { const v = ${pick ? `value${pick}` : "value"}; done({ ok: true, keys: Object.keys(v) }); },
       (error) => done({ ok: false, error: String(error) }));`,
    name,
    args,
  );

const PRODUCT = ["id", "pid", "name", "slug", "sku", "price", "category_id", "image_url", "is_active", "barcode", "updated_at"];
const CUSTOMER = ["id", "pid", "name", "email", "phone", "address", "loyalty_number", "points_balance", "tier"];
const SHIFT = [
  "id", "pid", "status", "opened_at", "closed_at", "cashier_name", "opening_cash", "closing_cash_counted",
  "closing_cash_expected", "difference", "cash_sales_total", "card_sales_total", "other_sales_total", "total_sales",
  "cash_refunds_total", "card_refunds_total", "total_refunds", "cash_in_total", "cash_out_total", "card_terminal_total",
  "transaction_count", "notes", "created_at", "updated_at",
];

test("answers reach the page with the keys in the order the backend wrote them", async () => {
  await withTill(async (app) => {
    assert.deepEqual(await keysOf(app, "pull_catalog", {}), { ok: true, keys: ["categories", "products", "customers"] });
    assert.deepEqual(await keysOf(app, "get_products", {}, "[0]"), { ok: true, keys: PRODUCT });
    assert.deepEqual(await keysOf(app, "get_customers", {}, "[0]"), { ok: true, keys: CUSTOMER });

    const shift = await app.invoke("open_shift", { openingCash: 10000, cashierName: "Anna" });
    assert.equal(shift.ok, true, JSON.stringify(shift));
    const product = (await app.invoke("get_products", {})).value[0];
    const sale = await app.invoke("create_order", {
      order: {
        subtotal: product.price, tax_amount: 0, total: product.price, payment_method: "cash",
        items: [{ product_id: product.id, variant_id: null, product_name: product.name, quantity: 1,
                  unit_price: product.price, total_price: product.price }],
      },
    });
    assert.equal(sale.ok, true, JSON.stringify(sale));
    assert.deepEqual(await keysOf(app, "sync_with_server", {}), { ok: true, keys: ["failed", "synced"] });
    const closing = { shiftPid: shift.value.pid, closingCashCounted: 10000 + product.price };
    // close_shift answers once: its keys and its shift's keys come from the one answer.
    const closed = await app.run(
      `const done = arguments[arguments.length - 1];
       window.__POS_SHELL__.invoke("close_shift", arguments[0]).then(
         (v) => done({ ok: true, keys: Object.keys(v), shift: Object.keys(v.shift) }),
         (e) => done({ ok: false, error: String(e) }));`,
      closing,
    );
    assert.deepEqual(closed, { ok: true, keys: ["shift", "summary"], shift: SHIFT });
  });
});

test("a large answer with text beyond Latin-1 arrives whole and unchanged", async () => {
  await withTill(async (app) => {
    const value = await app.run(
      `const done = arguments[arguments.length - 1];
       const text = "árvíztűrő tükörfúrógép ☕ 😀 \\"idézet\\" \\\\ \\u2028 ".repeat(40000);
       const shell = window.__POS_SHELL__;
       shell.invoke("save_setting", { key: "e2e_large", value: text })
         .then(() => shell.invoke("get_setting", { key: "e2e_large" }))
         .then((back) => done({ same: back === text, length: back.length }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(value.error, undefined);
    assert.equal(value.same, true);
    assert.ok(value.length > 1500000, String(value.length));
  });
});

test("a message nested 100,000 levels deep is refused and the program keeps answering", async () => {
  await withTill(async (app) => {
    const post = (message) =>
      app.run(
        `const done = arguments[1];
         window.webkit.messageHandlers.vesko_pos.postMessage(arguments[0]).then(
           (reply) => done({ reply: reply[0] === "!" ? { ok: false, error: reply.slice(1) } : { ok: true, value: JSON.parse(reply) } }), (e) => done({ rejected: String(e) }));`,
        message,
      );
    const refusal = { reply: { ok: false, error: "invalid invoke message: nested deeper than 128 levels" } };
    assert.deepEqual(await post("[".repeat(100000) + "]".repeat(100000)), refusal);
    assert.deepEqual(
      await post(`{"cmd":"get_setting","args":{"key":${"[".repeat(100000)}1${"]".repeat(100000)}}}`),
      refusal,
    );
    assert.deepEqual(await app.invoke("get_setting", { key: "k" }), { ok: true, value: null });
  });
});

// Calls in bursts at random moments, every kind the bridge answers: local ones
// answered at once, back-office ones held at a gate the test opens and closes
// at random (some answered, some past their time limit), ones that always
// time out, large answers in parts, unknown names. Every call counts its
// answer and checks that it is its own. `window.__burst(n)` sends n calls over
// two seconds.
const STRESS = `
  const [big] = arguments;
  const done = arguments[arguments.length - 1];
  const shell = window.__POS_SHELL__;
  const s = (window.__stress = { issued: 0, answered: 0, wrong: [], kinds: {} });
  const note = (kind) => { s.kinds[kind] = (s.kinds[kind] || 0) + 1; };
  const call = (name, args, judge) => {
    s.issued++;
    shell.invoke(name, args).then(
      (v) => { s.answered++; const bad = judge(true, v); if (bad) s.wrong.push(name + ": " + bad); },
      (e) => { s.answered++; const bad = judge(false, e); if (bad) s.wrong.push(name + ": " + bad); },
    );
  };
  const one = (i) => {
    switch (i % 8) {
      case 0: return call("get_setting", { key: "stress_" + (i % 50) }, (ok, v) => (ok && v === "value " + (i % 50) ? note("local") : "got " + JSON.stringify(v)));
      case 1: return call("get_pending_sync_count", {}, (ok, v) => (ok && Number.isInteger(v) ? note("local") : "got " + JSON.stringify(v)));
      case 2: return call("fetch_staff", {}, (ok, v) => {
        if (ok) return Array.isArray(v) ? note("back office answered") : "got " + JSON.stringify(v);
        return typeof v === "string" && v.length > 0 ? note("held past its time limit") : "refused without a text";
      });
      case 3: return call("pos_companion_events", { sessionId: "stress" }, (ok, v) =>
        !ok && typeof v === "string" && v.length > 0 ? note("always past its time limit") : "got " + JSON.stringify(v));
      case 4: return call("no_such_command_" + i, {}, (ok, v) => (!ok && v === "Command no_such_command_" + i + " not found" ? note("unknown") : "got " + JSON.stringify(v)));
      case 5: return call("get_setting", { key: "stress_big" }, (ok, v) => (ok && v === big ? note("in parts") : "a large answer came back changed"));
      case 6: return call("fetch_notifications", { limit: 5 }, (ok, v) => (ok && Array.isArray(v.notifications) ? note("held through a quiet spell") : "got " + JSON.stringify(v)));
      default: return call("get_active_shift", {}, (ok, v) => (ok ? note("local") : "got " + JSON.stringify(v)));
    }
  };
  let i = 0;
  window.__burst = (n) => { for (let k = 0; k < n; ++k) setTimeout(() => one(i++), Math.random() * 2000); };
  (async () => {
    for (let k = 0; k < 50; ++k) await shell.invoke("save_setting", { key: "stress_" + k, value: "value " + k });
    await shell.invoke("save_setting", { key: "stress_big", value: big });
    done(true);
  })().catch((e) => done(String(e)));
`;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test("calls answered from the workers at random moments, slow, fast and timed out, each get their one answer", async () => {
  await withTill(async (app, backOffice) => {
    const staff = backOfficeGate(backOffice, "GET", "/api/auth/staff");
    const events = backOfficeGate(backOffice, "GET", "/api/pos/companion/events");
    const notifications = backOfficeGate(backOffice, "GET", "/api/notifications");
    const big = "árvíztűrő tükörfúrógép ".repeat(40000);
    assert.equal(await app.run(STRESS, big), true);

    // A program that ends on the way says how, at once.
    const ended = app.app.exited.then(({ code, signal }) => `the program ended (${signal ?? code}): ${app.app.output().slice(-3000)}`);
    const rounds = 3;
    const perRound = 160;
    let opened = 0;
    for (let round = 0; round < rounds; ++round) {
      // The back office keeps a thread for each request it holds: those the
      // till has given up on are let go at the end of each round.
      await events.gate(true);
      await notifications.gate(true);
      if (app.app.child.exitCode !== null || app.app.child.signalCode !== null) assert.fail(await ended);
      await app.eval("window.__burst(arguments[0])", perRound);
      // The page then stays quiet for longer than WebKit keeps its context
      // for the bridge's messages, while the notifications wait at their gate
      // (their limit is 30 s); the gate in front of the staff list opens and
      // closes at random meanwhile: the calls it held are answered together,
      // from as many workers at once. It first stays closed past those calls'
      // 10 s limit, so some of them end so.
      // The notifications' gate opens 24 s after the burst, well inside their limit.
      const end = Date.now() + 24000;
      const left = () => Math.max(0, end - Date.now());
      while (left() > 500) {
        await staff.gate(true);
        await pause(Math.min(left(), opened === 0 ? 12000 : 500 + Math.random() * 6000));
        await staff.gate(false);
        opened++;
        await pause(Math.min(left(), 100 + Math.random() * 1500));
      }
      await notifications.gate(false);
      await events.gate(false);
    }
    const stress = await Promise.race([
      waitFor(
        async () => {
          const s = await app.eval("return window.__stress");
          return s.answered === s.issued ? s : null;
        },
        { what: "an answer to every call" },
      ),
      ended,
    ]);
    assert.equal(typeof stress, "object", stress);
    console.log(`calls: ${stress.issued}, answered: ${stress.answered}, staff gate opened ${opened} times, by kind: ${JSON.stringify(stress.kinds)}`);
    assert.deepEqual(stress.wrong, []);
    assert.equal(stress.issued, rounds * perRound);
    for (const kind of ["local", "back office answered", "held past its time limit", "always past its time limit", "unknown", "in parts", "held through a quiet spell"])
      assert.ok(stress.kinds[kind] > 0, `no call was ${kind}: ${JSON.stringify(stress.kinds)}`);
    assert.equal(app.app.child.exitCode, null, app.app.output());
    assert.equal(app.app.child.signalCode, null, app.app.output());
    assert.deepEqual(await app.invoke("get_setting", { key: "stress_1" }), { ok: true, value: "value 1" });
  });
});

test("the log folder is the owner's alone", async () => {
  await withTill(async (app, backOffice, { home }) => {
    const folder = join(home.env.XDG_STATE_HOME, "eu.corvalin.pos");
    await waitFor(() => statSync(folder, { throwIfNoEntry: false }), { what: "the log folder" });
    assert.equal(statSync(folder).mode & 0o777, 0o700);
  });
});

test("a catalog download with the back office gone fails on the settings screen and keeps the catalog", async () => {
  await withTill(async (app, backOffice) => {
    await signIn(app, backOffice.staff.find((s) => s.role === "staff"));
    assert.equal((await app.invoke("pull_catalog", {})).ok, true);
    const before = (await app.invoke("get_products", {})).value;
    assert.ok(before.length > 0);

    await backOffice.stop();
    await app.click("nav-more");
    await app.find("more-menu");
    await app.click("menu-settings");
    await app.waitForPath("/settings");
    await app.click("settings-catalog-refresh");
    const message = await waitFor(
      async () => {
        const text = await app.text("settings-catalog-message");
        return text.startsWith("Hiba a katalógus frissítésekor: ") ? text : null;
      },
      { what: "the catalog error" },
    );
    assert.match(message, /^Hiba a katalógus frissítésekor: Network error: error sending request for url \(http:\/\/127\.0\.0\.1:\d+\/api\//);
    assert.equal(await app.attr("settings-catalog-message", "class").then((c) => /\berror\b/.test(c)), true);
    await app.screenshot(shotFile("settings-catalog-unreachable"));
    const after = (await app.invoke("get_products", {})).value;
    assert.deepEqual(after, before);
  });
});
