// A paired phone's waiter: the names to sign in with, the PIN pad, signing out, and finding out
// that the service no longer has him signed in.
import { $, el, fill } from "/waiter/dom.js";
import { say } from "/waiter/messages.js";
import { atStep, render, show } from "/waiter/screens.js";
import { Unpaired, ask, failure } from "/waiter/service.js";
import { setWaiter, state } from "/waiter/state.js";

const PIN_LONGEST = 8;           // a PIN is 4 to 8 digits
const PIN_SHORTEST = 4;

// The active waiters (GET /login), each with whether he has a PIN. A waiter already signed in
// on this phone (in another tab, say) goes straight to the floor.
export async function readSignIn() {
  const answer = await ask("GET", "/login");
  if (answer.device) state.device = String(answer.device);
  if (answer.waiter && state.view === "signin") {
    setWaiter(answer.waiter);
    show("floor");
  }
  return (Array.isArray(answer.waiters) ? answer.waiters : [])
    .map((w) => ({ id: w.ID, name: String(w.Oficianti), pin: w.pin === true }));
}

export function renderSignIn(waiters) {
  fill($("signin-list"), waiters, () =>
    waiters.map((w) =>
      el("button", {
        class: "choice",
        type: "button",
        data: { signin: w.name },
        onclick: () => (w.pin ? askPin(w) : signIn(w, "")),
      }, el("span", {}, w.name), w.pin ? el("span", { class: "pin-mark" }, "PIN") : null),
    ),
  );
  $("no-signin").hidden = waiters.length > 0;
  $("device-name").textContent = state.device;
  $("device-note").hidden = !state.device;
}

let signingIn = false;

// Signs `w` in (POST /login); a wrong PIN or a lock is told on the PIN pad as the service says it.
async function signIn(w, pin) {
  if (signingIn) return;
  signingIn = true;
  renderPin();
  try {
    setWaiter(await ask("POST", "/login", pin ? { ID: w.id, pin } : { ID: w.id }));
    if ($("pin-sheet").open) $("pin-sheet").close();
    show("floor");
  } catch (e) {
    if (e instanceof Unpaired) return;
    if ($("pin-sheet").open) {
      typed = "";
      $("pin-error").textContent = failure(e);
    } else say(failure(e), true);
  } finally {
    signingIn = false;
    renderPin();
  }
}

// Signs the waiter out (POST /logout); what was not sent stays on the phone.
export async function signOut() {
  const waiting = state.sends.length > 0 || Object.keys(state.drafts).length > 0;
  if (waiting && !confirm("ზოგი ხაზი ჯერ არ გაგზავნილა; ის ტელეფონში დარჩება. გავიდე?")) return;
  try {
    await ask("POST", "/logout");
  } catch (e) {
    if (!(e instanceof Unpaired)) say(failure(e), true);
    return;
  }
  setWaiter(null);
  show("signin");
}

// A change refused with a page of the service: on a paired phone, the waiter's sign-in may have
// ended (after 12 hours, or at the desk). Then the sign-in screen comes back with that message.
export async function recheck(message) {
  if (state.mode !== "paired") return;
  let answer;
  try {
    answer = await ask("GET", "/login");
  } catch {
    return;
  }
  if (state.mode !== "paired") return;
  if (answer.waiter) {
    if (answer.waiter.ID !== state.waiter?.id) {
      setWaiter(answer.waiter);
      render();
    }
    return;
  }
  setWaiter(null);
  for (const sheet of document.querySelectorAll("dialog[open]")) sheet.close();
  if (atStep()) history.replaceState(null, "");
  show("signin");
  say(message, true);
}

// ---- the PIN pad -----------------------------------------------------------------------

let pinFor = null;
let typed = "";

function askPin(w) {
  pinFor = w;
  typed = "";
  $("pin-who").textContent = w.name;
  $("pin-error").textContent = "";
  renderPin();
  $("pin-sheet").showModal();
}

// The digits typed show as dots only.
function renderPin() {
  $("pin-dots").textContent = "●".repeat(typed.length);
  $("pin-ok").disabled = signingIn || typed.length < PIN_SHORTEST;
  for (const key of $("keypad").querySelectorAll("button[data-key]")) key.disabled = signingIn;
}

function press(key) {
  if (signingIn) return;
  if (key === "back") typed = typed.slice(0, -1);
  else if (typed.length < PIN_LONGEST) typed += key;
  $("pin-error").textContent = "";
  renderPin();
}

function submitPin() {
  if (!signingIn && typed.length >= PIN_SHORTEST) signIn(pinFor, typed);
}

$("keypad").addEventListener("click", (event) => {
  const key = event.target.closest("button[data-key]");
  if (key) press(key.dataset.key);
});
$("pin-form").addEventListener("submit", (event) => {
  event.preventDefault();
  submitPin();
});
// A phone with a keyboard (or a tablet's) types the PIN too.
$("pin-sheet").addEventListener("keydown", (event) => {
  if (/^[0-9]$/.test(event.key)) press(event.key);
  else if (event.key === "Backspace") press("back");
  else if (event.key === "Enter" && typed.length >= PIN_SHORTEST) submitPin();
  else return;
  event.preventDefault();
});
$("cancel-pin").addEventListener("click", () => $("pin-sheet").close());
$("pin-sheet").addEventListener("close", () => {
  typed = "";
  pinFor = null;
});
