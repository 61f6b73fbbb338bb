// Sending a table's new lines with a request key, so that a send is never placed twice.
import { say } from "/waiter/messages.js";
import { decimal, equal, zero } from "/waiter/money.js";
import { readOrder } from "/waiter/order.js";
import { refresh, render } from "/waiter/screens.js";
import { Refused, call, failure, newKey } from "/waiter/service.js";
import { keep, state } from "/waiter/state.js";

const KEY_LIFE = 23 * 3600000;   // ms a request key is surely still known to the service (24 h)

// The lines of `lines` that are the items of send `s`: each item is taken by at most one line
// that was not in the order before the send, with the same dish and quantity. Gives the line
// IDs, item by item (null for an item not found).
function placedLines(s, lines) {
  const before = new Set(s.before || []);
  const taken = new Set();
  return s.items.map((item) => {
    const q = decimal(item.qty);
    const line = lines.find(
      (l) =>
        !before.has(String(l.ID)) &&
        !taken.has(String(l.ID)) &&
        Number(l.Kerdzi_N) === item.dish &&
        equal(decimal(l.Raodenoba) || zero, q),
    );
    if (!line) return null;
    taken.add(String(line.ID));
    return String(line.ID);
  });
}

// Sends the new lines of a table. A send goes out with a key of its own and keeps it, with its
// body, until its answer is read: sending it again (the waiter's button, or the browser or a
// proxy repeating the request by itself) carries the same key and the same body, so the service
// places its lines once and answers the repeat as it answered the first. Its body is therefore
// fixed once it went out; new lines for the table wait for the next send, which follows once this
// one is confirmed. The order's line IDs before the send ("before") let its answer confirm it.
export async function send(table) {
  const s = state.sends.find((x) => x.table === table && x.state !== "refused");
  if (s && s.state === "sending") return;
  if (s && s.tried && !(await deliver(s))) return;
  const items = state.drafts[table] || [];
  if (s && !s.tried) {
    // It never went out: the new lines may join it.
    s.items.push(...items);
    delete state.drafts[table];
    return deliver(s);
  }
  if (!items.length) return;
  const next = { id: newKey(), table, items, before: null, tried: false, key: "", body: null, at: 0, state: "failed", error: "" };
  state.sends.push(next);
  delete state.drafts[table];
  return deliver(next);
}

// Sends `s` and confirms it by its answer; true when confirmed.
export async function deliver(s) {
  s.state = "sending";
  s.error = "";
  keep();
  render();
  let done = false;
  try {
    // The body and key are made when the send first goes out. A key older than the service
    // keeps keys may be forgotten: then the order is read and an item already there is sent
    // with its line's ID (which the service skips), under a new key.
    if (!s.tried || !s.body || Date.now() - s.at > KEY_LIFE) {
      const lines = await readOrder(s.table);
      let ids = s.items.map(() => null);
      if (!s.tried) s.before = lines.map((l) => String(l.ID));
      else ids = placedLines(s, lines);
      s.body = s.items.map((item, n) => {
        const element = { table: s.table, kerdzi_n: item.dish, raodenoba: Number(item.qty) };
        if (ids[n] !== null) element.ID = Number(ids[n]);
        return element;
      });
      s.key = newKey();
      s.at = Date.now();
    }
    s.tried = true;
    keep();
    const answer = await call("POST", "/shekveta", s.body, s.key);
    if (!answer.length)
      throw new Error("ხაზები არ ჩაიწერა: მაგიდა აღარ არის დაკავებული ან კერძი აღარ არსებობს.");
    const placed = placedLines(s, answer);
    if (state.table === s.table) {
      state.lines = answer;
      state.linesOf = s.table;
    }
    if (placed.includes(null)) throw new Error("ყველა ხაზი არ ჩაიწერა.");
    state.sends = state.sends.filter((x) => x !== s);
    keep();
    say("გაიგზავნა.");
    done = true;
  } catch (e) {
    // Refused as another request under the same key: sending it again cannot help.
    s.state = e instanceof Refused && e.status === 422 ? "refused" : "failed";
    s.error = failure(e);
    keep();
  }
  render();
  refresh();
  return done;
}

export function discard(s) {
  if (!confirm("წავშალო ხაზები, რომლებიც არ გაიგზავნა? შეკვეთაში უკვე ჩაწერილი ხაზები დარჩება.")) return;
  state.sends = state.sends.filter((x) => x !== s);
  keep();
  refresh();
}
