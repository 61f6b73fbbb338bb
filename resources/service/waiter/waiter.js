// The waiter app: speaks the service's endpoints exactly as a hand-held device does.
// This module wires the page's buttons to the others and starts on the floor (or the choice of
// waiter); the others each hold one concern.
import { $ } from "/waiter/dom.js";
import { listen, setLive } from "/waiter/events.js";
import { freeTable, openTable } from "/waiter/floor.js";
import { renderMenu } from "/waiter/order.js";
import { STEPS, atStep, leaveStep, show } from "/waiter/screens.js";
import { send } from "/waiter/sending.js";
import { state } from "/waiter/state.js";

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

setLive(false);
listen();
// A reload starts on the floor, not on a step it may have been on.
if (atStep()) history.replaceState(null, "");
show(state.waiter ? "floor" : "waiters");
