// The page's elements: one found by its id, new ones made, a list filled again only when it changed.

export const $ = (id) => document.getElementById(id);

export function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "class") e.className = v;
    else if (k === "data") Object.assign(e.dataset, v);
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else if (v !== false && v !== undefined && v !== null) e.setAttribute(k, v === true ? "" : v);
  }
  e.append(...children.filter((c) => c !== null && c !== undefined && c !== false));
  return e;
}

// Replaces what a list shows only when its content changed, so that a button being tapped is
// not swapped for a new one by the regular reading.
export function fill(container, content, build) {
  const key = JSON.stringify(content);
  if (container.shownKey === key) return;
  container.shownKey = key;
  container.replaceChildren(...build());
}
