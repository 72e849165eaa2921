// Thin React hooks over the inbox caches. The project, the current user and the member's rights
// come in as arguments from the screens that know them.

import { useInfiniteQuery, useQuery, useQueryClient, type InfiniteData } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { isApiError } from '../../core/api';
import { isAppVisible, onAppVisibleChange } from '../../core/desktop';
import { currentLocale, messagesFor } from '../../core/i18n';
import { blockingError, useLoadMore } from '../../core/query';
import { useRealtimeEvent } from '../../core/realtime';
import { useSession } from '../../core/session';
import { toast } from '../../kit/toast';
import { failedOperationText, messages } from '../messages';
import { fetchConversation, fetchConversations, findInLists, flatten } from './conversations';
import { applyExtraEvent, EXTRA_EVENT_TYPES, normalizeRun } from './extras';
import { inboxKeys } from './keys';
import { inboxServer, realtimeSource } from './live';
import { fetchQueue, orderedQueue } from './queue';
import { applyRead, createReadMarker, markRead } from './read';
import { rereadLater, startInboxRealtime, type RealtimeSource } from './realtime';
import type { InboxEnv, InboxServer } from './server';
import { useStore } from './store';
import { convKey, known, typing, type Known } from './stores';
import type { Conversation, Filter, ListCursor, Page, QueueEntry } from './types';

export const LIST_STALE_MS = 60_000;
export const CONVERSATION_STALE_MS = 300_000;

/** The server and realtime the hooks use; tests provide their own. */
export const InboxDeps = createContext<{ server: InboxServer; source: RealtimeSource }>({ server: inboxServer, source: realtimeSource });

function useEnv(): InboxEnv {
  const qc = useQueryClient();
  const { server } = useContext(InboxDeps);
  return useMemo(() => ({ qc, server, reread: rereadLater }), [qc, server]);
}

/** The signed-in member's id, once the session is ready. */
export function useMe(): string | null {
  const { state } = useSession();
  return state.status === 'ready' ? state.info.user_id : null;
}

export interface PagedList<T> {
  items: T[];
  hasMore: boolean;
  loadMore(): void;
  isLoading: boolean;
  isLoadingMore: boolean;
  error: unknown;
  refetch(): void;
}

/** A paged inbox list read through `rowsOf`, which keeps the same array for the same pages. */
function usePagedList<T, C>(queryKey: readonly unknown[], fetchPage: (cursor: C | undefined, signal: AbortSignal) => Promise<Page<T, C>>,
  rowsOf: (data: InfiniteData<Page<T, C>, C | undefined> | undefined) => T[], enabled: boolean): PagedList<T> {
  const query = useInfiniteQuery<Page<T, C>, unknown, InfiniteData<Page<T, C>, C | undefined>, readonly unknown[], C | undefined>({
    queryKey,
    queryFn: ({ pageParam, signal }) => fetchPage(pageParam as C | undefined, signal),
    initialPageParam: undefined,
    getNextPageParam: (page) => page.next,
    enabled,
    staleTime: LIST_STALE_MS,
    // Patches hand back the same rows when nothing changed; deep comparison would only cost time.
    structuralSharing: false,
  });
  const loadMore = useLoadMore(query);
  return {
    items: rowsOf(query.data),
    hasMore: query.hasNextPage,
    loadMore,
    isLoading: query.isLoading,
    isLoadingMore: query.isFetchingNextPage,
    error: blockingError(query),
    refetch: () => void query.refetch(),
  };
}

export function useConversationList(pid: string, me: string | null, filter: Filter, enabled = true): PagedList<Conversation> {
  const env = useEnv();
  return usePagedList<Conversation, ListCursor>(inboxKeys.list(pid, filter),
    (cursor, signal) => fetchConversations(env, pid, filter, cursor, signal, me), flatten, enabled);
}

export type ConversationRead = { conv: Conversation } | { partial: Known } | undefined;

/** A conversation from a cached list, else its own entry (fetched only then), else what is known. */
export function useConversation(pid: string, id: string): ConversationRead {
  const env = useEnv();
  const { qc } = env;
  const subscribe = useCallback((changed: () => void) => qc.getQueryCache().subscribe((event) => {
    const key = event.query.queryKey;
    if (key[0] === 'p' && key[1] === pid && key[2] === 'messaging' && key[3] === 'conversations') changed();
  }), [qc, pid]);
  const fromLists = useSyncExternalStore(subscribe, () => findInLists(qc, pid, id));
  const single = useQuery({
    queryKey: inboxKeys.conversation(pid, id),
    queryFn: ({ signal }) => fetchConversation(env, pid, id, signal),
    enabled: !fromLists,
    staleTime: CONVERSATION_STALE_MS,
    structuralSharing: false,
  });
  const entry = useStore(known, useCallback((all: typeof known extends { get(): infer T } ? T : never) => all.get(convKey(pid, id)), [pid, id]));
  if (fromLists) return { conv: fromLists };
  if (single.data) return { conv: single.data };
  if (!entry) return undefined;
  if (typeof entry.last_activity_at === 'string' && typeof entry.status === 'string' && typeof entry.account_id === 'string') {
    return { conv: { ...entry, tag_ids: [] } as unknown as Conversation };
  }
  return { partial: entry };
}

export function useQueue(pid: string, enabled = true): PagedList<QueueEntry> {
  const env = useEnv();
  return usePagedList<QueueEntry, string>(inboxKeys.queue(pid), (cursor, signal) => fetchQueue(env, pid, cursor, signal), orderedQueue, enabled);
}

/** Who is typing now; re-renders 30 ms after it runs out. */
export function useTypingNow(pid: string, cid: string) {
  const entry = useStore(typing, useCallback((all: Readonly<Record<string, { actorKind: string; actorId: string | null; until: number }>>) => all[convKey(pid, cid)], [pid, cid]));
  const [, redraw] = useState(0);
  const live = !!entry && entry.until > Date.now();
  useEffect(() => {
    if (!entry || !live) return undefined;
    const timer = setTimeout(() => redraw((n) => n + 1), entry.until - Date.now() + 30);
    return () => clearTimeout(timer);
  }, [entry, live]);
  return live ? entry : null;
}

export function useConversationRun(pid: string, cid: string, canView: boolean) {
  const { server } = useContext(InboxDeps);
  return useQuery({
    queryKey: inboxKeys.run(pid, cid),
    queryFn: async ({ signal }) => normalizeRun((await server.automation.get_conversation_run({ project_id: pid, conversation_id: cid }, { signal }))?.run),
    enabled: canView,
    staleTime: CONVERSATION_STALE_MS,
    retry: (count, error) => count < 2 && !isApiError(error, 'not_found') && !isApiError(error, 'permission_denied'),
  });
}

export function useSpeech(pid: string) {
  const { server } = useContext(InboxDeps);
  return useQuery({
    queryKey: inboxKeys.speech(pid),
    queryFn: ({ signal }) => server.speech.get_settings({ project_id: pid }, { signal }),
    staleTime: CONVERSATION_STALE_MS,
    retry: false,
  });
}

export const PEER_PHOTO_STALE_MS = 240_000;
export const PEER_PHOTO_KEPT_MS = 300_000;

/** The peer's photo link; a link already read shows also while `hasPhoto` is held back. */
export function usePeerPhoto(pid: string, cid: string, hasPhoto: boolean) {
  const { server } = useContext(InboxDeps);
  return useQuery({
    queryKey: inboxKeys.peerPhoto(pid, cid),
    // Not cancelled when the row scrolls away: the answer is kept for the next time it is drawn.
    queryFn: async () => ((await server.messaging.peer_photo_link({ project_id: pid, conversation_id: cid }))?.url ?? null) as string | null,
    enabled: hasPhoto,
    staleTime: PEER_PHOTO_STALE_MS,
    gcTime: PEER_PHOTO_KEPT_MS,
    retry: false,
  });
}

/** Marks the shown conversation read while the view is active and the window visible. */
export function useReadMarks(pid: string, me: string | null, cid: string, state: { active: boolean; seq: number; unread: number }): void {
  const env = useEnv();
  const marker = useRef<ReturnType<typeof createReadMarker> | null>(null);
  useEffect(() => {
    const created = createReadMarker({
      mark: async (seq) => applyRead(env.qc, pid, me, cid, await markRead(env.server, pid, cid, seq)),
      isVisible: isAppVisible,
      onVisibleChange: onAppVisibleChange,
    });
    marker.current = created;
    return () => {
      created.dispose();
      marker.current = null;
    };
  }, [env, pid, me, cid]);
  useEffect(() => {
    marker.current?.update(state);
  }, [state.active, state.seq, state.unread, env, pid, me, cid]);
}

export interface InboxRealtimeOptions {
  onUnavailable?(id: string, reason: string): void;
  /** The member may see deleted content (chats.messages.view_deleted). */
  canViewDeleted?: boolean;
}

/** Keeps the inbox caches live while mounted. */
export function useInboxRealtime(pid: string, me: string | null, options: InboxRealtimeOptions = {}): void {
  const { qc, server } = useEnv();
  const { source } = useContext(InboxDeps);
  const latest = useRef(options);
  latest.current = options;
  const canViewDeleted = options.canViewDeleted ?? false;
  useEffect(() => {
    const live = startInboxRealtime({
      qc, server, source, pid, me, canViewDeleted,
      onUnavailable: (id, reason) => latest.current.onUnavailable?.(id, reason),
      onFailed: (op, code) => toast.error(failedOperationText(messagesFor(messages, currentLocale()), op, code)),
    });
    return () => live.dispose();
  }, [qc, server, source, pid, me, canViewDeleted]);
}

/** Scheduled messages and automation runs, live while mounted. */
export function useLiveExtras(pid: string): void {
  const qc = useQueryClient();
  useRealtimeEvent([...EXTRA_EVENT_TYPES], (event) => applyExtraEvent(qc, pid, event));
}
