// Letters typed in a list jump to the next item whose label starts with them.

import { useRef } from 'react';

const RESET_MS = 600;

export function useTypeahead() {
  const buffer = useRef('');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  return {
    /** Whether letters are being collected (Space then types rather than picks). */
    collecting: () => buffer.current !== '',
    /** Adds a key; answers the index to jump to, or -1. */
    type(key: string, labels: readonly string[], enabled: readonly boolean[], from: number, locale: string): number {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => { buffer.current = ''; }, RESET_MS);
      const repeat = buffer.current.length === 1 && buffer.current === key.toLocaleLowerCase(locale);
      buffer.current = repeat ? buffer.current : buffer.current + key.toLocaleLowerCase(locale);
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
