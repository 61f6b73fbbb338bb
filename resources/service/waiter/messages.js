// What the app tells the waiter: the short message, the banner of a lost connection and the
// note of a dish added.
import { $ } from "/waiter/dom.js";
import { state } from "/waiter/state.js";

export function setOnline(online) {
  if (state.online === online) return;
  state.online = online;
  $("offline").hidden = online;
  if (online) say("კავშირი აღდგა.");
}

let messageTimer = 0;
export function say(text, long = false) {
  const m = $("message");
  m.textContent = text;
  m.hidden = false;
  clearTimeout(messageTimer);
  messageTimer = setTimeout(() => (m.hidden = true), long ? 8000 : 3500);
}

// The note of a dish added sits above the send button, clear of the menu.
let addedTimer = 0;
export function added(text) {
  $("added").textContent = text;
  $("added").hidden = false;
  clearTimeout(addedTimer);
  addedTimer = setTimeout(() => ($("added").hidden = true), 3500);
}
