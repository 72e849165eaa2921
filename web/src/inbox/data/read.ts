// Marking a conversation read, and when a shown feed does it.

import type { QueryClient } from '@tanstack/react-query';
import { newKey } from '../../core/api/helpers';
import { findConversation, patchConversation } from './conversations';
import { inboxKeys } from './keys';
import type { InboxServer } from './server';
import type { MessagePages } from './types';

export const MARK_GAP_MS = 1_500;

export const isGatewayOffline = (error: unknown) => error instanceof Error && error.name === 'GatewayOfflineError';

/** Sends the read mark over the realtime connection, over HTTP when it is offline; answers `last_read_seq`. */
export async function markRead(server: InboxServer, pid: string, cid: string, seq: number): Promise<number> {
  let answer: { last_read_seq?: unknown } | undefined;
  try {
    answer = await server.command('conversation.read', { conversation_id: cid, seq });
  } catch (error) {
    if (!isGatewayOffline(error)) throw error;
    answer = await server.messaging.mark_read({ project_id: pid, conversation_id: cid, body: { seq } }, { idempotencyKey: newKey() });
  }
  return typeof answer?.last_read_seq === 'number' ? answer.last_read_seq : seq;
}

/** Counts as unread on the server: incoming, not imported history, not an automatic reply. */
export const countsUnread = (m: { direction: string; history?: boolean; email?: Record<string, unknown> | null }) =>
  m.direction === 'in' && !m.history && m.email?.auto !== true;

/**
 * After a successful mark: what stays unread is what arrived after it. Unread drops to zero only
 * when nothing newer came in meanwhile; otherwise the feed counts what did.
 */
export function applyRead(qc: QueryClient, pid: string, me: string | null, cid: string, readSeq: number): void {
  const conv = findConversation(qc, pid, cid);
  if (!conv) return;
  let unread = 0;
  if (conv.last_seq > readSeq) {
    const feed = qc.getQueryData<MessagePages>(inboxKeys.messages(pid, cid));
    if (!feed) return;
    const seen = new Set<string>();
    for (const row of feed.pages.flatMap((page) => page.rows)) {
      if (seen.has(row.id)) continue;
      seen.add(row.id);
      if (row.seq > readSeq && countsUnread(row)) unread += 1;
    }
  }
  if (conv.unread !== unread) patchConversation(qc, pid, me, cid, { unread });
}

export interface ReadState {
  /** The view shows the latest messages, its route is focused and the feed is loaded. */
  active: boolean;
  /** The newest sequence the view shows; 0 for none. */
  seq: number;
  unread: number;
}

export interface ReadMarkerDeps {
  mark(seq: number): Promise<unknown>;
  isVisible(): boolean;
  onVisibleChange(handler: (visible: boolean) => void): () => void;
  now?(): number;
}

/** One view's read marks: due ones sent at least 1,500 ms apart, tried again on visibility. */
export function createReadMarker(deps: ReadMarkerDeps) {
  const now = deps.now ?? Date.now;
  let state: ReadState = { active: false, seq: 0, unread: 0 };
  let marked: number | null = null;
  let lastAt = -Infinity;
  let busy = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const check = () => {
    if (disposed || busy || timer !== null) return;
    if (!state.active || state.seq <= 0 || !deps.isVisible()) return;
    if (!(state.unread > 0 || marked === null)) return;
    const wait = lastAt + MARK_GAP_MS - now();
    if (wait > 0) {
      timer = setTimeout(() => {
        timer = null;
        check();
      }, wait);
      return;
    }
    const seq = state.seq;
    busy = true;
    lastAt = now();
    marked = seq;
    deps.mark(seq).catch(() => {
      marked = null;
      lastAt = now();
    }).finally(() => {
      busy = false;
      check();
    });
  };
  const stop = deps.onVisibleChange(() => check());

  return {
    update(next: ReadState) {
      state = next;
      check();
    },
    dispose() {
      disposed = true;
      stop();
      if (timer !== null) clearTimeout(timer);
    },
  };
}
