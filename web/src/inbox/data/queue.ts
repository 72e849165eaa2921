// The unassigned queue: pages after the server's cursor, shown by waiting time.

import type { QueryClient } from '@tanstack/react-query';
import { inboxKeys } from './keys';
import type { InboxEnv } from './server';
import { noteKnown, notePreview } from './stores';
import type { Page, QueueEntry, QueuePages } from './types';

export const QUEUE_PAGE = 50;
export const QUEUE_REFRESH_MS = 1_500;

export async function fetchQueue(env: InboxEnv, pid: string, cursor: string | undefined, signal?: AbortSignal)
  : Promise<Page<QueueEntry, string>> {
  const answer = await env.server.messaging.conversation_queue({ project_id: pid, after: cursor, limit: QUEUE_PAGE }, { signal });
  const rows = (answer?.conversations ?? []) as QueueEntry[];
  for (const entry of rows) {
    noteKnown(pid, {
      id: entry.id, account_id: entry.account_id, assignee_id: entry.assignee_id, team_id: entry.team_id,
      status: entry.status, title: entry.title,
    });
    const last = entry.last_message;
    if (last) {
      notePreview(pid, entry.id, {
        text: last.text, kind: last.kind, direction: last.direction, at: last.sent_at, deleted: last.deleted,
        durationMs: null, fileName: null, id: null, call: null, form: false,
      });
    }
  }
  return typeof answer?.next_cursor === 'string' ? { rows, next: answer.next_cursor } : { rows };
}

const order = new WeakMap<object, QueueEntry[]>();

/** Every loaded entry once, the longest waiting first. */
export function orderedQueue(data: QueuePages | undefined): QueueEntry[] {
  if (!data) return [];
  const cached = order.get(data);
  if (cached) return cached;
  const seen = new Set<string>();
  const rows = data.pages.flatMap((page) => page.rows).filter((entry) => !seen.has(entry.id) && !!seen.add(entry.id));
  rows.sort((a, b) => (Date.parse(a.waiting_since) - Date.parse(b.waiting_since)) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  order.set(data, rows);
  return rows;
}

export function inQueue(qc: QueryClient, pid: string, id: string): boolean {
  return !!qc.getQueryData<QueuePages>(inboxKeys.queue(pid))?.pages.some((page) => page.rows.some((e) => e.id === id));
}

export function dropFromQueue(qc: QueryClient, pid: string, id: string): void {
  if (!inQueue(qc, pid, id)) return;
  qc.setQueryData<QueuePages>(inboxKeys.queue(pid), (data) => data && {
    ...data,
    pages: data.pages.map((page) => (page.rows.some((e) => e.id === id) ? { ...page, rows: page.rows.filter((e) => e.id !== id) } : page)),
  });
}

export function patchQueued(qc: QueryClient, pid: string, id: string, change: (entry: QueueEntry) => QueueEntry): void {
  if (!inQueue(qc, pid, id)) return;
  qc.setQueryData<QueuePages>(inboxKeys.queue(pid), (data) => data && {
    ...data,
    pages: data.pages.map((page) => (page.rows.some((e) => e.id === id)
      ? { ...page, rows: page.rows.map((e) => (e.id === id ? change(e) : e)) } : page)),
  });
}

/** Invalidates the cached queue 1,500 ms after the first call; calls meanwhile join it. */
export function queueRefresher(qc: QueryClient, pid: string): { soon(): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    soon() {
      if (timer !== null || qc.getQueryData(inboxKeys.queue(pid)) === undefined) return;
      timer = setTimeout(() => {
        timer = null;
        void qc.invalidateQueries({ queryKey: inboxKeys.queue(pid) });
      }, QUEUE_REFRESH_MS);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
