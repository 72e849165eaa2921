// Letters typed in a list jump to the next item whose label starts with them.

import { useRef } from 'react';

const RESET_MS = 600;

export function useTypeahead() {
  const buffer = useRef('');
  const last = useRef(-Infinity);
  // The letters so far, none once the last came longer ago than a pause: told by the time itself, not
  // by a timer, which a busy page may run only after the next key.
  const typed = () => (performance.now() - last.current > RESET_MS ? '' : buffer.current);
  return {
    /** Whether letters are being collected (Space then types rather than picks). */
    collecting: () => typed() !== '',
    /** Adds a key; answers the index to jump to, or -1. */
    type(key: string, labels: readonly string[], enabled: readonly boolean[], from: number, locale: string): number {
      const before = typed();
      last.current = performance.now();
      const letter = key.toLocaleLowerCase(locale);
      const repeat = before.length === 1 && before === letter;
      buffer.current = repeat ? before : before + letter;
      const n = labels.length;
      // A new first letter (or the same one again) looks past the current item.
      const start = buffer.current.length === 1 ? from + 1 : from;
      for (let step = 0; step < n; step++) {
        const i = (((start + step) % n) + n) % n;
        if (enabled[i] && labels[i]!.toLocaleLowerCase(locale).startsWith(buffer.current)) return i;
      }
      return -1;
    },
  };
}

export const isTypeaheadKey = (event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }) =>
  event.key.length === 1 && event.key !== ' ' && !event.ctrlKey && !event.metaKey && !event.altKey;
