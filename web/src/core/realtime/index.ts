// INTERIM: the few names of the realtime client that the inbox uses, in their final shapes, until
// the realtime client lands here and replaces this file.

import { useEffect, useRef } from 'react';

export interface RealtimeEvent {
  id: string;
  cursor: string;
  time: string;
  type: string;
  data: Record<string, unknown>;
}

export class GatewayOfflineError extends Error {
  constructor(message = 'gateway offline') {
    super(message);
    this.name = 'GatewayOfflineError';
  }
}

type EventListener = (event: RealtimeEvent) => void;
type TypingListener = (data: Record<string, unknown>) => void;
type ResyncListener = (reason: string, conversationId?: string) => void;

const events = new Map<EventListener, readonly string[] | '*'>();
const typings = new Set<TypingListener>();
const resyncs = new Set<ResyncListener>();
const queue: (() => void)[] = [];

// Deliveries run in arrival order, each after the current work.
function later(run: () => void): void {
  queue.push(run);
  if (queue.length === 1) setTimeout(drain, 0);
}

function drain(): void {
  while (queue.length > 0) {
    const run = queue[0]!;
    try {
      run();
    } finally {
      queue.shift();
    }
  }
}

function each<T extends unknown[]>(listeners: Iterable<(...args: T) => void>, ...args: T): void {
  for (const listener of [...listeners]) {
    try {
      listener(...args);
    } catch (error) {
      console.error('[realtime] подписчик упал', error);
    }
  }
}

export const bus = {
  publishEvent(event: RealtimeEvent): void {
    later(() => {
      each([...events].filter(([, types]) => types !== '*' && types.includes(event.type)).map(([l]) => l), event);
      each([...events].filter(([, types]) => types === '*').map(([l]) => l), event);
    });
  },
  publishTyping(data: Record<string, unknown>): void {
    later(() => each(typings, data));
  },
  publishResync(reason: string, conversationId?: string): void {
    later(() => each(resyncs, reason, conversationId));
  },
  onEvent(types: readonly string[] | '*', listener: EventListener): () => void {
    const entry: EventListener = (event) => listener(event);
    events.set(entry, types);
    return () => void events.delete(entry);
  },
  onTyping(listener: TypingListener): () => void {
    const entry: TypingListener = (data) => listener(data);
    typings.add(entry);
    return () => void typings.delete(entry);
  },
  onResync(listener: ResyncListener): () => void {
    const entry: ResyncListener = (reason, id) => listener(reason, id);
    resyncs.add(entry);
    return () => void resyncs.delete(entry);
  },
};

export const gateway = {
  isOpen: () => false,
  command: (_type: string, _data: unknown): Promise<any> => Promise.reject(new GatewayOfflineError()),
  noteSeq: (_conversationId: string, _seq: number): void => {},
};

/** Calls the latest handler for each event of the types while mounted. */
export function useRealtimeEvent(types: string | readonly string[] | '*', handler: EventListener): void {
  const latest = useRef(handler);
  latest.current = handler;
  const key = typeof types === 'string' ? types : types.join(' ');
  useEffect(() => bus.onEvent(types === '*' ? '*' : typeof types === 'string' ? [types] : types, (event) => latest.current(event)), [key]);
}
