// Which screen is shown: the steps of the browser's history, reading what the screen shows, and
// drawing it.
import { $ } from "/waiter/dom.js";
import { readFloor, readReady, readWaiters, renderFloor, renderReady, renderWaiters } from "/waiter/floor.js";
import { say } from "/waiter/messages.js";
import { readMenu, readOrder, renderTable } from "/waiter/order.js";
import { renderPairing } from "/waiter/pairing.js";
import { Unpaired, Unreachable, failure } from "/waiter/service.js";
import { readSignIn, renderSignIn } from "/waiter/signin.js";
import { isBusy, state } from "/waiter/state.js";

const MENU_EVERY = 60000;        // ms between readings of the menu

// A table's screen and the ready lines are a step in the browser's history, so that the phone's
// Back button returns to the floor instead of leaving the app.
export const STEPS = ["table", "ready"];
export const atStep = () => STEPS.includes(history.state?.view);

export function leaveStep() {
  if (atStep()) history.back(); // popstate shows the floor
  else show("floor");
}

export function show(view, table) {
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

const VIEWS = ["pair", "signin", "waiters", "floor", "table", "ready"];
const AT_WORK = ["floor", "table", "ready"];

export function render() {
  for (const v of VIEWS) $(v).hidden = state.view !== v;
  $("back").hidden = !STEPS.includes(state.view);
  // A trusted phone picks its waiter here; a paired one signs in and out on the floor.
  $("who").hidden = state.mode !== "trusted" || !state.waiter || !AT_WORK.includes(state.view);
  $("who").textContent = state.waiter ? state.waiter.name : "";
  $("signed-in").hidden = state.mode !== "paired" || !state.waiter;
  $("signed-in-name").textContent = state.waiter ? state.waiter.name : "";
  $("title").textContent = {
    pair: "დაკავშირება",
    signin: "შესვლა",
    table: `მაგიდა ${state.table}`,
    floor: "დარბაზი",
    ready: "მზა კერძები",
  }[state.view] || "ოფიციანტი";
  if (state.view === "pair") renderPairing();
  if (state.view === "floor") renderFloor();
  if (state.view === "table") renderTable();
  if (state.view === "ready") renderReady();
}

let refreshing = null;
let again = false;
export let lastRead = 0;
// Reads what the screen shows; one reading at a time, and one more when asked meanwhile.
export function refresh() {
  // The pairing page asks by itself; nothing is read before the service said who this is.
  if (state.view === "pair" || !state.view) return Promise.resolve();
  if (refreshing) {
    again = true;
    return refreshing;
  }
  refreshing = (async () => {
    try {
      if (state.view === "signin") {
        renderSignIn(await readSignIn());
        return;
      }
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
      // A phone the service no longer knows is on its pairing page already.
      if (!(e instanceof Unreachable || e instanceof Unpaired)) say(failure(e));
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
