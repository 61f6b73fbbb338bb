// The waiter app in a headless Chromium against RestVelmora1 --headless on a SQLite database:
// a waiter takes an order, a send whose answer is lost, whose request hangs or that the browser
// repeats by itself is completed without a double line, the service goes away and comes back, a
// table opened by mistake is freed, the floor and the ready kitchen lines follow the service's
// change events, and no screen scrolls sideways on a 360-pixel phone. Then, with the service
// taking this machine for any other address (--untrusted-loopback), a phone it does not know
// pairs with a code approved at the desk, a waiter signs in with his PIN, sends, signs out, and
// the phone, revoked, is back on its pairing page.
//
// What it needs, and when it is skipped: harness.mjs.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  BIN, WAIT, addDish, box, chooseWaiter, closeBrowser, database, dir, launchBrowser, lineCount, linesOfTable,
  noHorizontalScroll, openTable, overlap, phone, rows, seed, service, sql, startService, stopService, tableRow,
  url, visibleText,
} from "./harness.mjs";

// A change sent to the service as another device would.
async function serviceCall(method, route, body, key) {
  const answer = await fetch(`http://127.0.0.1:${service.port}${route}`, {
    method,
    headers: { "Content-Type": "application/json; charset=UTF-8", ...(key ? { "Idempotency-Key": key } : {}) },
    body: JSON.stringify(body),
  });
  return { status: answer.status, text: await answer.text() };
}

// A proxy between the browser and the service. Armed, it lets the first POST "/shekveta" that
// arrives on a connection which already carried a request reach the service, waits for the
// whole answer, drops it and closes the browser's connection without a byte: the browser then
// sends the request again by itself, as it does when a kept-alive connection dies. Requests are
// framed by Content-Length (the browser sends no chunked bodies); answers are passed on as they
// come, the event stream included.
async function browserRepeatProxy() {
  const proxy = { armed: false, posts: [] };
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(service.port, "127.0.0.1");
    sockets.add(client).add(upstream);
    let requests = 0;
    let head = Buffer.alloc(0);
    let dropping = null; // the answer being dropped, read until complete
    client.on("data", (chunk) => {
      upstream.write(chunk);
      head = Buffer.concat([head, chunk]);
      for (;;) {
        const end = head.indexOf("\r\n\r\n");
        if (end < 0) return;
        const text = head.subarray(0, end).toString("latin1");
        const length = Number(/^content-length:\s*(\d+)/im.exec(text)?.[1] ?? 0);
        if (head.length < end + 4 + length) return;
        head = head.subarray(end + 4 + length);
        if (/^POST \/shekveta /.test(text)) {
          const key = /^idempotency-key:\s*(\S+)/im.exec(text)?.[1] ?? null;
          const drop = proxy.armed && requests > 0;
          proxy.posts.push({ key, dropped: drop });
          if (drop) {
            proxy.armed = false;
            dropping = Buffer.alloc(0);
          }
        }
        requests += 1;
      }
    });
    upstream.on("data", (chunk) => {
      if (dropping === null) return client.write(chunk);
      dropping = Buffer.concat([dropping, chunk]);
      const end = dropping.indexOf("\r\n\r\n");
      if (end < 0) return;
      const length = Number(/^content-length:\s*(\d+)/im.exec(dropping.subarray(0, end).toString("latin1"))?.[1] ?? 0);
      if (dropping.length < end + 4 + length) return;
      client.end(); // the answer was made and never reaches the browser
      upstream.destroy();
    });
    client.on("error", () => upstream.destroy());
    upstream.on("error", () => client.destroy());
    client.on("close", () => upstream.destroy());
    upstream.on("close", () => client.end());
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  proxy.url = `http://127.0.0.1:${server.address().port}/waiter/`;
  proxy.close = () => {
    for (const s of sockets) s.destroy();
    return new Promise((resolve) => server.close(resolve));
  };
  return proxy;
}

before(async () => {
  seed();
  await startService();
  await launchBrowser();
});

after(async () => {
  await closeBrowser();
  await stopService();
  fs.rmSync(dir, { recursive: true, force: true });
});

describe("waiter app", () => {
  it("takes an order: waiter, table, two dishes, totals", async () => {
    const { context, page, errors } = await phone();
    await chooseWaiter(page, "ნინო");
    // Only active waiters are offered.
    await page.goto(url());
    await page.waitForSelector("#tables [data-table]", WAIT); // remembered: straight to the floor
    assert.equal(await visibleText(page, "#who"), "ნინო");
    await page.click("#who");
    await page.waitForSelector('[data-waiter="გიორგი"]', WAIT);
    assert.equal(await page.$('[data-waiter="თამარი"]'), null);
    await page.click('[data-waiter="ნინო"]');
    await page.waitForSelector('[data-table="6"][data-state="free"]', WAIT);
    await noHorizontalScroll(page, "floor");

    await openTable(page, 2);
    await noHorizontalScroll(page, "empty order with the menu");
    // The types are one row that scrolls sideways.
    const tabs = await page.$$eval("#types .type", (all) => all.map((b) => b.getBoundingClientRect().top));
    assert.equal(tabs.length, 8);
    assert.equal(new Set(tabs).size, 1, `tabs on several rows: ${tabs}`);
    assert.ok(await page.$eval("#types", (e) => e.scrollWidth > e.clientWidth), "the tabs fit: no sideways scroll shown");
    // By name: only the matching dish is listed.
    await page.type("#search", "მწვ");
    await page.waitForFunction(() => document.querySelectorAll("#dishes [data-dish]").length === 1, WAIT);
    await addDish(page, 3, "1,5");
    await page.$eval("#search", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
    // By type.
    await page.evaluate(() => [...document.querySelectorAll("#types .type")].find((b) => b.textContent === "სასმელები").click());
    await page.waitForFunction(() => [...document.querySelectorAll("#dishes [data-dish]")].map((b) => b.dataset.dish).join() === "2", WAIT);
    await page.click('[data-dish="2"]');
    await page.waitForSelector("#quantity[open]", WAIT);
    // The proposed quantity is selected: typing replaces it.
    await page.keyboard.type("7");
    assert.equal(await page.$eval("#amount", (e) => e.value), "7");
    // What is no quantity, or too long a one, is refused with its message and adds nothing.
    const noQuantity = "ჩაწერეთ რაოდენობა: დადებითი რიცხვი.";
    const tooLong = "რაოდენობა: არაუმეტეს 9999, მძიმის შემდეგ არაუმეტეს 3 ციფრისა.";
    for (const [typed, message] of [["0", noQuantity], ["-1", noQuantity], ["1e99999999", noQuantity],
                                    ["12345", tooLong], ["1,2345", tooLong]]) {
      await page.$eval("#amount", (e, q) => { e.value = q; }, typed);
      await page.click("#add");
      assert.equal(await visibleText(page, "#quantity-error"), message, typed);
    }
    await page.$eval("#amount", (e) => { e.value = "1"; });
    await page.click("#more");
    await noHorizontalScroll(page, "quantity sheet");
    await page.click("#add");
    assert.equal(await visibleText(page, "#send"), "გაგზავნა (2)");
    // The note of the added dish lies above the send button, and the end of the menu scrolls
    // clear of both.
    assert.equal(await visibleText(page, "#added"), "დაემატა: ლუდი × 2");
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const [note, sendButton, lastDish] = [await box(page, "#added"), await box(page, "#send"), await box(page, "#dishes li:last-child")];
    assert.ok(!overlap(note, sendButton), "the note covers the send button");
    assert.ok(lastDish.bottom <= note.top, `the note covers the menu: ${JSON.stringify({ note, lastDish })}`);
    // Pressed as the page has it (a pointer click could land on a note that just appeared).
    await page.$eval("#send", (b) => b.click());
    await lineCount(page, 2);
    await noHorizontalScroll(page, "order with lines");

    // 1.5 × 15.5 + 2 × 5 = 33.25; with 10 %: 36.575, shown as 36.58.
    assert.equal(await visibleText(page, "#total-plain"), "33.25");
    assert.equal(await visibleText(page, "#total-service"), "36.58");
    assert.equal(await visibleText(page, "#service-label"), "მომსახურებით (10%)");

    const row = tableRow(2);
    assert.deepEqual(row, { Busy: 1, USERNUM: 41, OFICIANT: "ნინო" });
    assert.deepEqual(linesOfTable(2), [
      { Kerdzi_N: 3, Kerdzi_DAS: "მწვადი", Raodenoba: 1.5, OFFICIANT: "ნინო", TableNum: 2, USERNUM: 41 },
      { Kerdzi_N: 2, Kerdzi_DAS: "ლუდი", Raodenoba: 2, OFFICIANT: "ნინო", TableNum: 2, USERNUM: 41 },
    ]);
    // The floor shows the table busy; it cannot be freed from here once it has lines.
    assert.equal(await page.$eval("#free-it", (e) => e.hidden), true);
    await page.click("#back");
    // Busy, with its waiter, and this phone's.
    await page.waitForSelector('[data-table="2"][data-state="busy"][data-mine="yes"]', WAIT);
    assert.equal(await visibleText(page, '[data-table="2"] .holder'), "ნინო");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("frees a table opened by mistake", async () => {
    const { context, page, errors } = await phone();
    await chooseWaiter(page, "გიორგი");
    await openTable(page, 5);
    assert.equal(tableRow(5).Busy, 1);
    await page.waitForSelector("#free-it", { ...WAIT, visible: true });
    await page.click("#free-it");
    // The floor that was hidden still shows the table as it was before it was opened.
    await page.waitForSelector('#floor:not([hidden]) [data-table="5"][data-state="free"]', WAIT);
    assert.deepEqual(tableRow(5), { Busy: 0, USERNUM: -1, OFICIANT: "გიორგი" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("never doubles a line: a lost answer, a request without answer, a key used by another", async () => {
    const { context, page, network, errors } = await phone();
    await chooseWaiter(page, "ნინო");
    await openTable(page, 3);

    // The first send reaches the service, but its answer never reaches the browser. The third
    // hangs unanswered until the app's time limit. The fifth goes out under a key another
    // request used. The others pass.
    const posts = [];
    await page.setRequestInterception(true);
    page.on("request", async (request) => {
      if (request.method() !== "POST" || !request.url().endsWith("/shekveta")) return request.continue();
      const headers = request.headers();
      posts.push({ key: headers["idempotency-key"], body: JSON.parse(request.postData()) });
      const round = posts.length;
      if (round === 1) {
        const answer = await fetch(request.url(), {
          method: "POST",
          headers: { "Content-Type": headers["content-type"], "Idempotency-Key": headers["idempotency-key"] },
          body: request.postData(),
        });
        await answer.arrayBuffer().catch(() => {});
        return request.abort("failed");
      }
      if (round === 3) return; // never answered
      if (round === 5) return request.continue({ headers: { ...headers, "idempotency-key": "used-by-another" } });
      return request.continue();
    });
    network.mayFail = true;

    await addDish(page, 1, "2");
    await page.click("#send");
    await page.waitForSelector("#unsent .send.failed .retry", { ...WAIT, visible: true });
    assert.equal(await visibleText(page, "#unsent .send.failed h2"), "არ გაიგზავნა");
    assert.equal(linesOfTable(3).length, 1);

    // A dish added meanwhile waits for the send that went out: "send" completes that one first,
    // with its key and body, then sends the new dish under a key of its own (and that hangs).
    await addDish(page, 2, "1");
    await page.click("#send");
    await page.waitForSelector("#unsent .send.failed .retry", { timeout: 120000, visible: true });
    assert.equal(linesOfTable(3).length, 1);
    await page.click("#unsent .retry");
    await lineCount(page, 2);
    await page.waitForSelector("#unsent", { ...WAIT, hidden: true });
    const first = [{ table: 3, kerdzi_n: 1, raodenoba: 2 }];
    const second = [{ table: 3, kerdzi_n: 2, raodenoba: 1 }];
    assert.deepEqual(posts.map((p) => p.body), [first, first, second, second]);
    assert.ok(posts.every((p) => /^[0-9a-f]{32}$/.test(p.key)), posts.map((p) => p.key).join());
    assert.equal(posts[1].key, posts[0].key);
    assert.equal(posts[3].key, posts[2].key);
    assert.notEqual(posts[2].key, posts[0].key);

    // The service knows the key from another request: the send shows why and can only be deleted.
    const other = await serviceCall("POST", "/shekveta", [{ table: 6, kerdzi_n: 1, raodenoba: 1 }], "used-by-another");
    assert.equal(other.status, 200, other.text); // table 6 is free: nothing is placed
    await addDish(page, 3, "1");
    await page.click("#send");
    await page.waitForSelector("#unsent .send.refused .discard", { ...WAIT, visible: true });
    assert.match(await visibleText(page, "#unsent .send.refused .error"), /[\u10D0-\u10FF]/);
    assert.equal(await page.$("#unsent .retry"), null);
    await page.click("#unsent .discard");
    await page.waitForSelector("#unsent", { ...WAIT, hidden: true });
    network.mayFail = false;

    const order = tableRow(3).USERNUM;
    assert.equal(order, 43); // 41 for table 2, 42 for table 5
    assert.deepEqual(linesOfTable(3).map((l) => [l.Kerdzi_N, l.Raodenoba, l.USERNUM]), [[1, 2, order], [2, 1, order]]);
    assert.equal(await visibleText(page, "#total-plain"), "7.40");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("says when the service is gone and recovers when it is back", async () => {
    const { context, page, network, errors } = await phone();
    await chooseWaiter(page, "გიორგი");
    await openTable(page, 4);
    await addDish(page, 2, "3");

    // What a finger aims at stays where it was when the banner comes.
    const search = await box(page, "#search");
    network.mayFail = true;
    await stopService();
    await page.waitForSelector("#offline", { ...WAIT, visible: true });
    assert.match(await visibleText(page, "#offline"), /სერვისთან კავშირი არ არის/);
    assert.deepEqual(await box(page, "#search"), search);
    await page.click("#send");
    await page.waitForSelector("#unsent .send.failed .retry", { ...WAIT, visible: true });
    assert.equal(await visibleText(page, "#unsent .send.failed .error"), "სერვისთან კავშირი არ არის.");
    await noHorizontalScroll(page, "not sent, service away");

    await startService();
    await page.waitForSelector("#offline", { ...WAIT, hidden: true });
    network.mayFail = false;
    await page.click("#unsent .retry");
    await lineCount(page, 1);
    assert.deepEqual(linesOfTable(4).map((l) => [l.Kerdzi_N, l.Raodenoba, l.OFFICIANT]), [[2, 3, "გიორგი"]]);
    await page.click("#back");
    await page.waitForSelector('[data-table="4"][data-state="busy"]', WAIT);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("takes the banner away at the next read that succeeds, its event stream up all along", async () => {
    const { context, page, network, errors } = await phone();
    await chooseWaiter(page, "გიორგი");
    await page.waitForFunction(() => document.body.dataset.live === "yes", WAIT);
    // One reading (the floor and the settings) is lost; the stream stays up.
    const lost = new Set(["/floor", "/Param"]);
    await page.setRequestInterception(true);
    page.on("request", (request) => {
      const route = new URL(request.url()).pathname;
      if (request.method() === "GET" && lost.delete(route)) return request.abort("failed");
      return request.continue();
    });
    // The banner may come and go quickly: its coming is counted as it happens.
    await page.evaluate(() => {
      window.offlineShown = 0;
      const banner = document.getElementById("offline");
      new MutationObserver(() => (window.offlineShown += banner.hidden ? 0 : 1))
        .observe(banner, { attributes: true, attributeFilter: ["hidden"] });
    });
    network.mayFail = true;
    sql("UPDATE Parametres SET dawesebuleba = 'Velmora ' || inctb;"); // a change: the floor is read
    await page.waitForFunction(() => window.offlineShown > 0, WAIT);
    // Read again within seconds, not at the minute's safety reading.
    await page.waitForSelector("#offline", { timeout: 20000, hidden: true });
    assert.equal(await page.evaluate(() => document.body.dataset.live), "yes");
    network.mayFail = false;
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("places the lines once when the browser repeats a send by itself", async () => {
    const proxy = await browserRepeatProxy();
    const { context, page, errors } = await phone();
    await chooseWaiter(page, "გიორგი", proxy.url);
    await openTable(page, 1);
    await addDish(page, 4, "3");
    proxy.armed = true;
    await page.click("#send");
    await lineCount(page, 1);
    await page.waitForSelector("#unsent", { ...WAIT, hidden: true });
    // The service got the send twice, under one key; the first answer was dropped.
    assert.deepEqual(proxy.posts.map((p) => p.dropped), [true, false], "the browser did not repeat the send");
    assert.equal(proxy.posts[1].key, proxy.posts[0].key);
    assert.deepEqual(linesOfTable(1).map((l) => [l.Kerdzi_N, l.Raodenoba]), [[4, 3]]);
    assert.deepEqual(errors, []);
    await context.close();
    await proxy.close();
  });

  it("follows the service's changes: another device's table, the ready kitchen lines", async () => {
    const { context, page, errors } = await phone();
    // Without the regular readings, every reading after the first follows a change event.
    await page.evaluateOnNewDocument(() => {
      window.setInterval = () => 0;
    });
    await chooseWaiter(page, "გიორგი");
    await page.waitForSelector('body[data-live="yes"]', WAIT);
    await page.waitForSelector('[data-table="6"][data-state="free"]', WAIT);
    const opened = await serviceCall("PUT", "/busytable", { table: 6, busy: 1, oficiant: "ნინო" });
    assert.match(opened.text, /"status":"OK"/);
    await page.waitForSelector('[data-table="6"][data-state="busy"][data-mine="no"]', WAIT);
    assert.equal(await visibleText(page, '[data-table="6"] .holder'), "ნინო");

    // The desk lowers the count to 5 while table 6 is busy (and table 2 is opened): table 6
    // stays on the floor until it is freed, then it goes.
    sql(`UPDATE Parametres SET Tables = 5;
         UPDATE busytable SET Busy = 1, OFICIANT = 'ნინო', USERNUM = 77 WHERE TableNum = 2;`);
    await page.waitForSelector('[data-table="2"][data-state="busy"]', WAIT);
    assert.deepEqual(await page.$$eval("#tables [data-table]", (all) => all.map((b) => b.dataset.table)),
      ["1", "2", "3", "4", "5", "6"]);
    const freed = await serviceCall("PUT", "/busytable", { table: 6, busy: 0, oficiant: "ნინო" });
    assert.match(freed.text, /"status":"OK"/);
    await page.waitForSelector('[data-table="6"]', { ...WAIT, hidden: true });

    // The kitchen finishes this waiter's beer at table 4.
    await page.click("#show-ready");
    await page.waitForSelector("#no-ready", { ...WAIT, visible: true });
    sql("UPDATE Shekvetebi SET STATUSI = 2, povari = 1 WHERE TableNum = 4");
    await page.waitForSelector("#ready-lines [data-ready]", WAIT);
    const ready = await page.$$eval("#ready-lines [data-ready]", (all) => all.map((l) => [...l.children].map((c) => c.textContent)));
    assert.deepEqual(ready, [["მაგიდა 4", "ლუდი", "3", "END"]]);
    await noHorizontalScroll(page, "ready lines");
    await page.click("#back");
    await page.waitForSelector("#show-ready", { ...WAIT, visible: true });
    assert.equal(await visibleText(page, "#ready-count"), "1");
    assert.deepEqual(errors, []);
    await context.close();
  });
});

// ---- a phone the service knows only by pairing -------------------------------------------

// The owner's tool. Approving and revoking go through it when it has those commands, else
// straight to the table as the desk would; setting a PIN needs it (a PIN is kept hashed).
function velmoraDb(args, input = "") {
  return execFileSync(path.join(BIN, "velmora-db"), args, { input, encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
}
const toolHelp = () => {
  try {
    return velmoraDb(["--help"]);
  } catch (e) {
    return String(e.stdout ?? "");
  }
};

function approve(code, name) {
  if (/approve TARGET CODE NAME/.test(toolHelp())) return velmoraDb(["devices", "approve", database, code, name]);
  sql(`UPDATE velmora_devices SET name = '${name}', approved = strftime('%s', 'now') WHERE code = '${code}'`);
}

function revoke(name) {
  if (/revoke TARGET NAME/.test(toolHelp())) return velmoraDb(["devices", "revoke", database, name]);
  sql(`DELETE FROM velmora_devices WHERE name = '${name}'`);
}

function setPin(waiter, pin) {
  assert.match(toolHelp(), /waiters\s+pin TARGET NAME/, "velmora-db has no 'waiters pin': the PINs of this test cannot be set");
  velmoraDb(["waiters", "pin", database, waiter], `${pin}\n`);
}

// The code the pairing page shows, once it shows one other than `before`.
async function shownCode(page, before = "") {
  await page.waitForSelector("#pair", { ...WAIT, visible: true });
  await page.waitForFunction((old) => /^[A-Z0-9]{6}$/.test(document.querySelector("#pair-code").dataset.code) &&
    document.querySelector("#pair-code").dataset.code !== old &&
    !document.querySelector("#pair-code").classList.contains("expired"), WAIT, before);
  const code = await page.$eval("#pair-code", (e) => e.dataset.code);
  assert.equal(await visibleText(page, "#pair-code"), code);
  return code;
}

// Types a PIN on the pad and presses "შესვლა".
async function typePin(page, pin) {
  for (const digit of pin) await page.click(`#keypad [data-key="${digit}"]`);
  await page.click("#pin-ok");
}

// Waits for the service's answer to a wrong PIN: its message shown, the pad free again.
async function pinAnswered(page) {
  await page.waitForFunction(() => document.querySelector("#pin-error").textContent !== "" &&
    !document.querySelector('#keypad [data-key="1"]').disabled, WAIT);
}

async function signInWithPin(page, name, pin) {
  await page.waitForSelector(`[data-signin="${name}"]`, { ...WAIT, visible: true });
  await page.click(`[data-signin="${name}"]`);
  await page.waitForSelector("#pin-sheet[open]", WAIT);
  await typePin(page, pin);
  await page.waitForSelector("#floor:not([hidden]) #tables [data-table]", WAIT);
}

const deviceRow = () => rows("SELECT name, approved IS NOT NULL AS approved, waiter FROM velmora_devices WHERE name IS NOT NULL");

describe("a phone the service knows only once paired", () => {
  const DEVICE = "ბარის ტელეფონი";
  let shared; // one phone through the steps below
  const waiterId = (name) => rows(`SELECT ID FROM OFICIANTI WHERE Oficianti = '${name}'`)[0].ID;

  before(async () => {
    await stopService();
    service.untrusted = true;
    service.port = 0;
    await startService();
    // Two fresh tables; ნინო and გიორგი get PINs.
    sql(`UPDATE Parametres SET Tables = 8;
         INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa) VALUES (0, '', 7, 0, 0), (0, '', 8, 0, 0);`);
    setPin("ნინო", "2468");
    setPin("გიორგი", "1357");
  });

  after(async () => {
    await shared?.context.close();
  });

  it("shows a code to tell the cashier, a new one once it ran out, and goes on once approved", async () => {
    shared = await phone();
    const { page } = shared;
    await page.goto(url());
    const first = await shownCode(page);
    assert.deepEqual(rows(`SELECT approved FROM velmora_devices WHERE code = '${first}'`), [{ approved: null }]);
    assert.match(await visibleText(page, "#pair-left"), /^კოდი მოქმედებს კიდევ (10:00|9:[0-5]\d)$/);
    assert.match(await visibleText(page, "#pair p"), /უთხარით მოლარეს ეს კოდი/);
    for (const hidden of ["#floor", "#signin", "#waiters", "#who", "#back"])
      assert.equal(await page.$eval(hidden, (e) => e.hidden), true, hidden);
    await noHorizontalScroll(page, "pairing page");

    // The code runs out (its row goes, as when its ten minutes are over): the page says so and
    // offers a new code where nothing moves.
    const [codeAt, buttonAt] = [await box(page, "#pair-code"), await box(page, "#pair-again")];
    sql(`DELETE FROM velmora_devices WHERE code = '${first}'`);
    await page.waitForSelector("#pair-code.expired", WAIT);
    assert.equal(await visibleText(page, "#pair-left"), "კოდს ვადა გაუვიდა. აიღეთ ახალი კოდი.");
    assert.deepEqual([await box(page, "#pair-code"), await box(page, "#pair-again")], [codeAt, buttonAt]);
    await page.click("#pair-again");
    const second = await shownCode(page, first);

    approve(second, DEVICE);
    // The app goes on to the sign-in: the active waiters, those with a PIN marked.
    await page.waitForSelector("#signin [data-signin]", { ...WAIT, visible: true });
    assert.deepEqual(await page.$$eval("#signin-list [data-signin]", (all) => all.map((b) => [b.dataset.signin, !!b.querySelector(".pin-mark")])),
      [["ნინო", true], ["გიორგი", true]]);
    assert.equal(await visibleText(page, "#device-name"), DEVICE);
    assert.deepEqual(deviceRow(), [{ name: DEVICE, approved: 1, waiter: null }]);
    assert.equal(await page.$eval("#pair", (e) => e.hidden), true);
    await noHorizontalScroll(page, "sign-in");
    assert.deepEqual(shared.errors, []);
  });

  it("signs a waiter in with his PIN; wrong PINs and the lock are told as the service says", async () => {
    const { page, network, errors } = shared;
    network.refused = true; // wrong PINs are answered 403, the lock 429
    await page.click('[data-signin="გიორგი"]');
    await page.waitForSelector("#pin-sheet[open]", WAIT);
    assert.equal(await visibleText(page, "#pin-who"), "გიორგი");
    // The digits show as dots; the last one can be taken back; "შესვლა" waits for four.
    for (const digit of "139") await page.click(`#keypad [data-key="${digit}"]`);
    await page.click('#keypad [data-key="back"]');
    assert.equal(await page.$eval("#pin-dots", (e) => e.textContent), "●●");
    assert.equal(await page.$eval("#pin-ok", (e) => e.disabled), true);
    await page.click('#keypad [data-key="back"]');
    await page.click('#keypad [data-key="back"]');

    const keyAt = await box(page, '#keypad [data-key="1"]');
    const said = [];
    for (let n = 0; n < 5; n++) {
      await typePin(page, "9999");
      await pinAnswered(page);
      said.push(await page.$eval("#pin-error", (e) => e.textContent));
      assert.equal(await page.$eval("#pin-dots", (e) => e.textContent), "", "the wrong PIN is cleared");
      assert.deepEqual(await box(page, '#keypad [data-key="1"]'), keyAt, "the keys moved under the message");
    }
    assert.deepEqual(said, [
      "PIN არასწორია. დარჩენილი ცდები: 4.",
      "PIN არასწორია. დარჩენილი ცდები: 3.",
      "PIN არასწორია. დარჩენილი ცდები: 2.",
      "PIN არასწორია. დარჩენილი ცდები: 1.",
      "ძალიან ბევრი არასწორი PIN. სცადეთ 5 წუთში.",
    ]);
    // Locked: even his right PIN is refused on this phone for now.
    await page.click('#keypad [data-key="1"]');
    assert.equal(await page.$eval("#pin-error", (e) => e.textContent), "");
    await typePin(page, "357");
    await pinAnswered(page);
    assert.equal(await page.$eval("#pin-error", (e) => e.textContent), "ძალიან ბევრი არასწორი PIN. სცადეთ 5 წუთში.");
    await noHorizontalScroll(page, "PIN pad");
    await page.click("#cancel-pin");
    await page.waitForSelector("#pin-sheet:not([open])", WAIT);

    await signInWithPin(page, "ნინო", "2468");
    assert.equal(await visibleText(page, "#signed-in-name"), "ნინო");
    assert.equal(await visibleText(page, "#signout"), "გასვლა");
    // A paired phone has no choice of waiter.
    assert.equal(await page.$eval("#who", (e) => e.hidden), true);
    assert.equal(deviceRow()[0].waiter, waiterId("ნინო"));
    // Opened again, the phone is still paired and its waiter signed in.
    await page.reload();
    await page.waitForSelector("#floor:not([hidden]) #tables [data-table]", WAIT);
    assert.equal(await visibleText(page, "#signed-in-name"), "ნინო");
    network.refused = false;
    assert.deepEqual(errors, []);
  });

  it("sends for the waiter signed in; another's table is refused with the service's reason", async () => {
    const { page, network, errors } = shared;
    await page.waitForSelector('[data-table="7"][data-state="free"]', WAIT);
    await openTable(page, 7);
    await addDish(page, 2, "2");
    await page.$eval("#send", (b) => b.click());
    await lineCount(page, 1);
    assert.equal(tableRow(7).OFICIANT, "ნინო");
    assert.deepEqual(linesOfTable(7).map((l) => [l.Kerdzi_N, l.Raodenoba, l.OFFICIANT]), [[2, 2, "ნინო"]]);
    await page.click("#back");

    // Table 4 is გიორგი's, and he has a PIN: nothing is placed, the send tells why.
    network.refused = true;
    const before = linesOfTable(4).length;
    await page.click('[data-table="4"]');
    await page.waitForSelector("#dishes [data-dish]", { ...WAIT, visible: true });
    await addDish(page, 1, "1");
    await page.$eval("#send", (b) => b.click());
    await page.waitForSelector("#unsent .send.failed .error", { ...WAIT, visible: true });
    assert.equal(await visibleText(page, "#unsent .send.failed .error"),
      "ეს მაგიდა ოფიციანტ „გიორგი“-ს ეკუთვნის: მის მაგიდაზე მხოლოდ ის შეკვეთს.");
    assert.equal(linesOfTable(4).length, before);
    // Still signed in: the refusal was about the table.
    assert.equal(await page.$eval("#table", (e) => e.hidden), false);
    await page.click("#unsent .discard");
    await page.waitForSelector("#unsent", { ...WAIT, hidden: true });
    network.refused = false;
    await page.click("#back");
    assert.deepEqual(errors, []);
  });

  it("a sign-in ended elsewhere brings the sign-in back; signs out; revoked, the phone is back on its pairing page", async () => {
    const { page, network, errors } = shared;
    // The sign-in ends (as after 12 hours) while the floor is shown: the next change is refused,
    // and the app asks the waiter to sign in again, with the service's words.
    await page.waitForSelector('[data-table="8"][data-state="free"]', WAIT);
    sql("UPDATE velmora_devices SET waiter = NULL, signed_in = NULL");
    network.refused = true;
    await page.click('[data-table="8"]');
    await page.click("#open-table");
    await page.waitForSelector("#signin [data-signin]", { ...WAIT, visible: true });
    await page.waitForFunction(() => document.querySelector("#message").textContent === "ჯერ აირჩიეთ თქვენი სახელი და შედით.", WAIT);
    assert.equal(tableRow(8).Busy, 0);
    network.refused = false;
    await signInWithPin(page, "ნინო", "2468");

    await page.click("#signout");
    await page.waitForSelector("#signin [data-signin]", { ...WAIT, visible: true });
    assert.equal(deviceRow()[0].waiter, null);

    await signInWithPin(page, "ნინო", "2468");
    await page.waitForSelector('body[data-live="yes"]', WAIT);
    network.refused = true;
    revoke(DEVICE);
    const code = await shownCode(page);
    assert.equal(await page.$eval("#floor", (e) => e.hidden), true);
    assert.deepEqual(rows(`SELECT name, approved FROM velmora_devices WHERE code = '${code}'`), [{ name: null, approved: null }]);
    assert.deepEqual(deviceRow(), []);
    assert.deepEqual(errors.filter((e) => !/EventSource/.test(e)), []);
  });
});
