// The bus between the active gateway and the screens: events, typing frames and resyncs share one
// queue, drained in order after the current task; status changes are told at once.

import type { GatewayStatus, RealtimeEvent } from './protocol';

export type EventTypes = string | readonly string[];
type Delivery =
  | { kind: 'event'; event: RealtimeEvent }
  | { kind: 'typing'; data: unknown }
  | { kind: 'resync'; reason: string; conversationId: string | undefined };

export interface Bus {
  publishEvent(event: RealtimeEvent): void;
  publishTyping(data: unknown): void;
  publishResync(reason: string, conversationId?: string): void;
  setStatus(status: GatewayStatus): void;
  getStatus(): GatewayStatus;
  onStatus(listener: (status: GatewayStatus) => void): () => void;
  /** `types` one event type, a list of them, or "*" for every event. */
  onEvent(types: EventTypes, listener: (event: RealtimeEvent) => void): () => void;
  onTyping(listener: (data: unknown) => void): () => void;
  onResync(listener: (reason: string, conversationId: string | undefined) => void): () => void;
}

function safely<A>(listener: (value: A) => void, value: A): void {
  try {
    listener(value);
  } catch (error) {
    console.error('[realtime] подписчик упал', error);
  }
}

function adder<L>(set: Set<L>) {
  return (listener: L) => {
    // Wrapped, so that one listener added twice is two listeners.
    const entry = ((...args: unknown[]) => (listener as (...a: unknown[]) => void)(...args)) as L;
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
}

/** `schedule` runs the drain after the current task. */
export function createBus(schedule: (drain: () => void) => void = queueMicrotask): Bus {
  let status: GatewayStatus = 'idle';
  const statusListeners = new Set<(status: GatewayStatus) => void>();
  const byType = new Map<string, Set<(event: RealtimeEvent) => void>>();
  const everyEvent = new Set<(event: RealtimeEvent) => void>();
  const typingListeners = new Set<(data: unknown) => void>();
  const resyncListeners = new Set<(reason: string, conversationId: string | undefined) => void>();
  // The listeners an event of each type reaches, in order, kept until a subscription changes: a
  // flood of events builds no list per event.
  const reach = new Map<string, ((event: RealtimeEvent) => void)[]>();
  const reachOf = (type: string) => {
    let list = reach.get(type);
    if (!list) reach.set(type, (list = [...(byType.get(type) ?? []), ...everyEvent]));
    return list;
  };
  // One drain empties the queue, however many items arrived before it ran.
  let queue: Delivery[] = [];
  let scheduled = false;

  function drain(): void {
    scheduled = false;
    const items = queue;
    queue = [];
    for (const item of items) deliver(item);
  }

  function deliver(item: Delivery): void {
    if (item.kind === 'event') {
      for (const listener of reachOf(item.event.type)) safely(listener, item.event);
    } else if (item.kind === 'typing') {
      for (const listener of [...typingListeners]) safely(listener, item.data);
    } else {
      for (const listener of [...resyncListeners]) safely(() => listener(item.reason, item.conversationId), undefined);
    }
  }

  function enqueue(item: Delivery): void {
    queue.push(item);
    if (scheduled) return;
    scheduled = true;
    schedule(drain);
  }

  return {
    publishEvent: (event) => enqueue({ kind: 'event', event }),
    publishTyping: (data) => enqueue({ kind: 'typing', data }),
    publishResync: (reason, conversationId) => enqueue({ kind: 'resync', reason, conversationId }),
    setStatus(next) {
      if (next === status) return;
      status = next;
      for (const listener of [...statusListeners]) safely(listener, next);
    },
    getStatus: () => status,
    onStatus: adder(statusListeners),
    onEvent(types, listener) {
      const wrapped = (event: RealtimeEvent) => listener(event);
      const sets = types === '*' ? [everyEvent]
        : (typeof types === 'string' ? [types] : types).map((type) => {
          let set = byType.get(type);
          if (!set) byType.set(type, (set = new Set()));
          return set;
        });
      for (const set of sets) set.add(wrapped);
      reach.clear();
      return () => {
        for (const set of sets) set.delete(wrapped);
        reach.clear();
      };
    },
    onTyping: adder(typingListeners),
    onResync: adder(resyncListeners),
  };
}

export const bus = createBus();
