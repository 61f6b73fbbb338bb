// The service's change events (GET /events) and the regular reading that stands in for them.
import { setOnline } from "/waiter/messages.js";
import { lastRead, refresh } from "/waiter/screens.js";
import { state } from "/waiter/state.js";

const REFRESH_EVERY = 3000;      // ms between readings of the floor and the open order
const SAFETY_EVERY = 60000;      // ms between readings while the service tells of its changes
const CHANGE_SOON = 250;         // ms: changes told close together are read once
const LISTEN_AGAIN = 15000;      // ms before listening again when the service closed the stream

// The service tells of every change of its database (GET /events); each is followed by a
// reading, changes close together by one. While it tells, the regular reading is only a safety
// net; while the stream is down the floor is read every 3 s as without it.
let changeTimer = 0;
function changed() {
  if (changeTimer) return;
  changeTimer = setTimeout(() => {
    changeTimer = 0;
    if (!document.hidden) refresh();
  }, CHANGE_SOON);
}

export function setLive(live) {
  state.live = live;
  document.body.dataset.live = live ? "yes" : "no";
}

// Listens while the service knows the phone (trusted or paired); the pairing page stops it.
let source = null;
let listenTimer = 0;
export function listen() {
  if (source || typeof EventSource !== "function" || !["trusted", "paired"].includes(state.mode)) return;
  const events = (source = new EventSource("/events"));
  // The stream's opening and its news are exchanges with the service like any other: the
  // banner of a lost connection goes with them.
  events.addEventListener("open", () => {
    setLive(true);
    setOnline(true);
  });
  events.addEventListener("message", () => {
    setOnline(true);
    changed();
  });
  events.addEventListener("error", () => {
    setLive(false);
    // The browser connects again by itself, unless the service refused the stream: then a
    // reading tells why (a phone no longer paired gets its pairing page), and the stream is
    // asked for again later.
    if (events.readyState !== EventSource.CLOSED) return;
    source = null;
    if (!document.hidden) refresh();
    listenTimer = setTimeout(listen, LISTEN_AGAIN);
  });
}

export function stopListening() {
  clearTimeout(listenTimer);
  source?.close();
  source = null;
  setLive(false);
}

// After a failed exchange the phone reads again every 3 s, stream or no stream, so that the
// banner goes as soon as the service answers.
setInterval(() => {
  if (document.hidden || (state.live && state.online && Date.now() - lastRead < SAFETY_EVERY)) return;
  refresh();
}, REFRESH_EVERY);
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) refresh();
});
