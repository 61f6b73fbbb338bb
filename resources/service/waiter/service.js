// Talking to the service: one request with its time limit, its failures, and a fresh request key.
import { setOnline } from "/waiter/messages.js";

const REQUEST_TIME_LIMIT = 8000; // ms for a reading
const SEND_TIME_LIMIT = 30000;   // ms for a change: a slow answer is better than a doubt

export class Unreachable extends Error {}
// No answer within the time limit: the service may still have done what was asked.
export class TimedOut extends Error {}
export class Refused extends Error {
  constructor(status, text, answer = null) {
    super(text);
    this.status = status;
    this.answer = answer; // the JSON answer that came with the refusal, if any
  }
}
// The service does not know this phone (401): it was never paired, was revoked, or lost its
// cookie.
export class Unpaired extends Refused {}

// What the app does when the service does not know the phone (the pairing page), and when it
// refuses a change with a page of its own (403: a paired phone's waiter may no longer be signed
// in). Set by the start; each gets the refusal's message.
const guards = { unpaired: () => {}, forbidden: () => {} };
export function guard(handlers) {
  Object.assign(guards, handlers);
}

// The message of the service's short error pages.
function pageMessage(html) {
  try {
    const doc = new DOMParser().parseFromString(html, "text/html");
    const p = doc.querySelector("p");
    return p ? p.textContent.trim() : "";
  } catch {
    return "";
  }
}

// One request with a time limit; gives the JSON answer (null for an empty or non-JSON one). A
// change may carry its key: a repeat with the same key and body gets the first answer again and
// writes nothing. A refusal carries the message of the service's page, or the "error" of its
// JSON answer.
async function request(method, path, body, key) {
  const stop = new AbortController();
  let late = false;
  const timer = setTimeout(
    () => {
      late = true;
      stop.abort();
    },
    method === "GET" ? REQUEST_TIME_LIMIT : SEND_TIME_LIMIT,
  );
  let response, text;
  try {
    response = await fetch(path, {
      method,
      cache: "no-store",
      signal: stop.signal,
      headers: {
        ...(body === undefined ? {} : { "Content-Type": "application/json; charset=UTF-8" }),
        ...(key ? { "Idempotency-Key": key } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    text = await response.text();
    // Over plain HTTP a browser takes an answer whose connection closed inside its head for a
    // whole answer without a body. The service gives every answer its length, an empty one
    // "Content-Length: 0": an empty body without it was cut off, which is no answer at all
    // (not an empty floor, order or menu).
    if (text === "" && response.headers.get("Content-Length") !== "0") throw new Error("cut off");
  } catch {
    // A late answer is no sign of a lost connection.
    if (late) throw new TimedOut("სერვისმა დროზე არ უპასუხა; შესაძლოა, უკვე შეასრულა.");
    setOnline(false);
    throw new Unreachable("სერვისთან კავშირი არ არის.");
  } finally {
    clearTimeout(timer);
  }
  setOnline(true);
  let value = null;
  if (text && (response.headers.get("Content-Type") || "").includes("json")) {
    try {
      value = JSON.parse(text);
    } catch {
      if (response.ok) throw new Refused(response.status, "სერვისის პასუხი ვერ წავიკითხე.");
    }
  }
  if (!response.ok) {
    const message = (typeof value?.error === "string" && value.error) || pageMessage(text) ||
      `სერვისმა უარი თქვა (${response.status}).`;
    if (response.status === 401) {
      guards.unpaired(message);
      throw new Unpaired(401, message);
    }
    if (response.status === 403 && value === null) guards.forbidden(message);
    throw new Refused(response.status, message, value);
  }
  return value;
}

// A request whose answer is rows; an empty answer (or the waiters' HTML table when there are
// none) gives no rows.
export async function call(method, path, body, key) {
  const rows = await request(method, path, body, key);
  return Array.isArray(rows) ? rows : [];
}

// A request whose answer is one JSON object ("/pair", "/login").
export async function ask(method, path, body) {
  const answer = await request(method, path, body);
  return answer !== null && typeof answer === "object" && !Array.isArray(answer) ? answer : {};
}

export function failure(e) {
  return e instanceof Unreachable ? "სერვისთან კავშირი არ არის." : e.message || String(e);
}

// A fresh key for one change (Idempotency-Key): 32 hexadecimal digits from the browser's random
// source. crypto.randomUUID is not used: a phone opening the app over plain HTTP by the
// service's address is no secure context, and does not have it.
export function newKey() {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
}
