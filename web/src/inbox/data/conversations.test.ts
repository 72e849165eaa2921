import { describe, expect, test, vi } from 'vitest';
import { hasGap, noteGap, noteSeen } from './journal';
import {
  fetchConversations, flatten, mergeFirstPage, patchConversation, placeIn, refreshFirstPages, removeConversation,
  rereadConversation, upsertConversation,
} from './conversations';
import { conv, fakeServer, listData, listPage, ME, newClient, PID } from './fixtures';
import { filterOf, inboxKeys } from './keys';
import { known } from './stores';
import type { Conversation, ConversationPages } from './types';

const ids = (data: ConversationPages) => data.pages.map((page) => page.rows.map((row) => row.id));

describe('placing a changed conversation', () => {
  // Two pages loaded; the second ends at d (minute 70), so rows older than that are beyond the list.
  const loaded = () => listData(
    listPage([conv('a', 100), conv('b', 90)], 'auto'),
    listPage([conv('c', 80), conv('d', 70)], 'auto'),
  );
  const cases: [string, Conversation, boolean, boolean, string[][] | 'same'][] = [
    ['absent, matching, inside the loaded range', conv('x', 75), true, false, [['x', 'a', 'b'], ['c', 'd']]],
    ['absent, matching, beyond the loaded range', conv('x', 60), true, false, 'same'],
    ['absent, matching, beyond but lifted', conv('x', 60), true, true, [['x', 'a', 'b'], ['c', 'd']]],
    ['absent, not matching, lifted', conv('x', 120), false, true, 'same'],
    ['present, no longer matching', conv('c', 80, { status: 'resolved' }), false, false, [['a', 'b'], ['d']]],
    ['present, matching, not lifted: stays where it stood', conv('c', 80, { unread: 3 }), true, false, [['a', 'b'], ['c', 'd']]],
    ['present, matching, lifted: moves to the top', conv('c', 110), true, true, [['c', 'a', 'b'], ['d']]],
    ['present at the top, lifted: stays', conv('a', 120), true, true, [['a', 'b'], ['c', 'd']]],
    ['tie with the cursor time, greater id: inside', conv('e', 70), true, false, [['e', 'a', 'b'], ['c', 'd']]],
    ['tie with the cursor time, smaller id: beyond', conv('a0', 70), true, false, 'same'],
    ['a list already holding a newer copy keeps it', conv('c', 80, { last_seq: 9, status: 'resolved' }), false, true, 'same'],
  ];
  test.each(cases)('%s', (_, changed, matching, lift, expected) => {
    const data = loaded();
    const next = placeIn(data, changed, matching, lift);
    if (expected === 'same') expect(next).toBe(data);
    else {
      expect(ids(next)).toEqual(expected);
      if (matching) expect(flatten(next).find((row) => row.id === changed.id)).toBe(changed);
    }
  });

  test('a list with no further page takes a matching record of any age', () => {
    const data = listData(listPage([conv('a', 100)]));
    expect(ids(placeIn(data, conv('x', 1), true, false))).toEqual([['x', 'a']]);
  });

  test('an unchanged record hands back the same lists', () => {
    const qc = newClient();
    const key = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    qc.setQueryData(key, listData(listPage([conv('a', 100), conv('b', 90)])));
    const before = qc.getQueryData(key);
    patchConversation(qc, PID, ME, 'a', { unread: 0, tag_ids: [] });
    expect(qc.getQueryData(key)).toBe(before);
  });

  test('an assignment away from me leaves "mine" and stays in "all", with the single entry and known updated', () => {
    const qc = newClient();
    const mine = inboxKeys.list(PID, filterOf({ tab: 'mine' }));
    const all = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    qc.setQueryData(mine, listData(listPage([conv('a', 100), conv('b', 90)])));
    qc.setQueryData(all, listData(listPage([conv('a', 100), conv('b', 90)])));
    qc.setQueryData(inboxKeys.conversation(PID, 'b'), conv('b', 90));
    const next = patchConversation(qc, PID, ME, 'b', { assignee_id: 'u2', last_seq: 11 });
    expect(ids(qc.getQueryData(mine)!)).toEqual([['a']]);
    expect(flatten(qc.getQueryData(all)!).find((row) => row.id === 'b')).toBe(next);
    expect(qc.getQueryData(inboxKeys.conversation(PID, 'b'))).toBe(next);
    expect(known.get().get(`${PID}:b`)?.assignee_id).toBe('u2');
  });

  test('a list cached after an earlier change takes the next one; a list removed since keeps what it held', () => {
    const qc = newClient();
    const all = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    const mine = inboxKeys.list(PID, filterOf({ tab: 'mine' }));
    qc.setQueryData(all, listData(listPage([conv('a', 100), conv('b', 90)])));
    patchConversation(qc, PID, ME, 'a', { unread: 1, last_seq: 11 });
    qc.setQueryData(mine, listData(listPage([conv('a', 100, { unread: 1, last_seq: 11 }), conv('b', 90)])));
    const removed = qc.getQueryCache().find<ConversationPages>({ queryKey: all, exact: true })!;
    qc.removeQueries({ queryKey: all, exact: true });
    patchConversation(qc, PID, ME, 'b', { unread: 4, last_seq: 11 });
    expect(flatten(qc.getQueryData(mine)!).find((row) => row.id === 'b')?.unread).toBe(4);
    expect(flatten(removed.state.data).find((row) => row.id === 'b')?.unread).toBe(0);
    expect(flatten(removed.state.data).find((row) => row.id === 'a')?.unread).toBe(1);
  });
});

describe('upsert and flatten', () => {
  test('a cached copy with a greater last_seq stays; an equal or newer copy replaces it', () => {
    const qc = newClient();
    const key = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    qc.setQueryData(key, listData(listPage([conv('a', 100, { last_seq: 12, unread: 2 })])));
    upsertConversation(qc, PID, ME, conv('a', 100, { last_seq: 11, unread: 9 }));
    expect(flatten(qc.getQueryData(key))[0]!.unread).toBe(2);
    upsertConversation(qc, PID, ME, conv('a', 100, { last_seq: 12, unread: 0 }));
    expect(flatten(qc.getQueryData(key))[0]!.unread).toBe(0);
  });

  test('a list made by placing flattens as a fresh one would', () => {
    let data = listData(listPage([conv('a', 100), conv('b', 90), conv('c', 80)], 'auto'), listPage([conv('d', 70), conv('e', 60)]));
    flatten(data);
    const changes: [Conversation, boolean, boolean][] = [
      [conv('c', 120), true, true], [conv('x', 85), true, false], [conv('a', 100, { unread: 2 }), true, false],
      [conv('b', 90), false, false], [conv('y', 100), true, false], [conv('d', 50), true, false],
    ];
    for (const [changed, matching, lift] of changes) {
      data = placeIn(data, changed, matching, lift);
      const derivedRows = flatten(data);
      expect(derivedRows).toEqual(flatten(structuredClone(data)));
    }
    expect(flatten(data).map((row) => row.id)).toEqual(['c', 'y', 'a', 'x', 'e', 'd']);
  });

  test('flatten: each id once (first occurrence), newest first, ties by id descending; the same pages give the same array', () => {
    const first = conv('b', 50);
    const data = listData(listPage([conv('a', 50), first]), listPage([conv('b', 10), conv('c', 90)]));
    const rows = flatten(data);
    expect(rows.map((row) => row.id)).toEqual(['c', 'b', 'a']);
    expect(rows[1]).toBe(first);
    expect(flatten(data)).toBe(rows);
  });
});

describe('refreshing first pages', () => {
  // 50 rows a page: the fresh first page holds seven new conversations, drops one that left the
  // filter, and its last row lies above old first-page rows that must stay.
  const old = (n: number) => conv(`o${String(n).padStart(2, '0')}`, 1000 - n);
  const oldFirst = Array.from({ length: 50 }, (_, n) => old(n));
  const oldSecond = Array.from({ length: 50 }, (_, n) => old(50 + n));
  const fresh = [
    ...Array.from({ length: 7 }, (_, n) => conv(`new${n}`, 2000 - n)),
    ...oldFirst.filter((row) => row.id !== 'o03').slice(0, 43),
  ];

  test('with two pages, old first-page rows beyond the fresh page stay on it up to the old cursor', async () => {
    const qc = newClient();
    const server = fakeServer();
    const filter = filterOf({ tab: 'all' });
    const key = inboxKeys.list(PID, filter);
    qc.setQueryData(key, listData(listPage(oldFirst, 'auto'), listPage(oldSecond, 'auto')));
    const observer = qc.getQueryCache().find({ queryKey: key })!;
    observer.addObserver({ onQueryUpdate: () => {} } as never);
    server.messaging.list_conversations.mockResolvedValueOnce({ conversations: fresh });
    await refreshFirstPages({ qc, server }, PID, ME);

    const data = qc.getQueryData<ConversationPages>(key)!;
    const all = flatten(data).map((row) => row.id);
    // Seven new rows, o03 gone, every other old row still there once.
    expect(all).toHaveLength(7 + 99);
    expect(all).not.toContain('o03');
    expect(all.slice(0, 7)).toEqual(fresh.slice(0, 7).map((row) => row.id));
    expect(data.pages[0]!.next).toEqual(listPage(oldFirst, 'auto').next);
    expect(data.pages[0]!.rows.map((row) => row.id).slice(-7)).toEqual(['o43', 'o44', 'o45', 'o46', 'o47', 'o48', 'o49']);
    expect(data.pages[1]!.rows).toBe(qc.getQueryData<ConversationPages>(key)!.pages[1]!.rows);
  });

  test('with one page the fresh page replaces it with its own cursor; a short fresh page ends the list', () => {
    const single = listData(listPage(oldFirst, 'auto'));
    const freshPage = listPage(fresh, 'auto');
    expect(mergeFirstPage(single, freshPage).pages).toEqual([freshPage]);
    const two = listData(listPage(oldFirst, 'auto'), listPage(oldSecond, 'auto'));
    expect(mergeFirstPage(two, listPage(fresh.slice(0, 10))).pages).toEqual([listPage(fresh.slice(0, 10))]);
  });

  test('a failed fetch changes nothing; unobserved lists are only marked stale', async () => {
    const qc = newClient();
    const server = fakeServer();
    const seen = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    const unseen = inboxKeys.list(PID, filterOf({ tab: 'mine' }));
    const data = listData(listPage(oldFirst, 'auto'));
    qc.setQueryData(seen, data);
    qc.setQueryData(unseen, data);
    qc.getQueryCache().find({ queryKey: seen })!.addObserver({ onQueryUpdate: () => {} } as never);
    server.messaging.list_conversations.mockRejectedValueOnce(new Error('offline'));
    await refreshFirstPages({ qc, server }, PID, ME);
    expect(qc.getQueryData(seen)).toBe(data);
    expect(server.messaging.list_conversations).toHaveBeenCalledTimes(1);
    expect(qc.getQueryState(unseen)!.isInvalidated).toBe(true);
  });
});

describe('copies that land late', () => {
  test('a page landing with the newest copy brings it to every list; an older page copy of a record that stepped over a gap is read again', async () => {
    const qc = newClient();
    const server = fakeServer();
    const reread = vi.fn();
    const all = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    const mine = inboxKeys.list(PID, filterOf({ tab: 'mine' }));
    qc.setQueryData(all, listData(listPage([conv('a', 100, { last_seq: 8, unread: 1 })])));
    qc.setQueryData(mine, listData(listPage([conv('a', 100, { last_seq: 8, unread: 1 })])));
    noteSeen(qc, PID, 'a', 8);
    server.messaging.list_conversations.mockResolvedValueOnce({ conversations: [conv('a', 100, { last_seq: 8, unread: 2 })] });
    await fetchConversations({ qc, server, reread }, PID, filterOf({ tab: 'all' }), undefined, undefined, ME);
    expect(flatten(qc.getQueryData(mine))[0]!.unread).toBe(2);

    noteSeen(qc, PID, 'a', 10);
    noteGap(qc, PID, 'a', true);
    patchConversation(qc, PID, ME, 'a', { last_seq: 10 });
    server.messaging.list_conversations.mockResolvedValueOnce({ conversations: [conv('a', 100, { last_seq: 9, unread: 3 })] });
    const page = await fetchConversations({ qc, server, reread }, PID, filterOf({ tab: 'all' }), undefined, undefined, ME);
    expect(page.rows[0]!.last_seq).toBe(10);
    expect(reread).toHaveBeenCalledWith(PID, 'a');
  });

  test('a read older than a record that stepped over a gap leaves the gap open until a read as new as the record', async () => {
    const qc = newClient();
    const server = fakeServer();
    const reread = vi.fn();
    qc.setQueryData(inboxKeys.list(PID, filterOf({ tab: 'all' })), listData(listPage([conv('a', 100, { last_seq: 10, unread: 1 })])));
    noteSeen(qc, PID, 'a', 10);
    noteGap(qc, PID, 'a', true);
    // Answered as the server stood at seq 9: it holds the lost message, the record the later ones.
    server.messaging.get_conversation.mockResolvedValueOnce(conv('a', 100, { last_seq: 9, unread: 1 }));
    await rereadConversation({ qc, server, reread }, PID, ME, 'a');
    expect(reread).toHaveBeenCalledWith(PID, 'a');
    expect(hasGap(qc, PID, 'a')).toBe(true);
    server.messaging.get_conversation.mockResolvedValueOnce(conv('a', 100, { last_seq: 10, unread: 2 }));
    await rereadConversation({ qc, server, reread }, PID, ME, 'a');
    expect(hasGap(qc, PID, 'a')).toBe(false);
    expect(flatten(qc.getQueryData(inboxKeys.list(PID, filterOf({ tab: 'all' }))))[0]!.unread).toBe(2);
  });

  test('a record placed in a list while its page was on its way stays on the page', async () => {
    const qc = newClient();
    const server = fakeServer();
    const pending = inboxKeys.list(PID, filterOf({ tab: 'all', status: 'pending' }));
    qc.setQueryData(pending, listData(listPage([conv('b', 90, { status: 'pending' })])));
    qc.setQueryData(inboxKeys.list(PID, filterOf({ tab: 'all' })), listData(listPage([conv('a', 100), conv('b', 90, { status: 'pending' })])));
    let answer!: (value: unknown) => void;
    server.messaging.list_conversations.mockReturnValueOnce(new Promise((done) => (answer = done)));
    const page = fetchConversations({ qc, server }, PID, filterOf({ tab: 'all', status: 'pending' }), undefined, undefined, ME);
    patchConversation(qc, PID, ME, 'a', { status: 'pending', last_seq: 11 });
    answer({ conversations: [conv('b', 90, { status: 'pending' })] });
    expect((await page).rows.map((row) => row.id).sort()).toEqual(['a', 'b']);
  });

  test('a page requested before a change keeps the newer copy, and does not bring back a removed conversation', async () => {
    const qc = newClient();
    const server = fakeServer();
    const filter = filterOf({ tab: 'mine' });
    const all = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    qc.setQueryData(all, listData(listPage([conv('a', 100), conv('b', 90), conv('c', 80)])));
    let answer!: (value: unknown) => void;
    server.messaging.list_conversations.mockReturnValueOnce(new Promise((done) => (answer = done)));
    const page = fetchConversations({ qc, server }, PID, filter, undefined, undefined, ME);
    // While the request is out: b is assigned away (seq 11), c is erased.
    patchConversation(qc, PID, ME, 'b', { assignee_id: 'u2', last_seq: 11 });
    patchConversation(qc, PID, ME, 'a', { unread: 4, last_seq: 12 });
    removeConversation(qc, PID, 'c');
    answer({ conversations: [conv('a', 100), conv('b', 90), conv('c', 80)] });
    const rows = (await page).rows;
    expect(rows.map((row) => row.id)).toEqual(['a']);
    expect(rows[0]!.unread).toBe(4);
  });
});
