// Two phones take orders through a relay that spoils about 30 % of their exchanges with the
// service (relay.mjs: answers dropped after the service answered, held 2–8 s, cut halfway, the
// Wi-Fi gone for 3–7 s), each waiter tapping dishes and sends and retrying what the screen calls
// not sent, as a waiter does. Then, with the relay passing everything: every dish tapped is in
// the database exactly once, at its table, in its waiter's order; every send the screen called
// sent was stored; each phone's screen shows its tables' orders as stored; nothing a finger aims
// at moved when the banner of a lost connection came or went; and the service answered every
// request it had whole (no 408). Before them, a third phone meets a planned fault the draw
// rarely gives: answers cut right after their status line.
//
// The choices (faults, dishes, quantities, what a waiter does after a failed send) come from a
// seed, printed at the start: VELMORA_RELAY_SEED=N runs the same choices again (the order of
// the two phones' exchanges still depends on timing). VELMORA_RELAY_SENDS sets the sends per
// phone; VELMORA_RELAY_LOG names a file for every exchange and what each screen said, as JSON.
// What it needs, and when it is skipped: harness.mjs.
import fs from "node:fs";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { WAIT, closeBrowser, dir, launchBrowser, phone, rows, seed, service, sql, startService, stopService } from "./harness.mjs";
import { Relay } from "./relay.mjs";
import { runSeed, stream } from "./seeded.mjs";

const SEED = runSeed();
const SENDS = Number(process.env.VELMORA_RELAY_SENDS) || 30; // per phone
const SETTLE = { timeout: 120000 };                          // a send's answer, whatever the relay does
const TRIES = 40;                                            // retries of one send before giving up
console.log(`relay seed ${SEED} (VELMORA_RELAY_SEED=${SEED} repeats its choices), ${SENDS} sends per phone`);

// Each phone's waiter and tables; the dishes of the seed (harness.mjs) with their tabs.
const PHONES = [
  { name: "A", waiter: "ნინო", tables: [1, 3, 5, 7] },
  { name: "B", waiter: "გიორგი", tables: [2, 4, 6, 8] },
];
const DISHES = [
  [1, "ხინკალი", "ცხელი კერძები"], [2, "ლუდი", "სასმელები"], [3, "მწვადი", "ცხელი კერძები"],
  [4, "ფხალი", "ცივი კერძები"], [5, "ოლივიე", "სალათები"], [6, "ნაპოლეონი", "დესერტები"],
  [7, "ყავა", "ცხელი სასმელები"], [8, "ხილის ასორტი", "ხილი და ბოსტნეული"],
].map(([id, name, type]) => ({ id, name, type }));
// As typed; 0.3 has no exact double, 2.25 and 0.5 do.
const QUANTITIES = ["1", "1", "2", "3", "4", "1,5", "0,5", "0,3", "2,25"];
const typed = (q) => Number(q.replace(",", "."));

// ---- what the screen says, recorded in the page as it happens ----------------------------

// Runs in each page before the app. Records the sends the table's screen shows (their state,
// reason and lines), each "გაიგზავნა." with the send that was going out and the order's lines
// then on screen, where each tap landed, an order going from its table's screen, and, each time
// the banner of a lost connection comes or goes, whether what a finger aims at moved: the boxes
// are read with the banner as it is now and as it was, in the same task, so that nothing but
// the banner differs.
function recordScreen() {
  const log = (window.velmoraScreen = { sends: [], sent: [], banner: [], taps: [], order: [] });
  const AIMED = ["#back", "#search", "#types .type", "#dishes .dish", "#send", "#unsent .retry", "#open-table",
                 "#tables .table-button", "#show-ready"];
  const boxes = () => {
    const all = {};
    for (const selector of AIMED)
      document.querySelectorAll(selector).forEach((e, i) => {
        if (!e.getClientRects().length) return;
        const r = e.getBoundingClientRect();
        all[`${selector} ${i}`] = [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10);
      });
    return all;
  };
  const lines = (list) => [...list.querySelectorAll("li.line")].map((li) =>
    ({ id: Number(li.dataset.line || 0), name: li.querySelector(".name").textContent, qty: li.querySelector(".qty").textContent.split(" × ")[0] }));
  const sends = () => [...document.querySelectorAll("#unsent .send")].map((s) =>
    ({ state: s.classList[1], error: s.querySelector(".error")?.textContent ?? "", items: lines(s) }));
  const table = () => (document.getElementById("table").hidden ? 0 : Number(/\d+/.exec(document.getElementById("title").textContent)?.[0] ?? 0));
  const view = () => [...document.querySelectorAll("main > .view")].find((v) => !v.hidden)?.id ?? "";

  // Where each tap landed, for a failure's message.
  document.addEventListener("click", (e) => {
    const t = e.target;
    log.taps.push({ at: Date.now(), x: Math.round(e.clientX), y: Math.round(e.clientY),
                    on: `${t.tagName.toLowerCase()}${t.id ? "#" + t.id : ""}${t.className ? "." + String(t.className).split(" ").join(".") : ""} "${t.textContent.trim().slice(0, 30)}"` });
  }, true);

  document.addEventListener("DOMContentLoaded", () => {
    const banner = document.getElementById("offline");
    const bannerWatch = new MutationObserver(() => {
      bannerWatch.takeRecords();
      const shown = !banner.hidden;
      const now = boxes();
      banner.hidden = shown; // as it was
      const then = boxes();
      banner.hidden = !shown;
      bannerWatch.takeRecords();
      const moved = [...new Set([...Object.keys(now), ...Object.keys(then)])]
        .filter((k) => JSON.stringify(now[k]) !== JSON.stringify(then[k]))
        .map((k) => ({ target: k, before: then[k] ?? null, after: now[k] ?? null }));
      log.banner.push({ at: Date.now(), shown, view: view(), scrollY: window.scrollY, measured: Object.keys(now).length, moved });
    });
    bannerWatch.observe(banner, { attributes: true, attributeFilter: ["hidden"] });

    // The order going from a table's screen while it is shown (the table taken for free).
    const order = document.getElementById("busy-table");
    new MutationObserver(() => {
      if (order.hidden && !document.getElementById("table").hidden) log.order.push({ at: Date.now(), table: table() });
    }).observe(order, { attributes: true, attributeFilter: ["hidden"] });

    let shownSends = [];
    let shownKey = "[]";
    new MutationObserver((records) => {
      const said = records.some((r) => r.target.id === "message" && [...r.addedNodes].some((n) => n.textContent === "გაიგზავნა."));
      if (said)
        log.sent.push({ at: Date.now(), table: table(), send: shownSends.find((s) => s.state === "sending")?.items ?? null,
                        lines: lines(document.getElementById("lines")), order: !document.getElementById("busy-table").hidden });
      const now = sends();
      const key = JSON.stringify(now);
      if (key === shownKey) return;
      shownKey = key;
      shownSends = now;
      log.sends.push({ at: Date.now(), table: table(), sends: now });
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["class"] });
  });
}

// ---- a waiter at work ----------------------------------------------------------------------

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the screen shows now, and where the last taps landed, for a failure's message.
async function screen(page) {
  return page.evaluate(() => ["#title", "#unsent", "#draft", "#message", "#offline", "#free-table", "#busy-table"]
    .map((s) => `${s}: ${document.querySelector(s)?.hidden ? "(hidden)" : document.querySelector(s)?.innerText}`)
    .concat(window.velmoraScreen.taps.slice(-3).map((t) => `tapped at ${t.x},${t.y}: ${t.on}`))
    .join("\n"));
}

// A finger on an element: brought to the middle of the screen as a waiter scrolls to it, then
// tapped where it is. A list drawn again meanwhile (the floor, a send's state) has put a new
// element in its place: the finger finds that one. With `gone`, a button that went from the
// screen just before the tap is no failure: the tap gives false.
async function tap(page, selector, { gone = false } = {}) {
  for (let attempt = 1; ; attempt++) {
    const target = await page.waitForSelector(selector, { visible: true, timeout: gone ? 2000 : WAIT.timeout })
      .catch((e) => { if (!gone) throw e; });
    if (!target) return false;
    try {
      await target.evaluate((e) => e.scrollIntoView({ block: "center", inline: "center" }));
      await target.tap();
      return true;
    } catch (e) {
      const replaced = /detached|not clickable|not an Element/i.test(e.message);
      if (!replaced || attempt >= 5) throw e;
    }
  }
}

// Waits a little for what a tap should have done; a tap that landed elsewhere never does it.
async function landed(page, check, arg, message) {
  await page.waitForFunction(check, { timeout: 15000 }, arg).catch(async () => {
    throw new Error(`${message}; the screen shows:\n${await screen(page)}`);
  });
}

class Waiter {
  constructor(who, address, { page, errors }) {
    Object.assign(this, who, { address, page, errors });
    this.random = stream(SEED, `phone ${who.name}`);
    this.taps = [];      // {table, dish, qty} of every dish added
    this.sends = 0;      // taps of "გაგზავნა" with new lines
    this.retries = 0;    // taps of "ხელახლა გაგზავნა"
    this.left = 0;       // tables left with a send not sent
  }

  async start() {
    const { page } = this;
    await page.goto(this.address);
    await page.waitForSelector(`[data-waiter="${this.waiter}"]`, WAIT);
    await tap(page, `[data-waiter="${this.waiter}"]`);
    await page.waitForSelector("#tables [data-table]", WAIT);
  }

  async toFloor() {
    if (await this.page.$eval("#floor", (e) => e.hidden)) await tap(this.page, "#back");
    await this.page.waitForSelector("#floor:not([hidden]) #tables [data-table]", WAIT);
  }

  // Opens table `n` (or finds it open) and waits for its order and the menu, as a waiter looks
  // before tapping: the order's lines, when they come, push what lies below them down. An opening
  // whose answers were all lost is told on the screen, and the table is tried again.
  async enter(n) {
    const { page } = this;
    await this.toFloor();
    await tap(page, `[data-table="${n}"]`);
    const until = Date.now() + 240000;
    for (;;) {
      assert.ok(Date.now() < until, `phone ${this.name}: table ${n} never opened:\n${await screen(page)}`);
      const at = await page.waitForFunction(() => {
        const shown = (id) => !document.getElementById(id).hidden;
        if (shown("busy-table") && document.querySelector("#dishes [data-dish]") &&
            (shown("empty-order") || document.querySelector("#lines [data-line]"))) return "open";
        if (shown("free-table") && !document.getElementById("open-table").disabled) return "free";
        return false;
      }, { timeout: 20000 }).then((h) => h.jsonValue(), () => "waiting");
      if (at === "open") return;
      if (at === "free") {
        // The floor read meanwhile may show it opened by an earlier tap: then there is no button.
        if (!(await tap(page, "#open-table", { gone: true }))) continue;
        await page.waitForFunction(() => document.getElementById("open-table").disabled || !document.getElementById("busy-table").hidden,
          { timeout: 5000 }).catch(() => {});
      } else {
        // No menu or floor read yet (their readings failed): the waiter goes back and in again.
        await this.toFloor();
        await tap(page, `[data-table="${n}"]`);
      }
    }
  }

  // Adds a dish from the menu by one of the ways a waiter finds it: the whole menu, its tab, or
  // its name typed in the search box. Each tap must land on what it aimed at.
  async addDish(table) {
    const { page, random } = this;
    const dish = random.pick(DISHES);
    const qty = random.pick(QUANTITIES);
    const way = random.pick(["all", "tab", "search"]);
    const tab = way === "tab" ? dish.type : "ყველა";
    if (await page.$eval("#search", (e) => e.value !== "")) {
      await page.$eval("#search", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
    }
    const tabs = await page.$$eval("#types .type", (all) => all.map((b) => b.textContent));
    const chosen = await page.$eval("#types .type.chosen", (b) => b.textContent);
    if (chosen !== tab) {
      await tap(page, `#types .type:nth-child(${tabs.indexOf(tab) + 1})`);
      await landed(page, (t) => document.querySelector("#types .type.chosen")?.textContent === t, tab,
        `phone ${this.name}: the tap on the tab "${tab}" landed elsewhere`);
    }
    if (way === "search") {
      await tap(page, "#search");
      await landed(page, () => document.activeElement?.id === "search", null, `phone ${this.name}: the tap on the search box landed elsewhere`);
      await page.keyboard.type(dish.name.slice(0, 3));
    }
    await tap(page, `#dishes [data-dish="${dish.id}"]`);
    await landed(page, () => document.getElementById("quantity").open, null, `phone ${this.name}: the tap on "${dish.name}" landed elsewhere`);
    assert.equal(await page.$eval("#quantity-dish", (e) => e.textContent), dish.name, `phone ${this.name}: the tap on "${dish.name}" landed elsewhere`);
    await page.keyboard.type(qty); // replaces the proposed quantity, which is selected
    await tap(page, "#add");
    await page.waitForSelector("#quantity:not([open])", WAIT);
    this.taps.push({ table, dish: dish.id, name: dish.name, qty });
  }

  // Taps `selector` (a send or a retry), waits until the screen shows a send going out, then
  // until it says how it went: "sent" (no send waits; new lines may, for the next "გაგზავნა"),
  // "failed" or "refused".
  async press(selector) {
    const { page } = this;
    const mark = await page.evaluate(() => window.velmoraScreen.sends.length);
    await tap(page, selector);
    try {
      await page.waitForFunction((m) => window.velmoraScreen.sends.slice(m).some((e) => e.sends.some((s) => s.state === "sending")), WAIT, mark);
      const how = await page.waitForFunction(() => {
        const stuck = document.querySelector("#unsent .send.failed, #unsent .send.refused");
        if (stuck) return stuck.classList[1];
        return document.getElementById("unsent").hidden ? "sent" : false;
      }, SETTLE);
      return how.jsonValue();
    } catch (e) {
      throw new Error(`phone ${this.name}: ${e.message} after tapping ${selector}; the screen shows:\n${await screen(page)}`);
    }
  }

  // Gets what waits at this table sent: retries, now and then with another dish added first, and
  // new lines left by a send that failed before them. With `mayLeave`, the waiter may also walk
  // away from a failed send (it waits on the phone).
  async settle(table, how, mayLeave) {
    for (let tries = 0; ; tries++) {
      assert.notEqual(how, "refused", `phone ${this.name}: a send was refused:\n${await screen(this.page)}`);
      assert.ok(tries < TRIES, `phone ${this.name}: table ${table} not sent after ${TRIES} tries:\n${await screen(this.page)}`);
      if (how === "sent") {
        if (await this.page.$eval("#draft", (e) => e.hidden)) return true;
        how = await this.press("#send");
        continue;
      }
      const choice = this.random.next();
      await pause(this.random.integer(200, 1500)); // reads what the screen says
      if (mayLeave && choice < 0.15) {
        this.left += 1;
        return false;
      }
      if (mayLeave && choice < 0.35) {
        await this.addDish(table);
        this.sends += 1;
        how = await this.press("#send");
      } else {
        this.retries += 1;
        how = await this.press("#unsent .retry");
      }
    }
  }

  // Whether the table's screen shows a send not sent.
  unsent() {
    return this.page.$eval("#unsent", (e) => !e.hidden && !!e.querySelector(".send"));
  }

  // The shift: table after table, a few sends at each, until it made its sends.
  async work() {
    for (let round = 0; this.sends < SENDS; round++) {
      const table = this.tables[round % this.tables.length];
      await this.enter(table);
      if (await this.unsent()) {
        if (!(await this.settle(table, "failed", true))) continue;
      }
      for (let k = this.random.integer(2, 5); k > 0 && this.sends < SENDS; k--) {
        for (let d = this.random.integer(1, 3); d > 0; d--) await this.addDish(table);
        this.sends += 1;
        if (!(await this.settle(table, await this.press("#send"), true))) break;
      }
    }
  }

  // The end of the shift, the relay passing everything: each table marked with lines waiting is
  // visited, and its send retried (its new lines sent) until the screen says it was sent.
  async finish() {
    await this.toFloor();
    for (const table of this.tables) {
      if (!(await this.page.$(`[data-table="${table}"] .badge`))) continue;
      await this.enter(table);
      await this.settle(table, (await this.unsent()) ? await this.press("#unsent .retry") : "sent", false);
      await this.toFloor();
    }
    const waiting = await this.page.$$eval("#tables .badge", (all) => all.map((b) => b.closest("[data-table]").dataset.table));
    assert.deepEqual(waiting, [], `phone ${this.name}: tables still marked with lines to send`);
  }

  // The order of each table as the screen shows it: line IDs, once they are those stored.
  async shownOrders(stored) {
    const shown = {};
    for (const table of this.tables.filter((t) => this.taps.some((x) => x.table === t))) {
      await this.enter(table);
      const want = stored.filter((l) => l.TableNum === table).map((l) => l.ID).sort((a, b) => a - b);
      await this.page.waitForFunction((ids) => JSON.stringify([...document.querySelectorAll("#lines [data-line]")]
        .map((l) => Number(l.dataset.line)).sort((a, b) => a - b)) === JSON.stringify(ids), WAIT, want).catch(() => {});
      shown[table] = await this.page.$$eval("#lines [data-line]", (all) => all.map((l) => Number(l.dataset.line)).sort((a, b) => a - b));
    }
    await this.toFloor();
    return shown;
  }

  async screenLog() {
    return this.page.evaluate(() => window.velmoraScreen);
  }
}

// ---- the run -----------------------------------------------------------------------------

// A multiset of keys: key → count.
const tally = (list, key) => list.reduce((all, x) => all.set(key(x), (all.get(key(x)) ?? 0) + 1), new Map());
const differences = (want, got) => [...new Set([...want.keys(), ...got.keys()])]
  .filter((k) => want.get(k) !== got.get(k))
  .map((k) => `${k}: tapped ${want.get(k) ?? 0}, found ${got.get(k) ?? 0}`);

let relay;

// Tables 1 to 8 for the two phones, 9 for the planned faults.
before(async () => {
  seed();
  sql(`UPDATE Parametres SET Tables = 9;
       INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa) VALUES (0, '', 7, 0, 0), (0, '', 8, 0, 0), (0, '', 9, 0, 0);`);
  await startService();
  await launchBrowser();
  relay = new Relay(service.port, stream(SEED, "relay"));
});

after(async () => {
  await closeBrowser();
  await relay?.close();
  await stopService();
  fs.rmSync(dir, { recursive: true, force: true });
  // A socket the relay or the browser left open must not keep the test running once it has
  // told its results (the exit code is node:test's own).
  setTimeout(() => process.exit(), 5000).unref();
});

async function phoneThrough(who) {
  const p = await phone();
  p.network.mayFail = true;
  await p.page.evaluateOnNewDocument(recordScreen);
  return new Waiter(who, await relay.entrance(who.name), p);
}

describe("an answer cut off after its status line", () => {
  // A browser takes such an answer, over plain HTTP, for a whole one without a body: the app must
  // not read it as an empty floor (every table free, this phone's tables forgotten) nor as a send
  // placing no line.
  it("is a lost connection to the app: the floor keeps the table, the send is retried and placed once", async () => {
    const w = await phoneThrough({ name: "C", waiter: "ნინო", tables: [9] });
    const { page } = w;
    await w.start();
    await w.enter(9);
    await w.addDish(9);
    assert.equal(await w.settle(9, await w.press("#send"), false), true);
    const mark = await page.evaluate(() => ({ banner: window.velmoraScreen.banner.length, order: window.velmoraScreen.order.length }));

    // The floor is read after a change; its answer is cut.
    relay.plan("GET", "/floor", "cut-head");
    sql("UPDATE Parametres SET dawesebuleba = dawesebuleba || '.'");
    await page.waitForFunction((m) => window.velmoraScreen.banner.slice(m).some((b) => b.shown), WAIT, mark.banner)
      .catch(async () => assert.fail(`the cut answer was not taken for a lost connection:\n${await screen(page)}`));
    await page.waitForSelector("#offline", { ...WAIT, hidden: true });
    assert.deepEqual(await page.evaluate((m) => window.velmoraScreen.order.slice(m), mark.order), [], "the order went from the table's screen");

    // The answer to a send is cut: the send is not said to have placed nothing, and its retry
    // places it once.
    await w.addDish(9);
    relay.plan("POST", "/shekveta", "cut-head");
    assert.equal(await w.press("#send"), "failed");
    assert.equal(await page.$eval("#unsent .send .error", (e) => e.textContent), "სერვისთან კავშირი არ არის.");
    assert.equal(await w.settle(9, await w.press("#unsent .retry"), false), true);
    const key = (x) => `dish ${x.dish} × ${x.qty}`;
    assert.deepEqual(differences(tally(w.taps.map((t) => ({ ...t, qty: typed(t.qty) })), key),
                                 tally(rows("SELECT Kerdzi_N AS dish, Raodenoba AS qty FROM Shekvetebi WHERE TableNum = 9"), key)), []);

    await w.toFloor();
    await page.waitForSelector('[data-table="9"][data-mine="yes"]', WAIT);
    assert.equal(relay.exchanges.filter((ex) => ex.fault === "cut-head" && ex.outcome).length, 2);
    assert.deepEqual(w.errors, []);
    await w.page.browserContext().close();
  });
});

describe("two phones through a relay that spoils their exchanges", () => {
  let waiters = [];
  let stored = [];  // the lines of the tables, as the database has them at the end
  let screens = []; // each phone's record of its screen
  let shown = [];   // each phone's orders as its screen shows them at the end
  const started = Date.now();

  before(async () => {
    for (const who of PHONES) waiters.push(await phoneThrough(who));
    await Promise.all(waiters.map((w) => w.start()));

    relay.spoiling = true;
    await Promise.all(waiters.map((w) => w.work()));
    relay.spoiling = false;
    await Promise.all(waiters.map((w) => w.finish()));

    stored = rows(`SELECT s.ID, s.TableNum, s.Kerdzi_N, s.Kerdzi_DAS, s.Raodenoba, s.OFFICIANT, s.USERNUM, b.USERNUM AS TableOrder
                   FROM Shekvetebi s LEFT JOIN busytable b ON b.TableNum = s.TableNum
                   WHERE s.TableNum IN (${PHONES.flatMap((p) => p.tables).join(", ")}) ORDER BY s.ID`);
    shown = await Promise.all(waiters.map((w) => w.shownOrders(stored)));
    screens = await Promise.all(waiters.map((w) => w.screenLog()));
  });

  after(() => {
    if (!relay) return;
    report();
    if (process.env.VELMORA_RELAY_LOG)
      fs.writeFileSync(process.env.VELMORA_RELAY_LOG, JSON.stringify({ seed: SEED, exchanges: relay.exchanges, outages: relay.outages,
        taps: waiters.map((w) => w.taps), screens }, null, 1));
  });

  // What the run was, for whoever reads the test's output.
  function report() {
    const failedTexts = {};
    const logOf = (i) => screens[i] ?? { sends: [], sent: [], banner: [] };
    screens.forEach((s) => s.sends.forEach((e) => e.sends.filter((x) => x.state === "failed").forEach((x) => {
      failedTexts[x.error] = (failedTexts[x.error] ?? 0) + 1;
    })));
    console.log(JSON.stringify({
      seed: SEED,
      seconds: Math.round((Date.now() - started) / 1000),
      phones: waiters.map((w, i) => ({ phone: w.name, sends: w.sends, dishes: w.taps.length, retries: w.retries, left: w.left,
                                       sent: logOf(i).sent.length, banners: logOf(i).banner.length })),
      relay: relay.summary(),
      failedOnScreen: failedTexts,
    }, null, 1));
    for (const s of relay.stalls) console.log(`408 to a whole request: ${JSON.stringify(s)}`);
  }

  it("has each dish tapped in the database once, at its table, in its waiter's order", () => {
    const taps = waiters.flatMap((w) => w.taps);
    const key = (table, dish, qty) => `table ${table} dish ${dish} × ${qty}`;
    const problems = differences(tally(taps, (t) => key(t.table, t.dish, typed(t.qty))),
                                 tally(stored, (l) => key(l.TableNum, l.Kerdzi_N, l.Raodenoba)));
    assert.deepEqual(problems, [], `seed ${SEED}: dishes doubled, lost or changed`);
    for (const w of waiters)
      for (const l of stored.filter((x) => w.tables.includes(x.TableNum))) {
        assert.equal(l.OFFICIANT, w.waiter, `line ${l.ID}`);
        assert.equal(l.USERNUM, l.TableOrder, `line ${l.ID} is not in its table's order`);
      }
    assert.ok(taps.length > 0);
  });

  it("stored every send the screen called sent, and called each dish sent once", () => {
    const byId = new Map(stored.map((l) => [l.ID, l]));
    for (const [n, w] of waiters.entries()) {
      const claimed = new Set();
      const calledSent = [];
      for (const e of screens[n].sent) {
        assert.ok(e.send, `phone ${w.name}: "გაიგზავნა." with no send going out on the screen`);
        for (const item of e.send) {
          // The send's line: on the screen then, not claimed by an earlier send, the newest such.
          const line = e.lines.filter((l) => l.name === item.name && l.qty === item.qty && !claimed.has(l.id)).at(-1);
          assert.ok(line, `phone ${w.name}, seed ${SEED}: table ${e.table} was called sent, but ${item.name} × ${item.qty} is not among its lines then: ${JSON.stringify(e)}`);
          claimed.add(line.id);
          const row = byId.get(line.id);
          assert.ok(row, `phone ${w.name}, seed ${SEED}: line ${line.id} (${item.name} × ${item.qty}) was called sent and is not stored`);
          assert.deepEqual([row.TableNum, row.Kerdzi_DAS, row.Raodenoba], [e.table, item.name, typed(item.qty)], `line ${line.id}`);
          calledSent.push({ table: e.table, name: item.name, qty: typed(item.qty) });
        }
      }
      // Why a send was not sent is said in Georgian, whatever went wrong.
      const reasons = new Set(screens[n].sends.flatMap((e) => e.sends.map((x) => x.error)).filter((r) => r));
      assert.deepEqual([...reasons].filter((r) => !/[\u10D0-\u10FF]/.test(r)), [], `phone ${w.name}: reasons not in Georgian`);
      const key = (x) => `table ${x.table} ${x.name} × ${x.qty}`;
      assert.deepEqual(differences(tally(w.taps.map((t) => ({ ...t, qty: typed(t.qty) })), key), tally(calledSent, key)), [],
        `phone ${w.name}, seed ${SEED}: dishes tapped and dishes the screen called sent differ`);
    }
  });

  it("shows each phone its tables' orders as stored", () => {
    for (const [n, w] of waiters.entries())
      for (const table of Object.keys(shown[n]).map(Number))
        assert.deepEqual(shown[n][table], stored.filter((l) => l.TableNum === table).map((l) => l.ID).sort((a, b) => a - b),
          `phone ${w.name}, table ${table}`);
  });

  it("moves nothing a finger aims at when the banner of a lost connection comes or goes", () => {
    const banners = screens.flatMap((s, n) => s.banner.map((b) => ({ phone: waiters[n].name, ...b })));
    assert.ok(banners.some((b) => b.shown && b.measured > 0), `seed ${SEED}: the banner never came over a screen with something to tap`);
    const moves = banners.flatMap((b) => b.moved.map((m) =>
      `phone ${b.phone}, ${b.view}, banner ${b.shown ? "came" : "went"}: ${m.target} from ${JSON.stringify(m.before)} to ${JSON.stringify(m.after)}`));
    assert.deepEqual(moves, [], `seed ${SEED}: boxes [left, top, width, height]`);
  });

  it("has the service answer each request it had whole, never 408", () => {
    assert.deepEqual(relay.stalls.map((s) => `${s.phone}: ${s.method} ${s.path} answered 408 after ${s.waited} ms`), [],
      `seed ${SEED}`);
  });

  it("raises no error in the pages beyond the failed exchanges", () => {
    for (const w of waiters)
      assert.deepEqual(w.errors.filter((e) => !/^console: Failed to load resource: the server responded with a status of 408/.test(e)), [],
        `phone ${w.name}`);
  });
});
