// Overlays are drawn into one host above the application, each on a fixed level.

import { useSyncExternalStore, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export const layers = {
  plate: 1,
  leaf: 2,
  tongue: 3,
  sticky: 10,
  nav: 20,
  banner: 30,
  sheet: 300,
  dialog: 400,
  popover: 600,
  tooltip: 700,
  toast: 800,
} as const;

export type LayerName = keyof typeof layers;

let host: HTMLElement | null = null;
const listeners = new Set<() => void>();

function setHost(element: HTMLElement | null) {
  if (element === null && host && !host.isConnected) host = null;
  else if (element) host = element;
  else host = null;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The one place overlays are drawn; mounted once after the application. */
export function PortalHost() {
  return <div className="kit-portal-host" ref={(element) => { setHost(element); return () => setHost(null); }} />;
}

export function Portal({ layer = 'popover', children }: { layer?: LayerName; children: ReactNode }) {
  const target = useSyncExternalStore(subscribe, () => host, () => null);
  const into = target ?? (typeof document === 'undefined' ? null : document.body);
  if (!into) return null;
  return createPortal(
    <div className="kit-layer" data-layer={layer} style={{ zIndex: layers[layer] }}>{children}</div>,
    into,
  );
}
