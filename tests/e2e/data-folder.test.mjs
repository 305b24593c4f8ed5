// A data folder the till cannot trust, met by the real program: a second start
// on it, a read-only folder, a folder or file it cannot open, a damaged pos.db.
// Each ends in a Hungarian box, a line on standard error and the folder left
// as it was. Tills on different folders run side by side.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync, writeSync, closeSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { BIN, BOOTED, launch, makeHome, provision, shotFile, signIn, startApp, startBackOffice, waitFor, xKeys, xShot, xWindows } from "./lib.mjs";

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

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The screen as a 1280 x 800 display would show the box: the part of the
// (larger) test screen around it.
function screenShot(box, name) {
  const file = shotFile(name);
  if (!file) return;
  const x = Math.max(0, Math.round(box.x + box.width / 2 - 640));
  const y = Math.max(0, Math.round(box.y + box.height / 2 - 400));
  execFileSync("import", ["-window", "root", "-crop", `1280x800+${x}+${y}`, "+repage", file]);
}

// A program that sees `dir` read-only, alone: a bind mount in a mount
// namespace of its own (root is not stopped by permission bits).
function readOnlyProgram(home, dir) {
  const wrapper = join(home.root, "read-only-data.sh");
  writeFileSync(
    wrapper,
    `#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "${dir}" "${BIN}" "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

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
    app = launch(home, { program: readOnlyProgram(home, dir) });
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

test("every refused start shows a Hungarian box naming the folder or file and what to do, and ends with status 101", async () => {
  const cases = [
    {
      name: "a read-only home where the till's own folder is not made yet",
      shot: "startup-read-only-home",
      arrange: (home) => ({ program: readOnlyProgram(home, home.env.XDG_DATA_HOME) }),
      place: (home) => dataDir(home),
      reason: "Read-only file system",
      notice: "A kassza nem tudja létrehozni az adatmappáját: ",
    },
    {
      name: "pos.lock is a folder",
      shot: "startup-lock-is-a-folder",
      arrange: (home) => {
        mkdirSync(join(dataDir(home), "pos.lock"), { recursive: true });
      },
      place: (home) => join(dataDir(home), "pos.lock"),
      reason: "Is a directory",
      notice: "A kassza nem tudja megnyitni az adatait: ",
    },
    {
      name: "pos.db is a folder",
      shot: "startup-db-is-a-folder",
      arrange: (home) => {
        mkdirSync(join(dataDir(home), "pos.db"), { recursive: true });
      },
      place: (home) => join(dataDir(home), "pos.db"),
      reason: "Is a directory",
      notice: "A kassza nem tudja megnyitni az adatait: ",
    },
  ];
  for (const c of cases) {
    const home = makeHome();
    let app;
    try {
      app = launch(home, c.arrange(home) ?? {});
      const where = c.place(home);
      const box = await noticeBox().catch((e) => assert.fail(`${c.name}: ${e.message}\n${app.output()}`));
      await says(app, new RegExp(`Failed to open database: ${escaped(where)}: ${c.reason}`));
      await says(app, new RegExp(`${escaped(c.notice + where)}.*indítsa újra a programot\\.`));
      assert.equal(xWindows().filter((w) => w.title === "Vesko POS" && w.width >= 1024).length, 0, c.name);
      xShot(box.id, shotFile(c.shot));
      screenShot(box, `${c.shot}-1280x800`);
      closeBox(box);
      const { code } = await app.exited;
      assert.equal(code, 101, `${c.name}: ${app.output()}`);
    } finally {
      await app?.kill();
      await app?.exited;
      home.remove();
    }
  }
});

test("tills on two data folders run side by side in one desktop session, and a start on either folder brings its own window forward", async () => {
  const homes = [makeHome(), makeHome()];
  const tills = [];
  let again;
  try {
    tills.push(await startApp(homes[0]));
    await waitFor(() => tills[0].eval(BOOTED), { what: "the first till's boot document" });
    const session = await tills[0].app.busAddress();
    tills.push(await startApp(homes[1], { bus: session }));
    await waitFor(() => tills[1].eval(BOOTED), { what: "the second till's boot document" });
    assert.equal(await tills[1].app.busAddress(), session);

    // Each works on its own folder.
    for (const [i, printer] of ["Zebra", "HP"].entries())
      assert.deepEqual(await tills[i].invoke("save_setting", { key: "printer_name", value: printer }), { ok: true, value: null });
    for (const [i, printer] of ["Zebra", "HP"].entries())
      assert.deepEqual(await tills[i].invoke("get_setting", { key: "printer_name" }), { ok: true, value: printer });
    assert.equal(xWindows().filter((w) => w.title === "Vesko POS" && w.width >= 1024).length, 2);

    // A start on either folder, in the same session, meets the till of that folder.
    for (const i of [1, 0]) {
      const pid = await tills[i].app.pid();
      again = launch(homes[i], { session });
      const box = await noticeBox();
      await says(again, new RegExp(`Vesko POS is already running on the data folder ${escaped(dataDir(homes[i]))} \\(process ${pid}\\)`));
      await says(again, new RegExp(`A kassza már fut ezen a gépen, ugyanezzel az adatmappával \\(${escaped(dataDir(homes[i]))}\\)\\. `));
      if (i === 1) screenShot(box, "startup-already-running-same-session-1280x800");
      closeBox(box);
      const { code } = await again.exited;
      assert.equal(code, 0, again.output());
      again = undefined;
      await waitFor(() => /another start of the program: the window is brought forward/.test(tills[i].app.output()), {
        what: `till ${i + 1}'s window brought forward`,
      });
      // The other till was not asked.
      const forward = tills.map((t) => (t.app.output().match(/the window is brought forward/g) ?? []).length);
      assert.deepEqual(forward, i === 1 ? [0, 1] : [1, 1]);
    }
    assert.deepEqual(await tills[1].invoke("get_setting", { key: "printer_name" }), { ok: true, value: "HP" });
  } finally {
    await again?.kill();
    await again?.exited;
    // The second lives in the first one's session: it ends first.
    for (const till of tills.reverse()) await till.stop();
    for (const home of homes) home.remove();
  }
});

// The keyring of one D-Bus session through secret-tool, as any program of that session sees it.
const secretTool = (session, args, input) =>
  execFileSync("secret-tool", args, {
    encoding: "utf8",
    input,
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session },
    stdio: ["pipe", "pipe", "ignore"],
  });

// How many of the till's entries in the keyring have these attributes too
// (secret-tool writes one "[path]" line for each on its standard output).
const keyringCount = (session, ...attributes) =>
  secretTool(session, ["search", "--all", "--unlock", "application", "eu.corvalin.pos", ...attributes])
    .split("\n")
    .filter((line) => line.startsWith("[")).length;

test("tills on two data folders in one keyring each call their own back office with its own credentials, and a till set up before the update still signs in", async () => {
  const homes = [makeHome(), makeHome(), makeHome()];
  const offices = await Promise.all(homes.map(() => startBackOffice()));
  // One D-Bus session with one keyring for every program of the test, as on one desktop.
  const desk = launch(homes[0], { program: "sleep", args: ["3600"] });
  const tills = [];
  try {
    const session = await desk.busAddress();
    // The till of an earlier version: its folder set up for the third back
    // office, its credentials in the keyring for the whole application.
    const earlier = dataDir(homes[2]);
    mkdirSync(earlier, { recursive: true, mode: 0o700 });
    execFileSync("sqlite3", [
      join(earlier, "pos.db"),
      `CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
       INSERT INTO settings VALUES ('pos_api_url', '${offices[2].url}'), ('api_url', '${offices[2].url}'),
         ('pos_token_expires', '${Math.floor(Date.now() / 1000) + 82800}');`,
    ]);
    for (const [key, value] of [["pos_token", offices[2].deviceToken], ["pos_refresh_token", offices[2].refreshToken]])
      secretTool(session, ["store", "--label", `eu.corvalin.pos ${key}`, "xdg:schema", "eu.corvalin.pos.Credential", "application", "eu.corvalin.pos", "key", key], value);

    // Two new folders, each set up for its own back office after the other.
    await provision(homes[0], offices[0], { session });
    await provision(homes[1], offices[1], { session });
    const folders = homes.map((h) => realpathSync(dataDir(h)));
    // Neither took the earlier version's entries: two entries each, and the earlier two beside them.
    const ofFolder = (folder, key) => keyringCount(session, "folder", folder, ...(key ? ["key", key] : []));
    assert.deepEqual(folders.map((f) => ofFolder(f)), [2, 2, 0]);
    assert.equal(keyringCount(session), 6);

    // Both at once, each signing its cashier in against its own back office.
    for (const i of [0, 1]) tills.push(await startApp(homes[i], { bus: session }));
    for (const i of [0, 1]) await signIn(tills[i], offices[i].staff[0]);
    // The third, from before the update, goes on with what it had.
    tills.push(await startApp(homes[2], { bus: session }));
    await signIn(tills[2], offices[2].staff[0]);

    // Each back office was called, only ever with credentials it issued.
    for (const [i, office] of offices.entries()) {
      const calls = (await office.get("/api/dev/requests")).filter((r) => !r.path.startsWith("/api/dev/"));
      assert.ok(calls.some((r) => r.path === "/api/auth/staff" && r.bearer === "device"), `back office ${i + 1}: ${JSON.stringify(calls)}`);
      assert.ok(calls.some((r) => r.path === "/api/auth/pin-login" && r.bearer === "device"), `back office ${i + 1}`);
      // (The loyalty rules are read without a token.)
      assert.deepEqual(calls.filter((r) => r.bearer === "unknown"), [], `back office ${i + 1}`);
    }
    // Every entry now belongs to one folder; the earlier one's went to the third.
    const total = keyringCount(session);
    assert.equal(folders.reduce((sum, f) => sum + ofFolder(f), 0), total, "no entry belongs to no folder");
    for (const folder of folders)
      assert.deepEqual(["pos_token", "pos_refresh_token"].map((key) => ofFolder(folder, key)), [1, 1], folder);
  } finally {
    for (const till of tills.reverse()) await till.stop();
    await desk.kill();
    await desk.exited;
    for (const office of offices) await office.stop();
    for (const home of homes) home.remove();
  }
});

test("a start on a held folder whose holder's bus accepts and never answers shows the already-running box within seconds, in its own session or in that one", async () => {
  const home = makeHome();
  const dir = dataDir(home);
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const lock = join(dir, "pos.lock");
  // A bus socket that takes every connection and never says a word: a frozen session.
  const silent = createServer(() => {});
  const socket = join(home.root, "silent-bus");
  await new Promise((resolve) => silent.listen(socket, resolve));
  writeFileSync(lock, "");
  const holder = spawn("flock", ["--exclusive", lock, "sleep", "3600"], { stdio: "ignore" });
  let app;
  try {
    await waitFor(() => {
      try {
        execFileSync("flock", ["--nonblock", lock, "true"]);
        return false;
      } catch {
        return true;
      }
    }, { what: "the folder held" });
    writeFileSync(lock, `${holder.pid}\n:1.42 unix:path=${socket}\n`);

    for (const session of [undefined, `unix:path=${socket}`]) {
      const started = Date.now();
      app = launch(home, { session });
      const box = await noticeBox();
      const waited = Date.now() - started;
      await says(app, /the running till's window could not be brought forward: no answer from its bus within 3000 ms/);
      await says(app, new RegExp(`Vesko POS is already running on the data folder ${escaped(dir)} \\(process ${holder.pid}\\)`));
      await says(app, /A kassza már fut ezen a gépen, ugyanezzel az adatmappával/);
      // The program's own start, the 3 s it gives the holder, and the box, on a busy machine.
      assert.ok(waited < 25000, `${session ?? "own session"}: the box came after ${waited} ms`);
      closeBox(box);
      const { code } = await app.exited;
      assert.equal(code, 0, app.output());
      await waitFor(() => !xWindows().some((w) => w.id === box.id), { what: "the box closed" });
      app = undefined;
    }
  } finally {
    await app?.kill();
    await app?.exited;
    holder.kill();
    silent.close();
    home.remove();
  }
});
