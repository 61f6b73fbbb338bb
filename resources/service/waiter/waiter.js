// The waiter app: speaks the service's endpoints exactly as a hand-held device does.
import { decimal, equal, plus, positive, quantityText, moneyText, times, withPercent, zero } from "/waiter/money.js";

const REQUEST_TIME_LIMIT = 8000; // ms for a reading
const SEND_TIME_LIMIT = 30000;   // ms for a change: a slow answer is better than a doubt
const REFRESH_EVERY = 3000;      // ms between readings of the floor and the open order
const SAFETY_EVERY = 60000;      // ms between readings while the service tells of its changes
const CHANGE_SOON = 250;         // ms: changes told close together are read once
const LISTEN_AGAIN = 15000;      // ms before listening again when the service closed the stream
const MENU_EVERY = 60000;        // ms between readings of the menu
const KEY_LIFE = 23 * 3600000;   // ms a request key is surely still known to the service (24 h)
const CHANGE_TRIES = 3;          // tries of a table's opening or freeing whose answer is unknown
const TRY_AGAIN = 1000;          // ms between them
const ACTIVE = "აქტიური";

const $ = (id) => document.getElementById(id);

// ---- what the device keeps --------------------------------------------------------------

const store = {
  // What was kept under `name`, when `valid` accepts it; `fallback` otherwise (nothing kept,
  // or a damaged or older entry that would stop the app).
  get(name, fallback, valid) {
    try {
      const v = localStorage.getItem("velmora.waiter." + name);
      if (v === null) return fallback;
      const parsed = JSON.parse(v);
      return valid(parsed) ? parsed : fallback;
    } catch {
      return fallback;
    }
  },
  set(name, value) {
    try {
      localStorage.setItem("velmora.waiter." + name, JSON.stringify(value));
    } catch {
      // A browser without storage keeps it for this page only.
    }
  },
};

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isItem = (i) => isObject(i) && Number.isFinite(i.dish) && typeof i.name === "string" && typeof i.qty === "string";
const validWaiter = (w) => w === null || (isObject(w) && typeof w.name === "string");
const validDrafts = (d) => isObject(d) && Object.values(d).every((items) => Array.isArray(items) && items.every(isItem));
const validSends = (s) =>
  Array.isArray(s) &&
  s.every((x) => isObject(x) && Number.isFinite(x.table) && Array.isArray(x.items) && x.items.every(isItem) &&
    (x.body === undefined || x.body === null || (Array.isArray(x.body) && typeof x.key === "string")));
const validMine = (m) => isObject(m) && Object.values(m).every(Number.isFinite);

const state = {
  waiter: store.get("who", null, validWaiter), // {id, name}
  tables: 0,
  percent: zero,
  floor: new Map(),                    // busy table → {order, waiter}, as GET /floor lists them
  known: false,                        // the floor has been read at least once
  view: "waiters",
  table: 0,                            // the table on screen
  lines: [],                           // its order, as the service lists it
  linesOf: 0,                          // the table those lines belong to
  menu: [],
  menuReadAt: 0,
  type: "",
  search: "",
  drafts: store.get("drafts", {}, validDrafts), // table → [{dish, name, price, qty}] not yet sent
  sends: store.get("sends", [], validSends),    // sends not confirmed: see send()
  // Order numbers this device got when it opened a table → when it got them: a busy table whose
  // order is one of them is this device's.
  mine: store.get("mine", {}, validMine),
  ready: [],                           // the waiter's lines the kitchen has finished
  online: true,
  live: false,                         // the service tells of its changes (GET /events)
  busyWith: "",                        // an action in progress
};

// A send interrupted by closing the page is not known to have arrived.
for (const s of state.sends)
  if (s.state === "sending") {
    s.state = "failed";
    s.error = "პასუხი არ მოსულა.";
  }

function keep() {
  store.set("drafts", state.drafts);
  store.set("sends", state.sends);
  store.set("mine", state.mine);
}

const isBusy = (table) => state.floor.has(table);
const isMine = (table) => state.floor.has(table) && String(state.floor.get(table).order) in state.mine;

// A fresh key for one change (Idempotency-Key): 32 hexadecimal digits from the browser's random
// source. crypto.randomUUID is not used: a phone opening the app over plain HTTP by the
// service's address is no secure context, and does not have it.
function newKey() {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
}

// ---- talking to the service -------------------------------------------------------------

class Unreachable extends Error {}
// No answer within the time limit: the service may still have done what was asked.
class TimedOut extends Error {}
class Refused extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

// The message of the service's short error pages.
function pageMessage(html) {
  try {
    const doc = new DOMParser().parseFromString(html, "text/html");
    const p = doc.querySelector("p");
    return p ? p.textContent.trim() : "";
  } catch {
    return "";
  }
}

// One request with a time limit. JSON answers give their rows; an empty answer (or the
// waiters' HTML table when there are none) gives no rows. A change may carry its key: a repeat
// with the same key and body gets the first answer again and writes nothing.
async function call(method, path, body, key) {
  const stop = new AbortController();
  let late = false;
  const timer = setTimeout(
    () => {
      late = true;
      stop.abort();
    },
    method === "GET" ? REQUEST_TIME_LIMIT : SEND_TIME_LIMIT,
  );
  let response, text;
  try {
    response = await fetch(path, {
      method,
      cache: "no-store",
      signal: stop.signal,
      headers: {
        ...(body === undefined ? {} : { "Content-Type": "application/json; charset=UTF-8" }),
        ...(key ? { "Idempotency-Key": key } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    text = await response.text();
  } catch {
    // A late answer is no sign of a lost connection.
    if (late) throw new TimedOut("სერვისმა დროზე არ უპასუხა; შესაძლოა, უკვე შეასრულა.");
    setOnline(false);
    throw new Unreachable("სერვისთან კავშირი არ არის.");
  } finally {
    clearTimeout(timer);
  }
  setOnline(true);
  if (!response.ok)
    throw new Refused(response.status, pageMessage(text) || `სერვისმა უარი თქვა (${response.status}).`);
  const type = response.headers.get("Content-Type") || "";
  if (!text || !type.includes("json")) return [];
  let rows;
  try {
    rows = JSON.parse(text);
  } catch {
    throw new Refused(response.status, "სერვისის პასუხი ვერ წავიკითხე.");
  }
  return Array.isArray(rows) ? rows : [];
}

function setOnline(online) {
  if (state.online === online) return;
  state.online = online;
  $("offline").hidden = online;
  if (online) say("კავშირი აღდგა.");
}

let messageTimer = 0;
function say(text, long = false) {
  const m = $("message");
  m.textContent = text;
  m.hidden = false;
  clearTimeout(messageTimer);
  messageTimer = setTimeout(() => (m.hidden = true), long ? 8000 : 3500);
}

function failure(e) {
  return e instanceof Unreachable ? "სერვისთან კავშირი არ არის." : e.message || String(e);
}

// ---- reading --------------------------------------------------------------------------

async function readWaiters() {
  const rows = await call("GET", "/ofi");
  return rows.filter((w) => w.mdgomareoba === ACTIVE).map((w) => ({ id: w.ID, name: w.Oficianti }));
}

async function readFloor() {
  const startedAt = Date.now();
  const [params, busy] = await Promise.all([call("GET", "/Param"), call("GET", "/floor")]);
  if (params.length) {
    state.tables = Number(params[0].Tables) || 0;
    state.percent = decimal(params[0].momsaxureoba) || zero;
  }
  state.floor = new Map(
    busy
      .filter((t) => Number(t.Busy) === 1)
      .map((t) => [Number(t.Table), { order: Number(t.USER), waiter: String(t.OFICIANT ?? "") }]),
  );
  state.known = true;
  // An order no longer on the floor was paid or freed: its number never comes back. A number got
  // while this reading was under way may not be in it yet.
  const orders = new Set([...state.floor.values()].map((t) => String(t.order)));
  let changed = false;
  for (const [order, at] of Object.entries(state.mine))
    if (at < startedAt && !orders.has(order)) {
      delete state.mine[order];
      changed = true;
    }
  if (changed) keep();
}

async function readReady() {
  const rows = await call("GET", "/samza?ofi=" + encodeURIComponent(state.waiter.name));
  state.ready = rows.map((l) => ({ id: String(l.ID), table: Number(l.Table), name: l.Kerdzi_DAS, qty: l.Raodenoba }));
}

async function readOrder(table) {
  return call("GET", "/shekveta?table=" + encodeURIComponent(table));
}

async function readMenu() {
  state.menu = (await call("GET", "/kerdzebi")).map((d) => ({
    id: Number(d.ID),
    name: d.Dasaxeleba,
    price: d.gasayidi,
    type: d.tipi || "",
  }));
  state.menuReadAt = Date.now();
}

let refreshing = null;
let again = false;
let lastRead = 0;
// Reads what the screen shows; one reading at a time, and one more when asked meanwhile.
function refresh() {
  if (refreshing) {
    again = true;
    return refreshing;
  }
  refreshing = (async () => {
    try {
      if (state.view === "waiters") {
        renderWaiters(await readWaiters());
        return;
      }
      await readFloor();
      if (state.view !== "table") await readReady();
      else {
        const table = state.table;
        if (!state.menu.length || Date.now() - state.menuReadAt > MENU_EVERY) await readMenu();
        const lines = isBusy(table) ? await readOrder(table) : [];
        if (state.table === table) {
          state.lines = lines;
          state.linesOf = table;
        }
      }
      render();
    } catch (e) {
      if (!(e instanceof Unreachable)) say(failure(e));
    } finally {
      lastRead = Date.now();
      refreshing = null;
      if (again) {
        again = false;
        refresh();
      }
    }
  })();
  return refreshing;
}

// ---- actions ---------------------------------------------------------------------------

async function act(what, action) {
  if (state.busyWith) return;
  state.busyWith = what;
  render();
  try {
    await action();
  } catch (e) {
    say(failure(e), true);
  } finally {
    state.busyWith = "";
    await refresh();
  }
}

// Opens or frees a table with a key of its own. While the answer is unknown (no connection, no
// answer in time, the database busy) it is asked again a few times with the same key: a change
// already made is answered as it was the first time (with its order number) and not made twice.
async function changeTable(table, busy) {
  const body = { table, busy, oficiant: state.waiter.name };
  const key = newKey();
  for (let attempt = 1; ; attempt++) {
    try {
      const [answer = {}] = await call("PUT", "/busytable", body, key);
      return answer;
    } catch (e) {
      const unknown = e instanceof Unreachable || e instanceof TimedOut || (e instanceof Refused && e.status === 503);
      if (!unknown || attempt >= CHANGE_TRIES) throw e;
      await new Promise((resolve) => setTimeout(resolve, TRY_AGAIN));
    }
  }
}

function openTable(table) {
  return act("open", async () => {
    let answer;
    try {
      answer = await changeTable(table, 1);
    } catch (e) {
      // Whether the table was opened shows on the next reading of the floor.
      throw new Error(`მაგიდა ${table} ვერ გაიხსნა: ${failure(e)} შეამოწმეთ დარბაზის სქემა.`);
    }
    if (answer.locate === false) throw new Error(`მაგიდა ${table} ბაზაში არ არის.`);
    if (answer.status === "ERROR") throw new Error(`მაგიდა ${table} უკვე დაკავებულია.`);
    if (answer.status !== "OK") throw new Error(`მაგიდა ${table} ვერ გაიხსნა: ${answer.status}`);
    state.mine[answer.USER] = Date.now();
    state.floor.set(table, { order: Number(answer.USER), waiter: state.waiter.name });
    state.lines = [];
    state.linesOf = table;
    keep();
  });
}

// Frees a table this device opened by mistake, while its order has no line.
function freeTable(table) {
  return act("free", async () => {
    const lines = await readOrder(table);
    if (lines.length) {
      if (state.table === table) {
        state.lines = lines;
        state.linesOf = table;
      }
      throw new Error("შეკვეთას უკვე აქვს ხაზები: მაგიდას სალაროში ალაგებენ.");
    }
    const answer = await changeTable(table, 0);
    if (answer.status !== "OK" && answer.status !== "ERROR")
      throw new Error(`მაგიდა ვერ გათავისუფლდა: ${answer.status ?? ""}`);
    delete state.mine[state.floor.get(table)?.order];
    state.floor.delete(table);
    keep();
    say(`მაგიდა ${table} გათავისუფლდა.`);
    // The floor is read once the action ends.
    state.view = "floor";
    window.scrollTo(0, 0);
    if (atStep()) history.back();
  });
}

// The lines of `lines` that are the items of send `s`: each item is taken by at most one line
// that was not in the order before the send, with the same dish and quantity. Gives the line
// IDs, item by item (null for an item not found).
function placedLines(s, lines) {
  const before = new Set(s.before || []);
  const taken = new Set();
  return s.items.map((item) => {
    const q = decimal(item.qty);
    const line = lines.find(
      (l) =>
        !before.has(String(l.ID)) &&
        !taken.has(String(l.ID)) &&
        Number(l.Kerdzi_N) === item.dish &&
        equal(decimal(l.Raodenoba) || zero, q),
    );
    if (!line) return null;
    taken.add(String(line.ID));
    return String(line.ID);
  });
}

// Sends the new lines of a table. A send goes out with a key of its own and keeps it, with its
// body, until its answer is read: sending it again (the waiter's button, or the browser or a
// proxy repeating the request by itself) carries the same key and the same body, so the service
// places its lines once and answers the repeat as it answered the first. Its body is therefore
// fixed once it went out; new lines for the table wait for the next send, which follows once this
// one is confirmed. The order's line IDs before the send ("before") let its answer confirm it.
async function send(table) {
  const s = state.sends.find((x) => x.table === table && x.state !== "refused");
  if (s && s.state === "sending") return;
  if (s && s.tried && !(await deliver(s))) return;
  const items = state.drafts[table] || [];
  if (s && !s.tried) {
    // It never went out: the new lines may join it.
    s.items.push(...items);
    delete state.drafts[table];
    return deliver(s);
  }
  if (!items.length) return;
  const next = { id: newKey(), table, items, before: null, tried: false, key: "", body: null, at: 0, state: "failed", error: "" };
  state.sends.push(next);
  delete state.drafts[table];
  return deliver(next);
}

// Sends `s` and confirms it by its answer; true when confirmed.
async function deliver(s) {
  s.state = "sending";
  s.error = "";
  keep();
  render();
  let done = false;
  try {
    // The body and key are made when the send first goes out. A key older than the service
    // keeps keys may be forgotten: then the order is read and an item already there is sent
    // with its line's ID (which the service skips), under a new key.
    if (!s.tried || !s.body || Date.now() - s.at > KEY_LIFE) {
      const lines = await readOrder(s.table);
      let ids = s.items.map(() => null);
      if (!s.tried) s.before = lines.map((l) => String(l.ID));
      else ids = placedLines(s, lines);
      s.body = s.items.map((item, n) => {
        const element = { table: s.table, kerdzi_n: item.dish, raodenoba: Number(item.qty) };
        if (ids[n] !== null) element.ID = Number(ids[n]);
        return element;
      });
      s.key = newKey();
      s.at = Date.now();
    }
    s.tried = true;
    keep();
    const answer = await call("POST", "/shekveta", s.body, s.key);
    if (!answer.length)
      throw new Error("ხაზები არ ჩაიწერა: მაგიდა აღარ არის დაკავებული ან კერძი აღარ არსებობს.");
    const placed = placedLines(s, answer);
    if (state.table === s.table) {
      state.lines = answer;
      state.linesOf = s.table;
    }
    if (placed.includes(null)) throw new Error("ყველა ხაზი არ ჩაიწერა.");
    state.sends = state.sends.filter((x) => x !== s);
    keep();
    say("გაიგზავნა.");
    done = true;
  } catch (e) {
    // Refused as another request under the same key: sending it again cannot help.
    s.state = e instanceof Refused && e.status === 422 ? "refused" : "failed";
    s.error = failure(e);
    keep();
  }
  render();
  refresh();
  return done;
}

function discard(s) {
  if (!confirm("წავშალო ხაზები, რომლებიც არ გაიგზავნა? შეკვეთაში უკვე ჩაწერილი ხაზები დარჩება.")) return;
  state.sends = state.sends.filter((x) => x !== s);
  keep();
  refresh();
}

// ---- screens ---------------------------------------------------------------------------

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "class") e.className = v;
    else if (k === "data") Object.assign(e.dataset, v);
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else if (v !== false && v !== undefined && v !== null) e.setAttribute(k, v === true ? "" : v);
  }
  e.append(...children.filter((c) => c !== null && c !== undefined && c !== false));
  return e;
}

// Replaces what a list shows only when its content changed, so that a button being tapped is
// not swapped for a new one by the regular reading.
function fill(container, content, build) {
  const key = JSON.stringify(content);
  if (container.shownKey === key) return;
  container.shownKey = key;
  container.replaceChildren(...build());
}

// A table's screen and the ready lines are a step in the browser's history, so that the phone's
// Back button returns to the floor instead of leaving the app.
const STEPS = ["table", "ready"];
const atStep = () => STEPS.includes(history.state?.view);

function leaveStep() {
  if (atStep()) history.back(); // popstate shows the floor
  else show("floor");
}

function show(view, table) {
  if (STEPS.includes(view)) {
    if (atStep()) history.replaceState({ view }, "");
    else history.pushState({ view }, "");
  }
  state.view = view;
  if (table !== undefined && table !== state.table) {
    state.table = table;
    state.lines = [];
    state.linesOf = 0;
  }
  window.scrollTo(0, 0);
  render();
  refresh();
}

function renderWaiters(waiters) {
  fill($("waiter-list"), waiters, () =>
    waiters.map((w) =>
      el("button", {
        class: "choice",
        type: "button",
        data: { waiter: w.name },
        onclick: () => {
          state.waiter = w;
          store.set("who", w);
          show("floor");
        },
      }, w.name),
    ),
  );
  $("no-waiters").hidden = waiters.length > 0;
}

function render() {
  for (const v of ["waiters", "floor", "table", "ready"]) $(v).hidden = state.view !== v;
  $("back").hidden = !STEPS.includes(state.view);
  $("who").hidden = state.view === "waiters" || !state.waiter;
  $("who").textContent = state.waiter ? state.waiter.name : "";
  $("title").textContent = {
    table: `მაგიდა ${state.table}`,
    floor: "დარბაზი",
    ready: "მზა კერძები",
  }[state.view] || "ოფიციანტი";
  if (state.view === "floor") renderFloor();
  if (state.view === "table") renderTable();
  if (state.view === "ready") renderReady();
}

function renderFloor() {
  const floor = [];
  // The tables of the count, then the busy ones past it (the count went down while they were
  // busy): they stay until cleared at the desk.
  const past = [...state.floor.keys()].filter((n) => n > state.tables).sort((a, b) => a - b);
  for (const n of [...Array.from({ length: state.tables }, (_, i) => i + 1), ...past])
    floor.push([n, state.floor.get(n)?.waiter ?? null, isMine(n),
                state.sends.some((s) => s.table === n) || (state.drafts[n] || []).length > 0]);
  fill($("tables"), floor, () => floor.map(([n, holder, mine, waiting]) => {
    const busy = holder !== null;
    return el("button", {
        class: "table-button" + (busy ? " busy" : "") + (mine ? " mine" : "") + (waiting ? " waiting" : ""),
        type: "button",
        data: { table: n, state: busy ? "busy" : "free", mine: mine ? "yes" : "no" },
        onclick: () => show("table", n),
      },
      el("span", { class: "number" }, String(n)),
      el("span", { class: "state" }, busy ? "დაკავებული" : "თავისუფალი"),
      busy && holder ? el("span", { class: "holder" }, holder) : null,
      mine ? el("span", { class: "mine-mark" }, "ჩემი") : null,
      waiting ? el("span", { class: "badge" }, "გასაგზავნი") : null);
  }));
  $("no-tables").hidden = !state.known || state.tables > 0;
  $("ready-count").textContent = String(state.ready.length);
  $("show-ready").classList.toggle("has-ready", state.ready.length > 0);
}

// The waiter's lines the kitchen has finished, each with the kitchen's mark.
function renderReady() {
  const ready = state.ready;
  fill($("ready-lines"), ready, () => ready.map((l) =>
    el("li", { class: "ready-line", data: { ready: l.id } },
      el("span", { class: "where" }, `მაგიდა ${l.table}`),
      el("span", { class: "name" }, l.name),
      el("span", { class: "qty" }, quantityText(decimal(l.qty) || zero)),
      el("span", { class: "end" }, "END"))));
  $("no-ready").hidden = ready.length > 0;
}

function lineItem(name, qty, price, extra) {
  const q = decimal(qty) || zero;
  const p = decimal(price) || zero;
  return el("li", { class: "line" },
    el("span", { class: "name" }, name),
    el("span", { class: "qty" }, `${quantityText(q)} × ${moneyText(p)}`),
    el("span", { class: "sum" }, moneyText(times(q, p))),
    extra || null);
}

function renderTable() {
  const table = state.table;
  const busy = isBusy(table);
  const ours = state.linesOf === table;
  $("free-table").hidden = busy || !state.known;
  $("free-number").textContent = String(table);
  $("open-table").disabled = !!state.busyWith;
  $("busy-table").hidden = !busy;
  // What is not sent yet stays in sight, also when the table was freed meanwhile.
  const holder = $(busy ? "pending-busy" : "pending-free");
  if ($("pending").parentElement !== holder) holder.append($("pending"));
  renderPending(table);
  if (!busy) return;

  // The order as the service lists it, with the desk's totals.
  const lines = ours ? state.lines : [];
  let sum = zero;
  for (const l of lines) sum = plus(sum, times(decimal(l.Raodenoba) || zero, decimal(l.GFASI) || zero));
  fill($("lines"), lines, () => lines.map((l) => {
    const li = lineItem(l.Kerdzi_DAS, l.Raodenoba, l.GFASI);
    li.dataset.line = l.ID;
    return li;
  }));
  $("empty-order").hidden = !ours || lines.length > 0;
  $("total-plain").textContent = moneyText(sum);
  $("service-label").textContent = `მომსახურებით (${quantityText(state.percent)}%)`;
  $("total-service").textContent = moneyText(withPercent(sum, state.percent));

  const drafts = state.drafts[table] || [];
  const sends = state.sends.filter((s) => s.table === table);
  $("free-it").hidden = !isMine(table) || !ours || lines.length > 0 || drafts.length > 0 || sends.length > 0;
  $("free-it").disabled = !!state.busyWith;
  renderMenu();
}

function renderPending(table) {
  // Sends not confirmed.
  const sends = state.sends.filter((s) => s.table === table);
  $("unsent").hidden = sends.length === 0;
  fill($("unsent"), sends, () => sends.map((s) => {
    const sending = s.state === "sending";
    return el("div", { class: "send " + s.state },
      el("h2", {}, sending ? "იგზავნება…" : "არ გაიგზავნა"),
      s.error ? el("p", { class: "error" }, s.error) : null,
      el("ul", { class: "lines" }, ...s.items.map((i) => lineItem(i.name, i.qty, i.price))),
      sending ? null : el("div", { class: "actions" },
        el("button", { class: "big quiet discard", type: "button", onclick: () => discard(s) }, "წაშლა"),
        s.state === "refused" ? null
          : el("button", { class: "big primary retry", type: "button", onclick: () => deliver(s) }, "ხელახლა გაგზავნა")));
  }));

  // New lines not sent yet.
  const drafts = state.drafts[table] || [];
  $("draft").hidden = drafts.length === 0;
  fill($("draft-lines"), [table, drafts], () => drafts.map((d, n) =>
    lineItem(d.name, d.qty, d.price, el("button", {
      class: "remove", type: "button", "aria-label": "ამოშლა",
      onclick: () => {
        const now = state.drafts[table] || [];
        now.splice(n, 1);
        if (!now.length) delete state.drafts[table];
        keep();
        render();
      },
    }, "✕"))));
  const sendingNow = sends.some((s) => s.state === "sending");
  $("send").disabled = sendingNow;
  $("send").textContent = `გაგზავნა (${drafts.length})`;
}

function renderMenu() {
  const types = [...new Set(state.menu.map((d) => d.type))];
  if (state.type && !types.includes(state.type)) state.type = "";
  const chip = (type, label) =>
    el("button", {
      class: "type" + (state.type === type ? " chosen" : ""), type: "button", role: "tab",
      "aria-selected": String(state.type === type),
      onclick: () => {
        state.type = type;
        render();
      },
    }, label);
  fill($("types"), [types, state.type], () => [chip("", "ყველა"), ...types.map((t) => chip(t, t || "სხვა"))]);

  const words = state.search.trim().toLocaleLowerCase("ka");
  const dishes = state.menu.filter(
    (d) => (!state.type || d.type === state.type) && (!words || d.name.toLocaleLowerCase("ka").includes(words)),
  );
  fill($("dishes"), dishes, () => dishes.map((d) =>
    el("li", {},
      el("button", { class: "dish", type: "button", data: { dish: d.id }, onclick: () => askQuantity(d) },
        el("span", { class: "name" }, d.name),
        el("span", { class: "price" }, moneyText(decimal(d.price) || zero))))));
  $("no-dishes").hidden = dishes.length > 0 || !state.menu.length;
}

// ---- the quantity sheet ----------------------------------------------------------------

let asked = null;

function askQuantity(dish) {
  asked = dish;
  $("quantity-dish").textContent = dish.name;
  $("quantity-price").textContent = `ფასი: ${moneyText(decimal(dish.price) || zero)}`;
  $("amount").value = "1";
  $("quantity-error").hidden = true;
  $("quantity").showModal();
  // Typing replaces the proposed quantity.
  $("amount").focus();
  $("amount").select();
}

const NO_QUANTITY = "ჩაწერეთ რაოდენობა: დადებითი რიცხვი.";
const TOO_LONG = "რაოდენობა: არაუმეტეს 9999, მძიმის შემდეგ არაუმეტეს 3 ციფრისა.";

// A quantity typed: digits, at most four whole ones and three decimals ("," or "."), more
// than zero. Gives {q} or {error}.
function typedQuantity() {
  const text = $("amount").value.trim();
  if (!/^\d*(?:[.,]\d*)?$/.test(text)) return { error: NO_QUANTITY };
  if (!/^\d{0,4}(?:[.,]\d{0,3})?$/.test(text)) return { error: TOO_LONG };
  const q = decimal(text);
  return positive(q) ? { q } : { error: NO_QUANTITY };
}

function step(by) {
  const next = plus(typedQuantity().q || zero, { c: BigInt(by), e: 0 });
  if (positive(next) && !/^\d{5}/.test(quantityText(next))) $("amount").value = quantityText(next);
}

$("less").addEventListener("click", () => step(-1));
$("more").addEventListener("click", () => step(1));
$("cancel-quantity").addEventListener("click", () => $("quantity").close());
$("quantity-form").addEventListener("submit", (event) => {
  const { q, error } = typedQuantity();
  if (error) {
    event.preventDefault();
    $("quantity-error").textContent = error;
    $("quantity-error").hidden = false;
    return;
  }
  const table = state.table;
  (state.drafts[table] ||= []).push({ dish: asked.id, name: asked.name, price: asked.price, qty: quantityText(q) });
  keep();
  render();
  added(`დაემატა: ${asked.name} × ${quantityText(q)}`);
});

// The note of a dish added sits above the send button, clear of the menu.
let addedTimer = 0;
function added(text) {
  $("added").textContent = text;
  $("added").hidden = false;
  clearTimeout(addedTimer);
  addedTimer = setTimeout(() => ($("added").hidden = true), 3500);
}

// ---- wiring ----------------------------------------------------------------------------

$("back").addEventListener("click", leaveStep);
window.addEventListener("popstate", () => {
  if (STEPS.includes(state.view)) show("floor");
});
$("show-ready").addEventListener("click", () => show("ready"));
$("who").addEventListener("click", () => show("waiters"));
$("open-table").addEventListener("click", () => openTable(state.table));
$("free-it").addEventListener("click", () => freeTable(state.table));
$("send").addEventListener("click", () => send(state.table));
$("search").addEventListener("input", (e) => {
  state.search = e.target.value;
  renderMenu();
});

// The service tells of every change of its database (GET /events); each is followed by a
// reading, changes close together by one. While it tells, the regular reading is only a safety
// net; while the stream is down the floor is read every 3 s as without it.
let changeTimer = 0;
function changed() {
  if (changeTimer) return;
  changeTimer = setTimeout(() => {
    changeTimer = 0;
    if (!document.hidden) refresh();
  }, CHANGE_SOON);
}

function setLive(live) {
  state.live = live;
  document.body.dataset.live = live ? "yes" : "no";
}

function listen() {
  if (typeof EventSource !== "function") return;
  const events = new EventSource("/events");
  events.addEventListener("open", () => setLive(true));
  events.addEventListener("message", changed);
  events.addEventListener("error", () => {
    setLive(false);
    // The browser connects again by itself, unless the service refused the stream.
    if (events.readyState === EventSource.CLOSED) setTimeout(listen, LISTEN_AGAIN);
  });
}

setInterval(() => {
  if (document.hidden || (state.live && Date.now() - lastRead < SAFETY_EVERY)) return;
  refresh();
}, REFRESH_EVERY);
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) refresh();
});

// Tables opened by an earlier version of the app, kept by table: their order numbers.
{
  const opened = store.get("opened", null, isObject);
  if (opened) {
    for (const order of Object.values(opened)) if (Number.isFinite(order)) state.mine[order] = 0;
    try {
      localStorage.removeItem("velmora.waiter.opened");
    } catch {}
    keep();
  }
}

setLive(false);
listen();
// A reload starts on the floor, not on a step it may have been on.
if (atStep()) history.replaceState(null, "");
show(state.waiter ? "floor" : "waiters");
