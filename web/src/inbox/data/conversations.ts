// Conversation lists, single conversations and their placing after every change.

import { hashKey, type Query, type QueryCache, type QueryClient } from '@tanstack/react-query';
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
interface Move { id: string; old?: Conversation; row: Conversation | null }
/**
 * Lists made from a flattened one by a few placings: flattened from its rows with those rows moved.
 * Each holds the flattened rows it starts from, never the lists between, so that no history stays alive.
 */
const derived = new WeakMap<ConversationPages, { base: Conversation[]; moves: Move[] }>();
const MAX_MOVES = 128;

/**
 * `next` is `from` after one placing of `id`, now held as `held`: its flattened rows and its table of
 * ids are made from `from`'s with that change, not from all its rows again.
 */
function derive(from: ConversationPages, next: ConversationPages, id: string, held: Held): ConversationPages {
  const index = indexOf(from);
  const move = { id, old: heldIn(from, id).row ?? undefined, row: held.row };
  const base = flat.get(from);
  const prior = derived.get(from);
  if (base) derived.set(next, { base, moves: [move] });
  else if (prior && prior.moves.length < MAX_MOVES) derived.set(next, { base: prior.base, moves: [...prior.moves, move] });
  listIndex.set(next, indexAfter(index, id, held));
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
  if (step) {
    // A copy with a few rows moved: each found and put back by binary search, as the rows are in order.
    const rows = step.base.slice();
    for (const move of step.moves) {
      const at = move.old ? positionOf(rows, move.old) : -1;
      const gone = rows[at]?.id === move.id ? at : rows.findIndex((row) => row.id === move.id);
      if (gone >= 0) rows.splice(gone, 1);
      if (move.row) rows.splice(positionOf(rows, move.row), 0, move.row);
    }
    flat.set(data, rows);
    derived.delete(data);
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

type ListQuery = Query<ConversationPages | undefined>;

/** Where a list holds an id: the numbers of the pages it is on, and its newest copy there. */
interface Held { pages: readonly number[]; row: Conversation | null }
const NOT_HELD: Held = { pages: [], row: null };
/**
 * Per list, the page of each id (several only for a copy left on two pages): every event looks a
 * conversation up in lists of thousands of rows. A list made by one placing shares its parent's
 * table and adds its one change; past `MAX_CHANGED` changes they are folded into a new table.
 */
interface ListIndex { pages: ReadonlyMap<string, number | number[]>; changed: ReadonlyMap<string, Held> }
const listIndex = new WeakMap<ConversationPages, ListIndex>();
const MAX_CHANGED = 128;

function indexOf(data: ConversationPages): ListIndex {
  let index = listIndex.get(data);
  if (!index) {
    const pages = new Map<string, number | number[]>();
    data.pages.forEach((page, at) => {
      for (const row of page.rows) {
        const seen = pages.get(row.id);
        if (seen === undefined) pages.set(row.id, at);
        else if (typeof seen === 'number') {
          if (seen !== at) pages.set(row.id, [seen, at]);
        } else if (seen[seen.length - 1] !== at) seen.push(at);
      }
    });
    index = { pages, changed: new Map() };
    listIndex.set(data, index);
  }
  return index;
}

function heldIn(data: ConversationPages, id: string): Held {
  const index = indexOf(data);
  const changed = index.changed.get(id);
  if (changed) return changed;
  const at = index.pages.get(id);
  if (at === undefined) return NOT_HELD;
  const pages = typeof at === 'number' ? [at] : at;
  let row: Conversation | null = null;
  for (const n of pages) {
    for (const other of data.pages[n]!.rows) if (other.id === id && (!row || other.last_seq > row.last_seq)) row = other;
  }
  return { pages, row };
}

/** The table of a list made from one with `index` by a change of `id`. */
function indexAfter(index: ListIndex, id: string, held: Held): ListIndex {
  if (index.changed.size < MAX_CHANGED) return { pages: index.pages, changed: new Map(index.changed).set(id, held) };
  const pages = new Map(index.pages);
  for (const [key, { pages: at }] of [...index.changed, [id, held] as const]) {
    if (at.length === 0) pages.delete(key);
    else pages.set(key, at.length === 1 ? at[0]! : [...at]);
  }
  return { pages, changed: new Map() };
}

// The list queries of each project, found again only after a query was added or removed: every
// event and every fetched row looks through them, and a search by key walks every query cached.
const listsFound = new WeakMap<QueryCache, Map<string, readonly ListQuery[]>>();

function cachedLists(qc: QueryClient, pid: string): readonly ListQuery[] {
  const cache = qc.getQueryCache();
  let found = listsFound.get(cache);
  if (!found) {
    const byProject = new Map<string, readonly ListQuery[]>();
    cache.subscribe((event) => {
      if (event.type === 'added' || event.type === 'removed') byProject.clear();
    });
    listsFound.set(cache, (found = byProject));
  }
  let lists = found.get(pid);
  // The queries themselves: reading and writing through their keys would hash each key every time.
  if (!lists) found.set(pid, (lists = cache.findAll({ queryKey: inboxKeys.lists(pid) }) as ListQuery[]));
  return lists;
}

/** The newest copy any cached list holds (lists refetched at different times may differ). */
export function findInLists(qc: QueryClient, pid: string, id: string): Conversation | undefined {
  let found: Conversation | undefined;
  for (const query of cachedLists(qc, pid)) {
    const data = query.state.data;
    const row = data && heldIn(data, id).row;
    if (row && (!found || row.last_seq > found.last_seq)) found = row;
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

/** `pages` with `id` taken out of the pages numbered in `at`. */
function without(pages: ConversationPages['pages'], at: readonly number[], id: string): ConversationPages['pages'] {
  const next = pages.slice();
  for (const n of at) next[n] = { ...next[n]!, rows: next[n]!.rows.filter((row) => row.id !== id) };
  return next;
}

/** One list after a change of `conv`; the same object when nothing moved. */
export function placeIn(data: ConversationPages, conv: Conversation, matching: boolean, lift: boolean): ConversationPages {
  const held = heldIn(data, conv.id);
  // A list that already holds a newer copy keeps it.
  if (held.row && held.row.last_seq > conv.last_seq) return data;
  const present = held.pages.length > 0;
  if (!present && !matching) return data;
  if (present && !matching) return derive(data, { ...data, pages: without(data.pages, held.pages, conv.id) }, conv.id, NOT_HELD);
  const atTop = held.pages[0] === 0 && data.pages[0]?.rows[0]?.id === conv.id;
  if (present && !(lift && !atTop)) {
    // Replaced where it stood.
    const pages = data.pages.slice();
    let same = true;
    for (const n of held.pages) {
      const page = pages[n]!;
      if (!page.rows.some((row) => row.id === conv.id && row !== conv)) continue;
      same = false;
      pages[n] = { ...page, rows: page.rows.map((row) => (row.id === conv.id ? conv : row)) };
    }
    return same ? data : derive(data, { ...data, pages }, conv.id, { pages: held.pages, row: conv });
  }
  if (!present && !lift && !insideLoaded(data, conv)) return data;
  const pages = without(data.pages, held.pages, conv.id);
  const first = pages[0];
  if (!first) return data;
  pages[0] = { ...first, rows: [conv, ...first.rows] };
  return derive(data, { ...data, pages }, conv.id, { pages: [0], row: conv });
}

/** Writes a changed record to its single entry and every cached list. */
export function place(qc: QueryClient, pid: string, me: string | null, conv: Conversation, lift: boolean): void {
  const single = inboxKeys.conversation(pid, conv.id);
  // Found by its hash: asking the client would build its options for every event.
  const entry = qc.getQueryCache().get(hashKey(single)) as Query<Conversation | null> | undefined;
  const old = entry?.state.data;
  if (entry && old !== undefined && old !== conv && !(old && old.last_seq > conv.last_seq)) entry.setData(conv, { manual: true });
  for (const query of cachedLists(qc, pid)) {
    const data = query.state.data;
    if (!data) continue;
    const next = placeIn(data, conv, matches(conv, query.queryKey[4] as Filter, me), lift);
    if (next !== data) query.setData(next, { manual: true });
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
  // The cache's own row, handed back for an answer older than it: nothing is learnt, and a gap
  // that only a newer answer can close stays open.
  if (cached === conv) return cached;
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
  for (const query of cachedLists(qc, pid)) {
    const data = query.state.data;
    const held = data ? heldIn(data, id) : NOT_HELD;
    if (!data || held.pages.length === 0) continue;
    query.setData(derive(data, { ...data, pages: without(data.pages, held.pages, id) }, id, NOT_HELD), { manual: true });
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
  await Promise.all(cachedLists(qc, pid).map(async (query) => {
    const data = query.state.data;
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
