// Message feeds and notes: pages, merging by change sequence, catch-up after a gap.

import type { QueryClient } from '@tanstack/react-query';
import { findConversation } from './conversations';
import { seenSeq } from './journal';
import { inboxKeys } from './keys';
import type { InboxEnv } from './server';
import type { Attachment, Message, MessagePages, Note, NotePages, Page, Reaction } from './types';

export const FEED_PAGE = 60;
export const CATCH_UP_PAGE = 200;
export const CATCH_UP_PAGES = 5;

export const KNOWN_KINDS = [
  'text', 'photo', 'video', 'voice', 'video_note', 'audio', 'document', 'sticker', 'location', 'contact', 'system',
  'unsupported', 'template', 'call', 'recording',
] as const;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A message id is sent as `before_id`; anything else is a time, sent as `before`. */
export function feedCursor(cursor: string | undefined): { before?: string; before_id?: string } {
  if (cursor === undefined) return {};
  return UUID.test(cursor) ? { before_id: cursor } : { before: cursor };
}

export function changeSeqOf(message: Pick<Message, 'seq' | 'change_seq'>): number {
  const change = typeof message.change_seq === 'number' ? message.change_seq : -Infinity;
  const seq = typeof message.seq === 'number' ? message.seq : -Infinity;
  return Math.max(change, seq, 0);
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value : null);

/** A message built from a realtime event's data, absent fields taking their defaults. */
export function messageFromEvent(d: Record<string, unknown>, now: () => Date = () => new Date()): Message {
  const direction = d.direction === 'out' ? 'out' : 'in';
  const seq = typeof d.seq === 'number' ? d.seq : 0;
  return {
    id: String(d.message_id),
    seq,
    change_seq: seq,
    reply_to_message_id: text(d.reply_to_message_id),
    history: d.history === true,
    referral: isObject(d.referral) ? d.referral : null,
    button_payload: text(d.button_payload),
    direction,
    kind: (KNOWN_KINDS as readonly unknown[]).includes(d.kind) ? d.kind as string : 'text',
    text: text(d.text),
    transcript: null,
    transcript_state: null,
    transcript_error: null,
    deleted: false,
    edited: false,
    status: text(d.status) ?? (direction === 'in' ? 'received' : 'queued'),
    error_code: null,
    author_kind: text(d.author_kind) ?? 'contact',
    author_id: text(d.author_id),
    sent_at: text(d.sent_at) ?? now().toISOString(),
    client_id: text(d.client_id),
    reactions: [],
    attachments: Array.isArray(d.attachments) ? d.attachments as Attachment[] : [],
    template: d.template ?? null,
    origin: isObject(d.origin) ? d.origin : null,
    call: isObject(d.call) ? d.call : null,
    form: isObject(d.form) ? d.form : null,
    email: isObject(d.email) ? d.email : null,
    call_outcome: null,
  };
}

export function applyReaction(message: Message, actorKind: string, actor: string | null, emoji: string | null): Message {
  const others = message.reactions.filter((r) => !(r.actor_kind === actorKind && r.actor === actor));
  const reactions: Reaction[] = emoji ? [...others, { actor_kind: actorKind, actor, emoji }] : others;
  const same = reactions.length === message.reactions.length
    && reactions.every((r, i) => r.actor_kind === message.reactions[i]!.actor_kind && r.actor === message.reactions[i]!.actor
      && r.emoji === message.reactions[i]!.emoji);
  return same ? message : { ...message, reactions };
}

const feedOf = (qc: QueryClient, pid: string, cid: string) => qc.getQueryData<MessagePages>(inboxKeys.messages(pid, cid));

const sameMessage = (row: Message, message: Pick<Message, 'id' | 'client_id'>) =>
  row.id === message.id || (!!message.client_id && row.client_id === message.client_id);

export function findMessage(qc: QueryClient, pid: string, cid: string, id: string): Message | undefined {
  for (const page of feedOf(qc, pid, cid)?.pages ?? []) {
    const row = page.rows.find((message) => message.id === id);
    if (row) return row;
  }
  return undefined;
}

/** The newer of a cached row and an incoming copy, with what the incoming copy may lack carried over. */
function newerOf(old: Message, incoming: Message): Message {
  if (changeSeqOf(old) > changeSeqOf(incoming)) return old;
  const next: Message = {
    ...incoming,
    reactions: incoming.reactions?.length ? incoming.reactions : old.reactions,
    edited: old.edited || incoming.edited,
    deleted: old.deleted || incoming.deleted,
    transcript: incoming.transcript ?? old.transcript,
    reply_to_message_id: incoming.reply_to_message_id ?? old.reply_to_message_id,
    call: incoming.call ?? old.call,
    call_outcome: incoming.call_outcome ?? old.call_outcome,
  };
  return equalMessages(old, next) ? old : next;
}

function equalMessages(a: Message, b: Message): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function replaceRows<T>(data: { pages: Page<T>[] }, change: (row: T) => T): { pages: Page<T>[] } | null {
  let changed = false;
  const pages = data.pages.map((page) => {
    let pageChanged = false;
    const rows = page.rows.map((row) => {
      const next = change(row);
      if (next !== row) pageChanged = true;
      return next;
    });
    if (!pageChanged) return page;
    changed = true;
    return { ...page, rows };
  });
  return changed ? { ...data, pages } : null;
}

/** Merges one message into a cached feed; a message not there goes to the top. */
export function upsertMessage(qc: QueryClient, pid: string, cid: string, message: Message): void {
  const key = inboxKeys.messages(pid, cid);
  const data = qc.getQueryData<MessagePages>(key);
  if (!data) return;
  const found = data.pages.some((page) => page.rows.some((row) => sameMessage(row, message)));
  if (found) {
    let done = false;
    const next = replaceRows(data, (row) => {
      if (done || !sameMessage(row, message)) return row;
      done = true;
      return newerOf(row, message);
    });
    if (next) qc.setQueryData(key, next);
    return;
  }
  const [first, ...rest] = data.pages;
  qc.setQueryData<MessagePages>(key, { ...data, pages: [{ ...first!, rows: [message, ...(first?.rows ?? [])] }, ...rest] });
}

/** Changes one cached message; answers whether it was found. */
export function patchMessage(qc: QueryClient, pid: string, cid: string, id: string, change: (message: Message) => Message): boolean {
  const key = inboxKeys.messages(pid, cid);
  const data = qc.getQueryData<MessagePages>(key);
  if (!data) return false;
  let found = false;
  const next = replaceRows(data, (row) => {
    if (row.id !== id) return row;
    found = true;
    return change(row);
  });
  if (next) qc.setQueryData(key, next);
  return found;
}

export async function fetchMessages(env: InboxEnv, pid: string, cid: string, cursor: string | undefined, signal?: AbortSignal)
  : Promise<Page<Message, string>> {
  const asked = seenSeq(env.qc, pid, cid) ?? -1;
  const answer = await env.server.messaging.list_messages({
    project_id: pid, conversation_id: cid, ...feedCursor(cursor), limit: FEED_PAGE,
  }, { signal });
  const fetched = (answer?.messages ?? []) as Message[];
  // A page landing after events were applied keeps their newer copies, and the newest page keeps
  // messages that arrived meanwhile.
  const cached = feedOf(env.qc, pid, cid);
  const byId = new Map<string, Message>();
  for (const page of cached?.pages ?? []) for (const row of page.rows) if (!byId.has(row.id)) byId.set(row.id, row);
  let rows = fetched.map((row) => {
    const old = byId.get(row.id);
    return old && changeSeqOf(old) > changeSeqOf(row) ? old : row;
  });
  if (cursor === undefined) {
    const top = Math.max(0, ...fetched.map((row) => row.seq));
    const ids = new Set(fetched.map((row) => row.id));
    const arrived = [...byId.values()].filter((row) => row.seq > top && !ids.has(row.id));
    rows.unshift(...arrived.sort((a, b) => b.seq - a.seq));
    let greatest = Math.max(0, ...fetched.map(changeSeqOf));
    if (fetched.length > 0) env.server.noteSeq(cid, greatest);
    // The tracker now counts these changes as seen, so no gap will show the conversation what it
    // missed of them: it is read again instead.
    const conv = findConversation(env.qc, pid, cid);
    if (conv && greatest > conv.last_seq) env.reread?.(pid, cid);
    // Events that came while the first page was on its way found no feed to go into: what they
    // changed is read after the page's newest change.
    for (let seen = asked, round = 0; round < 3 && (seenSeq(env.qc, pid, cid) ?? -1) > seen; round += 1) {
      seen = seenSeq(env.qc, pid, cid) ?? -1;
      const caught = await catchUpMessages(env, pid, cid, greatest).catch(() => null);
      if (!caught) break;
      rows = mergeInto(rows, caught);
      greatest = Math.max(greatest, ...caught.map(changeSeqOf));
    }
  }
  const last = fetched[fetched.length - 1];
  return fetched.length >= FEED_PAGE && last ? { rows, next: last.id } : { rows };
}

/** Rows of a page with newer copies merged in and new rows on top, newest first. */
function mergeInto(rows: Message[], caught: Message[]): Message[] {
  const merged = new Map(rows.map((row) => [row.id, row]));
  const added: Message[] = [];
  for (const row of caught) {
    const old = merged.get(row.id);
    if (old) merged.set(row.id, newerOf(old, row));
    else added.push(row);
  }
  return [...added.sort((a, b) => b.seq - a.seq), ...rows.map((row) => merged.get(row.id)!)];
}

/** The rows changed after `base`, in at most five pages; null when there were more. */
export async function catchUpMessages(env: InboxEnv, pid: string, cid: string, base: number): Promise<Message[] | null> {
  const rows: Message[] = [];
  let after = base;
  for (let round = 0; round < CATCH_UP_PAGES; round += 1) {
    const answer = await env.server.messaging.list_messages({
      project_id: pid, conversation_id: cid, after_seq: after, limit: CATCH_UP_PAGE,
    });
    const page = (answer?.messages ?? []) as Message[];
    rows.push(...page);
    for (const row of page) after = Math.max(after, changeSeqOf(row));
    if (page.length < CATCH_UP_PAGE) return rows;
  }
  return null;
}

/** Merges caught-up rows; answers the client ids of the merged rows. */
export function mergeCaughtUp(qc: QueryClient, pid: string, cid: string, base: number, rows: Message[]): string[] {
  const key = inboxKeys.messages(pid, cid);
  const data = qc.getQueryData<MessagePages>(key);
  if (!data) return [];
  const clientIds: string[] = [];
  let pages = data.pages;
  const oldest = () => {
    const lastPage = pages[pages.length - 1]!;
    return lastPage.rows[lastPage.rows.length - 1];
  };
  const moreToLoad = !!data.pages[data.pages.length - 1]?.next;
  for (const row of rows) {
    if (row.client_id) clientIds.push(row.client_id);
    let found = false;
    const next = pages.map((page) => {
      if (found || !page.rows.some((old) => sameMessage(old, row))) return page;
      found = true;
      return { ...page, rows: page.rows.map((old) => (sameMessage(old, row) ? newerOf(old, row) : old)) };
    });
    if (found) {
      pages = next;
      continue;
    }
    if (!(row.seq > base)) continue;
    const edge = oldest();
    if (moreToLoad && edge && Date.parse(row.sent_at) < Date.parse(edge.sent_at)) continue;
    const [first, ...rest] = pages;
    pages = [{ ...first!, rows: [row, ...first!.rows] }, ...rest];
  }
  if (pages !== data.pages) {
    const changed = pages.some((page, i) => page !== data.pages[i]);
    if (changed) qc.setQueryData<MessagePages>(key, { ...data, pages });
  }
  return clientIds;
}

/** A merged copy of a note: the one with the greater sequence wins. */
const notesOf = (qc: QueryClient, pid: string, cid: string) => qc.getQueryData<NotePages>(inboxKeys.notes(pid, cid));

export async function fetchNotes(env: InboxEnv, pid: string, cid: string, cursor: number | undefined, signal?: AbortSignal,
  rounds = 3): Promise<Page<Note, number>> {
  const asked = seenSeq(env.qc, pid, cid) ?? -1;
  const answer = await env.server.messaging.list_notes({
    project_id: pid, conversation_id: cid, before: cursor, limit: FEED_PAGE,
  }, { signal });
  // A first page that missed events arriving meanwhile (with no notes cached to take them) is read again.
  if (cursor === undefined && rounds > 1 && (seenSeq(env.qc, pid, cid) ?? -1) > asked && !notesOf(env.qc, pid, cid)) {
    return fetchNotes(env, pid, cid, cursor, signal, rounds - 1);
  }
  const fetched = (answer?.notes ?? []) as Note[];
  const cached = new Map<string, Note>();
  for (const page of notesOf(env.qc, pid, cid)?.pages ?? []) for (const note of page.rows) cached.set(note.id, note);
  const rows = fetched.map((note) => {
    const old = cached.get(note.id);
    return old && old.seq > note.seq ? old : note;
  });
  if (cursor === undefined) {
    const top = Math.max(0, ...fetched.map((note) => note.seq));
    const ids = new Set(fetched.map((note) => note.id));
    rows.unshift(...[...cached.values()].filter((note) => note.seq > top && !ids.has(note.id)).sort((a, b) => b.seq - a.seq));
  }
  const next = fetched.length >= FEED_PAGE ? Math.min(...fetched.map((note) => note.seq)) : undefined;
  return next === undefined ? { rows } : { rows, next };
}

/** Replaces a note with the same id unless the cached copy is newer, or puts it at the top. */
export function upsertNote(qc: QueryClient, pid: string, cid: string, note: Note): void {
  const key = inboxKeys.notes(pid, cid);
  const data = qc.getQueryData<NotePages>(key);
  if (!data) return;
  if (data.pages.some((page) => page.rows.some((row) => row.id === note.id))) {
    const next = replaceRows(data, (row) => (row.id === note.id && row.seq <= note.seq && JSON.stringify(row) !== JSON.stringify(note) ? note : row));
    if (next) qc.setQueryData(key, next);
    return;
  }
  const [first, ...rest] = data.pages;
  qc.setQueryData<NotePages>(key, { ...data, pages: [{ ...first!, rows: [note, ...first!.rows] }, ...rest] });
}

/**
 * A deleted note stays cached as deleted, with the deletion's sequence, so that a late copy of its
 * creation cannot bring it back; views hide it where deleted content is not shown.
 */
export function deleteNote(qc: QueryClient, pid: string, cid: string, noteId: string, seq: number | null = null): void {
  const key = inboxKeys.notes(pid, cid);
  const data = qc.getQueryData<NotePages>(key);
  if (!data) return;
  const present = data.pages.some((page) => page.rows.some((row) => row.id === noteId));
  if (!present) {
    upsertNote(qc, pid, cid, {
      id: noteId, author_id: null, text: null, mentions: [], created_at: '', deleted: true, seq: seq ?? 0,
    });
    return;
  }
  const next = replaceRows(data, (row) => {
    if (row.id !== noteId) return row;
    if (seq !== null && row.seq > seq) return row;
    if (row.deleted && (seq === null || row.seq === seq)) return row;
    return { ...row, deleted: true, seq: seq !== null ? Math.max(seq, row.seq) : row.seq };
  });
  if (next) qc.setQueryData(key, next);
}

/** The notes a member sees: deleted ones only with the right to see deleted content. */
export function visibleNotes(notes: readonly Note[], canViewDeleted: boolean): Note[] {
  return notes.filter((note) => canViewDeleted || !note.deleted);
}
