// A list's rows drawn a render late when they change, so that a new page or a moved row is drawn by
// a render React may break up between frames: on a long list it would otherwise hold up the frames of
// a scroll. Rows of another list (another tab or filter) and a list's first rows are drawn at once.

import { useDeferredValue, useMemo } from 'react';

export function useDeferredRows<T>(list: string, rows: readonly T[]): readonly T[] {
  const current = useMemo(() => ({ list, rows }), [list, rows]);
  const deferred = useDeferredValue(current);
  return deferred.list === list && deferred.rows.length > 0 ? deferred.rows : rows;
}
