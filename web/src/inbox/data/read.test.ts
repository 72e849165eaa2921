import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flatten } from './conversations';
import { conv, fakeServer, listData, listPage, ME, msg, newClient, PID } from './fixtures';
import { filterOf, inboxKeys } from './keys';
import { applyRead, createReadMarker, markRead } from './read';

const offline = () => Object.assign(new Error('gateway offline'), { name: 'GatewayOfflineError' });

describe('markRead', () => {
  test('goes over the realtime connection and answers its last_read_seq', async () => {
    const server = fakeServer();
    server.command.mockResolvedValueOnce({ last_read_seq: 12 });
    expect(await markRead(server, PID, 'c', 12)).toBe(12);
    expect(server.command).toHaveBeenCalledWith('conversation.read', { conversation_id: 'c', seq: 12 });
    expect(server.messaging.mark_read).not.toHaveBeenCalled();
  });

  test('offline, it falls back to HTTP with a fresh idempotency key each time; other failures reach the caller', async () => {
    const server = fakeServer();
    server.command.mockRejectedValue(offline());
    server.messaging.mark_read.mockResolvedValue({ last_read_seq: 7 });
    expect(await markRead(server, PID, 'c', 7)).toBe(7);
    await markRead(server, PID, 'c', 7);
    const calls = server.messaging.mark_read.mock.calls;
    expect(calls[0]![0]).toEqual({ project_id: PID, conversation_id: 'c', body: { seq: 7 } });
    expect(calls[0]![1].idempotencyKey).not.toBe(calls[1]![1].idempotencyKey);
    server.command.mockRejectedValueOnce(new Error('bad_frame'));
    await expect(markRead(server, PID, 'c', 7)).rejects.toThrow('bad_frame');
  });
});

describe('applying a read mark', () => {
  const setup = (last_seq: number) => {
    const qc = newClient();
    const key = inboxKeys.list(PID, filterOf({ tab: 'all' }));
    qc.setQueryData(key, listData(listPage([conv('c', 10, { unread: 3, last_seq })])));
    qc.setQueryData(inboxKeys.messages(PID, 'c'), {
      pages: [{ rows: [msg('m13', 13), msg('m12', 12, { direction: 'out' }), msg('m11', 11, { history: true }), msg('m10', 10)] }],
      pageParams: [undefined],
    });
    return { qc, unread: () => flatten(qc.getQueryData(key))[0]!.unread };
  };
  test.each([
    ['nothing newer arrived: zero', 10, 10, 0],
    ['an outgoing change came after: still zero', 12, 12, 0],
    ['a newer incoming message came while the mark was out: it stays unread', 13, 12, 1],
    ['marked before every message: incoming, non-history ones count', 13, 9, 2],
  ])('%s', (_, lastSeq, readSeq, expected) => {
    const { qc, unread } = setup(lastSeq);
    applyRead(qc, PID, ME, 'c', readSeq);
    expect(unread()).toBe(expected);
  });
});

describe('the read rule', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function marker(mark = vi.fn(async () => undefined)) {
    let visible = true;
    const listeners = new Set<(v: boolean) => void>();
    const m = createReadMarker({
      mark, isVisible: () => visible, now: () => Date.now(),
      onVisibleChange: (h) => {
        listeners.add(h);
        return () => listeners.delete(h);
      },
    });
    const setVisible = (v: boolean) => {
      visible = v;
      for (const h of listeners) h(v);
    };
    return { m, mark, setVisible, listeners };
  }

  test('a first mark goes at once; marks are at least 1,500 ms apart', async () => {
    const { m, mark } = marker();
    m.update({ active: true, seq: 5, unread: 0 });
    expect(mark).toHaveBeenCalledWith(5);
    await vi.advanceTimersByTimeAsync(0);
    m.update({ active: true, seq: 6, unread: 1 });
    m.update({ active: true, seq: 7, unread: 2 });
    await vi.advanceTimersByTimeAsync(1_499);
    expect(mark).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(mark).toHaveBeenLastCalledWith(7);
    expect(mark).toHaveBeenCalledTimes(2);
    m.update({ active: true, seq: 7, unread: 0 });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(mark).toHaveBeenCalledTimes(2);
  });

  test('after a failure the view forgets its mark and waits 1,500 ms from the failure', async () => {
    const mark = vi.fn(async () => undefined);
    mark.mockImplementationOnce(() => new Promise((_, fail) => setTimeout(() => fail(new Error('x')), 1_000)));
    const { m } = marker(mark);
    m.update({ active: true, seq: 5, unread: 0 });
    await vi.advanceTimersByTimeAsync(1_000);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(mark).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(mark).toHaveBeenCalledTimes(2);
  });

  test('nothing while hidden or inactive; visibility checks again; disposing stops everything', async () => {
    const { m, mark, setVisible, listeners } = marker();
    setVisible(false);
    m.update({ active: true, seq: 5, unread: 2 });
    m.update({ active: false, seq: 5, unread: 2 });
    setVisible(true);
    expect(mark).not.toHaveBeenCalled();
    m.update({ active: true, seq: 0, unread: 2 });
    expect(mark).not.toHaveBeenCalled();
    setVisible(false);
    m.update({ active: true, seq: 5, unread: 2 });
    setVisible(true);
    expect(mark).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(0);
    m.update({ active: true, seq: 6, unread: 1 });
    m.dispose();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(mark).toHaveBeenCalledTimes(1);
    expect(listeners.size).toBe(0);
  });
});
