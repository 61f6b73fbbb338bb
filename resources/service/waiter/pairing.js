// What the service takes this phone for, and pairing it with the restaurant: a phone the service
// does not know shows a code, which the cashier approves at the desk; the app then goes on.
import { $ } from "/waiter/dom.js";
import { listen, stopListening } from "/waiter/events.js";
import { atStep, render, show } from "/waiter/screens.js";
import { Unreachable, ask, failure } from "/waiter/service.js";
import { setMode, setWaiter, state } from "/waiter/state.js";

const ASK_EVERY = 2000;          // ms between questions whether the code was approved
const TICK = 1000;               // ms between updates of the time the code has left

let askTimer = 0;
let tickTimer = 0;

// The start: asks the service what this phone is (GET /pair) and goes where that leads. When
// the service is out of reach, a phone it knew goes on as it was; its answers tell otherwise.
export async function start() {
  let answer;
  try {
    answer = await ask("GET", "/pair");
  } catch (e) {
    if (e instanceof Unreachable && (state.mode === "trusted" || state.mode === "paired")) return enter();
    return pairingPage(failure(e));
  }
  return arrived(answer, true);
}

// The service does not know this phone (any 401): back to the pairing page with a new code.
// Whatever was not sent stays on the phone.
export function unpaired() {
  if (state.mode === "unpaired" && state.view === "pair") return;
  setMode("unpaired");
  setWaiter(null);
  stopListening();
  for (const sheet of document.querySelectorAll("dialog[open]")) sheet.close();
  if (atStep()) history.replaceState(null, "");
  pairingPage("", 0);
}

function enter() {
  stopAsking();
  listen();
  if (state.mode === "trusted") show(state.waiter ? "floor" : "waiters");
  else show(state.waiter ? "floor" : "signin");
}

// What GET or POST "/pair" answered. `fresh`: no code was shown yet, so "none" asks for one
// (instead of saying that the code shown ran out).
function arrived(answer, fresh) {
  switch (answer.state) {
    case "trusted":
      setMode("trusted");
      return enter();
    case "paired":
      setMode("paired");
      state.device = String(answer.device ?? "");
      setWaiter(answer.waiter);
      return enter();
    case "waiting":
      if (state.mode !== "unpaired") setMode("unpaired");
      state.pairing = {
        code: String(answer.code ?? ""),
        until: Date.now() + 1000 * (Number(answer.expiresIn) || 0),
        expired: false,
        error: "",
      };
      showPage();
      return askLater();
    default: // "none": no pairing waits for this phone
      if (state.mode !== "unpaired") setMode("unpaired");
      if (fresh) return newCode();
      stopAsking();
      state.pairing = { ...state.pairing, expired: true, error: "" };
      return showPage();
  }
}

// The pairing page before its code: it asks for one after `wait` ms, and again until it has one.
function pairingPage(error, wait = ASK_EVERY) {
  state.pairing = { code: "", until: 0, expired: false, error };
  showPage();
  clearTimeout(askTimer);
  askTimer = setTimeout(() => askAgain(true), wait);
}

function showPage() {
  if (state.view !== "pair") show("pair");
  else render();
  clearInterval(tickTimer);
  tickTimer = setInterval(() => state.view === "pair" ? render() : clearInterval(tickTimer), TICK);
}

function stopAsking() {
  clearTimeout(askTimer);
  clearInterval(tickTimer);
}

function askLater() {
  clearTimeout(askTimer);
  askTimer = setTimeout(() => askAgain(false), ASK_EVERY);
}

// Whether the code shown was approved (or ran out). A hidden page does not ask.
async function askAgain(fresh) {
  if (state.view !== "pair") return;
  if (document.hidden) return (askTimer = setTimeout(() => askAgain(fresh), ASK_EVERY));
  try {
    const answer = await ask("GET", "/pair");
    if (state.view === "pair") arrived(answer, fresh);
  } catch (e) {
    state.pairing.error = e instanceof Unreachable ? "" : failure(e); // the banner tells of the connection
    render();
    clearTimeout(askTimer);
    askTimer = setTimeout(() => askAgain(fresh), ASK_EVERY);
  }
}

// A new code (POST /pair). Refused (too many codes wait), it says why and offers to try again.
async function newCode() {
  stopAsking();
  $("pair-again").disabled = true;
  try {
    arrived(await ask("POST", "/pair"), false);
  } catch (e) {
    if (e instanceof Unreachable) return pairingPage("");
    state.pairing = { code: "", until: 0, expired: true, error: failure(e) };
    showPage();
  } finally {
    $("pair-again").disabled = false;
  }
}

// The code in two groups of three, easy to read aloud; its time left, or why there is none.
export function renderPairing() {
  const p = state.pairing;
  const code = p.code || "······";
  $("pair-code-1").textContent = code.slice(0, 3);
  $("pair-code-2").textContent = code.slice(3);
  $("pair-code").dataset.code = p.code;
  $("pair-code").classList.toggle("expired", p.expired || !p.code);
  const left = Math.max(0, Math.ceil((p.until - Date.now()) / 1000));
  $("pair-left").textContent =
    p.error ||
    (p.expired ? "კოდს ვადა გაუვიდა. აიღეთ ახალი კოდი." :
     p.code ? `კოდი მოქმედებს კიდევ ${Math.floor(left / 60)}:${String(left % 60).padStart(2, "0")}` :
     "კოდს ვითხოვ…");
  $("pair-left").classList.toggle("error", !!p.error || p.expired);
  // The button keeps its place while hidden, so nothing moves when it is offered.
  $("pair-again").classList.toggle("unseen", !p.expired);
}

$("pair-again").addEventListener("click", newCode);
