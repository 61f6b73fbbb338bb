// The waiter app in a headless Chromium against RestVelmora1 --headless on a SQLite database:
// a waiter takes an order, a send whose answer is lost or whose request hangs is completed
// without a double line, the service goes away and comes back, a table opened by mistake is
// freed, and no screen scrolls sideways on a 360-pixel phone.
//
// Needs node, Debian's chromium and puppeteer-core installed by ./test into the build folder
// (VELMORA_NODE_MODULES). Without them the test is skipped (exit 77), unless
// VELMORA_REQUIRE_BROWSER is set, as ./test sets it.
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";

const BIN = process.env.VELMORA_BIN;
const CHROMIUM = process.env.VELMORA_CHROMIUM || "/usr/bin/chromium";
const WAIT = { timeout: 60000 };

function unavailable(why) {
  if (process.env.VELMORA_REQUIRE_BROWSER) {
    console.error(why);
    process.exit(1);
  }
  console.log(`${why}: the browser test is skipped`);
  process.exit(77);
}

if (!BIN) unavailable("VELMORA_BIN is not set");
if (!fs.existsSync(CHROMIUM)) unavailable(`no browser at ${CHROMIUM} (Debian package chromium)`);
let puppeteer;
try {
  const require = createRequire(path.join(process.env.VELMORA_NODE_MODULES || "", "..", "package.json"));
  puppeteer = require("puppeteer-core");
} catch {
  unavailable("puppeteer-core is not installed (./test installs it with npm ci)");
}

// ---- the database and the service ------------------------------------------------------

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-waiter-"));
const database = path.join(dir, "DB1.sqlite");
const connection = path.join(dir, "kavshiri.udl");

function sql(statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" });
}

function rows(statement) {
  const out = execFileSync("sqlite3", ["-json", "-cmd", ".timeout 5000", database, statement], { encoding: "utf8" });
  return out.trim() ? JSON.parse(out) : [];
}

// Six free tables, the order counter at 40, 10 % service; two active waiters and a passive one;
// dishes of two types, one of them with a cook.
function seed() {
  execFileSync(path.join(BIN, "velmora-db"), ["init", database], { stdio: "pipe" });
  fs.writeFileSync(connection, "[oledb]\nProvider=SQLite;Data Source=DB1.sqlite\n");
  sql(`
    UPDATE Parametres SET Tables = 6, inctb = 40, momsaxureoba = 10, dawesebuleba = 'Velmora';
    INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES
      ('ნინო', 'აქტიური'), ('გიორგი', 'აქტიური'), ('თამარი', 'პასიური');
    INSERT INTO kerdzebi (ID, Dasaxeleba, asagebi, gasayidi, tipi, Field1, raodenoba, momwodebeli, prioriteti) VALUES
      (1, 'ხინკალი', 0.5, 1.2, 'ცხელი კერძები', '', 100, '', 0),
      (2, 'ლუდი', 2, 5, 'სასმელები', '', 50, '', 0),
      (3, 'მწვადი', 8, 15.5, 'ცხელი კერძები', '', 20, '', 0);
    INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი კერძები', 'გიორგი');
    INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa) VALUES
      (0, '', 1, 0, 0), (0, '', 2, 0, 0), (0, '', 3, 0, 0), (0, '', 4, 0, 0), (0, '', 5, 0, 0), (0, '', 6, 0, 0);
  `);
}

let service = null;
let port = 0;

// Starts the service (on the port it had before, once it has one) and waits until it listens.
async function startService() {
  const child = spawn(path.join(BIN, "RestVelmora1"),
    ["--headless", "--bind", "127.0.0.1", "--port", String(port), "--udl", connection],
    { stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  port = await new Promise((resolve, reject) => {
    child.stderr.on("data", (chunk) => {
      said += chunk;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(said);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`RestVelmora1 ended (${code}): ${said}`)));
  });
  child.stderr.resume();
  service = child;
}

async function stopService() {
  if (!service || service.exitCode !== null) return;
  const ended = new Promise((resolve) => service.once("exit", resolve));
  service.kill("SIGTERM");
  await ended;
  service = null;
}

// ---- the browser -----------------------------------------------------------------------

let browser;
const url = () => `http://127.0.0.1:${port}/waiter/`;

// A phone with an empty browser profile. Console errors and uncaught exceptions are collected;
// a failed request is allowed only while `network.mayFail` is set.
async function phone() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const network = { mayFail: false };
  const errors = [];
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    if (network.mayFail && /^Failed to load resource: net::ERR_/.test(m.text())) return;
    errors.push(`console: ${m.text()} ${m.location()?.url ?? ""}`);
  });
  page.on("dialog", (d) => d.accept());
  return { context, page, network, errors };
}

async function noHorizontalScroll(page, where) {
  const [scroll, inner] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= inner, `${where}: the page is ${scroll} px wide in a ${inner} px window`);
}

async function visibleText(page, selector) {
  await page.waitForSelector(selector, { ...WAIT, visible: true });
  return page.$eval(selector, (e) => e.textContent.trim());
}

async function chooseWaiter(page, name) {
  await page.goto(url());
  await page.waitForSelector(`[data-waiter="${name}"]`, WAIT);
  await page.click(`[data-waiter="${name}"]`);
  await page.waitForSelector("#tables [data-table]", WAIT);
}

async function openTable(page, n) {
  await page.click(`[data-table="${n}"]`);
  await page.waitForSelector("#open-table", { ...WAIT, visible: true });
  await page.click("#open-table");
  await page.waitForSelector("#dishes [data-dish]", { ...WAIT, visible: true });
}

// Adds a dish to the new lines with the quantity typed.
async function addDish(page, dish, quantity) {
  await page.click(`[data-dish="${dish}"]`);
  await page.waitForSelector("#quantity[open]", WAIT);
  await page.$eval("#amount", (e, q) => { e.value = q; }, quantity);
  await page.click("#add");
  await page.waitForSelector("#quantity:not([open])", WAIT);
}

async function lineCount(page, n) {
  await page.waitForFunction((k) => document.querySelectorAll("#lines [data-line]").length === k, WAIT, n);
}

function linesOfTable(n) {
  return rows(`SELECT Kerdzi_N, Kerdzi_DAS, Raodenoba, OFFICIANT, TableNum, USERNUM FROM Shekvetebi
               WHERE TableNum = ${n} ORDER BY ID`);
}

function tableRow(n) {
  return rows(`SELECT Busy, USERNUM, OFICIANT FROM busytable WHERE TableNum = ${n}`)[0];
}

before(async () => {
  seed();
  await startService();
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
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
    await page.click("#send");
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
    await page.waitForSelector('[data-table="2"][data-state="busy"]', WAIT);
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
    await page.waitForSelector('[data-table="5"][data-state="free"]', WAIT);
    assert.deepEqual(tableRow(5), { Busy: 0, USERNUM: -1, OFICIANT: "გიორგი" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("never doubles a line: a lost answer and a request without answer", async () => {
    const { context, page, network, errors } = await phone();
    await chooseWaiter(page, "ნინო");
    await openTable(page, 3);

    // The first send reaches the service, but its answer never reaches the browser. The
    // second hangs unanswered until the app's time limit. The others pass.
    const posts = [];
    let round = 0;
    await page.setRequestInterception(true);
    page.on("request", async (request) => {
      if (request.method() !== "POST" || !request.url().endsWith("/shekveta")) return request.continue();
      posts.push(JSON.parse(request.postData()));
      round += 1;
      if (round === 1) {
        const answer = await fetch(request.url(), {
          method: "POST",
          headers: { "Content-Type": request.headers()["content-type"] },
          body: request.postData(),
        });
        await answer.arrayBuffer().catch(() => {});
        return request.abort("failed");
      }
      if (round === 3) return; // never answered
      return request.continue();
    });
    network.mayFail = true;

    await addDish(page, 1, "2");
    await page.click("#send");
    await page.waitForSelector("#unsent .send.failed .retry", { ...WAIT, visible: true });
    assert.equal(await visibleText(page, "#unsent .send.failed h2"), "არ გაიგზავნა");
    assert.equal(linesOfTable(3).length, 1);

    await page.click("#unsent .retry");
    await lineCount(page, 1);
    await page.waitForSelector("#unsent", { ...WAIT, hidden: true });
    // The retry read the order and sent the line with its ID, which the service skips.
    const placedId = rows("SELECT ID FROM Shekvetebi WHERE TableNum = 3")[0].ID;
    assert.deepEqual(posts[1], [{ table: 3, kerdzi_n: 1, raodenoba: 2, ID: placedId }]);

    await addDish(page, 2, "1");
    await page.click("#send");
    await page.waitForSelector("#unsent .send.failed .retry", { timeout: 120000, visible: true });
    assert.equal(linesOfTable(3).length, 1);
    await page.click("#unsent .retry");
    await lineCount(page, 2);
    // Not in the order: sent again without an ID.
    assert.deepEqual(posts[3], [{ table: 3, kerdzi_n: 2, raodenoba: 1 }]);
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

    network.mayFail = true;
    await stopService();
    await page.waitForSelector("#offline", { ...WAIT, visible: true });
    assert.match(await visibleText(page, "#offline"), /სერვისთან კავშირი არ არის/);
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
});
