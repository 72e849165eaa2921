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

/**
 * A map with one key replaced, or the same map when the value is the same. Tables of every listed
 * conversation are maps: copying a plain object of 10,000 keys on each event costs far more.
 */
export function withKey<V>(map: ReadonlyMap<string, V>, key: string, value: V | undefined): ReadonlyMap<string, V> {
  if (value === undefined) {
    if (!map.has(key)) return map;
    const next = new Map(map);
    next.delete(key);
    return next;
  }
  if (Object.is(map.get(key), value)) return map;
  return new Map(map).set(key, value);
}
