// A table's order: its lines and totals, the new lines and sends not confirmed, the menu, and the
// quantity sheet that adds a dish.
import { $, el, fill } from "/waiter/dom.js";
import { added } from "/waiter/messages.js";
import { decimal, plus, positive, quantityText, moneyText, times, withPercent, zero } from "/waiter/money.js";
import { render } from "/waiter/screens.js";
import { deliver, discard } from "/waiter/sending.js";
import { call } from "/waiter/service.js";
import { isBusy, isMine, keep, state } from "/waiter/state.js";

export async function readOrder(table) {
  return call("GET", "/shekveta?table=" + encodeURIComponent(table));
}

export async function readMenu() {
  state.menu = (await call("GET", "/kerdzebi")).map((d) => ({
    id: Number(d.ID),
    name: d.Dasaxeleba,
    price: d.gasayidi,
    type: d.tipi || "",
  }));
  state.menuReadAt = Date.now();
}

function lineItem(name, qty, price, extra) {
  const q = decimal(qty) || zero;
  const p = decimal(price) || zero;
  return el("li", { class: "line" },
    el("span", { class: "name" }, name),
    el("span", { class: "qty" }, `${quantityText(q)} × ${moneyText(p)}`),
    el("span", { class: "sum" }, moneyText(times(q, p))),
    extra || null);
}

export function renderTable() {
  const table = state.table;
  const busy = isBusy(table);
  const ours = state.linesOf === table;
  $("free-table").hidden = busy || !state.known;
  $("free-number").textContent = String(table);
  $("open-table").disabled = !!state.busyWith;
  $("busy-table").hidden = !busy;
  // What is not sent yet stays in sight, also when the table was freed meanwhile.
  const holder = $(busy ? "pending-busy" : "pending-free");
  if ($("pending").parentElement !== holder) holder.append($("pending"));
  renderPending(table);
  if (!busy) return;

  // The order as the service lists it, with the desk's totals.
  const lines = ours ? state.lines : [];
  let sum = zero;
  for (const l of lines) sum = plus(sum, times(decimal(l.Raodenoba) || zero, decimal(l.GFASI) || zero));
  fill($("lines"), lines, () => lines.map((l) => {
    const li = lineItem(l.Kerdzi_DAS, l.Raodenoba, l.GFASI);
    li.dataset.line = l.ID;
    return li;
  }));
  $("empty-order").hidden = !ours || lines.length > 0;
  $("total-plain").textContent = moneyText(sum);
  $("service-label").textContent = `მომსახურებით (${quantityText(state.percent)}%)`;
  $("total-service").textContent = moneyText(withPercent(sum, state.percent));

  const drafts = state.drafts[table] || [];
  const sends = state.sends.filter((s) => s.table === table);
  $("free-it").hidden = !isMine(table) || !ours || lines.length > 0 || drafts.length > 0 || sends.length > 0;
  $("free-it").disabled = !!state.busyWith;
  renderMenu();
}

function renderPending(table) {
  // Sends not confirmed.
  const sends = state.sends.filter((s) => s.table === table);
  $("unsent").hidden = sends.length === 0;
  fill($("unsent"), sends, () => sends.map((s) => {
    const sending = s.state === "sending";
    return el("div", { class: "send " + s.state },
      el("h2", {}, sending ? "იგზავნება…" : "არ გაიგზავნა"),
      s.error ? el("p", { class: "error" }, s.error) : null,
      el("ul", { class: "lines" }, ...s.items.map((i) => lineItem(i.name, i.qty, i.price))),
      sending ? null : el("div", { class: "actions" },
        el("button", { class: "big quiet discard", type: "button", onclick: () => discard(s) }, "წაშლა"),
        s.state === "refused" ? null
          : el("button", { class: "big primary retry", type: "button", onclick: () => deliver(s) }, "ხელახლა გაგზავნა")));
  }));

  // New lines not sent yet.
  const drafts = state.drafts[table] || [];
  $("draft").hidden = drafts.length === 0;
  fill($("draft-lines"), [table, drafts], () => drafts.map((d, n) =>
    lineItem(d.name, d.qty, d.price, el("button", {
      class: "remove", type: "button", "aria-label": "ამოშლა",
      onclick: () => {
        const now = state.drafts[table] || [];
        now.splice(n, 1);
        if (!now.length) delete state.drafts[table];
        keep();
        render();
      },
    }, "✕"))));
  const sendingNow = sends.some((s) => s.state === "sending");
  $("send").disabled = sendingNow;
  $("send").textContent = `გაგზავნა (${drafts.length})`;
}

export function renderMenu() {
  const types = [...new Set(state.menu.map((d) => d.type))];
  if (state.type && !types.includes(state.type)) state.type = "";
  const chip = (type, label) =>
    el("button", {
      class: "type" + (state.type === type ? " chosen" : ""), type: "button", role: "tab",
      "aria-selected": String(state.type === type),
      onclick: () => {
        state.type = type;
        render();
      },
    }, label);
  fill($("types"), [types, state.type], () => [chip("", "ყველა"), ...types.map((t) => chip(t, t || "სხვა"))]);

  const words = state.search.trim().toLocaleLowerCase("ka");
  const dishes = state.menu.filter(
    (d) => (!state.type || d.type === state.type) && (!words || d.name.toLocaleLowerCase("ka").includes(words)),
  );
  fill($("dishes"), dishes, () => dishes.map((d) =>
    el("li", {},
      el("button", { class: "dish", type: "button", data: { dish: d.id }, onclick: () => askQuantity(d) },
        el("span", { class: "name" }, d.name),
        el("span", { class: "price" }, moneyText(decimal(d.price) || zero))))));
  $("no-dishes").hidden = dishes.length > 0 || !state.menu.length;
}

// ---- the quantity sheet ----------------------------------------------------------------

let asked = null;

function askQuantity(dish) {
  asked = dish;
  $("quantity-dish").textContent = dish.name;
  $("quantity-price").textContent = `ფასი: ${moneyText(decimal(dish.price) || zero)}`;
  $("amount").value = "1";
  $("quantity-error").hidden = true;
  $("quantity").showModal();
  // Typing replaces the proposed quantity.
  $("amount").focus();
  $("amount").select();
}

const NO_QUANTITY = "ჩაწერეთ რაოდენობა: დადებითი რიცხვი.";
const TOO_LONG = "რაოდენობა: არაუმეტეს 9999, მძიმის შემდეგ არაუმეტეს 3 ციფრისა.";

// A quantity typed: digits, at most four whole ones and three decimals ("," or "."), more
// than zero. Gives {q} or {error}.
function typedQuantity() {
  const text = $("amount").value.trim();
  if (!/^\d*(?:[.,]\d*)?$/.test(text)) return { error: NO_QUANTITY };
  if (!/^\d{0,4}(?:[.,]\d{0,3})?$/.test(text)) return { error: TOO_LONG };
  const q = decimal(text);
  return positive(q) ? { q } : { error: NO_QUANTITY };
}

function step(by) {
  const next = plus(typedQuantity().q || zero, { c: BigInt(by), e: 0 });
  if (positive(next) && !/^\d{5}/.test(quantityText(next))) $("amount").value = quantityText(next);
}

$("less").addEventListener("click", () => step(-1));
$("more").addEventListener("click", () => step(1));
$("cancel-quantity").addEventListener("click", () => $("quantity").close());
$("quantity-form").addEventListener("submit", (event) => {
  const { q, error } = typedQuantity();
  if (error) {
    event.preventDefault();
    $("quantity-error").textContent = error;
    $("quantity-error").hidden = false;
    return;
  }
  const table = state.table;
  (state.drafts[table] ||= []).push({ dish: asked.id, name: asked.name, price: asked.price, qty: quantityText(q) });
  keep();
  render();
  added(`დაემატა: ${asked.name} × ${quantityText(q)}`);
});
