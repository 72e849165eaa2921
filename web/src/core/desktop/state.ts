// What the page knows of the desktop program: one state record fed by `desktop_state` and the
// `desktop` event, the two arrival queues the program fills (deep links, opened pages), the lists
// of callbacks for the menu's requests, and the count of unsaved holds.

import { invoke, listen } from '../ipc';
import { isDesktop } from '../platform';

export interface DesktopState {
  visible: boolean;
  fullscreen: boolean;
  doNotDisturb: boolean;
  autostart: boolean;
  updates: boolean;
  /** Null when the stored zoom is not a finite number. */
  zoom: number | null;
  version: string;
  deviceName: string;
}

interface DesktopEvent {
  kind: string;
  value: unknown;
}

let state: DesktopState = {
  visible: true,
  fullscreen: false,
  doNotDisturb: false,
  autostart: false,
  updates: false,
  zoom: 1,
  version: '',
  deviceName: '',
};
const watchers = new Set<() => void>();

export function current(): DesktopState {
  return state;
}

// One failing callback must not keep the others from hearing of a change.
function callEach(callbacks: Iterable<() => void>): void {
  for (const callback of [...callbacks]) {
    try {
      callback();
    } catch (e) {
      console.error('[core] обработчик упал', e);
    }
  }
}

function apply(patch: Partial<DesktopState>): void {
  state = { ...state, ...patch };
  callEach(watchers);
}

const same = (a: unknown, b: unknown) => a === b || (a !== a && b !== b);

/**
 * Calls `handler` with the selected value whenever a change alters it; answers the function that
 * stops watching.
 */
export function watch<T>(select: (state: DesktopState) => T, handler: (value: T) => void): () => void {
  let last = select(state);
  const watcher = () => {
    const next = select(state);
    if (same(last, next)) return;
    last = next;
    handler(next);
  };
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}

/** Switches launch at login or do-not-disturb; the state follows once the program has done it. */
export async function change(field: 'autostart' | 'doNotDisturb', on: boolean): Promise<void> {
  await invoke(field === 'autostart' ? 'set_autostart' : 'set_do_not_disturb', { on });
  apply({ [field]: on });
}

/** Whether the window is shown and the page in it is in view. */
export function isVisible(): boolean {
  return state.visible && document.visibilityState !== 'hidden';
}

/** Strings the program queues for the page, pulled with one command and handed to subscribers. */
export class ArrivalQueue {
  #pending: string[] = [];
  #subscribers = new Set<(item: string) => void>();

  constructor(private readonly command: string) {}

  async pull(): Promise<void> {
    const items = await invoke<unknown[]>(this.command);
    for (const item of items) if (typeof item === 'string') this.#pending.push(item);
    this.#deliver();
  }

  /** Adds `handler`; whatever waits is delivered right after the current work. */
  subscribe(handler: (item: string) => void): () => void {
    this.#subscribers.add(handler);
    queueMicrotask(() => this.#deliver());
    return () => {
      this.#subscribers.delete(handler);
    };
  }

  #deliver(): void {
    if (this.#subscribers.size === 0) return;
    const items = this.#pending;
    this.#pending = [];
    const subscribers = [...this.#subscribers];
    for (const item of items) {
      for (const subscriber of subscribers) {
        try {
          subscriber(item);
        } catch (e) {
          // The items are taken: one failing subscriber must not cost the others theirs.
          console.error('[core] получатель не принял элемент очереди', e);
        }
      }
    }
  }
}

export class RequestList {
  #callbacks = new Set<() => void>();

  run(): void {
    callEach(this.#callbacks);
  }

  subscribe(callback: () => void): () => void {
    this.#callbacks.add(callback);
    return () => {
      this.#callbacks.delete(callback);
    };
  }
}

export const links = new ArrivalQueue('take_links');
export const opened = new ArrivalQueue('take_opened');
export const updateRequests = new RequestList();
export const settingsRequests = new RequestList();

let holds = 0;

function sendUnsaved(on: boolean): void {
  if (isDesktop) invoke('set_unsaved', { on }).catch(() => {});
}

/** Tells the program that the page holds unsaved work until the answered release is called. */
export function holdUnsaved(): () => void {
  holds += 1;
  if (holds === 1) sendUnsaved(true);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    if (holds === 0) sendUnsaved(false);
  };
}

function pullLogged(queue: ArrivalQueue): void {
  queue.pull().catch((e) => console.error('[core] очередь не получена', e));
}

function handle({ kind, value }: DesktopEvent): void {
  switch (kind) {
    case 'links':
      pullLogged(links);
      return;
    case 'opened':
      pullLogged(opened);
      return;
    case 'checkUpdates':
      updateRequests.run();
      return;
    case 'settings':
      settingsRequests.run();
      return;
    default:
      apply({ [kind]: value });
  }
}

async function start(): Promise<DesktopState> {
  // The page's own visibility counts in `isVisible`, so its changes wake the watchers too.
  document.addEventListener('visibilitychange', () => apply({}));
  // Subscribed before the state is read, so that no change after the read is missed.
  await listen<DesktopEvent>('desktop', (event) => handle(event.payload));
  apply(await invoke<DesktopState>('desktop_state'));
  await Promise.all([links.pull(), opened.pull()]);
  return state;
}

/** The state once the page has subscribed, read it and pulled both queues; outside the desktop, never. */
export const ready: Promise<DesktopState> = isDesktop ? start() : new Promise<DesktopState>(() => {});
ready.catch((e) => console.error('[core] состояние программы не получено', e));
