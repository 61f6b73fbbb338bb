// The floor: who the waiter is, the tables with who holds them, opening and freeing a table, and
// the lines the kitchen has finished.
import { $, el, fill } from "/waiter/dom.js";
import { say } from "/waiter/messages.js";
import { decimal, quantityText, zero } from "/waiter/money.js";
import { readOrder } from "/waiter/order.js";
import { atStep, refresh, render, show } from "/waiter/screens.js";
import { Refused, TimedOut, Unreachable, call, failure, newKey } from "/waiter/service.js";
import { isMine, keep, state, store } from "/waiter/state.js";

const CHANGE_TRIES = 3;          // tries of a table's opening or freeing whose answer is unknown
const TRY_AGAIN = 1000;          // ms between them
const ACTIVE = "აქტიური";

export async function readWaiters() {
  const rows = await call("GET", "/ofi");
  return rows.filter((w) => w.mdgomareoba === ACTIVE).map((w) => ({ id: w.ID, name: w.Oficianti }));
}

export async function readFloor() {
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

export async function readReady() {
  // None while no waiter is signed in (a reading begun before his sign-in ended).
  if (!state.waiter) return void (state.ready = []);
  const rows = await call("GET", "/samza?ofi=" + encodeURIComponent(state.waiter.name));
  state.ready = rows.map((l) => ({ id: String(l.ID), table: Number(l.Table), name: l.Kerdzi_DAS, qty: l.Raodenoba }));
}

export function renderWaiters(waiters) {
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

export function renderFloor() {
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
export function renderReady() {
  const ready = state.ready;
  fill($("ready-lines"), ready, () => ready.map((l) =>
    el("li", { class: "ready-line", data: { ready: l.id } },
      el("span", { class: "where" }, `მაგიდა ${l.table}`),
      el("span", { class: "name" }, l.name),
      el("span", { class: "qty" }, quantityText(decimal(l.qty) || zero)),
      el("span", { class: "end" }, "END"))));
  $("no-ready").hidden = ready.length > 0;
}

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

export function openTable(table) {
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
export function freeTable(table) {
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
