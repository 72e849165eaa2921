// The windowed list for a screen's first view: its code (the list and its virtualizer) comes apart
// from the screen's own, since the screen draws its placeholder while its rows load anyway.

import { lazy, Suspense, type ReactNode } from 'react';
import type { ListProps } from './list';

export const loadList = () => import('./list');
const LoadedList = lazy(() => loadList().then((m) => ({ default: m.List })));

/** A `List`, with `placeholder` in its place until its code has come. */
export function ListOnDemand<T>({ placeholder, ...props }: ListProps<T> & { placeholder: ReactNode }) {
  return (
    <Suspense fallback={placeholder}>
      <LoadedList {...(props as ListProps<unknown>)} />
    </Suspense>
  );
}
