// Random numbers from a seed (mulberry32), so that a run that failed can be run again with the
// same choices. `stream(seed, name)` gives each user of the seed a sequence of its own: what one
// phone draws does not depend on how many numbers the relay drew meanwhile.

export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A sequence of its own for `name`, with helpers to pick from it.
export function stream(seed, name) {
  let h = seed >>> 0;
  for (const c of name) h = Math.imul(h ^ c.codePointAt(0), 0x9e3779b1) >>> 0;
  const next = mulberry32(h);
  return {
    next,
    between: (low, high) => low + next() * (high - low),
    integer: (low, high) => low + Math.floor(next() * (high - low + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
  };
}

// The seed of this run: VELMORA_RELAY_SEED when given (decimal or 0x…), else a random one.
export function runSeed() {
  const given = process.env.VELMORA_RELAY_SEED;
  if (given) {
    const n = Number(given);
    if (!Number.isInteger(n) || n < 0 || n > 0xffffffff) throw new Error(`VELMORA_RELAY_SEED is no 32-bit number: ${given}`);
    return n;
  }
  return Math.floor(Math.random() * 4294967296);
}
