// The page-wide stack of open dialogs and sheets, in the order of opening, and the root beneath
// them that goes inert while any is open.

import { useEffect, useId, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { useIsMobile } from './media';

export type LayerKind = 'dialog' | 'sheet';

export interface LayerEntry {
  id: string;
  kind: LayerKind;
}

let stack: readonly LayerEntry[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly LayerEntry[]) {
  stack = next;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const EMPTY: readonly LayerEntry[] = [];

export function useLayerStack(): readonly LayerEntry[] {
  return useSyncExternalStore(subscribe, () => stack, () => EMPTY);
}

/** Enters an open dialog or sheet into the stack; tells its place and how many layers lie above it. */
export function useLayer(open: boolean, kind: LayerKind): { index: number; depthAbove: number } {
  const id = useId();
  useEffect(() => {
    if (!open) return undefined;
    publish([...stack, { id, kind }]);
    return () => publish(stack.filter((entry) => entry.id !== id));
  }, [open, kind, id]);
  const layers = useLayerStack();
  const index = layers.findIndex((entry) => entry.id === id);
  return { index, depthAbove: index < 0 ? 0 : layers.length - 1 - index };
}

/** How the application beneath open layers recedes. */
export function recedeOf(layers: readonly LayerEntry[], narrow: boolean): 'none' | 'side' | 'down' {
  if (layers.length === 0) return 'none';
  return !narrow && layers.every((entry) => entry.kind === 'sheet') ? 'side' : 'down';
}

/** Wraps the application under all layers: inert and receding while any dialog or sheet is open. */
export function LayerRoot({ children }: { children: ReactNode }) {
  const layers = useLayerStack();
  const narrow = useIsMobile();
  const recede = useMemo(() => recedeOf(layers, narrow), [layers, narrow]);
  const covered = recede !== 'none';
  return (
    <div className="kit-layer-root" data-recede={recede} inert={covered || undefined} aria-hidden={covered || undefined}>
      {children}
    </div>
  );
}
