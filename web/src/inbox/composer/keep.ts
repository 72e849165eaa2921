// Unsettled outbox items kept in session storage, so that a reload while one is on its way loses
// no text: restored as "network" (the page cannot know whether it arrived) unless the loaded feed
// already holds it.

import { signals, type SignalBus } from '../../core/api/signals';
import { sessionKv, type KeyValueStore } from '../../core/storage';
import { outbox, putOut, type OutItem } from '../data/stores';
import type { Message } from '../data/types';

export const OUTBOX_PREFIX = 'velmor.inbox.outbox.';
export const outboxKey = (pid: string, cid: string) => `${OUTBOX_PREFIX}${pid}.${cid}`;

/** What an outbox item carries; the page's own fields (reply target, files) come along. */
export interface OutEntry extends OutItem {
  pid: string;
  cid: string;
  text: string | null;
  state: 'sending' | 'network';
  replyTo?: string | null;
  email?: Record<string, unknown> | null;
  letterSubject?: string | null;
  attachment?: { fileId: string; name: string; kind: string; size: number } | null;
  files?: { fileId: string; name: string; kind: string; size: number }[];
}

const KEPT = ['clientId', 'createdAt', 'pid', 'cid', 'text', 'replyTo', 'email', 'letterSubject', 'attachment', 'files'] as const;

function stored(item: OutItem): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const field of KEPT) if (item[field] !== undefined) out[field] = item[field];
  return out;
}

/** Writes each conversation's items as they change; answers the stopper. */
export function keepOutbox(kv: KeyValueStore = sessionKv): () => void {
  let last = outbox.get();
  return outbox.subscribe(() => {
    const now = outbox.get();
    const keys = new Set([...Object.keys(last), ...Object.keys(now)]);
    for (const key of keys) {
      if (last[key] === now[key]) continue;
      const items = (now[key] ?? []) as readonly OutItem[];
      const first = (items[0] ?? last[key]?.[0]) as OutEntry | undefined;
      if (!first) continue;
      const name = outboxKey(first.pid, first.cid);
      if (items.length === 0) kv.remove(name);
      else kv.set(name, JSON.stringify(items.map(stored)));
    }
    last = now;
  });
}

/** Puts back the items kept for a conversation that its loaded feed does not hold. */
export function restoreOutbox(pid: string, cid: string, feed: readonly Pick<Message, 'client_id'>[], kv: KeyValueStore = sessionKv): void {
  const raw = kv.get(outboxKey(pid, cid));
  if (raw === null) return;
  let items: unknown;
  try {
    items = JSON.parse(raw);
  } catch {
    kv.remove(outboxKey(pid, cid));
    return;
  }
  if (!Array.isArray(items)) return;
  const arrived = new Set(feed.map((row) => row.client_id).filter(Boolean));
  const present = new Set((outbox.get()[`${pid}:${cid}`] ?? []).map((item) => item.clientId));
  let dropped = false;
  for (const item of items as Record<string, unknown>[]) {
    if (!item || typeof item.clientId !== 'string' || typeof item.createdAt !== 'number') continue;
    if (arrived.has(item.clientId)) {
      dropped = true;
      continue;
    }
    if (present.has(item.clientId)) continue;
    putOut(pid, cid, { ...item, clientId: item.clientId, createdAt: item.createdAt, pid, cid, state: 'network' } as OutEntry);
  }
  // Every kept item had arrived: nothing was put back to rewrite the key.
  if (dropped && !(outbox.get()[`${pid}:${cid}`]?.length)) kv.remove(outboxKey(pid, cid));
}

export function eraseKeptOutbox(kv: KeyValueStore = sessionKv): void {
  for (const key of kv.keys(OUTBOX_PREFIX)) kv.remove(key);
}

export function eraseKeptOutboxOnLogout(bus: SignalBus = signals, kv: KeyValueStore = sessionKv): () => void {
  return bus.on('logout', () => eraseKeptOutbox(kv));
}
