// The waiter app: speaks the service's endpoints exactly as a hand-held device does.
import { decimal, equal, plus, positive, quantityText, moneyText, times, withPercent, zero } from "/waiter/money.js";

const REQUEST_TIME_LIMIT = 8000; // ms for a reading
const SEND_TIME_LIMIT = 30000;   // ms for a change: a slow answer is better than a doubt
const REFRESH_EVERY = 3000;      // ms between readings of the floor and the open order
const MENU_EVERY = 60000;        // ms between readings of the menu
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
  s.every((x) => isObject(x) && Number.isFinite(x.table) && Array.isArray(x.items) && x.items.every(isItem));

const state = {
  waiter: store.get("who", null, validWaiter), // {id, name}
  tables: 0,
  percent: zero,
  busy: new Set(),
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
  opened: store.get("opened", {}, isObject),    // table → order number, tables this device opened
  online: true,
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
  store.set("opened", state.opened);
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
// waiters' HTML table when there are none) gives no rows.
async function call(method, path, body) {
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
      headers: body === undefined ? {} : { "Content-Type": "application/json; charset=UTF-8" },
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
  const [params, busy] = await Promise.all([call("GET", "/Param"), call("GET", "/busytable")]);
  if (params.length) {
    state.tables = Number(params[0].Tables) || 0;
    state.percent = decimal(params[0].momsaxureoba) || zero;
  }
  state.busy = new Set(busy.filter((t) => Number(t.Busy) === 1).map((t) => Number(t.Table)));
  state.known = true;
  // A table freed elsewhere is no longer one this device opened.
  let changed = false;
  for (const t of Object.keys(state.opened))
    if (!state.busy.has(Number(t))) {
      delete state.opened[t];
      changed = true;
    }
  if (changed) keep();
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
      if (state.view === "table") {
        const table = state.table;
        if (!state.menu.length || Date.now() - state.menuReadAt > MENU_EVERY) await readMenu();
        const lines = state.busy.has(table) ? await readOrder(table) : [];
        if (state.table === table) {
          state.lines = lines;
          state.linesOf = table;
        }
      }
      render();
    } catch (e) {
      if (!(e instanceof Unreachable)) say(failure(e));
    } finally {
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

function openTable(table) {
  return act("open", async () => {
    let answer;
    try {
      [answer = {}] = await call("PUT", "/busytable", { table, busy: 1, oficiant: state.waiter.name });
    } catch (e) {
      // Not repeated: whether the table was opened shows on the next reading of the floor.
      throw new Error(`მაგიდა ${table} ვერ გაიხსნა: ${failure(e)} შეამოწმეთ დარბაზის სქემა.`);
    }
    if (answer.locate === false) throw new Error(`მაგიდა ${table} ბაზაში არ არის.`);
    if (answer.status === "ERROR") throw new Error(`მაგიდა ${table} უკვე დაკავებულია.`);
    if (answer.status !== "OK") throw new Error(`მაგიდა ${table} ვერ გაიხსნა: ${answer.status}`);
    state.opened[table] = answer.USER;
    state.busy.add(table);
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
    const [answer = {}] = await call("PUT", "/busytable", { table, busy: 0, oficiant: state.waiter.name });
    if (answer.status !== "OK" && answer.status !== "ERROR")
      throw new Error(`მაგიდა ვერ გათავისუფლდა: ${answer.status ?? ""}`);
    delete state.opened[table];
    state.busy.delete(table);
    keep();
    say(`მაგიდა ${table} გათავისუფლდა.`);
    // The floor is read once the action ends.
    state.view = "floor";
    window.scrollTo(0, 0);
    if (atTable()) history.back();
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

// Sends the new lines of a table. A send keeps the IDs of the order's lines before it went out
// ("before"). When its answer is lost, it is never repeated as it was: the order is read
// again, an item already there is sent with that line's ID (which the service skips) and only
// the others are placed.
function send(table) {
  const items = state.drafts[table] || [];
  let s = state.sends.find((x) => x.table === table);
  if (!items.length && !s) return;
  if (s && s.state === "sending") return;
  if (!s) {
    s = { id: `${Date.now()}-${Math.random()}`, table, items: [], before: null, tried: false, state: "failed", error: "" };
    state.sends.push(s);
  }
  // New lines join the send that has not arrived, so one table has one send at a time.
  s.items.push(...items);
  delete state.drafts[table];
  return deliver(s);
}

async function deliver(s) {
  s.state = "sending";
  s.error = "";
  keep();
  render();
  try {
    const lines = await readOrder(s.table);
    let ids = s.items.map(() => null);
    if (!s.tried) s.before = lines.map((l) => String(l.ID));
    else ids = placedLines(s, lines);
    const body = s.items.map((item, n) => {
      const element = { table: s.table, kerdzi_n: item.dish, raodenoba: Number(item.qty) };
      if (ids[n] !== null) element.ID = Number(ids[n]);
      return element;
    });
    s.tried = true;
    keep();
    const answer = await call("POST", "/shekveta", body);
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
  } catch (e) {
    s.state = "failed";
    s.error = failure(e);
    keep();
  }
  render();
  refresh();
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

// A table's screen is a step in the browser's history, so that the phone's Back button
// returns to the floor instead of leaving the app.
const atTable = () => history.state?.view === "table";

function leaveTable() {
  if (atTable()) history.back(); // popstate shows the floor
  else show("floor");
}

function show(view, table) {
  if (view === "table" && !atTable()) history.pushState({ view: "table" }, "");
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
  for (const v of ["waiters", "floor", "table"]) $(v).hidden = state.view !== v;
  $("back").hidden = state.view !== "table";
  $("who").hidden = state.view === "waiters" || !state.waiter;
  $("who").textContent = state.waiter ? state.waiter.name : "";
  $("title").textContent =
    state.view === "table" ? `მაგიდა ${state.table}` : state.view === "floor" ? "დარბაზი" : "ოფიციანტი";
  if (state.view === "floor") renderFloor();
  if (state.view === "table") renderTable();
}

function renderFloor() {
  const floor = [];
  for (let n = 1; n <= state.tables; n++)
    floor.push([n, state.busy.has(n), state.sends.some((s) => s.table === n) || (state.drafts[n] || []).length > 0]);
  fill($("tables"), floor, () => floor.map(([n, busy, waiting]) =>
      el("button", {
        class: "table-button" + (busy ? " busy" : "") + (waiting ? " waiting" : ""),
        type: "button",
        data: { table: n, state: busy ? "busy" : "free" },
        onclick: () => show("table", n),
      },
      el("span", { class: "number" }, String(n)),
      el("span", { class: "state" }, busy ? "დაკავებული" : "თავისუფალი"),
      waiting ? el("span", { class: "badge" }, "გასაგზავნი") : null)));
  $("no-tables").hidden = !state.known || state.tables > 0;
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
  const busy = state.busy.has(table);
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
  $("free-it").hidden = !(table in state.opened) || !ours || lines.length > 0 || drafts.length > 0 || sends.length > 0;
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
        el("button", { class: "big quiet", type: "button", onclick: () => discard(s) }, "წაშლა"),
        el("button", { class: "big primary retry", type: "button", onclick: () => deliver(s) }, "ხელახლა გაგზავნა")));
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
  say(`დაემატა: ${asked.name} × ${quantityText(q)}. გასაგზავნად დააჭირეთ „გაგზავნა“.`);
});

// ---- wiring ----------------------------------------------------------------------------

$("back").addEventListener("click", leaveTable);
window.addEventListener("popstate", () => {
  if (state.view === "table") show("floor");
});
$("who").addEventListener("click", () => show("waiters"));
$("open-table").addEventListener("click", () => openTable(state.table));
$("free-it").addEventListener("click", () => freeTable(state.table));
$("send").addEventListener("click", () => send(state.table));
$("search").addEventListener("input", (e) => {
  state.search = e.target.value;
  renderMenu();
});

setInterval(() => {
  if (!document.hidden) refresh();
}, REFRESH_EVERY);
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) refresh();
});

// A reload starts on the floor, not on the table step it may have been on.
if (atTable()) history.replaceState(null, "");
show(state.waiter ? "floor" : "waiters");
