// Which screen is shown: the steps of the browser's history, reading what the screen shows, and
// drawing it.
import { $ } from "/waiter/dom.js";
import { readFloor, readReady, readWaiters, renderFloor, renderReady, renderWaiters } from "/waiter/floor.js";
import { say } from "/waiter/messages.js";
import { readMenu, readOrder, renderTable } from "/waiter/order.js";
import { Unreachable, failure } from "/waiter/service.js";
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

export function render() {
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

let refreshing = null;
let again = false;
export let lastRead = 0;
// Reads what the screen shows; one reading at a time, and one more when asked meanwhile.
export function refresh() {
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
