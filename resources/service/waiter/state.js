// What the app knows and what the device keeps between visits: what the service takes this phone
// for, the waiter, the floor, the open order, the new lines and the sends not confirmed.
import { zero } from "/waiter/money.js";

export const store = {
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
const validMode = (m) => m === "trusted" || m === "paired" || m === "unpaired";
const validMine = (m) => isObject(m) && Object.values(m).every(Number.isFinite);

export const state = {
  // What the service takes this phone for (GET /pair): "trusted" by its address (the waiter is
  // picked from the list), "paired" (a waiter signs in), "unpaired" (the pairing page); kept so
  // that the app can go on when the service is out of reach as it starts.
  mode: store.get("mode", "", validMode),
  device: "",                          // a paired phone's name, given at the desk
  pairing: { code: "", until: 0, expired: false, error: "" }, // the code shown while pairing
  waiter: store.get("who", null, validWaiter), // {id, name}: picked, or signed in on a paired phone
  tables: 0,
  percent: zero,
  floor: new Map(),                    // busy table → {order, waiter}, as GET /floor lists them
  known: false,                        // the floor has been read at least once
  view: "",                            // none until the service said what this phone is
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

export function keep() {
  store.set("drafts", state.drafts);
  store.set("sends", state.sends);
  store.set("mine", state.mine);
}

export function setMode(mode) {
  state.mode = mode;
  store.set("mode", mode);
}

// The waiter as the service gives him ({ID, Oficianti}), or null.
export function setWaiter(w) {
  state.waiter = w ? { id: w.ID, name: String(w.Oficianti) } : null;
  store.set("who", state.waiter);
}

export const isBusy = (table) => state.floor.has(table);
export const isMine = (table) => state.floor.has(table) && String(state.floor.get(table).order) in state.mine;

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
