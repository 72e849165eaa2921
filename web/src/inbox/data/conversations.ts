// Conversation lists, single conversations and their placing after every change.

import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { isApiError } from '../../core/api/helpers';
import { inboxKeys } from './keys';
import { hasGap, noteGap, noteRemoved, noteSeen, noteTouched, removedSince, requestMark, seenSeq, touchedSince } from './journal';
import type { InboxEnv } from './server';
import { convKey, forgetKnown, noteKnown, previews, known as knownStore } from './stores';
import type { Conversation, ConversationPages, Filter, ListCursor, Page } from './types';

export const PAGE = 50;

export function matches(conv: Conversation, filter: Filter, me: string | null): boolean {
  if (filter.tab === 'mine' && conv.assignee_id !== me) return false;
  if (filter.tab === 'none' && conv.assignee_id !== null) return false;
  if (filter.status && conv.status !== filter.status) return false;
  if (filter.tag && !(conv.tag_ids ?? []).includes(filter.tag)) return false;
  if (filter.contact && conv.contact_id !== filter.contact) return false;
  return true;
}

const instant = (iso: string) => Date.parse(iso);

// Sorting 10,000 rows on every change would otherwise parse their times again and again.
const times = new WeakMap<Conversation, number>();
function timeOf(conv: Conversation): number {
  let time = times.get(conv);
  if (time === undefined) times.set(conv, (time = instant(conv.last_activity_at)));
  return time;
}

/** Newest first; ties by id descending. */
export function compareConversations(a: Conversation, b: Conversation): number {
  const byTime = timeOf(b) - timeOf(a);
  if (byTime !== 0 && !Number.isNaN(byTime)) return byTime;
  return a.id === b.id ? 0 : a.id < b.id ? 1 : -1;
}

/** Whether a row sorts after (older than) a list cursor. */
function beyond(conv: Pick<Conversation, 'last_activity_at' | 'id'>, cursor: ListCursor): boolean {
  const diff = instant(conv.last_activity_at) - instant(cursor.before);
  return diff < 0 || (diff === 0 && conv.id < cursor.before_id);
}

const flat = new WeakMap<object, Conversation[]>();
/** Lists made from another by one placing: flattened from its rows with that one row moved. */
const derived = new WeakMap<ConversationPages, { from: ConversationPages; id: string; old?: Conversation; row: Conversation | null }>();

function derive(from: ConversationPages, next: ConversationPages, id: string, row: Conversation | null): ConversationPages {
  let old: Conversation | undefined;
  for (const page of from.pages) old ??= rowsById(page).get(id);
  derived.set(next, { from, id, old, row });
  return next;
}

/** Where `row` stands or would stand in rows sorted newest first. */
function positionOf(rows: readonly Conversation[], row: Conversation): number {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (compareConversations(rows[mid]!, row) < 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** All rows of all pages, each id once, newest first. The same pages give the same array. */
export function flatten(data: ConversationPages | undefined): Conversation[] {
  if (!data) return [];
  const cached = flat.get(data);
  if (cached) return cached;
  const step = derived.get(data);
  const before = step && flat.get(step.from);
  if (step && before) {
    // A copy with one row moved: found and put back by binary search, as the rows are in order.
    const rows = before.slice();
    const at = step.old ? positionOf(rows, step.old) : -1;
    const gone = rows[at]?.id === step.id ? at : rows.findIndex((row) => row.id === step.id);
    if (gone >= 0) rows.splice(gone, 1);
    if (step.row) rows.splice(positionOf(rows, step.row), 0, step.row);
    flat.set(data, rows);
    return rows;
  }
  const seen = new Set<string>();
  const rows: Conversation[] = [];
  for (const page of data.pages) {
    for (const row of page.rows) {
      if (seen.has(row.id)) continue;
      seen.add(row.id);
      rows.push(row);
    }
  }
  rows.sort(compareConversations);
  flat.set(data, rows);
  return rows;
}

export function withSeq(conv: Conversation, seq: unknown): Conversation {
  return typeof seq === 'number' && seq > conv.last_seq ? { ...conv, last_seq: seq } : conv;
}

function listCursor(rows: Conversation[]): ListCursor | undefined {
  const last = rows[rows.length - 1];
  return rows.length >= PAGE && last ? { before: last.last_activity_at, before_id: last.id } : undefined;
}

function noteRow(env: InboxEnv, pid: string, row: Conversation): void {
  noteSeen(env.qc, pid, row.id, row.last_seq);
  if (typeof row.last_seq === 'number') env.server.noteSeq(row.id, row.last_seq);
}

/**
 * A copy requested at `mark` and landing now: dropped when the conversation was removed since,
 * replaced by the cached copy when that is newer. A newer state that no cache holds cannot be
 * shown from this copy, so the row is dropped and read again.
 */
function landed(env: InboxEnv, pid: string, row: Conversation, mark: number): Conversation | null {
  if (removedSince(env.qc, pid, row.id, mark)) return null;
  const seen = seenSeq(env.qc, pid, row.id);
  if (seen === undefined || typeof row.last_seq !== 'number' || row.last_seq >= seen) {
    noteGap(env.qc, pid, row.id, false);
    return row;
  }
  const cached = findConversation(env.qc, pid, row.id);
  // The newer cached state stays; when it missed changes that this copy holds, it is read again.
  if (cached && cached.last_seq > row.last_seq && !hasGap(env.qc, pid, row.id)) return cached;
  env.reread?.(pid, row.id);
  return cached && cached.last_seq > row.last_seq ? cached : null;
}

export async function fetchConversations(env: InboxEnv, pid: string, filter: Filter, cursor: ListCursor | undefined,
  signal?: AbortSignal, me: string | null = null): Promise<Page<Conversation, ListCursor>> {
  const mark = requestMark(env.qc);
  const answer = await env.server.messaging.list_conversations({
    project_id: pid,
    assignee: filter.tab === 'mine' ? 'me' : filter.tab === 'none' ? 'none' : undefined,
    status: filter.status ?? undefined,
    tag: filter.tag ?? undefined,
    contact: filter.contact ?? undefined,
    before: cursor?.before,
    before_id: cursor?.before_id,
    limit: PAGE,
  }, { signal });
  const fetched = (answer?.conversations ?? []) as Conversation[];
  const rows: Conversation[] = [];
  const learnt: Conversation[] = [];
  for (const row of fetched) {
    const kept = landed(env, pid, row, mark);
    if (kept === row) {
      learnt.push(row);
      noteRow(env, pid, row);
    }
    // Other lists and the single entry take the newest copy too, so that no older one stays behind.
    if (kept === row && findConversation(env.qc, pid, row.id)) upsertConversation(env.qc, pid, me, row);
    if (kept && (kept === row || matches(kept, filter, me))) rows.push(kept);
  }
  noteKnown(pid, ...learnt);
  // The cursor is the server's page's, whatever was dropped from it here.
  const next = listCursor(fetched);
  // Conversations changed in the cache while the page was on its way, that now belong in its range.
  const onPage = new Set(rows.map((row) => row.id));
  for (const id of touchedSince(env.qc, pid, mark)) {
    if (onPage.has(id)) continue;
    const newer = findConversation(env.qc, pid, id);
    if (newer && hasGap(env.qc, pid, id)) {
      env.reread?.(pid, id);
      continue;
    }
    if (newer && matches(newer, filter, me) && (!cursor || beyond(newer, cursor)) && (!next || !beyond(newer, next))) rows.push(newer);
  }
  return next ? { rows, next } : { rows };
}

export async function fetchConversation(env: InboxEnv, pid: string, id: string, signal?: AbortSignal)
  : Promise<Conversation | null> {
  const mark = requestMark(env.qc);
  const row = await env.server.messaging.get_conversation({ project_id: pid, conversation_id: id }, { signal }) as Conversation;
  const kept = landed(env, pid, row, mark);
  if (kept === row) {
    noteKnown(pid, row);
    noteRow(env, pid, row);
  }
  return kept;
}

type ListEntry = [QueryKey, ConversationPages | undefined];

// Per page, its rows by id (the newest copy of each): every event looks a conversation up in lists of
// thousands of rows, and a change makes new objects only of the pages it touched.
const pageIndex = new WeakMap<Page<Conversation, ListCursor>, Map<string, Conversation>>();
function rowsById(page: Page<Conversation, ListCursor>): Map<string, Conversation> {
  let index = pageIndex.get(page);
  if (!index) {
    index = new Map();
    for (const row of page.rows) {
      const seen = index.get(row.id);
      if (!seen || row.last_seq > seen.last_seq) index.set(row.id, row);
    }
    pageIndex.set(page, index);
  }
  return index;
}
const holds = (page: Page<Conversation, ListCursor>, id: string) => rowsById(page).has(id);

function cachedLists(qc: QueryClient, pid: string): ListEntry[] {
  return qc.getQueriesData<ConversationPages>({ queryKey: inboxKeys.lists(pid) });
}

/** The newest copy any cached list holds (lists refetched at different times may differ). */
export function findInLists(qc: QueryClient, pid: string, id: string): Conversation | undefined {
  let found: Conversation | undefined;
  for (const [, data] of cachedLists(qc, pid)) {
    for (const page of data?.pages ?? []) {
      const row = rowsById(page).get(id);
      if (row && (!found || row.last_seq > found.last_seq)) found = row;
    }
  }
  return found;
}

export function findConversation(qc: QueryClient, pid: string, id: string): Conversation | undefined {
  return findInLists(qc, pid, id) ?? qc.getQueryData<Conversation>(inboxKeys.conversation(pid, id)) ?? undefined;
}

/** Whether a row not in a list sorts inside what the list has loaded. */
function insideLoaded(data: ConversationPages, conv: Conversation): boolean {
  const cursor = data.pages[data.pages.length - 1]?.next;
  return !cursor || !beyond(conv, cursor);
}

/** One list after a change of `conv`; the same object when nothing moved. */
export function placeIn(data: ConversationPages, conv: Conversation, matching: boolean, lift: boolean): ConversationPages {
  // A list that already holds a newer copy keeps it.
  if (data.pages.some((page) => (rowsById(page).get(conv.id)?.last_seq ?? -Infinity) > conv.last_seq)) return data;
  let present = false;
  let atTop = false;
  const pages = data.pages.map((page, index) => {
    if (!holds(page, conv.id)) return page;
    if (!present && index === 0 && page.rows[0]?.id === conv.id) atTop = true;
    present = true;
    return { ...page, rows: page.rows.filter((row) => row.id !== conv.id) };
  });
  if (!present && !matching) return data;
  if (present && !matching) return derive(data, { ...data, pages }, conv.id, null);
  if (present && !(lift && !atTop)) {
    // Replaced where it stood.
    let same = true;
    const inPlace = data.pages.map((page) => {
      if (!holds(page, conv.id)) return page;
      return {
        ...page,
        rows: page.rows.map((row) => {
          if (row.id !== conv.id || row === conv) return row;
          same = false;
          return conv;
        }),
      };
    });
    return same ? data : derive(data, { ...data, pages: inPlace }, conv.id, conv);
  }
  if (!present && !lift && !insideLoaded(data, conv)) return data;
  const [first, ...rest] = pages;
  if (!first) return data;
  return derive(data, { ...data, pages: [{ ...first, rows: [conv, ...first.rows] }, ...rest] }, conv.id, conv);
}

/** Writes a changed record to its single entry and every cached list. */
export function place(qc: QueryClient, pid: string, me: string | null, conv: Conversation, lift: boolean): void {
  const single = inboxKeys.conversation(pid, conv.id);
  const old = qc.getQueryData<Conversation | null>(single);
  if (old !== undefined && old !== conv && !(old && old.last_seq > conv.last_seq)) qc.setQueryData(single, conv);
  for (const [key, data] of cachedLists(qc, pid)) {
    if (!data) continue;
    const filter = key[4] as Filter;
    const next = placeIn(data, conv, matches(conv, filter, me), lift);
    if (next !== data) qc.setQueryData(key, next);
  }
}

export type ConversationChange = Partial<Conversation> | ((conv: Conversation) => Conversation);

function sameFields(a: Conversation, b: Conversation): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    const x = (a as unknown as Record<string, unknown>)[key];
    const y = (b as unknown as Record<string, unknown>)[key];
    if (Object.is(x, y)) continue;
    if (Array.isArray(x) && Array.isArray(y) && x.length === y.length && x.every((v, i) => Object.is(v, y[i]))) continue;
    return false;
  }
  return true;
}

export function patchConversation(qc: QueryClient, pid: string, me: string | null, id: string,
  change: ConversationChange, options: { lift?: boolean } = {}): Conversation | undefined {
  const cached = findConversation(qc, pid, id);
  if (!cached) return undefined;
  const changed = typeof change === 'function' ? change(cached) : { ...cached, ...change };
  const next = sameFields(changed, cached) ? cached : changed;
  if (next !== cached) noteTouched(qc, pid, id);
  noteKnown(pid, next);
  noteSeen(qc, pid, id, next.last_seq);
  place(qc, pid, me, next, options.lift ?? false);
  return next;
}

export function upsertConversation(qc: QueryClient, pid: string, me: string | null, conv: Conversation): Conversation {
  const cached = findConversation(qc, pid, conv.id);
  if (cached && cached.last_seq > conv.last_seq) return cached;
  const next = cached && sameFields(cached, conv) ? cached : conv;
  noteGap(qc, pid, conv.id, false);
  if (next !== cached) noteTouched(qc, pid, conv.id);
  noteKnown(pid, next);
  noteSeen(qc, pid, conv.id, next.last_seq);
  place(qc, pid, me, next, false);
  return next;
}

/** Fetches and upserts; "not_found" removes it and answers false. Other errors reach the caller. */
export async function rereadConversation(env: InboxEnv, pid: string, me: string | null, id: string): Promise<boolean> {
  try {
    const conv = await fetchConversation(env, pid, id);
    if (conv) upsertConversation(env.qc, pid, me, conv);
    return true;
  } catch (error) {
    if (!isApiError(error, 'not_found')) throw error;
    removeConversation(env.qc, pid, id);
    return false;
  }
}

export function removeConversation(qc: QueryClient, pid: string, id: string): void {
  noteRemoved(qc, pid, id);
  for (const [key, data] of cachedLists(qc, pid)) {
    if (!data?.pages.some((page) => holds(page, id))) continue;
    qc.setQueryData<ConversationPages>(key, {
      ...data,
      pages: data.pages.map((page) => (holds(page, id)
        ? { ...page, rows: page.rows.filter((row) => row.id !== id) } : page)),
    });
  }
  void qc.invalidateQueries({ queryKey: inboxKeys.conversation(pid, id), exact: true });
}

/** An erased or unavailable conversation: nothing of it stays cached, not even what the feed showed. */
export function eraseConversation(qc: QueryClient, pid: string, id: string): void {
  removeConversation(qc, pid, id);
  for (const key of [inboxKeys.conversation(pid, id), inboxKeys.messages(pid, id), inboxKeys.notes(pid, id)]) {
    qc.removeQueries({ queryKey: key, exact: true });
  }
  qc.removeQueries({ queryKey: ['p', pid, 'messaging', 'messages-around', id] });
  for (const [key, data] of qc.getQueriesData<{ pages: Page<{ conversation_id?: string }>[] }>({ queryKey: inboxKeys.allSearch(pid) })) {
    if (!data?.pages?.some((page) => page.rows?.some((hit) => hit.conversation_id === id))) continue;
    qc.setQueryData(key, {
      ...data,
      pages: data.pages.map((page) => ({ ...page, rows: page.rows.filter((hit) => hit.conversation_id !== id) })),
    });
  }
  previews.set((all) => all.with(convKey(pid, id), undefined));
  forgetKnown(pid, id);
}

/**
 * The first page of one list after a fresh fetch. With older pages loaded, old first-page rows that
 * sort after the fresh page's last row stay on it, so that it still reaches its cursor; rows that
 * sort inside the fresh page but are not on it have left the list.
 */
export function mergeFirstPage(data: ConversationPages, fresh: Page<Conversation, ListCursor>): ConversationPages {
  const [first, ...older] = data.pages;
  if (!first) return data;
  if (older.length === 0 || !fresh.next) {
    // The fresh page is all there is, or all that was loaded.
    return { pages: [fresh], pageParams: [data.pageParams[0]] };
  }
  const freshIds = new Set(fresh.rows.map((row) => row.id));
  const edge = fresh.next;
  const kept = first.rows.filter((row) => !freshIds.has(row.id) && beyond(row, edge));
  const rows = [...fresh.rows, ...kept];
  return {
    ...data,
    pages: [
      first.next ? { rows, next: first.next } : { rows },
      ...older.map((page) => (page.rows.some((row) => freshIds.has(row.id))
        ? { ...page, rows: page.rows.filter((row) => !freshIds.has(row.id)) } : page)),
    ],
  };
}

/** After a burst: observed lists fetch their first page again; the others are only marked stale. */
export async function refreshFirstPages(env: InboxEnv, pid: string, me: string | null): Promise<void> {
  const { qc } = env;
  await Promise.all(qc.getQueryCache().findAll({ queryKey: inboxKeys.lists(pid) }).map(async (query) => {
    const data = query.state.data as ConversationPages | undefined;
    if (!data || data.pages.length === 0) return;
    if (query.getObserversCount() === 0) {
      await qc.invalidateQueries({ queryKey: query.queryKey, exact: true, refetchType: 'none' });
      return;
    }
    let fresh: Page<Conversation, ListCursor>;
    try {
      fresh = await fetchConversations(env, pid, query.queryKey[4] as Filter, undefined, undefined, me);
    } catch {
      return;
    }
    const current = qc.getQueryData<ConversationPages>(query.queryKey);
    if (current) qc.setQueryData(query.queryKey, mergeFirstPage(current, fresh));
  }));
}

/** The `known` entry of a conversation. */
export function knownOf(pid: string, id: string) {
  return knownStore.get().get(convKey(pid, id));
}
