// The projects deleted from this device, kept in local storage until a week after their deletion
// date: remembered when an owner deletes a project here, shown on the project list.

import { useMemo, useSyncExternalStore } from 'react';
import { kv, KEYS, readArchivedProjects, type ArchivedProject } from '../core/storage';

const read = (now = Date.now()) => readArchivedProjects(kv.get(KEYS.archivedProjects), now);

/** Puts the entry first, in place of one with the same id. */
export function remember(entry: ArchivedProject): void {
  kv.set(KEYS.archivedProjects, JSON.stringify([entry, ...read().filter((other) => other.id !== entry.id)]));
}

export function forget(id: string): void {
  kv.set(KEYS.archivedProjects, JSON.stringify(read().filter((entry) => entry.id !== id)));
}

/** Whether the deletion date has come. */
export const isPastDeletion = (entry: ArchivedProject, now = Date.now()) => Date.parse(entry.delete_at) <= now;

const subscribe = (listener: () => void) => kv.subscribe(KEYS.archivedProjects, listener);
const snapshot = () => kv.get(KEYS.archivedProjects);

/** The entries of projects that are not among `ids`, following changes of the key. */
export function useArchivedProjects(ids: readonly string[]): ArchivedProject[] {
  const raw = useSyncExternalStore(subscribe, snapshot, () => null);
  const key = ids.join('\n');
  return useMemo(() => {
    const present = new Set(ids);
    return readArchivedProjects(raw, Date.now()).filter((entry) => !present.has(entry.id));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [raw, key]);
}
