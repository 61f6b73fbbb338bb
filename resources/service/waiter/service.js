// Talking to the service: one request with its time limit, its failures, and a fresh request key.
import { setOnline } from "/waiter/messages.js";

const REQUEST_TIME_LIMIT = 8000; // ms for a reading
const SEND_TIME_LIMIT = 30000;   // ms for a change: a slow answer is better than a doubt

export class Unreachable extends Error {}
// No answer within the time limit: the service may still have done what was asked.
export class TimedOut extends Error {}
export class Refused extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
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

// One request with a time limit. JSON answers give their rows; an empty answer (or the
// waiters' HTML table when there are none) gives no rows. A change may carry its key: a repeat
// with the same key and body gets the first answer again and writes nothing.
export async function call(method, path, body, key) {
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
  } catch {
    // A late answer is no sign of a lost connection.
    if (late) throw new TimedOut("სერვისმა დროზე არ უპასუხა; შესაძლოა, უკვე შეასრულა.");
    setOnline(false);
    throw new Unreachable("სერვისთან კავშირი არ არის.");
  } finally {
    clearTimeout(timer);
  }
  setOnline(true);
  if (!response.ok)
    throw new Refused(response.status, pageMessage(text) || `სერვისმა უარი თქვა (${response.status}).`);
  const type = response.headers.get("Content-Type") || "";
  if (!text || !type.includes("json")) return [];
  let rows;
  try {
    rows = JSON.parse(text);
  } catch {
    throw new Refused(response.status, "სერვისის პასუხი ვერ წავიკითხე.");
  }
  return Array.isArray(rows) ? rows : [];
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
