// One stack of open overlays for Escape and outside presses: Escape closes only the topmost overlay
// that allows it; a press outside closes, from the top down, each overlay that allows it until one
// holds the press.

import { useEffect, useRef } from 'react';

export interface DismissEntry {
  escape: boolean;
  outside: boolean;
  /** A modal layer: Escape and outside presses never reach the overlays beneath it. */
  modal?: boolean;
  /** Closes when its screen is left (default: when it closes on Escape). */
  navigation?: boolean;
  close(reason: 'escape' | 'outside' | 'navigation'): void;
  /** The overlay's own elements and its trigger: a press in them is not outside. */
  elements(): (Element | null | undefined)[];
}

const stack: DismissEntry[] = [];
const closingPresses = new WeakSet<Event>();

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  for (let i = stack.length - 1; i >= 0; i--) {
    const entry = stack[i]!;
    if (!entry.escape) {
      if (!entry.modal) continue;
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    entry.close('escape');
    return;
  }
}

function onPointerDown(event: PointerEvent) {
  const target = event.target as Node | null;
  for (let i = stack.length - 1; i >= 0; i--) {
    const entry = stack[i]!;
    if (target && entry.elements().some((el) => el?.contains(target))) return;
    if (!entry.outside) {
      if (entry.modal) return;
      continue;
    }
    closingPresses.add(event);
    entry.close('outside');
  }
}

let listening = false;
function listen() {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('pointerdown', onPointerDown, true);
}

/** Enters an overlay into the stack; answers its remover. */
export function pushDismiss(entry: DismissEntry): () => void {
  listen();
  stack.push(entry);
  return () => {
    const at = stack.indexOf(entry);
    if (at >= 0) stack.splice(at, 1);
  };
}

/** Whether this press already closed an overlay (a scrim then ignores it). */
export function pressClosedOverlay(event: Event | { nativeEvent: Event }): boolean {
  return closingPresses.has('nativeEvent' in event ? event.nativeEvent : event);
}

/** Closes every open overlay that closes on Escape, topmost first (a navigation does this). */
export function closeEscapableOverlays(): void {
  for (const entry of [...stack].reverse()) if (entry.navigation ?? entry.escape) entry.close('navigation');
}

export function openOverlayCount(): number {
  return stack.length;
}

export interface DismissOptions {
  escape?: boolean;
  outside?: boolean;
  modal?: boolean;
  navigation?: boolean;
  onClose(reason: 'escape' | 'outside' | 'navigation'): void;
  elements(): (Element | null | undefined)[];
}

/** Keeps an open overlay in the stack; the latest options are always used. */
export function useDismiss(open: boolean, options: DismissOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    if (!open) return undefined;
    return pushDismiss({
      get escape() { return latest.current.escape !== false; },
      get outside() { return latest.current.outside !== false; },
      get modal() { return latest.current.modal === true; },
      get navigation() { return latest.current.navigation; },
      close: (reason) => latest.current.onClose(reason),
      elements: () => latest.current.elements(),
    });
  }, [open]);
}
