// The waiter app: speaks the service's endpoints exactly as a hand-held device does.
// This module wires the page's buttons to the others and starts by asking the service what this
// phone is: trusted by its address (the floor, or the choice of waiter), paired (the floor, or
// the waiter's sign-in) or unknown (the pairing page). The others each hold one concern.
import { $ } from "/waiter/dom.js";
import { setLive } from "/waiter/events.js";
import { freeTable, openTable } from "/waiter/floor.js";
import { renderMenu } from "/waiter/order.js";
import { start, unpaired } from "/waiter/pairing.js";
import { STEPS, atStep, leaveStep, show } from "/waiter/screens.js";
import { send } from "/waiter/sending.js";
import { guard } from "/waiter/service.js";
import { recheck, signOut } from "/waiter/signin.js";
import { state } from "/waiter/state.js";

// ---- wiring ----------------------------------------------------------------------------

$("back").addEventListener("click", leaveStep);
window.addEventListener("popstate", () => {
  if (STEPS.includes(state.view)) show("floor");
});
$("show-ready").addEventListener("click", () => show("ready"));
// Only a trusted phone picks its waiter; a paired one has the waiter signed in.
$("who").addEventListener("click", () => {
  if (state.mode === "trusted") show("waiters");
});
$("signout").addEventListener("click", signOut);
$("open-table").addEventListener("click", () => openTable(state.table));
$("free-it").addEventListener("click", () => freeTable(state.table));
$("send").addEventListener("click", () => send(state.table));
$("search").addEventListener("input", (e) => {
  state.search = e.target.value;
  renderMenu();
});

guard({ unpaired, forbidden: recheck });
setLive(false);
// A reload starts on the floor, not on a step it may have been on.
if (atStep()) history.replaceState(null, "");
start();
