// The conversation's feed: message and note pages, unsent items, the boundary between the two
// streams, jumps to a found message, and the read marks.

import { useInfiniteQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useContext, useEffect, useMemo } from 'react';
import { blockingError } from '../core/query';
import { CONVERSATION_STALE_MS, InboxDeps, useReadMarks } from './data/hooks';
import { inboxKeys } from './data/keys';
import { fetchMessages, fetchNotes, visibleNotes } from './data/messages';
import { markMoment } from './marks';
import { useStore } from './data/store';
import { convKey, notePreview, outbox, previewOfMessage, type OutItem } from './data/stores';
import type { Conversation, Message, MessagePages, Note, NotePages } from './data/types';
import { composeFeed, type Entry } from './rows';

export const AROUND_STALE_MS = 60_000;
const NO_ITEMS: readonly OutItem[] = [];

export interface FeedOptions {
  pid: string;
  cid: string;
  conv: Conversation | null;
  me: string | null;
  /** The time of a search hit being shown, or null. */
  jumpAt: number | null;
  canNotes: boolean;
  canViewDeleted: boolean;
  /** The view is the selected one, shows the latest messages and its window is shown. */
  active: boolean;
}

export interface Feed {
  entries: Entry[];
  isLoading: boolean;
  error: unknown;
  refetch(): void;
  hasOlder: boolean;
  loadingOlder: boolean;
  loadOlder(): void;
}

/** The cursor a jump's first page is read with: the found time plus 1 ms, so the hit is the newest. */
export const jumpCursor = (at: number) => new Date(at + 1).toISOString();

const rowsOf = <T,>(data: { pages: { rows: T[] }[] } | undefined): T[] => data?.pages.flatMap((page) => page.rows) ?? [];
const oldest = (times: number[]) => (times.length ? Math.min(...times) : Infinity);

/** Which stream to page next: messages unless notes reach back less far (nothing while one loads). */
export function olderStream(s: { moreMessages: boolean; moreNotes: boolean; busy: boolean; oldestMessage: number; oldestNote: number })
  : 'messages' | 'notes' | null {
  if (s.busy) return null;
  if (s.moreMessages && (!s.moreNotes || s.oldestMessage >= s.oldestNote)) return 'messages';
  return s.moreNotes ? 'notes' : null;
}

/** A conversation's notes, newest first, page by page: the feed and the client card share them. */
export function useNotePages(pid: string, cid: string, enabled: boolean) {
  const qc = useQueryClient();
  const { server } = useContext(InboxDeps);
  return useInfiniteQuery<NotePages['pages'][number], unknown, NotePages, readonly unknown[], number | undefined>({
    queryKey: inboxKeys.notes(pid, cid),
    queryFn: ({ pageParam, signal }) => fetchNotes({ qc, server }, pid, cid, pageParam, signal),
    initialPageParam: undefined,
    getNextPageParam: (page) => page.next,
    enabled,
    staleTime: CONVERSATION_STALE_MS,
    structuralSharing: false,
  });
}

export function useFeed({ pid, cid, conv, me, jumpAt, canNotes, canViewDeleted, active }: FeedOptions): Feed {
  const qc = useQueryClient();
  const { server } = useContext(InboxDeps);
  const env = useMemo(() => ({ qc, server }), [qc, server]);
  const jumping = jumpAt !== null;
  const messages = useInfiniteQuery<MessagePages['pages'][number], unknown, MessagePages, readonly unknown[], string | undefined>({
    queryKey: jumping ? inboxKeys.around(pid, cid, String(jumpAt)) : inboxKeys.messages(pid, cid),
    queryFn: async ({ pageParam, signal }) => {
      const page = await fetchMessages(env, pid, cid, pageParam ?? (jumping ? jumpCursor(jumpAt) : undefined), signal);
      if (pageParam === undefined) markMoment('inbox:page');
      return page;
    },
    initialPageParam: undefined,
    getNextPageParam: (page) => page.next,
    staleTime: jumping ? AROUND_STALE_MS : CONVERSATION_STALE_MS,
    structuralSharing: false,
  });
  const notes = useNotePages(pid, cid, canNotes);
  const items = useStore(outbox, useCallback((all: Readonly<Record<string, readonly OutItem[]>>) => all[convKey(pid, cid)] ?? NO_ITEMS, [pid, cid]));
  const messageRows = useMemo(() => rowsOf<Message>(messages.data), [messages.data]);
  const noteRows = useMemo(() => (canNotes ? visibleNotes(rowsOf<Note>(notes.data), canViewDeleted) : []), [canNotes, notes.data, canViewDeleted]);
  const moreMessages = messages.hasNextPage;
  const moreNotes = canNotes && notes.hasNextPage;
  const entries = useMemo(() => composeFeed({
    messages: messageRows, moreMessages, notes: noteRows, moreNotes, outbox: items, jumpAt,
  }), [messageRows, moreMessages, noteRows, moreNotes, items, jumpAt]);

  // The newest non-system message stands as the conversation's preview.
  const newest = useMemo(() => {
    let found: Message | null = null;
    for (const msg of messageRows) {
      if (msg.kind !== 'system' && (!found || Date.parse(msg.sent_at) > Date.parse(found.sent_at))) found = msg;
    }
    return found;
  }, [messageRows]);
  useEffect(() => {
    if (!jumping && newest) notePreview(pid, cid, previewOfMessage(newest));
  }, [jumping, newest, pid, cid]);

  const newestSeq = useMemo(() => Math.max(0, ...messageRows.map((msg) => msg.seq)), [messageRows]);
  useReadMarks(pid, me, cid, {
    active: active && !jumping && messages.isSuccess,
    seq: newestSeq,
    unread: conv?.unread ?? 0,
  });

  const busy = messages.isFetchingNextPage || notes.isFetchingNextPage;
  const loadOlder = useCallback(() => {
    const next = olderStream({
      moreMessages, moreNotes, busy,
      oldestMessage: oldest(messageRows.map((msg) => Date.parse(msg.sent_at))),
      oldestNote: oldest(noteRows.map((note) => Date.parse(note.created_at))),
    });
    if (next === 'messages') void messages.fetchNextPage();
    else if (next === 'notes') void notes.fetchNextPage();
  }, [moreMessages, moreNotes, busy, messageRows, noteRows, messages, notes]);

  return {
    entries,
    isLoading: messages.isLoading || (canNotes && notes.isLoading),
    error: blockingError(messages) ?? (canNotes ? blockingError(notes) : null),
    refetch: () => {
      void messages.refetch();
      if (canNotes) void notes.refetch();
    },
    hasOlder: moreMessages || moreNotes,
    loadingOlder: busy,
    loadOlder,
  };
}
