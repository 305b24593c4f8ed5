// A data folder the till cannot trust, met by the real program: a second start
// on it, a read-only folder, a damaged pos.db. Each ends in a Hungarian box,
// a line on standard error and the folder left as it was.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, openSync, readFileSync, readdirSync, readlinkSync, writeFileSync, writeSync, closeSync } from "node:fs";
import { join } from "node:path";
import { BIN, BOOTED, launch, makeHome, shotFile, startApp, waitFor, xKeys, xShot, xWindows } from "./lib.mjs";

const dataDir = (home) => join(home.env.XDG_DATA_HOME, "eu.corvalin.pos");

// The program's own box: titled as the program, smaller than any main window.
const noticeBox = () =>
  waitFor(() => xWindows().find((w) => w.title === "Vesko POS" && w.width > 150 && w.width < 1000 && w.height > 80), {
    what: "the start-up box",
  });

// Closes the box from the keyboard as a cashier would: Enter on "Rendben".
const closeBox = (box) => xKeys(["Return"], { at: { x: box.x + box.width / 2, y: box.y + 10 } });

// A line the program wrote; its output is read between the test's own steps.
// Not anchored: the D-Bus daemon of its session writes to the same pipe.
const says = (app, pattern) => waitFor(() => pattern.test(app.output()), { what: `the line ${pattern}` });

const fileOf = (path) => (existsSync(path) ? readFileSync(path) : null);

// The folder of a till that has run: settings written, pos.db-wal and
// pos.db-shm left beside the file as the program leaves them.
async function usedFolder(home) {
  const app = await startApp(home);
  try {
    await waitFor(() => app.eval(BOOTED), { what: "the boot document" });
    assert.deepEqual(await app.invoke("save_setting", { key: "printer_name", value: "Zebra" }), { ok: true, value: null });
  } finally {
    await app.stop();
  }
}

test("a second start on the same data folder says the till is already running and leaves the folder to the first", async () => {
  const home = makeHome();
  const first = await startApp(home);
  let second;
  try {
    await waitFor(() => first.eval(BOOTED), { what: "the boot document" });
    assert.deepEqual(await first.invoke("save_setting", { key: "printer_name", value: "Zebra" }), { ok: true, value: null });

    // A session of its own, as a start from another login or a terminal would have.
    second = launch(home);
    const box = await noticeBox();
    const pid = await second.pid();
    // While it tells the user, it holds none of the database's files.
    const open = readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try {
        return readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        return "";
      }
    });
    assert.deepEqual(open.filter((p) => /pos\.db/.test(p)), []);
    await says(second, /Vesko POS is already running on the data folder .*eu\.corvalin\.pos \(process \d+\)/);
    await says(second, /A kassza már fut ezen a gépen, ugyanezzel az adatmappával \(.*eu\.corvalin\.pos\)\. /m);
    xShot(box.id, shotFile("startup-already-running"));
    closeBox(box);
    const { code, signal } = await second.exited;
    assert.equal(signal, null);
    assert.equal(code, 0, second.output());

    // The first asked to come forward, and works on.
    await waitFor(() => /another start of the program: the window is brought forward/.test(first.app.output()), {
      what: "the first program's window brought forward",
    });
    assert.deepEqual(await first.invoke("get_setting", { key: "printer_name" }), { ok: true, value: "Zebra" });
    assert.equal(xWindows().filter((w) => w.title === "Vesko POS" && w.width >= 1024).length, 1);
  } finally {
    await second?.kill();
    await first.stop();
    home.remove();
  }
});

test("a read-only data folder ends start-up with status 101 and a Hungarian box before the window opens", async () => {
  const home = makeHome();
  let app;
  try {
    await usedFolder(home);
    const dir = dataDir(home);
    const before = fileOf(join(dir, "pos.db"));
    // The folder read-only for this program alone: a bind mount in a mount
    // namespace of its own (root is not stopped by permission bits).
    const wrapper = join(home.root, "read-only-data.sh");
    writeFileSync(
      wrapper,
      `#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "${dir}" "${BIN}" "$@"\n`,
    );
    chmodSync(wrapper, 0o755);
    app = launch(home, { program: wrapper });
    const box = await noticeBox();
    await says(app, new RegExp(`Failed to open database: ${dir}: Read-only file system`));
    await says(app, new RegExp(`A kassza nem tud írni az adatai közé: ${dir} csak olvasható\\. `));
    assert.equal(xWindows().filter((w) => w.title === "Vesko POS" && w.width >= 1024).length, 0);
    xShot(box.id, shotFile("startup-read-only"));
    closeBox(box);
    const { code } = await app.exited;
    assert.equal(code, 101, app.output());
    assert.deepEqual(fileOf(join(dir, "pos.db")), before);
  } finally {
    await app?.kill();
    await app?.exited;
    home.remove();
  }
});

test("a damaged pos.db stops the till with a box naming the file, which is left as it was with its -wal", async () => {
  const home = makeHome();
  let app;
  try {
    await usedFolder(home);
    const file = join(dataDir(home), "pos.db");
    const sql = (...args) => execFileSync("sqlite3", [file, ...args], { encoding: "utf8" }).trim();
    sql("PRAGMA wal_checkpoint(TRUNCATE);");
    const [page, size] = sql("SELECT rootpage FROM sqlite_master WHERE name = 'settings';", "PRAGMA page_size;").split("\n").map(Number);
    // One page of the file overwritten, as a failing disk leaves it...
    const fd = openSync(file, "r+");
    writeSync(fd, Buffer.alloc(size, 0x5a), 0, size, (page - 1) * size);
    closeSync(fd);
    // ...and sales made after it still in the -wal.
    sql(".dbconfig no_ckpt_on_close on", "INSERT INTO orders (pid, order_number, total) VALUES ('p1', 'R-1', 1990);");
    const db = fileOf(file);
    const wal = fileOf(file + "-wal");
    assert.ok(wal && wal.length > 0);

    app = launch(home);
    const box = await noticeBox();
    await says(app, new RegExp(`Failed to open database: ${file}: the file is damaged: .+`));
    await says(app, new RegExp(`A kassza adatfájlja megsérült: ${file}\\. `));
    xShot(box.id, shotFile("startup-damaged-file"));
    closeBox(box);
    const { code } = await app.exited;
    assert.equal(code, 101, app.output());
    assert.deepEqual(fileOf(file), db);
    assert.deepEqual(fileOf(file + "-wal"), wal);
  } finally {
    await app?.kill();
    await app?.exited;
    home.remove();
  }
});
