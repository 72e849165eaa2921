// A small page-wide store: one immutable value, listeners told only when it changes.

import { useCallback, useSyncExternalStore } from 'react';

export interface Store<T> {
  get(): T;
  set(next: T | ((old: T) => T)): void;
  subscribe(listener: () => void): () => void;
  /** Back to the initial value. */
  reset(): void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  const store: Store<T> = {
    get: () => value,
    set(next) {
      const updated = typeof next === 'function' ? (next as (old: T) => T)(value) : next;
      if (Object.is(updated, value)) return;
      value = updated;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    reset: () => store.set(initial),
  };
  return store;
}

/** A slice of a store; the component re-renders only when the slice changes. */
export function useStore<T, S>(store: Store<T>, select: (value: T) => S): S {
  const read = useCallback(() => select(store.get()), [store, select]);
  return useSyncExternalStore(store.subscribe, read, read);
}

/** A record with one key replaced, or the same record when the value is the same. */
export function withEntry<V>(record: Readonly<Record<string, V>>, key: string, value: V | undefined)
  : Readonly<Record<string, V>> {
  if (value === undefined) {
    if (!Object.hasOwn(record, key)) return record;
    const { [key]: _, ...rest } = record;
    return rest;
  }
  if (Object.is(record[key], value)) return record;
  return { ...record, [key]: value };
}

const BUCKETS = 256;
const NOTHING: ReadonlyMap<string, never> = new Map<string, never>();

function bucketOf(key: string): number {
  let hash = 0;
  for (let i = 0; i < key.length; i++) hash = (hash * 31 + key.charCodeAt(i)) | 0;
  return (hash >>> 0) % BUCKETS;
}

/**
 * An immutable table by key. A change copies one of its buckets, not the whole table: the tables of
 * every listed conversation change with each event, and copying 10,000 entries each time costs more
 * than the rest of the event.
 */
export class Table<V> {
  static empty<V>(): Table<V> {
    return new Table<V>(new Array<ReadonlyMap<string, V>>(BUCKETS).fill(NOTHING), 0);
  }

  private constructor(private readonly buckets: readonly ReadonlyMap<string, V>[], readonly size: number) {}

  get(key: string): V | undefined {
    return this.buckets[bucketOf(key)]!.get(key);
  }

  /** The table with one key replaced (removed for undefined), or the same table when nothing changes. */
  with(key: string, value: V | undefined): Table<V> {
    const index = bucketOf(key);
    const bucket = this.buckets[index]!;
    if (value === undefined) {
      if (!bucket.has(key)) return this;
      const next = new Map(bucket);
      next.delete(key);
      return this.replaced(index, next, this.size - 1);
    }
    if (Object.is(bucket.get(key), value)) return this;
    return this.replaced(index, new Map(bucket).set(key, value), bucket.has(key) ? this.size : this.size + 1);
  }

  private replaced(index: number, bucket: ReadonlyMap<string, V>, size: number): Table<V> {
    const buckets = this.buckets.slice();
    buckets[index] = bucket;
    return new Table(buckets, size);
  }
}
