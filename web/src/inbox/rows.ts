// The feed's entries and rows: which messages, notes and unsent items show, in which order, and
// how they group under day labels.

import type { OutItem } from './data/stores';
import { emailOf, inThread, joinThread, startThread, type Thread } from './mail/threads';
import type { Message, Note } from './data/types';

export type Entry =
  | { type: 'msg'; at: number; seq: number; msg: Message }
  | { type: 'note'; at: number; seq: number; note: Note }
  | { type: 'out'; at: number; seq: number; item: OutItem };

export interface FeedSources {
  messages: readonly Message[];
  moreMessages: boolean;
  notes: readonly Note[];
  moreNotes: boolean;
  outbox: readonly OutItem[];
  /** The time jumped to (a search hit), or null. */
  jumpAt: number | null;
}

const at = (iso: string) => Date.parse(iso);
const RANK = { msg: 0, note: 0, out: 1 } as const;

export function compareEntries(a: Entry, b: Entry): number {
  return a.at - b.at || RANK[a.type] - RANK[b.type] || a.seq - b.seq;
}

/** Each id once; older than the later of the two streams' loaded edges left out; sorted. */
export function composeFeed(s: FeedSources): Entry[] {
  const entries: Entry[] = [];
  const seen = new Set<string>();
  let oldestMessage = Infinity;
  for (const msg of s.messages) {
    if (seen.has(msg.id)) continue;
    seen.add(msg.id);
    const time = at(msg.sent_at);
    oldestMessage = Math.min(oldestMessage, time);
    entries.push({ type: 'msg', at: time, seq: msg.seq, msg });
  }
  const noteIds = new Set<string>();
  let oldestNote = Infinity;
  for (const note of s.notes) {
    if (noteIds.has(note.id)) continue;
    noteIds.add(note.id);
    const time = at(note.created_at);
    oldestNote = Math.min(oldestNote, time);
    if (s.jumpAt !== null && time > s.jumpAt + 1) continue;
    entries.push({ type: 'note', at: time, seq: note.seq, note });
  }
  if (s.jumpAt === null) {
    const clientIds = new Set(s.messages.map((msg) => msg.client_id).filter(Boolean));
    for (const item of s.outbox) {
      if (!clientIds.has(item.clientId)) entries.push({ type: 'out', at: item.createdAt, seq: Infinity, item });
    }
  }
  const boundary = Math.max(s.moreMessages && oldestMessage !== Infinity ? oldestMessage : -Infinity,
    s.moreNotes && oldestNote !== Infinity ? oldestNote : -Infinity);
  return entries.filter((entry) => entry.at >= boundary).sort(compareEntries);
}

export const GROUP_MS = 300_000;
export const DAY_SLOT_MS = 900_000;

export type Row =
  | { kind: 'day'; key: string; label: string }
  | { kind: 'msg'; key: string; msg: Message; first: boolean; last: boolean; quoted: Message | null; thread?: string }
  | { kind: 'thread'; key: string; label: string }
  | { kind: 'notes'; key: string; notes: Note[] }
  | { kind: 'out'; key: string; item: OutItem; replyTo: Message | null };

const isSystem = (msg: Message) => msg.kind === 'system';

function joins(prev: Entry | undefined, entry: Entry & { type: 'msg' }): boolean {
  if (!prev || prev.type !== 'msg') return false;
  const a = prev.msg;
  const b = entry.msg;
  return !isSystem(a) && !isSystem(b) && a.direction === b.direction && a.author_kind === b.author_kind
    && a.author_id === b.author_id && entry.at - prev.at < GROUP_MS;
}

export const messageKey = (msg: Pick<Message, 'id' | 'client_id'>) => (msg.client_id ? `c:${msg.client_id}` : `m:${msg.id}`);

/**
 * Rows of sorted entries. `dayLabel` names a day; labels are kept per 15-minute slot.
 * `replyTargets` are the messages unsent items answer, by client id.
 */
export function buildRows(entries: readonly Entry[], dayLabel: (ms: number) => string,
  replyTargets: Readonly<Record<string, Message | null | undefined>> = {}): Row[] {
  const labels = new Map<number, string>();
  const labelOf = (ms: number) => {
    const slot = Math.floor(ms / DAY_SLOT_MS);
    let label = labels.get(slot);
    if (label === undefined) labels.set(slot, (label = dayLabel(slot * DAY_SLOT_MS)));
    return label;
  };
  const byId = new Map<string, Message>();
  for (const entry of entries) if (entry.type === 'msg') byId.set(entry.msg.id, entry.msg);
  const rows: Row[] = [];
  let day: string | null = null;
  let prev: Entry | undefined;
  let thread: Thread | null = null;
  for (const entry of entries) {
    const label = labelOf(entry.at);
    if (label !== day) {
      day = label;
      rows.push({ kind: 'day', key: `day:${label}:${entry.at}`, label });
      prev = undefined;
    }
    const last = rows[rows.length - 1]!;
    if (entry.type === 'note') {
      if (last.kind === 'notes') last.notes.push(entry.note);
      else rows.push({ kind: 'notes', key: `n:${entry.note.id}`, notes: [entry.note] });
    } else if (entry.type === 'out') {
      rows.push({ kind: 'out', key: `c:${entry.item.clientId}`, item: entry.item, replyTo: replyTargets[entry.item.clientId] ?? null });
    } else {
      // A letter either goes on in the current thread or starts one, which ends the group.
      const email = isSystem(entry.msg) ? null : emailOf(entry.msg);
      if (email) {
        if (thread && inThread(thread, email)) joinThread(thread, email);
        else {
          thread = startThread(email);
          rows.push({ kind: 'thread', key: `t:${entry.msg.id}`, label: thread.label });
          prev = undefined;
        }
      }
      const joined = joins(prev, entry);
      if (joined && last.kind === 'msg') last.last = false;
      const reply = entry.msg.reply_to_message_id;
      rows.push({
        kind: 'msg', key: messageKey(entry.msg), msg: entry.msg, first: !joined, last: true,
        quoted: reply ? byId.get(reply) ?? null : null, ...(email && thread ? { thread: thread.subject } : {}),
      });
    }
    prev = entry;
  }
  return rows;
}

/** The row's type, so that the list reuses measured heights of similar rows. */
export function rowType(row: Row): string {
  if (row.kind !== 'msg') return row.kind;
  const msg = row.msg;
  if (msg.kind === 'system') return 'system';
  if (msg.email) return msg.email.html ? 'letter-html' : 'letter';
  if (msg.kind === 'photo' || msg.kind === 'video' || msg.kind === 'sticker') return 'media';
  if (msg.kind === 'voice' || msg.kind === 'video_note') return msg.transcript ? 'voice-transcript' : 'voice';
  if (msg.kind === 'call' || msg.form) return 'card';
  const length = (msg.text ?? '').length;
  return length < 60 ? 'line' : length < 240 ? 'text' : 'long';
}

const sameList = <T,>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((item, i) => item === b[i]);

function sameRow(a: Row, b: Row): boolean {
  if (a.kind !== b.kind || a.key !== b.key) return false;
  switch (a.kind) {
    case 'msg': {
      const c = b as typeof a;
      return a.msg === c.msg && a.first === c.first && a.last === c.last && a.quoted === c.quoted && a.thread === c.thread;
    }
    case 'notes': return sameList(a.notes, (b as typeof a).notes);
    case 'out': return a.item === (b as typeof a).item && a.replyTo === (b as typeof a).replyTo;
    default: return a.label === (b as typeof a).label;
  }
}

/**
 * The rows of `next`, each replaced by its `previous` row when that one draws the same: memoised
 * rows then draw again only where something changed (an arrival redraws its own row and the one
 * it joins), not at every page or arrival.
 */
export function keepRows(previous: Row[], next: Row[]): Row[] {
  if (previous.length === 0) return next;
  const before = new Map(previous.map((row) => [row.key, row]));
  const rows = next.map((row) => {
    const old = before.get(row.key);
    return old && sameRow(old, row) ? old : row;
  });
  return sameList(rows, previous) ? previous : rows;
}
