// A small toast queue and host, enough for the query layer's messages until the UI kit's own toasts
// take their place (same calls: `toast.error(text, {requestId})` and the others).

import { useSyncExternalStore } from 'react';
import { useMessages } from './i18n/provider';
import { toastMessages } from './toastMessages';

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface ToastOptions {
  /** Milliseconds until it closes by itself; 0 or less keeps it until closed. */
  duration?: number;
  requestId?: string | undefined;
  action?: { label: string; run(): void };
}

export interface Toast {
  id: string;
  kind: ToastKind;
  text: string;
  options: ToastOptions;
}

const MAX_OPEN = 4;

let counter = 0;
let open: readonly Toast[] = [];
const listeners = new Set<(toasts: readonly Toast[]) => void>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();

function changed(next: readonly Toast[]) {
  open = next;
  for (const listener of [...listeners]) listener(open);
}

function dismiss(id: string): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (open.some((t) => t.id === id)) changed(open.filter((t) => t.id !== id));
}

function show(kind: ToastKind, text: string, options: ToastOptions = {}): string {
  const id = `toast-${++counter}`;
  const next = [{ id, kind, text, options }, ...open];
  for (const old of next.slice(MAX_OPEN)) {
    clearTimeout(timers.get(old.id));
    timers.delete(old.id);
  }
  const duration = options.duration ?? (kind === 'error' ? 8000 : 5000);
  if (duration > 0) timers.set(id, setTimeout(() => dismiss(id), duration));
  changed(next.slice(0, MAX_OPEN));
  return id;
}

export const toast = {
  info: (text: string, options?: ToastOptions) => show('info', text, options),
  success: (text: string, options?: ToastOptions) => show('success', text, options),
  warning: (text: string, options?: ToastOptions) => show('warning', text, options),
  error: (text: string, options?: ToastOptions) => show('error', text, options),
  dismiss,
  /** The open toasts, newest first. */
  list: (): readonly Toast[] => open,
  /** Calls `listener` with the open toasts after every change; answers the remover. */
  subscribe(listener: (toasts: readonly Toast[]) => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function ToastHost() {
  const toasts = useSyncExternalStore(toast.subscribe, toast.list);
  const texts = useMessages(toastMessages);
  return (
    <div className="toasts">
      {toasts.map(({ id, kind, text, options }) => (
        <div key={id} className={`toast toast-${kind}`} role={kind === 'error' ? 'alert' : 'status'}>
          <span>{text}</span>
          {options.requestId && <small>{texts.requestId}: {options.requestId}</small>}
          {options.action && (
            <button type="button" onClick={() => { options.action!.run(); dismiss(id); }}>{options.action.label}</button>
          )}
          <button type="button" aria-label={texts.close} onClick={() => dismiss(id)}>×</button>
        </div>
      ))}
    </div>
  );
}
