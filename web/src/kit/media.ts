// Width queries that follow window resizes.

import { useCallback, useSyncExternalStore } from 'react';

const WIDTH_CONDITION = /^\((min|max)-width:\s*\d+(\.\d+)?px\)$/;

/** Throws unless the query is one or more width conditions joined by "and". */
export function checkWidthQuery(query: string): void {
  const parts = query.split(/\s+and\s+/i).map((p) => p.trim());
  if (!parts.length || !parts.every((p) => WIDTH_CONDITION.test(p))) {
    throw new Error(`useMediaQuery takes only width conditions: ${query}`);
  }
}

export function useMediaQuery(query: string): boolean {
  checkWidthQuery(query);
  const subscribe = useCallback((changed: () => void) => {
    if (typeof window === 'undefined' || !window.matchMedia) return () => {};
    const list = window.matchMedia(query);
    list.addEventListener('change', changed);
    return () => list.removeEventListener('change', changed);
  }, [query]);
  const read = () => typeof window !== 'undefined' && !!window.matchMedia && window.matchMedia(query).matches;
  return useSyncExternalStore(subscribe, read, () => false);
}

export const MOBILE_QUERY = '(max-width: 600px)';
export const COMPACT_QUERY = '(max-width: 1023px)';

export const useIsMobile = () => useMediaQuery(MOBILE_QUERY);
export const useIsCompact = () => useMediaQuery(COMPACT_QUERY);

/** Whether the user asked for less motion. */
export function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia
    && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}
