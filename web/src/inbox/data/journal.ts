// What the caches have seen of each conversation, so that a copy requested before a change and
// landing after it cannot undo the change or bring back a conversation removed meanwhile.

import type { QueryClient } from '@tanstack/react-query';

interface Journal {
  tick: number;
  /** The highest `last_seq` seen by conversation, from any copy or event. */
  seqs: Map<string, number>;
  /** When each conversation was last removed. */
  removed: Map<string, number>;
  /** Conversations whose cached state stepped over a sequence gap since the last whole copy. */
  gapped: Set<string>;
  /** Recent changes to cached conversations, oldest first, as [tick, pid:cid]. */
  touched: [number, string][];
}

const TOUCH_LOG = 20_000;

const journals = new WeakMap<QueryClient, Journal>();

function journalOf(qc: QueryClient): Journal {
  let journal = journals.get(qc);
  if (!journal) journals.set(qc, (journal = { tick: 0, seqs: new Map(), removed: new Map(), gapped: new Set(), touched: [] }));
  return journal;
}

const key = (pid: string, cid: string) => `${pid}:${cid}`;

/** A mark to take before a request goes out. */
export function requestMark(qc: QueryClient): number {
  return journalOf(qc).tick;
}

export function noteSeen(qc: QueryClient, pid: string, cid: string, seq: unknown): void {
  if (typeof seq !== 'number') return;
  const { seqs } = journalOf(qc);
  if (seq > (seqs.get(key(pid, cid)) ?? -Infinity)) seqs.set(key(pid, cid), seq);
}

export function seenSeq(qc: QueryClient, pid: string, cid: string): number | undefined {
  return journalOf(qc).seqs.get(key(pid, cid));
}

export function noteRemoved(qc: QueryClient, pid: string, cid: string): void {
  const journal = journalOf(qc);
  journal.tick += 1;
  journal.removed.set(key(pid, cid), journal.tick);
  journal.seqs.delete(key(pid, cid));
}

export function removedSince(qc: QueryClient, pid: string, cid: string, mark: number): boolean {
  return (journalOf(qc).removed.get(key(pid, cid)) ?? -1) > mark;
}

/** The cached state of a conversation stepped over changes it never saw (or saw them again whole). */
export function noteGap(qc: QueryClient, pid: string, cid: string, open: boolean): void {
  if (open) journalOf(qc).gapped.add(key(pid, cid));
  else journalOf(qc).gapped.delete(key(pid, cid));
}

export function hasGap(qc: QueryClient, pid: string, cid: string): boolean {
  return journalOf(qc).gapped.has(key(pid, cid));
}

/** A cached conversation changed. */
export function noteTouched(qc: QueryClient, pid: string, cid: string): void {
  const journal = journalOf(qc);
  journal.tick += 1;
  journal.touched.push([journal.tick, key(pid, cid)]);
  if (journal.touched.length > TOUCH_LOG) journal.touched.splice(0, journal.touched.length - TOUCH_LOG);
}

/** The conversations of a project changed in the cache after a request's mark. */
export function touchedSince(qc: QueryClient, pid: string, mark: number): Set<string> {
  const ids = new Set<string>();
  const { touched } = journalOf(qc);
  const prefix = `${pid}:`;
  for (let i = touched.length - 1; i >= 0 && touched[i]![0] > mark; i -= 1) {
    if (touched[i]![1].startsWith(prefix)) ids.add(touched[i]![1].slice(prefix.length));
  }
  return ids;
}
