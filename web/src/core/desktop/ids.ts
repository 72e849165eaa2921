// One id counter for every HTTP exchange and socket of the page, so that within one run of the
// counter the two never share an id. The random seed keeps ids from a reloaded page apart from
// those the native side may still be finishing for the page before it.

const seed = new Uint32Array(1);
crypto.getRandomValues(seed);
let last = seed[0]!;

/** The next id: the counter plus one, modulo 2^32. */
export function nextId(): number {
  last = (last + 1) >>> 0;
  return last;
}
