// The till's disk fills up under a working cashier: the data folder is a
// small tmpfs that the test fills. The cashier reads a Hungarian sentence
// that says what to do, never SQLite's English; the English goes to the
// till's log; once there is room again the same press works.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, openSync, readFileSync, readdirSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";
import { BOOTED, makeHome, pngSize, provision, shotFile, signIn, startApp, startBackOffice, waitFor } from "./lib.mjs";

const DISK_FULL =
  "A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.";

// Writes one file until the disk refuses more.
function fill(dir) {
  const file = join(dir, "filler");
  const fd = openSync(file, "a");
  try {
    for (const size of [1 << 20, 1 << 12, 1]) {
      const block = Buffer.alloc(size, 120);
      for (;;) {
        try {
          writeSync(fd, block);
        } catch (error) {
          if (error.code !== "ENOSPC") throw error;
          break;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
  return file;
}

function findFile(dir, name) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(p, name);
      if (found) return found;
    } else if (entry.name === name) return p;
  }
  return null;
}

test("a full disk: the cashier reads what to do in Hungarian, the log keeps the database's own text", async (t) => {
  const home = makeHome();
  const data = home.env.XDG_DATA_HOME;
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=24m,mode=0700", "tmpfs", data]);
  } catch {
    home.remove();
    t.skip("no right to mount a tmpfs here");
    return;
  }
  const backOffice = await startBackOffice();
  let app;
  try {
    await provision(home, backOffice);
    app = await startApp(home);
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    await app.recordTexts();
    await signIn(app, backOffice.staff.find((s) => s.role === "staff"));
    await app.click("nav-more");
    await app.find("more-menu");
    await app.click("menu-register");
    await app.waitForPath("/register");
    await app.find("opening-form");

    const filler = fill(data);
    await app.type("register-open-cash", "25000");
    await app.click("register-open-submit");
    await app.waitForText("register-error", (text) => text === `Hiba a kasszanyitás során: ${DISK_FULL}`);
    const page = await app.eval("return document.body.innerText");
    assert.doesNotMatch(page, /database|disk is full/);
    assert.equal((await app.invoke("get_active_shift")).value, null);
    const shot = await app.screenshot(shotFile("full-disk-register"));
    assert.equal(pngSize(shot).width, 1280);

    const log = findFile(home.env.XDG_STATE_HOME, "Vesko POS.log");
    assert.ok(log, "the till's log file");
    await waitFor(() => readFileSync(log, "utf8").includes("Command open_shift failed: database or disk is full"), {
      what: "the original text in the log",
    });

    // Room again: the same press opens the shift.
    rmSync(filler);
    await app.click("register-open-submit");
    await app.waitForText("register-success", (text) => text === "Kassza sikeresen megnyitva!");
    await app.find("shift-view");
    assert.equal((await app.invoke("get_active_shift")).value.opening_cash, 25000);
  } finally {
    if (app) await app.stop();
    await backOffice.stop();
    try {
      execFileSync("umount", ["-l", data]);
    } catch {}
    if (existsSync(home.root)) home.remove();
  }
});
