// The pages' filters in the query string: each change replaces the history entry.

import { useCallback } from 'react';
import { useSearchParams } from '../../core/navigation';

export function useQueryFilters(): [URLSearchParams, (patch: Record<string, string | null>) => void] {
  const [params, setParams] = useSearchParams();
  const change = useCallback((patch: Record<string, string | null>) => setParams((current) => {
    const next = new URLSearchParams(current);
    for (const [key, value] of Object.entries(patch)) {
      if (value === null || value === '') next.delete(key);
      else next.set(key, value);
    }
    return next;
  }, { replace: true }), [setParams]);
  return [params, change];
}
