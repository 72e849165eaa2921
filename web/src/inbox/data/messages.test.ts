import { describe, expect, test, vi } from 'vitest';
import { noteSeen } from './journal';
import { fakeServer, msg, newClient, PID } from './fixtures';
import { inboxKeys } from './keys';
import {
  applyReaction, catchUpMessages, deleteNote, feedCursor, fetchMessages, mergeCaughtUp, messageFromEvent, upsertMessage,
  upsertNote, visibleNotes,
} from './messages';
import type { Message, MessagePages, Note, NotePages } from './types';

const CID = 'c1';
const feed = (...pages: { rows: Message[]; next?: string }[]): MessagePages =>
  ({ pages, pageParams: pages.map((_, i) => (i === 0 ? undefined : pages[i - 1]!.next)) });
const rowsOf = (data: MessagePages | undefined) => data!.pages.map((page) => page.rows.map((row) => row.id));

describe('the cursor of a feed page', () => {
  test.each([
    ['0f8fad5b-d9cb-469f-a165-70867728950e', { before_id: '0f8fad5b-d9cb-469f-a165-70867728950e' }],
    ['0F8FAD5B-D9CB-469F-A165-70867728950E', { before_id: '0F8FAD5B-D9CB-469F-A165-70867728950E' }],
    ['2026-01-01T12:00:00.000Z', { before: '2026-01-01T12:00:00.000Z' }],
    ['0f8fad5b-d9cb-469f-a165-70867728950', { before: '0f8fad5b-d9cb-469f-a165-70867728950' }],
    [undefined, {}],
  ])('%s', (cursor, sent) => {
    expect(feedCursor(cursor)).toEqual(sent);
  });
});

describe('messageFromEvent', () => {
  test('absent fields take their defaults', () => {
    const now = () => new Date('2026-02-03T04:05:06.000Z');
    const built = messageFromEvent({ message_id: 42, direction: 'out', kind: 'hologram', history: 'yes', referral: 'x' }, now);
    expect(built).toMatchObject({
      id: '42', seq: 0, change_seq: 0, direction: 'out', kind: 'text', history: false, referral: null, status: 'queued',
      author_kind: 'contact', sent_at: '2026-02-03T04:05:06.000Z', reactions: [], attachments: [], deleted: false,
    });
    expect(messageFromEvent({ message_id: 'm', seq: 7, kind: 'voice' }, now)).toMatchObject({
      seq: 7, change_seq: 7, direction: 'in', kind: 'voice', status: 'received',
    });
  });
});

describe('upsertMessage', () => {
  const old = msg('m1', 5, {
    reactions: [{ actor_kind: 'contact', actor: 'x', emoji: '👍' }], edited: true, transcript: 'hello',
    reply_to_message_id: 'm0', call: { status: 'ended' }, call_outcome: 'done', client_id: 'k1',
  });
  const cases: [string, Message, Partial<Message>][] = [
    ['a newer copy carries over what it lacks', msg('m1', 6, { text: 'new' }),
      { text: 'new', reactions: old.reactions, edited: true, transcript: 'hello', reply_to_message_id: 'm0', call: old.call, call_outcome: 'done' }],
    ['a newer copy with its own values keeps them; deleted holds from either side', msg('m1', 6, {
      reactions: [{ actor_kind: 'member', actor: 'u1', emoji: '🔥' }], transcript: 'other', deleted: true,
    }), { reactions: [{ actor_kind: 'member', actor: 'u1', emoji: '🔥' }], transcript: 'other', deleted: true, edited: true }],
    ['an older copy changes nothing', msg('m1', 4, { text: 'stale' }), { text: 'text m1', change_seq: 5 }],
    ['an echo found by client id replaces the row', msg('server-id', 6, { client_id: 'k1', text: 'sent' }), { id: 'server-id', text: 'sent' }],
  ];
  test.each(cases)('%s', (_, incoming, expected) => {
    const qc = newClient();
    const key = inboxKeys.messages(PID, CID);
    qc.setQueryData(key, feed({ rows: [msg('m2', 9), old] }));
    upsertMessage(qc, PID, CID, incoming);
    const rows = qc.getQueryData<MessagePages>(key)!.pages[0]!.rows;
    expect(rows).toHaveLength(2);
    expect(rows[1]).toMatchObject(expected);
  });

  test('a new message goes on top; the same copy again hands back the same feed; no feed, nothing', () => {
    const qc = newClient();
    const key = inboxKeys.messages(PID, CID);
    upsertMessage(qc, PID, CID, msg('m3', 3));
    expect(qc.getQueryData(key)).toBeUndefined();
    qc.setQueryData(key, feed({ rows: [msg('m2', 2)], next: 'm2' }, { rows: [msg('m1', 1)] }));
    upsertMessage(qc, PID, CID, msg('m3', 3));
    expect(rowsOf(qc.getQueryData(key))).toEqual([['m3', 'm2'], ['m1']]);
    const before = qc.getQueryData(key);
    upsertMessage(qc, PID, CID, msg('m3', 3));
    expect(qc.getQueryData(key)).toBe(before);
  });
});

describe('catching up', () => {
  test('asks from the greatest change sequence received; a short page ends it', async () => {
    const server = fakeServer();
    const full = Array.from({ length: 200 }, (_, i) => msg(`a${i}`, 11 + i, { change_seq: i === 50 ? 400 : 11 + i }));
    server.messaging.list_messages.mockResolvedValueOnce({ messages: full }).mockResolvedValueOnce({ messages: [msg('b', 401)] });
    const rows = await catchUpMessages({ qc: newClient(), server }, PID, CID, 10);
    expect(rows).toHaveLength(201);
    expect(server.messaging.list_messages.mock.calls.map(([params]) => params.after_seq)).toEqual([10, 400]);
    expect(server.messaging.list_messages.mock.calls[0]![0]).toMatchObject({ limit: 200, conversation_id: CID });
  });

  test('five full pages give up', async () => {
    const server = fakeServer();
    let n = 0;
    server.messaging.list_messages.mockImplementation(async () => ({
      messages: Array.from({ length: 200 }, () => msg(`m${n}`, ++n)),
    }));
    expect(await catchUpMessages({ qc: newClient(), server }, PID, CID, 0)).toBeNull();
    expect(server.messaging.list_messages).toHaveBeenCalledTimes(5);
  });

  test('merging: replaced unless newer, new rows above the base on top unless sent before the oldest loaded with older pages left', () => {
    const qc = newClient();
    const key = inboxKeys.messages(PID, CID);
    qc.setQueryData(key, feed(
      { rows: [msg('m20', 20), msg('m19', 19, { change_seq: 30, text: 'kept' })], next: 'm19' },
      { rows: [msg('m18', 18)], next: 'm18' },
    ));
    const clientIds = mergeCaughtUp(qc, PID, CID, 19, [
      msg('m19', 19, { change_seq: 25, text: 'older' }),
      msg('m18', 18, { change_seq: 21, text: 'edited', client_id: 'k18' }),
      msg('m17', 17, { change_seq: 22 }),
      msg('m21', 21, { client_id: 'k21' }),
      msg('m05', 23, { sent_at: '2025-01-01T00:00:00.000Z' }),
    ]);
    const data = qc.getQueryData<MessagePages>(key)!;
    expect(rowsOf(data)).toEqual([['m21', 'm20', 'm19'], ['m18']]);
    expect(data.pages[0]!.rows[2]!.text).toBe('kept');
    expect(data.pages[1]!.rows[0]!.text).toBe('edited');
    expect(clientIds).toEqual(['k18', 'k21']);
  });
});

describe('a feed page landing after events', () => {
  test('a first page that missed events (no feed to take them yet) catches up after its newest change; the conversation is reread when the page is ahead of it', async () => {
    const qc = newClient();
    const server = fakeServer();
    const reread = vi.fn();
    qc.setQueryData(['p', PID, 'messaging', 'conversations', { tab: 'all', status: null, tag: null, contact: null }],
      { pages: [{ rows: [{ id: CID, last_seq: 1 }] }], pageParams: [undefined] });
    let answer!: (value: unknown) => void;
    server.messaging.list_messages.mockReturnValueOnce(new Promise((done) => (answer = done)))
      .mockResolvedValueOnce({ messages: [msg('m3', 3), msg('m1', 1, { change_seq: 4, edited: true })] });
    const page = fetchMessages({ qc, server, reread }, PID, CID, undefined);
    noteSeen(qc, PID, CID, 4);
    answer({ messages: [msg('m2', 2), msg('m1', 1)] });
    const rows = (await page).rows;
    expect(rows.map((m) => [m.id, m.change_seq])).toEqual([['m3', 3], ['m2', 2], ['m1', 4]]);
    expect(server.messaging.list_messages.mock.calls[1]![0]).toMatchObject({ after_seq: 2 });
    expect(reread).toHaveBeenCalledWith(PID, CID);
  });

  test('keeps newer cached rows and the messages that arrived meanwhile', async () => {
    const qc = newClient();
    const server = fakeServer();
    const key = inboxKeys.messages(PID, CID);
    qc.setQueryData(key, feed({ rows: [msg('m3', 3), msg('m2', 2, { change_seq: 9, deleted: true, text: null })] }));
    server.messaging.list_messages.mockResolvedValueOnce({ messages: [msg('m2', 2), msg('m1', 1)] });
    const page = await fetchMessages({ qc, server }, PID, CID, undefined);
    expect(page.rows.map((row) => [row.id, row.deleted])).toEqual([['m3', false], ['m2', true], ['m1', false]]);
    expect(server.noteSeq).toHaveBeenCalledWith(CID, 2);
  });
});

describe('notes', () => {
  const note = (id: string, seq: number, extra: Partial<Note> = {}): Note =>
    ({ id, author_id: 'u1', text: id, mentions: [], created_at: '', deleted: false, seq, ...extra });
  const notesOf = (qc: ReturnType<typeof newClient>) => qc.getQueryData<NotePages>(inboxKeys.notes(PID, CID))!.pages[0]!.rows;

  test('a deleted note stays as deleted with the deletion sequence; a late creation does not revive it', () => {
    const qc = newClient();
    qc.setQueryData(inboxKeys.notes(PID, CID), { pages: [{ rows: [note('n1', 3)] }], pageParams: [undefined] });
    deleteNote(qc, PID, CID, 'n1', 8);
    deleteNote(qc, PID, CID, 'n2', 9);
    upsertNote(qc, PID, CID, note('n1', 3));
    upsertNote(qc, PID, CID, note('n2', 7));
    expect(notesOf(qc).map((n) => [n.id, n.deleted, n.seq])).toEqual([['n2', true, 9], ['n1', true, 8]]);
    expect(visibleNotes(notesOf(qc), false)).toEqual([]);
    expect(visibleNotes(notesOf(qc), true)).toHaveLength(2);
  });
});

describe('reactions', () => {
  test('an actor has one reaction; null removes it; the same reaction hands back the same message', () => {
    const base = msg('m', 1, { reactions: [{ actor_kind: 'contact', actor: 'x', emoji: '👍' }] });
    const swapped = applyReaction(base, 'contact', 'x', '❤️');
    expect(swapped.reactions).toEqual([{ actor_kind: 'contact', actor: 'x', emoji: '❤️' }]);
    expect(applyReaction(swapped, 'member', 'x', '👍').reactions).toHaveLength(2);
    expect(applyReaction(swapped, 'contact', 'x', null).reactions).toEqual([]);
    expect(applyReaction(base, 'contact', 'x', '👍')).toBe(base);
  });
});
