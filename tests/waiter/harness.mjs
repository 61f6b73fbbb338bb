// What the waiter app's browser tests share: a scratch SQLite database seeded with a small
// restaurant, RestVelmora1 --headless on it, a headless Chromium, and phones in it with the steps
// a waiter takes.
//
// Needs node, Debian's chromium and puppeteer-core installed by ./test into the build folder
// (VELMORA_NODE_MODULES). Without them a test that imports this is skipped (exit 77), unless
// VELMORA_REQUIRE_BROWSER is set, as ./test sets it.
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

export const BIN = process.env.VELMORA_BIN;
const CHROMIUM = process.env.VELMORA_CHROMIUM || "/usr/bin/chromium";
export const WAIT = { timeout: 60000 };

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

export const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-waiter-"));
export const database = path.join(dir, "DB1.sqlite");
const connection = path.join(dir, "kavshiri.udl");

export function sql(statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" });
}

export function rows(statement) {
  const out = execFileSync("sqlite3", ["-json", "-cmd", ".timeout 5000", database, statement], { encoding: "utf8" });
  return out.trim() ? JSON.parse(out) : [];
}

// Six free tables, the order counter at 40, 10 % service; two active waiters and a passive one;
// dishes of seven types (more tabs than a phone's width), one of them with a cook.
export function seed() {
  execFileSync(path.join(BIN, "velmora-db"), ["init", database], { stdio: "pipe" });
  fs.writeFileSync(connection, "[oledb]\nProvider=SQLite;Data Source=DB1.sqlite\n");
  sql(`
    UPDATE Parametres SET Tables = 6, inctb = 40, momsaxureoba = 10, dawesebuleba = 'Velmora';
    INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES
      ('ნინო', 'აქტიური'), ('გიორგი', 'აქტიური'), ('თამარი', 'პასიური');
    INSERT INTO kerdzebi (ID, Dasaxeleba, asagebi, gasayidi, tipi, Field1, raodenoba, momwodebeli, prioriteti) VALUES
      (1, 'ხინკალი', 0.5, 1.2, 'ცხელი კერძები', '', 100, '', 0),
      (2, 'ლუდი', 2, 5, 'სასმელები', '', 50, '', 0),
      (3, 'მწვადი', 8, 15.5, 'ცხელი კერძები', '', 20, '', 0),
      (4, 'ფხალი', 2, 6, 'ცივი კერძები', '', 20, '', 0),
      (5, 'ოლივიე', 3, 9, 'სალათები', '', 20, '', 0),
      (6, 'ნაპოლეონი', 2, 7, 'დესერტები', '', 20, '', 0),
      (7, 'ყავა', 1, 4, 'ცხელი სასმელები', '', 20, '', 0),
      (8, 'ხილის ასორტი', 5, 12, 'ხილი და ბოსტნეული', '', 20, '', 0);
    INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი კერძები', 'გიორგი');
    INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa) VALUES
      (0, '', 1, 0, 0), (0, '', 2, 0, 0), (0, '', 3, 0, 0), (0, '', 4, 0, 0), (0, '', 5, 0, 0), (0, '', 6, 0, 0);
  `);
}

// The service as started last: its port (kept when it is started again; 0 picks a free one),
// and whether it takes this machine for any other address (--untrusted-loopback), so that a
// phone on it must pair.
export const service = { port: 0, untrusted: false, child: null };
export const url = () => `http://127.0.0.1:${service.port}/waiter/`;

// Starts the service (on the port it had before, once it has one) and waits until it listens.
export async function startService() {
  const child = spawn(path.join(BIN, "RestVelmora1"),
    ["--headless", "--bind", "127.0.0.1", "--port", String(service.port), "--udl", connection,
     ...(service.untrusted ? ["--untrusted-loopback"] : [])],
    { stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  service.port = await new Promise((resolve, reject) => {
    child.stderr.on("data", (chunk) => {
      said += chunk;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(said);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`RestVelmora1 ended (${code}): ${said}`)));
    child.on("error", (e) => reject(new Error(`RestVelmora1 did not start: ${e.message}`)));
    // Rather a failure than a test that waits for ever.
    setTimeout(() => reject(new Error(`RestVelmora1 did not listen within ${WAIT.timeout} ms: ${said}`)), WAIT.timeout).unref();
  });
  child.stderr.resume();
  service.child = child;
}

export async function stopService() {
  const child = service.child;
  if (!child || child.exitCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
  service.child = null;
}

// ---- the browser -----------------------------------------------------------------------

let browser;

export async function launchBrowser() {
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run"],
  });
  return browser;
}

export async function closeBrowser() {
  await browser?.close();
}

// A phone with an empty browser profile. Console errors and uncaught exceptions are collected;
// a failed request is allowed only while `network.mayFail` is set, a request the service
// refuses to a phone (401, 403, 429) only while `network.refused` is.
export async function phone() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const network = { mayFail: false, refused: false };
  const errors = [];
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    if (network.mayFail && /^Failed to load resource: (net::ERR_|the server responded with a status of 422)/.test(m.text())) return;
    if (network.refused && /^Failed to load resource: the server responded with a status of (401|403|429)/.test(m.text())) return;
    errors.push(`console: ${m.text()} ${m.location()?.url ?? ""}`);
  });
  page.on("dialog", (d) => d.accept());
  return { context, page, network, errors };
}

export async function noHorizontalScroll(page, where) {
  const [scroll, inner] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= inner, `${where}: the page is ${scroll} px wide in a ${inner} px window`);
}

export async function visibleText(page, selector) {
  await page.waitForSelector(selector, { ...WAIT, visible: true });
  return page.$eval(selector, (e) => e.textContent.trim());
}

export async function chooseWaiter(page, name, address = url()) {
  await page.goto(address);
  await page.waitForSelector(`[data-waiter="${name}"]`, WAIT);
  await page.click(`[data-waiter="${name}"]`);
  await page.waitForSelector("#tables [data-table]", WAIT);
}

export async function openTable(page, n) {
  await page.click(`[data-table="${n}"]`);
  await page.waitForSelector("#open-table", { ...WAIT, visible: true });
  await page.click("#open-table");
  await page.waitForSelector("#dishes [data-dish]", { ...WAIT, visible: true });
}

// Adds a dish to the new lines with the quantity typed.
export async function addDish(page, dish, quantity) {
  await page.click(`[data-dish="${dish}"]`);
  await page.waitForSelector("#quantity[open]", WAIT);
  await page.$eval("#amount", (e, q) => { e.value = q; }, quantity);
  await page.click("#add");
  await page.waitForSelector("#quantity:not([open])", WAIT);
}

// Whether two boxes {left, top, right, bottom} overlap.
export const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

export async function box(page, selector) {
  return page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
}

export async function lineCount(page, n) {
  try {
    await page.waitForFunction((k) => document.querySelectorAll("#lines [data-line]").length === k, WAIT, n);
  } catch (e) {
    // What the screen said instead: an unsent send and its reason, a message, the lines shown.
    const shown = await page.evaluate(() => ["#lines", "#unsent", "#draft", "#message", "#offline"]
      .map((s) => `${s}: ${document.querySelector(s)?.hidden ? "(hidden)" : document.querySelector(s)?.innerText}`)
      .join("\n"));
    throw new Error(`${e.message}; expected ${n} lines, the screen shows:\n${shown}`);
  }
}

export function linesOfTable(n) {
  return rows(`SELECT Kerdzi_N, Kerdzi_DAS, Raodenoba, OFFICIANT, TableNum, USERNUM FROM Shekvetebi
               WHERE TableNum = ${n} ORDER BY ID`);
}

export function tableRow(n) {
  return rows(`SELECT Busy, USERNUM, OFICIANT FROM busytable WHERE TableNum = ${n}`)[0];
}
