// Keeps the inbox caches current from the realtime connection: events through the event table,
// typing, catch-ups after sequence gaps, batched rereads. Only the first instance on the page acts,
// so two mounted inbox screens never apply an event twice.

import { eraseConversation, refreshFirstPages, rereadConversation, upsertConversation, fetchConversation } from './conversations';
import { applyInboxEvent, INBOX_EVENT_TYPES, type EventContext } from './events';
import { isApiError } from '../../core/api/helpers';
import { inboxKeys } from './keys';
import { catchUpMessages, mergeCaughtUp } from './messages';
import { queueRefresher } from './queue';
import type { InboxEnv, InboxServer } from './server';
import { dropOut, noteTyping } from './stores';
import type { InboxEvent } from './types';
import type { Query, QueryClient } from '@tanstack/react-query';

export const REREAD_MS = 400;
export const CATCH_UP_MS = 250;
export const TYPING_MS = 6_000;
/** Beyond this many conversations in one batch, the lists' first pages are fetched instead. */
export const REREAD_LIMIT = 6;

/** The realtime client as this module uses it; the hooks bind it to the page's bus. */
export interface RealtimeSource {
  onEvent(types: readonly string[], handler: (event: InboxEvent) => void): () => void;
  onTyping(handler: (data: Record<string, unknown>) => void): () => void;
  onResync(handler: (reason: string, conversationId?: string) => void): () => void;
}

export interface InboxRealtimeOptions {
  qc: QueryClient;
  server: InboxServer;
  source: RealtimeSource;
  pid: string;
  me: string | null;
  canViewDeleted: boolean;
  onUnavailable?(id: string, reason: string): void;
  /** A pending edit, deletion or reaction that the platform refused. */
  onFailed?(op: 'edit' | 'delete' | 'react', code: string): void;
  now?(): number;
}

export interface InboxRealtime {
  dispose(): void;
}

interface Instance {
  options: InboxRealtimeOptions;
  gapBases: Map<string, number>;
  /** Conversations waiting for a catch-up, with their base (null when unknown). */
  catchUps: Map<string, number | null>;
  rereads: Set<string>;
  catchUpTimer: ReturnType<typeof setTimeout> | null;
  rereadTimer: ReturnType<typeof setTimeout> | null;
  queue: ReturnType<typeof queueRefresher>;
}

const instances: Instance[] = [];

const acting = () => instances[0];

function tellUnavailable(id: string, reason: string): void {
  for (const instance of [...instances]) instance.options.onUnavailable?.(id, reason);
}

function envOf(instance: Instance): InboxEnv {
  const { qc, server } = instance.options;
  return { qc, server, reread: (_pid, cid) => reread(instance, cid) };
}

/** Asks the acting instance for a batched reread, as a copy found stale does. */
export function rereadLater(pid: string, cid: string): void {
  const instance = acting();
  if (instance && instance.options.pid === pid) reread(instance, cid);
}

function reread(instance: Instance, cid: string): void {
  instance.rereads.add(cid);
  if (instance.rereadTimer !== null) clearTimeout(instance.rereadTimer);
  instance.rereadTimer = setTimeout(() => void runRereads(instance), REREAD_MS);
}

async function runRereads(instance: Instance): Promise<void> {
  instance.rereadTimer = null;
  const ids = [...instance.rereads];
  instance.rereads.clear();
  const { pid, me } = instance.options;
  const env = envOf(instance);
  if (ids.length > REREAD_LIMIT) {
    await refreshFirstPages(env, pid, me);
    return;
  }
  await Promise.all(ids.map((id) => rereadConversation(env, pid, me, id).catch(() => undefined)));
}

function scheduleCatchUps(instance: Instance): void {
  if (instance.catchUpTimer !== null) clearTimeout(instance.catchUpTimer);
  instance.catchUpTimer = setTimeout(() => void runCatchUps(instance), CATCH_UP_MS);
}

async function runCatchUps(instance: Instance): Promise<void> {
  instance.catchUpTimer = null;
  const pending = [...instance.catchUps];
  instance.catchUps.clear();
  const { qc, pid, me } = instance.options;
  const env = envOf(instance);
  await Promise.all(pending.map(async ([cid, base]) => {
    try {
      const conv = await fetchConversation(env, pid, cid);
      if (conv) upsertConversation(qc, pid, me, conv);
    } catch (error) {
      if (isApiError(error, 'not_found')) {
        eraseConversation(qc, pid, cid);
        tellUnavailable(cid, 'not_found');
        return;
      }
    }
    if (qc.getQueryData(inboxKeys.messages(pid, cid)) !== undefined) {
      const rows = base === null ? null : await catchUpMessages(env, pid, cid, base).catch(() => null);
      if (rows) for (const clientId of mergeCaughtUp(qc, pid, cid, base!, rows)) dropOut(pid, cid, clientId);
      else void qc.invalidateQueries({ queryKey: inboxKeys.messages(pid, cid) });
    }
    void qc.invalidateQueries({ queryKey: inboxKeys.notes(pid, cid) });
    void qc.invalidateQueries({ queryKey: inboxKeys.scheduledAll(pid, cid) });
    void qc.invalidateQueries({ queryKey: inboxKeys.run(pid, cid) });
  }));
}

/** Everything the live updates keep current. */
function liveKeys(pid: string) {
  return [
    inboxKeys.lists(pid), inboxKeys.queue(pid), inboxKeys.conversations(pid), inboxKeys.feeds(pid), inboxKeys.allNotes(pid),
    inboxKeys.allScheduled(pid), inboxKeys.scheduledQueue(pid), inboxKeys.runsAll(pid),
  ];
}

function onEvent(instance: Instance, event: InboxEvent): void {
  const { qc, pid, me, canViewDeleted } = instance.options;
  const ctx: EventContext = {
    qc, pid, me, canViewDeleted,
    gapBases: instance.gapBases,
    requests: {
      reread: (cid) => reread(instance, cid),
      refreshQueueSoon: () => instance.queue.soon(),
      failed: (op, code) => instance.options.onFailed?.(op, code),
      unavailable: tellUnavailable,
    },
  };
  applyInboxEvent(ctx, event);
}

function onTyping(instance: Instance, data: Record<string, unknown>): void {
  const cid = data.conversation_id;
  if (typeof cid !== 'string') return;
  const now = instance.options.now ?? Date.now;
  noteTyping(instance.options.pid, cid, {
    actorKind: typeof data.actor_kind === 'string' ? data.actor_kind : 'contact',
    actorId: typeof data.actor_id === 'string' ? data.actor_id : null,
    until: now() + TYPING_MS,
  });
}

function onResync(instance: Instance, conversationId: string | undefined): void {
  if (conversationId !== undefined) {
    const base = instance.gapBases.get(conversationId) ?? null;
    instance.gapBases.delete(conversationId);
    if (instance.catchUps.has(conversationId)) {
      const old = instance.catchUps.get(conversationId)!;
      instance.catchUps.set(conversationId, old === null || base === null ? null : Math.min(old, base));
    } else {
      instance.catchUps.set(conversationId, base);
    }
    scheduleCatchUps(instance);
    return;
  }
  instance.gapBases.clear();
  instance.catchUps.clear();
  if (instance.catchUpTimer !== null) clearTimeout(instance.catchUpTimer);
  instance.catchUpTimer = null;
  const { qc, pid } = instance.options;
  // A first load still on its way was asked before the resync: it is asked again, not awaited.
  const firstLoad = (query: Query) => query.state.data === undefined && query.state.fetchStatus === 'fetching';
  const keys = liveKeys(pid);
  void Promise.all(keys.map((queryKey) => qc.cancelQueries({ queryKey, predicate: firstLoad }))).then(() => {
    for (const queryKey of keys) void qc.invalidateQueries({ queryKey });
  });
}

function stopTimers(instance: Instance): void {
  if (instance.catchUpTimer !== null) clearTimeout(instance.catchUpTimer);
  if (instance.rereadTimer !== null) clearTimeout(instance.rereadTimer);
  instance.catchUpTimer = null;
  instance.rereadTimer = null;
  instance.queue.cancel();
}

/** Starts live updates for one mounted inbox screen. */
export function startInboxRealtime(options: InboxRealtimeOptions): InboxRealtime {
  const instance: Instance = {
    options,
    gapBases: new Map(),
    catchUps: new Map(),
    rereads: new Set(),
    catchUpTimer: null,
    rereadTimer: null,
    queue: queueRefresher(options.qc, options.pid),
  };
  instances.push(instance);
  const { source } = options;
  const stops = [
    source.onEvent(INBOX_EVENT_TYPES, (event) => {
      if (acting() === instance) onEvent(instance, event);
    }),
    source.onTyping((data) => {
      if (acting() === instance) onTyping(instance, data);
    }),
    source.onResync((_reason, cid) => {
      if (acting() === instance) onResync(instance, cid);
    }),
  ];

  let disposed = false;
  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const stop of stops) stop();
      stopTimers(instance);
      const wasActing = acting() === instance;
      instances.splice(instances.indexOf(instance), 1);
      const next = acting();
      if (wasActing && next) {
        // What this one still owed is handed over, so no catch-up or reread is lost.
        for (const [cid, base] of instance.gapBases) next.gapBases.set(cid, base);
        for (const [cid, base] of instance.catchUps) {
          const old = next.catchUps.get(cid);
          next.catchUps.set(cid, !next.catchUps.has(cid) ? base : old === null || base === null ? null : Math.min(old!, base));
        }
        for (const cid of instance.rereads) next.rereads.add(cid);
        if (next.catchUps.size > 0) scheduleCatchUps(next);
        if (next.rereads.size > 0 && next.rereadTimer === null) next.rereadTimer = setTimeout(() => void runRereads(next), REREAD_MS);
      }
      if (instances.length === 0) {
        // Nothing keeps these current any more: the next screen that shows them fetches them.
        const { qc, pid } = options;
        for (const queryKey of liveKeys(pid)) void qc.invalidateQueries({ queryKey, refetchType: 'none' });
      }
    },
  };
}
