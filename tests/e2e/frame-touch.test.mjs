// The frame at a real counter: a touch screen (the coarse-pointer rules forced
// on) and the 1024 x 600 minimum window beside the usual 1280 x 800: touch
// targets, the PIN pad, the sign-in card, the settings screen, the start screen
// and the on-screen keyboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withTill, signIn, staffItem, waitFor, shotFile, forceCoarsePointer, shortControls, resize } from "./lib.mjs";

const cashier = (backOffice) => backOffice.staff.find((s) => s.role === "staff");

const view = (app) => app.eval("return { width: window.innerWidth, height: window.innerHeight }");

// The element's box in the view.
const rectOf = (app, testid) =>
  app.eval(
    `const r = document.querySelector('[data-testid="' + arguments[0] + '"]').getBoundingClientRect();
     return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };`,
    testid,
  );

// The settings cards run in rows down a scrolling page; the window's driver
// does not scroll inside it by itself, so a field is brought into view first.
async function reveal(app, testid) {
  await app.eval(`document.querySelector('[data-testid="${testid}"]').scrollIntoView({ block: "center" }); return true`);
  return testid;
}

async function pressKey(app, key) {
  await app.call("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
  });
}
const ENTER = "\uE007";
const SPACE = "\uE00D";

async function assertTall(app, selector, where) {
  // Boxes that pop in are scaled down until their animation ends.
  await app.run(`const done = arguments[0];
    Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished))
      .then(() => done(true), () => done(true));`);
  assert.deepEqual(await shortControls(app, selector), [], `controls under 44 px ${where}`);
}

// The whole sign-in card, message included, lies inside the view with nothing to scroll.
async function assertCardFits(app, where) {
  const { height } = await view(app);
  const card = await rectOf(app, "login-card");
  assert.ok(card.top >= 0 && card.bottom <= height, `${where}: card ${card.top}..${card.bottom} in a view ${height} high`);
  const submit = await rectOf(app, "login-submit");
  assert.ok(submit.bottom <= height, `${where}: "Belépés" at ${submit.bottom}, view ${height}`);
  const scroll = await app.eval(
    "const p = document.querySelector('.login-page'); return p.scrollHeight - p.clientHeight;",
  );
  assert.ok(scroll <= 0, `${where}: the sign-in page scrolls by ${scroll} px`);
}

// The header's two groups stay apart and inside the window.
async function assertHeaderFits(app, where) {
  const fit = await app.eval(`
    const h = document.querySelector('[data-testid="pos-header"]');
    const left = h.querySelector('.left').getBoundingClientRect();
    const right = h.querySelector('.right').getBoundingClientRect();
    let widest = 0;
    for (const el of h.querySelectorAll('.left *, .right *')) widest = Math.max(widest, el.getBoundingClientRect().right);
    return { gap: right.left - left.right, rightEdge: right.right, widest, width: window.innerWidth, overflow: h.scrollWidth - h.clientWidth };`);
  assert.ok(fit.gap >= 0, `${where}: the header groups overlap by ${-fit.gap} px`);
  assert.ok(fit.rightEdge <= fit.width && fit.widest <= fit.width, `${where}: the header reaches ${fit.widest} of ${fit.width}`);
  assert.ok(fit.overflow <= 0, `${where}: the header overflows by ${fit.overflow} px`);
}

test("at 1024 x 600 on a touch screen the sign-in pad, the header and the settings fit and every control is 44 px high", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await resize(app, 1024, 600);
    await app.waitForPath("/login");
    assert.ok((await forceCoarsePointer(app)) > 0, "the style sheets hold coarse-pointer rules");

    await staffItem(app, member.name);
    await assertTall(app, '[data-testid="login-card"]', "on the staff list");
    await assertTall(app, '[data-testid="pos-header"]', "in the signed-out header");

    // The pad typed by clicks, then Enter and Space: the keyboard types nothing.
    await app.click(await staffItem(app, member.name));
    await app.find("selected-staff");
    for (const digit of "0000") await app.click(`pin-key-${digit}`);
    await waitFor(async () => (await app.attr("pin-dots", "data-length")) === "4", { what: "four dots" });
    assert.equal(await app.eval("return document.activeElement === document.body"), true, "no pad key holds the focus");
    await pressKey(app, ENTER);
    await pressKey(app, SPACE);
    assert.equal(await app.attr("pin-dots", "data-length"), "4");
    assert.equal(await app.path(), "/login");
    await assertTall(app, '[data-testid="login-card"]', "on the PIN entry");

    // The demo cashier's PIN is never 0000: a refusal, and the card with its message still fits.
    assert.notEqual(member.pin, "0000");
    await app.click("login-submit");
    await waitFor(async () => (await app.text("login-error")) === "Hibás PIN-kód", { what: "the wrong-PIN message" });
    await assertCardFits(app, "1024 x 600 with the wrong-PIN message");
    await app.screenshot(shotFile("touch-1024-sign-in-wrong-pin"));

    await app.click("change-staff");
    await signIn(app, member);
    // The sale screen, once its first catalog download has finished.
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the first download" });
    await assertTall(app, '[data-testid="pos-header"]', "in the header");
    await assertHeaderFits(app, "1024 wide");
    await app.screenshot(shotFile("touch-1024-frame"));
    // The notification bell's place: a 44 px button there still leaves the header fitting.
    await app.eval(`const bell = document.createElement("button");
      bell.id = "stand-in-bell"; bell.style.cssText = "width:44px;height:44px;padding:0";
      document.querySelector('[data-slot="notification-bell"]').append(bell); return true;`);
    await assertHeaderFits(app, "1024 wide with a bell");
    await app.eval("document.getElementById('stand-in-bell').remove(); return true");

    await app.click("nav-more");
    await app.find("more-menu");
    await assertTall(app, '[data-testid="more-menu"]', "in the Több menu");
    await app.click("menu-about");
    await app.find("about-ok");
    await assertTall(app, '[data-testid="about-overlay"]', "in the About box");
    await app.screenshot(shotFile("touch-1024-about"));
    await app.click("about-ok");
    await waitFor(async () => (await app.findAll("about-ok")).length === 0, { what: "the About box to close" });

    await app.click("nav-more");
    await app.click("menu-settings");
    await app.waitForPath("/settings");
    await app.find("settings-save");
    await forceCoarsePointer(app);
    await assertTall(app, ".settings-page", "on the settings screen");
    // The save button is on screen without scrolling, at the bottom right.
    const { width, height } = await view(app);
    const save = await rectOf(app, "settings-save");
    assert.ok(save.bottom <= height && save.top >= 0, `"Beállítások mentése" at ${save.top}..${save.bottom}, view ${height}`);
    assert.ok(save.right > width - 60, `"Beállítások mentése" ends at ${save.right} of ${width}`);

    // A PIN message stands above "PIN mentése".
    await app.eval(`document.querySelector('[data-testid="settings-pin"]').scrollIntoView({ block: "center" }); return true`);
    await app.type("settings-pin", "1234");
    await app.type("settings-pin-confirm", "1235");
    await app.click("settings-pin-save");
    await waitFor(async () => (await app.text("settings-pin-message")) === "A két PIN nem egyezik.", { what: "the PIN message" });
    const message = await rectOf(app, "settings-pin-message");
    const pinSave = await rectOf(app, "settings-pin-save");
    assert.ok(message.bottom <= pinSave.top, `the PIN message (${message.top}..${message.bottom}) above the button (${pinSave.top})`);
    await app.screenshot(shotFile("touch-1024-settings"));
    await app.eval(`document.querySelector('[data-testid="settings-scroll"]').scrollTo(0, 1e6); return true`);
    await app.screenshot(shotFile("touch-1024-settings-end"));
  });
});

test("at 1280 x 800 the sign-in card fits with its message, and the on-screen keyboard stays inside a window that shrinks", async () => {
  await withTill(async (app, backOffice) => {
    const member = cashier(backOffice);
    await app.waitForPath("/login");
    await forceCoarsePointer(app);
    await app.click(await staffItem(app, member.name));
    for (const digit of "0000") await app.click(`pin-key-${digit}`);
    await app.click("login-submit");
    await waitFor(async () => (await app.text("login-error")) === "Hibás PIN-kód", { what: "the wrong-PIN message" });
    await assertCardFits(app, "1280 x 800 with the wrong-PIN message");
    await assertTall(app, '[data-testid="login-card"]', "on the PIN entry at 1280");
    await app.screenshot(shotFile("touch-1280-sign-in-wrong-pin"));

    await app.click("change-staff");
    await signIn(app, member);
    await waitFor(async () => (await app.findAll("category-card")).length > 0, { what: "the first download" });
    await assertHeaderFits(app, "1280 wide");
    await assertTall(app, '[data-testid="pos-header"]', "in the header at 1280");
    await app.screenshot(shotFile("touch-1280-frame"));

    // The keyboard is placed at the bottom of the tall window ...
    await app.click("nav-more");
    await app.click("menu-settings");
    await app.waitForPath("/settings");
    await app.click(await reveal(app, "settings-cashier-name"));
    await app.find("virtual-keyboard");
    const inside = async (where) => {
      const { width, height } = await view(app);
      const kb = await rectOf(app, "virtual-keyboard");
      assert.ok(kb.top >= 0 && kb.bottom <= height && kb.left >= 0 && kb.right <= width, `${where}: keyboard ${JSON.stringify(kb)} in ${width} x ${height}`);
    };
    await inside("1280 x 800");
    await app.screenshot(shotFile("touch-1280-settings-keyboard"));

    // ... and kept inside when the window shrinks while it is open,
    await resize(app, 1024, 600);
    await waitFor(async () => {
      const kb = await rectOf(app, "virtual-keyboard");
      return kb.bottom <= (await view(app)).height;
    }, { what: "the keyboard to come back inside" });
    await inside("after the resize");
    await app.screenshot(shotFile("touch-1024-settings-keyboard"));

    // ... and when it opens again in the small window.
    await pressKey(app, "\uE00C"); // Escape
    await waitFor(async () => (await app.findAll("virtual-keyboard")).length === 0, { what: "the keyboard to close" });
    await app.click(await reveal(app, "settings-printer-name"));
    await app.click(await reveal(app, "settings-cashier-name"));
    await app.find("virtual-keyboard");
    await inside("reopened at 1024 x 600");
  });
});
