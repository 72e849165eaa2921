import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { VelmorError } from '../../core/api';
import { InfiniteQueryObserver } from '@tanstack/react-query';
import { fetchConversations, flatten } from './conversations';
import { fetchMessages } from './messages';
import { conv, fakeServer, listData, listPage, ME, msg, newClient, PID } from './fixtures';
import { filterOf, inboxKeys } from './keys';
import { startInboxRealtime, type RealtimeSource } from './realtime';
import { resetInboxStores, typing } from './stores';
import type { ConversationPages, InboxEvent, MessagePages } from './types';

const ALL = inboxKeys.list(PID, filterOf({ tab: 'all' }));

function fakeSource() {
  const events = new Set<(e: InboxEvent) => void>();
  const typings = new Set<(d: Record<string, unknown>) => void>();
  const resyncs = new Set<(reason: string, cid?: string) => void>();
  const add = <T>(set: Set<T>, h: T) => {
    set.add(h);
    return () => void set.delete(h);
  };
  const source: RealtimeSource = {
    onEvent: (_types, h) => add(events, h),
    onTyping: (h) => add(typings, h),
    onResync: (h) => add(resyncs, h),
  };
  let n = 0;
  return {
    source,
    event: (type: string, data: Record<string, unknown>) => {
      n += 1;
      for (const h of [...events]) h({ id: `e${n}`, cursor: '', time: '2026-01-01T00:00:00.000Z', type, data });
    },
    typing: (d: Record<string, unknown>) => [...typings].forEach((h) => h(d)),
    resync: (reason: string, cid?: string) => [...resyncs].forEach((h) => h(reason, cid)),
    listeners: () => events.size + typings.size + resyncs.size,
  };
}

const started: { dispose(): void }[] = [];

function setup() {
  resetInboxStores();
  const qc = newClient();
  const server = fakeServer();
  const bus = fakeSource();
  qc.setQueryData(ALL, listData(listPage([conv('c1', 100), conv('c2', 90)])));
  const observer = new InfiniteQueryObserver(qc, {
    queryKey: ALL,
    queryFn: ({ pageParam }) => fetchConversations({ qc, server }, PID, filterOf({ tab: 'all' }), pageParam as never, undefined, ME),
    initialPageParam: undefined,
    getNextPageParam: (page: { next?: unknown }) => page.next,
  });
  started.push({ dispose: observer.subscribe(() => {}) });
  const start = (extra = {}) => {
    const live = startInboxRealtime({ qc, server, source: bus.source, pid: PID, me: ME, canViewDeleted: false, ...extra });
    started.push(live);
    return live;
  };
  server.messaging.get_conversation.mockImplementation(async ({ conversation_id }) => conv(conversation_id, 50, { last_seq: 30 }));
  return { qc, server, bus, start };
}

const created = (cid: string, seq?: number) => ['messaging.message.created.v1', {
  conversation_id: cid, message_id: `m-${cid}-${seq}`, seq, sent_at: '2026-01-01T13:00:00.000Z',
}] as const;

describe('live inbox updates', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    for (const live of started.splice(0)) live.dispose();
    vi.useRealTimers();
  });

  test('six unplaceable conversations within 400 ms are reread one by one; seven refresh the first pages once', async () => {
    const { server, bus, start } = setup();
    const live = start();
    for (let i = 0; i < 6; i += 1) {
      if (i > 0) await vi.advanceTimersByTimeAsync(300);
      bus.event(...created(`x${i}`, 1));
    }
    await vi.advanceTimersByTimeAsync(399);
    expect(server.messaging.get_conversation).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(server.messaging.get_conversation).toHaveBeenCalledTimes(6);
    expect(server.messaging.list_conversations).not.toHaveBeenCalled();

    for (let i = 0; i < 7; i += 1) bus.event(...created(`y${i}`, 1));
    await vi.advanceTimersByTimeAsync(400);
    expect(server.messaging.get_conversation).toHaveBeenCalledTimes(6);
    expect(server.messaging.list_conversations).toHaveBeenCalledTimes(1);
    live.dispose();
  });

  test('catch-ups join over 250 ms with the smaller base; an unknown base invalidates the feed', async () => {
    const { qc, server, bus, start } = setup();
    const live = start();
    const feed = (id: string) => qc.setQueryData(inboxKeys.messages(PID, id), { pages: [{ rows: [msg('m1', 10)] }], pageParams: [undefined] });
    feed('c1');
    feed('c2');
    server.messaging.list_messages.mockResolvedValue({ messages: [msg('m12', 12)] });
    bus.event(...created('c1', 12)); // gap base 10
    bus.resync('seq_gap', 'c1');
    await vi.advanceTimersByTimeAsync(200);
    bus.event(...created('c1', 15)); // gap base 12, later than 10
    bus.resync('seq_gap', 'c1');
    bus.resync('seq_gap', 'c2'); // no base recorded: unknown
    await vi.advanceTimersByTimeAsync(249);
    expect(server.messaging.list_messages).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(server.messaging.list_messages).toHaveBeenCalledTimes(1);
    expect(server.messaging.list_messages.mock.calls[0]![0]).toMatchObject({ conversation_id: 'c1', after_seq: 10 });
    expect(server.messaging.get_conversation).toHaveBeenCalledTimes(2);
    expect(qc.getQueryState(inboxKeys.messages(PID, 'c2'))!.isInvalidated).toBe(true);
    expect(qc.getQueryState(inboxKeys.messages(PID, 'c1'))!.isInvalidated).toBe(false);
    expect(qc.getQueryData<MessagePages>(inboxKeys.messages(PID, 'c1'))!.pages[0]!.rows.map((m) => m.id)).toContain('m12');
    live.dispose();
  });

  test('a catch-up that finds the conversation gone erases it and tells every listener', async () => {
    const { qc, server, bus, start } = setup();
    const told = vi.fn();
    const live = start({ onUnavailable: told });
    server.messaging.get_conversation.mockRejectedValueOnce(new VelmorError({ status: 404, code: 'not_found', title: 'x' }));
    bus.resync('seq_gap', 'c1');
    await vi.advanceTimersByTimeAsync(250);
    expect(flatten(qc.getQueryData<ConversationPages>(ALL)).map((c) => c.id)).toEqual(['c2']);
    expect(told).toHaveBeenCalledWith('c1', 'not_found');
    live.dispose();
  });

  test('a resync without conversation drops pending catch-ups and refetches what is shown', async () => {
    const { server, bus, start } = setup();
    const live = start();
    bus.resync('seq_gap', 'c1');
    bus.resync('resync');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(server.messaging.get_conversation).not.toHaveBeenCalled();
    expect(server.messaging.list_conversations).toHaveBeenCalledTimes(1);
    live.dispose();
  });

  test('a resync reloads a first load that was already on its way', async () => {
    const { qc, server, bus, start } = setup();
    start();
    let calls = 0;
    server.messaging.list_messages.mockImplementation(() => {
      calls += 1;
      return new Promise((done) => setTimeout(() => done({ messages: [msg(`m${calls}`, calls)] }), 100));
    });
    const feed = new InfiniteQueryObserver(qc, {
      queryKey: inboxKeys.messages(PID, 'c1'), queryFn: ({ pageParam }) => fetchMessages({ qc, server }, PID, 'c1', pageParam as never),
      initialPageParam: undefined, getNextPageParam: () => undefined,
    });
    started.push({ dispose: feed.subscribe(() => {}) });
    await vi.advanceTimersByTimeAsync(50);
    bus.resync('resync');
    await vi.advanceTimersByTimeAsync(300);
    expect(calls).toBe(2);
    expect(qc.getQueryData<MessagePages>(inboxKeys.messages(PID, 'c1'))!.pages[0]!.rows[0]!.id).toBe('m2');
  });

  test('typing shows for 6,000 ms', () => {
    const { bus, start } = setup();
    const live = start({ now: () => 1_000 });
    bus.typing({ conversation_id: 'c1', actor_kind: 'member', actor_id: 'u2' });
    expect(typing.get()[`${PID}:c1`]).toEqual({ actorKind: 'member', actorId: 'u2', until: 7_000 });
    live.dispose();
  });

  test('two instances apply each event once; the second acts after the first unmounts, with what it still owed', async () => {
    const { qc, server, bus, start } = setup();
    const first = start();
    const second = start();
    bus.event('messaging.message.created.v1', { conversation_id: 'c1', message_id: 'n', seq: 11, direction: 'in', sent_at: '2026-01-01T13:00:00.000Z' });
    expect(flatten(qc.getQueryData<ConversationPages>(ALL))[0]).toMatchObject({ id: 'c1', unread: 1 });
    bus.event(...created('x1', 1)); // a reread owed
    bus.resync('seq_gap', 'c2'); // a catch-up owed
    first.dispose();
    await vi.advanceTimersByTimeAsync(400);
    expect(server.messaging.get_conversation.mock.calls.map(([p]) => p.conversation_id).sort()).toEqual(['c2', 'x1']);
    bus.event('messaging.message.created.v1', { conversation_id: 'c1', message_id: 'n2', seq: 12, direction: 'in', sent_at: '2026-01-01T13:00:00.000Z' });
    expect(flatten(qc.getQueryData<ConversationPages>(ALL)).find((c) => c.id === 'c1')!.unread).toBe(2);
    second.dispose();
  });

  test('unmounting cancels the timers, stops listening, and the last one marks the live data stale', async () => {
    const { qc, server, bus, start } = setup();
    const live = start();
    bus.event(...created('x1', 1));
    bus.resync('seq_gap', 'c1');
    live.dispose();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(server.messaging.get_conversation).not.toHaveBeenCalled();
    expect(bus.listeners()).toBe(0);
    expect(qc.getQueryState(ALL)!.isInvalidated).toBe(true);
    expect(server.messaging.list_conversations).not.toHaveBeenCalled();
  });
});
