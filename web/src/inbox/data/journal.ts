// What the caches have seen of each conversation, so that a copy requested before a change and
// landing after it cannot undo the change or bring back a conversation removed meanwhile.

import type { QueryClient } from '@tanstack/react-query';

interface Journal {
  tick: number;
  /** The highest `last_seq` seen by conversation, from any copy or event. */
  seqs: Map<string, number>;
  /** When each conversation was last removed. */
  removed: Map<string, number>;
}

const journals = new WeakMap<QueryClient, Journal>();

function journalOf(qc: QueryClient): Journal {
  let journal = journals.get(qc);
  if (!journal) journals.set(qc, (journal = { tick: 0, seqs: new Map(), removed: new Map() }));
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
