// Quantities and money as exact decimals: a BigInt coefficient and a power of ten. A number
// from the service stands for the decimal its shortest text shows (2.5 is 2.5, 0.1 is 0.1);
// sums and products are exact, and money is rounded once, on whole ten-thousandths with ties
// to even, as the desk rounds it. Doubles are never rounded.

// The decimal a number or a typed text stands for ("1,5" and "1.5" alike); null for no number.
export function decimal(value) {
  const text = typeof value === "number" ? String(value) : String(value ?? "").trim().replace(",", ".");
  const m = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(text);
  if (!m || (m[2] === "" && !m[3])) return null;
  const fraction = m[3] || "";
  let c = BigInt((m[2] || "0") + fraction);
  if (m[1] === "-") c = -c;
  return { c, e: (m[4] ? parseInt(m[4], 10) : 0) - fraction.length };
}

export const zero = { c: 0n, e: 0 };

export function times(a, b) {
  return { c: a.c * b.c, e: a.e + b.e };
}

export function plus(a, b) {
  const e = Math.min(a.e, b.e);
  return { c: a.c * 10n ** BigInt(a.e - e) + b.c * 10n ** BigInt(b.e - e), e };
}

export function equal(a, b) {
  const d = plus(a, { c: -b.c, e: b.e });
  return d.c === 0n;
}

export function positive(a) {
  return a !== null && a.c > 0n;
}

// The value as a count of 10^-places, rounded with ties to even.
export function scaled(a, places) {
  const shift = a.e + places;
  if (shift >= 0) return a.c * 10n ** BigInt(shift);
  const d = 10n ** BigInt(-shift);
  const negative = a.c < 0n;
  const m = negative ? -a.c : a.c;
  let q = m / d;
  const twice = (m % d) * 2n;
  if (twice > d || (twice === d && q % 2n === 1n)) q += 1n;
  return negative ? -q : q;
}

// amount + amount / 100 × percent, exactly.
export function withPercent(amount, percent) {
  const charge = times(amount, percent);
  return plus(amount, { c: charge.c, e: charge.e - 2 });
}

// Money rounded to four decimals (the stored precision), then shown with two: "41.42".
export function moneyText(a) {
  const tenThousandths = scaled(a, 4);
  const cents = scaled({ c: tenThousandths, e: -4 }, 2);
  const negative = cents < 0n;
  const m = negative ? -cents : cents;
  return (negative ? "-" : "") + String(m / 100n) + "." + String(m % 100n).padStart(2, "0");
}

// A quantity as people write it: no trailing zeros ("1.5", "2").
export function quantityText(a) {
  if (a.e >= 0) return String(a.c * 10n ** BigInt(a.e));
  const negative = a.c < 0n;
  const digits = String(negative ? -a.c : a.c).padStart(-a.e + 1, "0");
  const whole = digits.slice(0, digits.length + a.e);
  const fraction = digits.slice(digits.length + a.e).replace(/0+$/, "");
  return (negative ? "-" : "") + whole + (fraction ? "." + fraction : "");
}
