// The toast queue and its host: newest first, at most four open, each closing after its time; the
// countdown pauses while the pointer is over a toast or it has focus.

import { useEffect, useId, useSyncExternalStore } from 'react';
import { useMessages } from '../core/i18n/provider';
import { Button } from './buttons';
import { Icon, type IconName } from './icons';
import { Portal } from './portal';
import { RequestIdLine } from './states';
import { uiMessages } from './uiMessages';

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

interface Shown extends Toast {
  closing: boolean;
}

const MAX_OPEN = 4;
/** How long a closed toast stays for its closing transition. */
export const TOAST_EXIT_MS = 220;

let counter = 0;
let shown: readonly Shown[] = [];
let open: readonly Toast[] = [];
const listeners = new Set<(toasts: readonly Toast[]) => void>();
const dismissListeners = new Set<(id: string) => void>();

interface Countdown {
  left: number;
  since: number;
  timer: ReturnType<typeof setTimeout> | undefined;
  holds: number;
}
const countdowns = new Map<string, Countdown>();

function changed(next: readonly Shown[]) {
  shown = next;
  open = next.filter((t) => !t.closing);
  for (const listener of [...listeners]) listener(open);
}

function stopCountdown(id: string) {
  clearTimeout(countdowns.get(id)?.timer);
  countdowns.delete(id);
}

function close(ids: readonly string[]) {
  if (!ids.length) return;
  for (const id of ids) stopCountdown(id);
  changed(shown.map((t) => (ids.includes(t.id) ? { ...t, closing: true } : t)));
  setTimeout(() => changed(shown.filter((t) => !ids.includes(t.id))), TOAST_EXIT_MS);
  for (const id of ids) for (const listener of [...dismissListeners]) listener(id);
}

function dismiss(id: string): void {
  if (open.some((t) => t.id === id)) close([id]);
}

function run(id: string, countdown: Countdown) {
  countdown.since = Date.now();
  countdown.timer = setTimeout(() => dismiss(id), countdown.left);
}

function show(kind: ToastKind, text: string, options: ToastOptions = {}): string {
  const id = `toast-${++counter}`;
  changed([{ id, kind, text, options, closing: false }, ...shown]);
  close(open.slice(MAX_OPEN).map((t) => t.id));
  const duration = options.duration ?? (kind === 'error' ? 8000 : 5000);
  if (duration > 0) {
    const countdown: Countdown = { left: duration, since: 0, timer: undefined, holds: 0 };
    countdowns.set(id, countdown);
    run(id, countdown);
  }
  return id;
}

/** While something holds a toast (the pointer over it, focus in it) its time does not run. */
function hold(id: string): void {
  const countdown = countdowns.get(id);
  if (!countdown || countdown.holds++ > 0) return;
  clearTimeout(countdown.timer);
  countdown.left -= Date.now() - countdown.since;
}

function release(id: string): void {
  const countdown = countdowns.get(id);
  if (!countdown || countdown.holds === 0 || --countdown.holds > 0) return;
  run(id, countdown);
}

export const toast = {
  info: (text: string, options?: ToastOptions) => show('info', text, options),
  success: (text: string, options?: ToastOptions) => show('success', text, options),
  warning: (text: string, options?: ToastOptions) => show('warning', text, options),
  error: (text: string, options?: ToastOptions) => show('error', text, options),
  dismiss,
  hold,
  release,
  /** The open toasts, newest first. */
  list: (): readonly Toast[] => open,
  /** Calls `listener` with the open toasts after every change; answers the remover. */
  subscribe(listener: (toasts: readonly Toast[]) => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  /** Calls `listener` with the id of each toast that closes; answers the remover. */
  onDismiss(listener: (id: string) => void): () => void {
    dismissListeners.add(listener);
    return () => dismissListeners.delete(listener);
  },
};

const ICONS: Record<ToastKind, IconName> = { info: 'info', success: 'success', warning: 'warning', error: 'error' };

function ToastCard({ item }: { item: Shown }) {
  const ui = useMessages(uiMessages);
  const { id, kind, text, options, closing } = item;
  return (
    <div
      className={`kit-toast kit-toast-${kind}`}
      data-state={closing ? 'closing' : 'open'}
      role={kind === 'error' ? 'alert' : 'status'}
      onPointerEnter={() => hold(id)}
      onPointerLeave={() => release(id)}
      onFocus={(e) => { if (!e.currentTarget.contains(e.relatedTarget as Node)) hold(id); }}
      onBlur={(e) => { if (!e.currentTarget.contains(e.relatedTarget as Node)) release(id); }}
    >
      <Icon name={ICONS[kind]} size={20} color="currentColor" className="kit-toast-icon" />
      <div className="kit-toast-body">
        <div className="kit-toast-text">{text}</div>
        {options.requestId && <RequestIdLine id={options.requestId} />}
        {options.action && (
          <Button size="sm" variant="secondary" onPress={() => { options.action!.run(); dismiss(id); }}>{options.action.label}</Button>
        )}
      </div>
      <button type="button" className="kit-toast-close" aria-label={ui.close} onClick={() => dismiss(id)}>
        <Icon name="close" size={16} color="currentColor" />
      </button>
    </div>
  );
}

// Only the most recently mounted host shows the toasts.
const hosts: string[] = [];
const hostListeners = new Set<() => void>();
const hostSubscribe = (listener: () => void) => {
  hostListeners.add(listener);
  return () => hostListeners.delete(listener);
};
const shownSubscribe = (listener: () => void) => toast.subscribe(listener);

export function ToastHost() {
  const me = useId();
  useEffect(() => {
    hosts.push(me);
    for (const l of [...hostListeners]) l();
    return () => {
      hosts.splice(hosts.indexOf(me), 1);
      for (const l of [...hostListeners]) l();
    };
  }, [me]);
  const active = useSyncExternalStore(hostSubscribe, () => hosts.at(-1) === me, () => false);
  const items = useSyncExternalStore(shownSubscribe, () => shown, () => shown);
  if (!active) return null;
  return (
    <Portal layer="toast">
      <div className="kit-toasts">
        {items.map((item) => <ToastCard key={item.id} item={item} />)}
      </div>
    </Portal>
  );
}
