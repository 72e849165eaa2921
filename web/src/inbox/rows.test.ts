import { describe, expect, test } from 'vitest';
import { msg } from './data/fixtures';
import type { Note } from './data/types';
import { buildRows, composeFeed, keepRows, rowType, type Entry, type Row } from './rows';
import { jumpCursor, olderStream } from './useFeed';

const T0 = Date.UTC(2026, 0, 5, 10, 0);
const iso = (ms: number) => new Date(ms).toISOString();
const note = (id: string, seq: number, ms: number): Note => ({ id, seq, author_id: 'u1', text: id, mentions: [], created_at: iso(ms), deleted: false });
const day = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const feed = (parts: Partial<Parameters<typeof composeFeed>[0]>) =>
  composeFeed({ messages: [], moreMessages: false, notes: [], moreNotes: false, outbox: [], jumpAt: null, ...parts });
const shape = (rows: Row[]) => rows.map((row) => (row.kind === 'msg' ? `${row.key}${row.first ? '<' : ''}${row.last ? '>' : ''}` : row.key));

describe('composeFeed', () => {
  test('a note and a message of one millisecond sort by sequence; an unsent item comes after both', () => {
    const entries = feed({
      messages: [msg('m', 7, { sent_at: iso(T0) })],
      notes: [note('n', 6, T0)],
      outbox: [{ clientId: 'c1', createdAt: T0 }],
    });
    expect(entries.map((e) => e.type)).toEqual(['note', 'msg', 'out']);
  });

  test('with both streams paging, what is older than the later edge waits', () => {
    const entries = feed({
      messages: [msg('m1', 1, { sent_at: iso(T0) }), msg('m2', 5, { sent_at: iso(T0 + 50_000) })],
      moreMessages: true,
      notes: [note('n1', 2, T0 + 20_000), note('n2', 6, T0 + 60_000)],
      moreNotes: true,
    });
    expect(entries.map((e) => (e.type === 'msg' ? e.msg.id : e.type === 'note' ? e.note.id : ''))).toEqual(['n1', 'm2', 'n2']);
  });

  test('one stream complete: only the other one sets the edge', () => {
    const entries = feed({
      messages: [msg('m1', 1, { sent_at: iso(T0) })],
      notes: [note('n1', 2, T0 - 60_000)],
      moreNotes: true,
    });
    expect(entries.map((e) => e.type)).toEqual(['note', 'msg']);
  });

  test('a jump hides notes after the hit and unsent items; the echo replaces its unsent item', () => {
    const sources = {
      messages: [msg('m1', 1, { sent_at: iso(T0), client_id: 'c1' })],
      notes: [note('n1', 2, T0 + 1), note('n2', 3, T0 + 2)],
      outbox: [{ clientId: 'c1', createdAt: T0 }, { clientId: 'c2', createdAt: T0 + 5 }],
    };
    expect(feed({ ...sources, jumpAt: T0 }).map((e) => e.type)).toEqual(['msg', 'note']);
    expect(feed(sources).map((e) => (e.type === 'out' ? e.item.clientId : e.type))).toEqual(['msg', 'note', 'note', 'c2']);
  });

  test('each message id once', () => {
    expect(feed({ messages: [msg('m1', 1), msg('m1', 1)] })).toHaveLength(1);
  });
});

describe('buildRows', () => {
  const m = (id: string, ms: number, extra = {}) => ({ type: 'msg', at: ms, seq: 0, msg: msg(id, 1, { sent_at: iso(ms), ...extra }) }) as Entry;
  test.each<[string, Entry[], string[]]>([
    ['299 s apart: one group', [m('a', T0), m('b', T0 + 299_000)], ['day:2026-01-05:' + T0, 'm:a<', 'm:b>']],
    ['300 s apart: two groups', [m('a', T0), m('b', T0 + 300_000)], ['day:2026-01-05:' + T0, 'm:a<>', 'm:b<>']],
    ['a system message between splits', [m('a', T0), m('s', T0 + 1_000, { kind: 'system' }), m('b', T0 + 2_000)],
      ['day:2026-01-05:' + T0, 'm:a<>', 'm:s<>', 'm:b<>']],
    ['other direction splits', [m('a', T0), m('b', T0 + 1_000, { direction: 'out', author_kind: 'member', author_id: 'u1' })],
      ['day:2026-01-05:' + T0, 'm:a<>', 'm:b<>']],
    ['a note between splits; notes join into one block',
      [m('a', T0), { type: 'note', at: T0 + 1, seq: 0, note: note('n1', 1, T0 + 1) }, { type: 'note', at: T0 + 2, seq: 0, note: note('n2', 2, T0 + 2) }, m('b', T0 + 3)],
      ['day:2026-01-05:' + T0, 'm:a<>', 'n:n1', 'm:b<>']],
    ['a new day splits', [m('a', T0 + 13 * 3_600_000 + 59 * 60_000), m('b', T0 + 14 * 3_600_000 + 1_000)],
      [`day:2026-01-05:${T0 + 13 * 3_600_000 + 59 * 60_000}`, 'm:a<>', `day:2026-01-06:${T0 + 14 * 3_600_000 + 1_000}`, 'm:b<>']],
    ['an echo keeps its "c:" key', [m('a', T0, { client_id: 'k1' })], ['day:2026-01-05:' + T0, 'c:k1<>']],
    ['an unsent item', [{ type: 'out', at: T0, seq: Infinity, item: { clientId: 'k2', createdAt: T0 } }], ['day:2026-01-05:' + T0, 'c:k2']],
    ['letters: a reply goes on in its thread, another key and subject starts a new one that ends the group',
      [m('a', T0, { email: { subject: 'Order', message_id: '<a>' } }), m('b', T0 + 1_000, { email: { subject: 'Other', message_id: '<b>', references: ['<a>'] } }),
        m('c', T0 + 2_000, { email: { subject: 'Invoice', message_id: '<c>' } })],
      ['day:2026-01-05:' + T0, 't:a', 'm:a<', 'm:b>', 't:c', 'm:c<>']],
  ])('%s', (_, entries, expected) => {
    expect(shape(buildRows(entries, day))).toEqual(expected);
  });

  test('day labels are asked once per 15-minute slot', () => {
    const asked: number[] = [];
    buildRows([m('a', T0), m('b', T0 + 60_000), m('c', T0 + 900_000)], (ms) => {
      asked.push(ms);
      return day(ms);
    });
    expect(asked).toEqual([T0, T0 + 900_000]);
  });

  test('a quoted message is the loaded one, else null', () => {
    const rows = buildRows([m('a', T0), m('b', T0 + 1, { reply_to_message_id: 'a' }), m('c', T0 + 2, { reply_to_message_id: 'gone' })], day);
    const quoted = rows.flatMap((row) => (row.kind === 'msg' ? [row.quoted?.id ?? null] : []));
    expect(quoted).toEqual([null, 'a', null]);
  });
});

describe('keepRows', () => {
  const m = (id: string, ms: number, extra = {}) => ({ type: 'msg', at: ms, seq: 0, msg: msg(id, 1, { sent_at: iso(ms), ...extra }) }) as Entry;
  const n = (id: string, ms: number) => ({ type: 'note', at: ms, seq: 0, note: note(id, 1, ms) }) as Entry;
  const older = m('o', T0 - 1_000_000);
  const a = m('a', T0);
  const b = m('b', T0 + 1_000);
  const n1 = n('n1', T0 + 2_000);
  const c = m('c', T0 + 3_000);
  const before = [a, b, n1, c];
  // The keys of the rows that are new objects (a memoised row draws again) after the change.
  test.each<[string, Entry[], string[]]>([
    ['an arrival joining the last group: itself and the row it joins', [...before, m('d', T0 + 4_000)], ['m:c', 'm:d']],
    ['an older page: only its own rows and the day label that moved up', [older, ...before], [`day:2026-01-05:${older.at}`, 'm:o']],
    ['a note added to a block: the block', [a, b, n1, n('n2', T0 + 2_500), c], ['n:n1']],
    ['an edited message: its row', [a, { ...b, msg: { ...(b as Extract<Entry, { type: 'msg' }>).msg, text: 'edited' } } as Entry, n1, c], ['m:b']],
  ])('%s', (_, after, redrawn) => {
    const previous = buildRows(before, day);
    const rows = keepRows(previous, buildRows(after, day));
    expect(rows.filter((row) => !previous.includes(row)).map((row) => row.key)).toEqual(redrawn);
  });

  test('nothing changed: the same array, so the list is not drawn again', () => {
    const previous = buildRows(before, day);
    expect(keepRows(previous, buildRows(before, day))).toBe(previous);
  });
});

describe('rowType', () => {
  const row = (extra: object) => ({ kind: 'msg', key: 'k', first: true, last: true, quoted: null, msg: msg('x', 1, extra) }) as Row;
  test.each<[object, string]>([
    [{ kind: 'system' }, 'system'],
    [{ email: { html: true } }, 'letter-html'],
    [{ email: {} }, 'letter'],
    [{ kind: 'photo' }, 'media'],
    [{ kind: 'voice', transcript: 'hi' }, 'voice-transcript'],
    [{ kind: 'video_note' }, 'voice'],
    [{ kind: 'call' }, 'card'],
    [{ form: { fields: [] } }, 'card'],
    [{ text: 'x'.repeat(59) }, 'line'],
    [{ text: 'x'.repeat(60) }, 'text'],
    [{ text: 'x'.repeat(240) }, 'long'],
  ])('%j → %s', (extra, type) => {
    expect(rowType(row(extra))).toBe(type);
  });
});

describe('paging older entries', () => {
  const base = { moreMessages: true, moreNotes: true, busy: false, oldestMessage: 100, oldestNote: 100 };
  test.each<[string, Partial<typeof base>, ReturnType<typeof olderStream>]>([
    ['messages when they reach back no further than the notes', {}, 'messages'],
    ['notes when the messages reach further back', { oldestMessage: 50 }, 'notes'],
    ['messages when no notes remain', { moreNotes: false, oldestMessage: 50 }, 'messages'],
    ['notes when no messages remain', { moreMessages: false }, 'notes'],
    ['nothing while one is loading', { busy: true }, null],
    ['nothing when both are complete', { moreMessages: false, moreNotes: false }, null],
  ])('%s', (_, change, expected) => {
    expect(olderStream({ ...base, ...change })).toBe(expected);
  });

  test('a jump reads its first page as if the cursor were 1 ms after the hit', () => {
    expect(jumpCursor(Date.parse('2026-01-05T10:00:00.000Z'))).toBe('2026-01-05T10:00:00.001Z');
  });
});
