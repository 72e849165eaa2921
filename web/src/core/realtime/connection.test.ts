import { VelmorError } from '../api/error';
import { GatewayConnection, type ConnectionCallbacks } from './connection';
import { GatewayOfflineError } from './protocol';
import { FakeSocket, recordingClock, seededRandom } from './testing';
import { FeedTracker } from './tracker';

type Harness = ReturnType<typeof harness>;

function harness(options: { tickets?: string[]; online?: boolean; seed?: number } = {}) {
  const sockets: FakeSocket[] = [];
  const tickets = [...(options.tickets ?? [])];
  const online = { value: options.online ?? true, listeners: new Set<() => void>() };
  const clock = recordingClock();
  const seen = {
    statuses: [] as string[], events: [] as unknown[], typing: [] as unknown[], resyncs: [] as unknown[][],
    fatal: [] as string[], logs: [] as string[],
  };
  const onSend = { hook: (_frame: string) => {} };
  const deps = {
    issueTicket: vi.fn(async () => tickets.shift() ?? 'cell-a.ticket'),
    renewToken: vi.fn(async () => 'token'),
    url: (cell: string) => `wss://api.test/v1/realtime?cell=${cell}`,
    createSocket: vi.fn((url: string) => {
      const socket = new FakeSocket(url, (frame) => onSend.hook(frame));
      sockets.push(socket);
      return socket;
    }),
    online: () => online.value,
    onOnline(listener: () => void) {
      online.listeners.add(listener);
      return () => online.listeners.delete(listener);
    },
    clock,
    random: seededRandom(options.seed ?? 7),
  };
  const callbacks: ConnectionCallbacks = {
    status: (status) => seen.statuses.push(status),
    event: (event) => seen.events.push(event),
    typing: (data) => seen.typing.push(data),
    resync: (reason, conversationId) => seen.resyncs.push([reason, conversationId]),
    cursor: () => {},
    fatal: (kind) => seen.fatal.push(kind),
    log: (level, text) => seen.logs.push(`${level} ${text}`),
  };
  const tracker = new FeedTracker();
  const connection = new GatewayConnection(deps, callbacks, tracker);
  return { connection, tracker, deps, sockets, seen, clock, online, onSend, socket: () => sockets.at(-1)! };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

/** Opens the current attempt's socket, says hello and answers the subscription. */
async function greet(h: Harness, subscribed: Record<string, unknown> = { cursor: '10', resync: false }, hello = {}) {
  await settle();
  const socket = h.socket();
  socket.open();
  socket.receive({ t: 'hello', d: { heartbeat_seconds: 25, ...hello } });
  const subscribe = socket.last('subscribe')!;
  socket.receive({ t: 'ack', id: subscribe.id, d: subscribed });
  await settle();
  return { socket, subscribe };
}

async function opened(options?: Parameters<typeof harness>[0]) {
  const h = harness(options);
  h.connection.start();
  await greet(h);
  return h;
}

/** The delay of the one timer set while `act` ran. */
async function delayOf(h: Harness, act: () => unknown) {
  const before = h.clock.delays.length;
  await act();
  await settle();
  const set = h.clock.delays.slice(before);
  expect(set).toHaveLength(1);
  return set[0]!;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('connecting', () => {
  test('ticket, socket of its cell, auth only after open, hello, then the subscription', async () => {
    const h = harness({ tickets: ['eu-2.secret'] });
    h.connection.start();
    await settle();
    const socket = h.socket();
    expect(socket.url).toBe('wss://api.test/v1/realtime?cell=eu-2');
    expect(socket.sent).toEqual([]);
    await expect(h.connection.command('typing', {})).rejects.toThrow(GatewayOfflineError);
    socket.open();
    expect(socket.frames()).toEqual([{ t: 'auth', id: 'a1', d: { ticket: 'eu-2.secret' } }]);
    socket.receive({ t: 'hello', d: { heartbeat_seconds: 25 } });
    expect(socket.frames()[1]).toEqual({ t: 'subscribe', id: 'c2', d: { topic: 'inbox' } });
    socket.receive({ t: 'ack', id: 'c2', d: { cursor: 41, resync: false } });
    await settle();
    expect(h.tracker.cursor).toBe('41');
    expect(h.seen.statuses).toEqual(['connecting', 'open']);
    expect(h.seen.resyncs).toEqual([['subscribed', undefined]]);
    expect(h.connection.isOpen()).toBe(true);
  });

  test('no hello within 10 s: the socket is abandoned and retried with backoff', async () => {
    const h = harness();
    h.connection.start();
    await settle();
    h.socket().open();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(h.socket().closedWith).toBeNull();
    const delay = await delayOf(h, () => vi.advanceTimersByTimeAsync(1));
    expect(h.sockets[0]!.closedWith).toEqual({ code: 4000, reason: 'hello timeout' });
    expect(delay).toBeGreaterThanOrEqual(500);
    expect(delay).toBeLessThanOrEqual(750);
    expect(h.seen.statuses).toEqual(['connecting']);
    await vi.advanceTimersByTimeAsync(delay);
    expect(h.sockets).toHaveLength(2);
  });

  test('offline machine: waits at least 5 s, and connects at once when it comes back', async () => {
    const h = harness({ online: false });
    const delay = await delayOf(h, () => h.connection.start());
    expect(delay).toBe(5_000);
    expect(h.deps.issueTicket).not.toHaveBeenCalled();
    h.online.value = true;
    for (const listener of h.online.listeners) listener();
    await settle();
    expect(h.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.sockets).toHaveLength(1);
  });

  test.each([
    ['401', new VelmorError({ status: 401, code: 'unauthenticated', title: 'x' }), { fatal: 'session' }],
    ['handled session_level', new VelmorError({ status: 403, code: 'mfa_required', title: 'x', body: { handled: 'session_level' } }), { fatal: 'session' }],
    ['403', new VelmorError({ status: 403, code: 'permission_denied', title: 'x', requestId: 'r1' }), { fatal: 'forbidden' }],
    ['403 step_up_required', new VelmorError({ status: 403, code: 'step_up_required', title: 'x' }), { range: [500, 750] }],
    ['429 retry_after 30', new VelmorError({ status: 429, code: 'rate_limited', title: 'x', body: { retry_after: 30 } }), { range: [30_000, 30_000] }],
    ['429 without retry_after', new VelmorError({ status: 429, code: 'rate_limited', title: 'x' }), { range: [5_000, 5_000] }],
    ['423', new VelmorError({ status: 423, code: 'locked', title: 'x' }), { range: [15_000, 15_000] }],
    ['a network failure', new TypeError('Failed to fetch'), { range: [500, 750] }],
  ] as const)('a ticket refused with %s', async (_name, error, expected) => {
    const h = harness();
    h.deps.issueTicket.mockRejectedValueOnce(error);
    const before = h.clock.delays.length;
    h.connection.start();
    await settle();
    const delays = h.clock.delays.slice(before);
    if ('fatal' in expected) {
      expect(h.seen.fatal).toEqual([expected.fatal]);
      expect(h.connection.status).toBe('offline');
      expect(delays).toEqual([]);
      if (expected.fatal === 'forbidden') expect(h.seen.logs).toContain('warn тикет шлюза: 403 permission_denied');
      await vi.advanceTimersByTimeAsync(60_000);
      expect(h.deps.issueTicket).toHaveBeenCalledTimes(1);
    } else {
      expect(delays).toHaveLength(1);
      expect(delays[0]).toBeGreaterThanOrEqual(expected.range[0]);
      expect(delays[0]).toBeLessThanOrEqual(expected.range[1]);
      expect(h.connection.status).toBe('connecting');
      await vi.advanceTimersByTimeAsync(delays[0]!);
      expect(h.deps.issueTicket).toHaveBeenCalledTimes(2);
    }
  });

  test('a ticket that arrives for an older attempt, or after stop, is dropped', async () => {
    const h = harness();
    const late: ((ticket: string) => void)[] = [];
    h.deps.issueTicket.mockImplementation(() => new Promise((resolve) => late.push(resolve)));
    h.connection.start();
    await settle();
    h.connection.reconnect();
    await settle();
    late[0]!('old.ticket');
    await settle();
    expect(h.sockets).toEqual([]);
    late[1]!('new.ticket');
    await settle();
    expect(h.sockets.map((s) => s.url)).toEqual(['wss://api.test/v1/realtime?cell=new']);

    h.connection.reconnect();
    await vi.advanceTimersByTimeAsync(1_000);
    h.connection.stop();
    late[2]!('stopped.ticket');
    await settle();
    expect(h.sockets).toHaveLength(1);
    expect(h.connection.status).toBe('idle');
  });

  test('messages and closes of a socket that is no longer current are ignored', async () => {
    const h = await opened();
    const old = h.socket();
    const { onmessage, onclose } = old;
    h.connection.reconnect();
    await vi.advanceTimersByTimeAsync(1_000);
    await greet(h);
    onmessage!({ data: JSON.stringify({ t: 'event', d: { id: 'e1', type: 'x', data: {} } }) });
    onclose!({ code: 4003, reason: 'late' });
    await settle();
    expect(h.seen.events).toEqual([]);
    expect(h.connection.status).toBe('open');
  });
});

describe('close codes', () => {
  // [code, delay range, renewed token, reset cursor]
  test.each([
    [1000, [500, 750], false, false],
    [1003, [5_000, 5_000], false, false],
    [1011, [500, 750], false, false],
    [1013, [5_000, 5_000], false, false],
    [4000, [500, 750], false, false],
    [4001, [500, 750], true, false],
    [4008, [100, 500], false, false],
    [4009, [100, 500], false, false],
    [4010, [100, 500], true, true],
    [4029, [15_000, 15_000], false, false],
    [1012, [0, 5_000], false, false],
  ] as const)('close %i', async (code, [low, high], renewed, reset) => {
    for (const seed of [1, 2, 3]) {
      const h = await opened({ seed });
      await vi.advanceTimersByTimeAsync(10_000);
      const delay = await delayOf(h, () => h.socket().serverClose(code, 'bye'));
      expect(delay).toBeGreaterThanOrEqual(low);
      expect(delay).toBeLessThanOrEqual(high);
      expect(h.connection.status).toBe('reconnecting');
      await vi.advanceTimersByTimeAsync(delay);
      expect(h.deps.renewToken).toHaveBeenCalledTimes(renewed ? 1 : 0);
      const { subscribe } = await greet(h, { cursor: '11', resync: false });
      expect(subscribe.d).toEqual(reset ? { topic: 'inbox' } : { topic: 'inbox', cursor: '10' });
      expect(h.seen.resyncs.at(-1)).toEqual(reset ? ['moved', undefined] : ['subscribed', undefined]);
      h.connection.stop();
    }
  });

  test('close 1012 after a "reconnect" frame waits the server\'s delay, capped at 5 s; a non-number clears it', async () => {
    const h = await opened();
    h.socket().receive({ t: 'reconnect', d: { delay_ms: 9_000 } });
    expect(await delayOf(h, () => h.socket().serverClose(1012))).toBe(5_000);
    await vi.advanceTimersByTimeAsync(5_000);
    await greet(h);
    h.socket().receive({ t: 'reconnect', d: { delay_ms: 1_200 } });
    h.socket().receive({ t: 'reconnect', d: { delay_ms: 'x' } });
    expect(await delayOf(h, () => h.socket().serverClose(1012))).not.toBe(1_200);
  });

  test('close 4003: offline, fatal "forbidden", no retry', async () => {
    const h = await opened();
    const before = h.clock.delays.length;
    h.socket().serverClose(4003, 'removed');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.clock.delays.slice(before)).toEqual([]);
    expect(h.connection.status).toBe('offline');
    expect(h.seen.fatal).toEqual(['forbidden']);
    expect(h.seen.logs).toContain('warn шлюз закрыл соединение 4003 removed');
    expect(h.sockets).toHaveLength(1);
  });

  test('close 4008 four times within 5 s of hello: two quick retries, then the backoff steps', async () => {
    const h = await opened();
    const delays: number[] = [];
    for (let i = 0; i < 4; i += 1) {
      const delay = await delayOf(h, () => h.socket().serverClose(4008));
      delays.push(delay);
      await vi.advanceTimersByTimeAsync(delay);
      await greet(h);
    }
    const ranges = [[100, 500], [100, 500], [500, 750], [1_000, 1_500]];
    delays.forEach((delay, i) => {
      expect(delay).toBeGreaterThanOrEqual(ranges[i]![0]!);
      expect(delay).toBeLessThanOrEqual(ranges[i]![1]!);
    });
    expect(h.seen.logs.filter((line) => line === 'warn шлюз: клиент не успевает читать (4008)')).toHaveLength(4);
    // A connection that then lives past 30 s starts the count afresh.
    await vi.advanceTimersByTimeAsync(31_000);
    const delay = await delayOf(h, () => h.socket().serverClose(4008));
    expect(delay).toBeLessThanOrEqual(500);
  });

  test('close 4029 says which limit by the last error code', async () => {
    const h = await opened();
    h.socket().receive({ t: 'error', d: { code: 'too_many_connections' } });
    h.socket().serverClose(4029);
    expect(h.seen.logs).toContain('warn шлюз: больше 10 соединений — закройте лишние вкладки');
  });
});

describe('heartbeat', () => {
  test('10 s: a ping every 10 s, and 22 s of silence noticed at the next tick', async () => {
    const h = harness();
    h.connection.start();
    const { socket } = await greet(h, undefined, { heartbeat_seconds: 10 });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(socket.frames().filter((f) => f.t === 'ping').map((f) => f.id)).toEqual(['p3']);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(socket.frames().filter((f) => f.t === 'ping')).toHaveLength(2);
    expect(socket.closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(socket.closedWith).toEqual({ code: 4000, reason: 'no frames from gateway' });
    expect(h.connection.status).toBe('reconnecting');
  });

  test('a pong keeps the socket and gives its cursor', async () => {
    const h = harness();
    h.connection.start();
    const { socket } = await greet(h, undefined, { heartbeat_seconds: 10 });
    for (let i = 0; i < 5; i += 1) {
      await vi.advanceTimersByTimeAsync(10_000);
      socket.receive({ t: 'pong', id: socket.last('ping')!.id, d: { cursor: `c${i}` } });
    }
    expect(socket.closedWith).toBeNull();
    expect(h.tracker.cursor).toBe('c4');
  });

  test.each([0, -1, 'x'])('heartbeat_seconds %s means 25 s', async (value) => {
    const h = harness();
    h.connection.start();
    const { socket } = await greet(h, undefined, { heartbeat_seconds: value });
    await vi.advanceTimersByTimeAsync(24_999);
    expect(socket.last('ping')).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.last('ping')).toBeDefined();
  });

  test('wake tests at once a socket that went quiet', async () => {
    const h = await opened();
    h.connection.wake();
    expect(h.socket().closedWith).toBeNull();
    h.clock.now = () => Date.now() + 60_000;
    h.connection.wake();
    expect(h.socket().closedWith).toEqual({ code: 4000, reason: 'stale after background' });
  });
});

describe('events', () => {
  const event = (id: string, cursor: unknown, data: Record<string, unknown> = {}, type = 'messaging.message.created.v1') =>
    ({ t: 'event', d: { id, cursor, time: '2026-01-01T00:00:00Z', type, data } });

  test('a duplicate is dropped but its cursor is taken', async () => {
    const h = await opened();
    h.socket().receive(event('e1', 20));
    h.socket().receive(event('e1', 21));
    expect(h.seen.events).toEqual([{ id: 'e1', cursor: '20', time: '2026-01-01T00:00:00Z', type: 'messaging.message.created.v1', data: {} }]);
    expect(h.tracker.cursor).toBe('21');
  });

  test('seq 5 then 7: delivered, then a resync "seq_gap"; scheduled events and noted numbers', async () => {
    const h = await opened();
    const s = h.socket();
    s.receive(event('e1', 1, { conversation_id: 'k1', seq: 5 }));
    s.receive(event('e2', 2, { conversation_id: 'k1', seq: 100 }, 'messaging.scheduled.changed.v1'));
    s.receive(event('e3', 3, { conversation_id: 'k1', seq: 6 }));
    s.receive(event('e4', 4, { conversation_id: 'k1', seq: 8 }));
    expect(h.seen.events).toHaveLength(4);
    expect(h.seen.resyncs.slice(1)).toEqual([['seq_gap', 'k1']]);
    h.tracker.noteSeq('k1', 12);
    s.receive(event('e5', 5, { conversation_id: 'k1', seq: 13 }));
    s.receive({ t: 'resync_required', d: { reason: 'access_changed', cursor: 'z9' } });
    s.receive(event('e6', 6, { conversation_id: 'k1', seq: 40 }));
    s.receive({ t: 'resync_required' });
    expect(h.seen.resyncs.slice(1)).toEqual([['seq_gap', 'k1'], ['access_changed', undefined], ['resync', undefined]]);
    expect(h.tracker.cursor).toBe('6');
  });

  test('typing frames pass unchanged; bad frames are logged and dropped', async () => {
    const h = await opened();
    h.socket().receive({ t: 'typing', d: { conversation_id: 'k1', user_id: 'u2' } });
    h.socket().receive(new ArrayBuffer(4));
    h.socket().receive('{not json');
    h.socket().receive({ t: 'something.new', d: {} });
    expect(h.seen.typing).toEqual([{ conversation_id: 'k1', user_id: 'u2' }]);
    expect(h.seen.logs).toEqual(['error шлюз прислал не текстовый кадр', 'error кадр шлюза не JSON']);
  });

  test('a ticket of another cell: the subscription goes without cursor and the screens resync "moved"', async () => {
    const h = harness({ tickets: ['a.1', 'b.2'] });
    h.connection.start();
    await greet(h);
    h.socket().serverClose(1011);
    await vi.advanceTimersByTimeAsync(1_000);
    const { socket, subscribe } = await greet(h);
    expect(socket.url).toContain('cell=b');
    expect(subscribe.d).toEqual({ topic: 'inbox' });
    expect(h.seen.resyncs).toEqual([['subscribed', undefined], ['moved', undefined]]);
  });
});

describe('subscription answers', () => {
  async function subscribed(answer: (socket: FakeSocket, id: string) => void) {
    const h = harness();
    h.connection.start();
    await settle();
    h.tracker.take('7');
    h.tracker.noteSeq('k1', 3);
    const socket = h.socket();
    socket.open();
    socket.receive({ t: 'hello', d: {} });
    answer(socket, socket.last('subscribe')!.id!);
    await settle();
    return h;
  }

  test('resync true: sequence numbers forgotten and a resync "cursor_expired"', async () => {
    const h = await subscribed((s, id) => s.receive({ t: 'ack', id, d: { cursor: '90', resync: true } }));
    expect(h.seen.resyncs).toEqual([['cursor_expired', undefined]]);
    expect(h.tracker.seqs.size).toBe(0);
    expect(h.tracker.cursor).toBe('90');
  });

  test('resync true after a "resync_required" already came: only that one', async () => {
    const h = await subscribed((s, id) => {
      s.receive({ t: 'resync_required', d: { reason: 'access_changed' } });
      s.receive({ t: 'ack', id, d: { resync: true } });
    });
    expect(h.seen.resyncs).toEqual([['access_changed', undefined]]);
  });

  test('with a cursor and no resync: nothing for the screens', async () => {
    const h = await subscribed((s, id) => s.receive({ t: 'ack', id, d: { cursor: '8', resync: false } }));
    expect(h.seen.resyncs).toEqual([]);
    expect(h.tracker.seqs.get('k1')).toBe(3);
  });

  test('"permission_denied": closed 1000 "no inbox access", offline, never reconnected', async () => {
    const h = await subscribed((s, id) => s.receive({ t: 'error', id, d: { code: 'permission_denied', status: 403 } }));
    expect(h.socket().closedWith).toEqual({ code: 1000, reason: 'no inbox access' });
    expect(h.connection.status).toBe('offline');
    expect(h.seen.logs).toContain('info подписка inbox недоступна: нет права chats.conversations.view');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.socket().sent.filter((f) => f.includes('"ping"'))).toEqual([]);
  });

  test.each([
    ['refused otherwise', (s: FakeSocket, id: string) => s.receive({ t: 'error', id, d: { code: 'internal' } }), 0],
    ['unanswered for 15 s', () => {}, 15_000],
  ])('%s: the socket is abandoned and replaced', async (_name, answer, wait) => {
    const h = await subscribed(answer);
    await vi.advanceTimersByTimeAsync(wait);
    expect(h.sockets[0]!.closedWith).toEqual({ code: 4000, reason: 'subscribe failed' });
    expect(h.seen.logs).toContain('warn подписка не удалась, переподключаемся');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.sockets).toHaveLength(2);
  });
});

describe('re-authentication', () => {
  test('renews the token, asks a ticket and sends "auth" as a request', async () => {
    const h = await opened({ tickets: ['a.first', 'a.second'] });
    h.socket().receive({ t: 'reauth_required' });
    await settle();
    expect(h.deps.renewToken).toHaveBeenCalledTimes(1);
    expect(h.socket().last('auth')).toEqual({ t: 'auth', id: 'c3', d: { ticket: 'a.second' } });
  });

  test('refused with 401: offline, fatal "session", closed 1000 "session ended", no reconnection', async () => {
    const h = await opened();
    h.socket().receive({ t: 'reauth_required' });
    await settle();
    h.socket().receive({ t: 'error', id: h.socket().last('auth')!.id, d: { code: 'unauthenticated', status: 401 } });
    await settle();
    expect(h.seen.fatal).toEqual(['session']);
    expect(h.connection.status).toBe('offline');
    expect(h.socket().closedWith).toEqual({ code: 1000, reason: 'session ended' });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.sockets).toHaveLength(1);
  });

  test('another failure: the next connection renews the token first', async () => {
    const h = await opened();
    h.deps.renewToken.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    h.socket().receive({ t: 'reauth_required' });
    await settle();
    expect(h.seen.logs).toContain('warn продление доступа шлюза не удалось');
    h.socket().serverClose(1011);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.deps.renewToken).toHaveBeenCalledTimes(2);
  });
});

describe('requests', () => {
  test('an answer, an error frame, the loss of the socket', async () => {
    const h = await opened();
    const s = h.socket();
    const sent = h.connection.command('message.send', { text: 'Привет' });
    const refused = h.connection.command('message.edit', {});
    const lost = h.connection.command('conversation.read', {});
    const [a, b] = s.frames().slice(-3);
    s.receive({ t: 'ack', id: a!.id, d: { message: { id: 'm1' } } });
    s.receive({ t: 'error', id: b!.id, d: { code: 'validation_failed', detail: 'text', request_id: 'r9' } });
    s.serverClose(1011);
    await expect(sent).resolves.toEqual({ message: { id: 'm1' } });
    await expect(refused).rejects.toMatchObject({ status: 422, code: 'validation_failed', title: 'validation_failed', requestId: 'r9' });
    await expect(lost).rejects.toThrow('gateway offline');
  });

  test('41 at once: 40 go out at once, the 41st at the first flush 50 ms later', async () => {
    const h = await opened();
    const s = h.socket();
    const before = s.sent.length;
    for (let i = 0; i < 41; i += 1) void h.connection.command('typing', { conversation_id: `k${i}` }).catch(() => {});
    // The subscription took one token.
    expect(s.sent.length - before).toBe(39);
    await vi.advanceTimersByTimeAsync(49);
    expect(s.sent.length - before).toBe(39);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.sent.length - before).toBe(40);
    await vi.advanceTimersByTimeAsync(50);
    expect(s.sent.length - before).toBe(41);
    expect(JSON.parse(s.sent.at(-1)!).d).toEqual({ conversation_id: 'k40' });
  });

  test('16,385 four-byte emoji: refused with 413 and nothing sent', async () => {
    const h = await opened();
    const before = h.socket().sent.length;
    await expect(h.connection.command('message.send', { text: '😀'.repeat(16_385) })).rejects.toMatchObject({
      status: 413, code: 'payload_too_large', title: 'Frame too large', body: { code: 'payload_too_large' },
    });
    expect(h.socket().sent.length).toBe(before);
  });

  test('300 at once: a request that times out while waiting takes its frame out of the outbox', async () => {
    const h = await opened();
    const ended = new Set<string>();
    const late: string[] = [];
    h.onSend.hook = (frame) => {
      const { id } = JSON.parse(frame);
      if (ended.has(id)) late.push(id);
    };
    const outcomes = Array.from({ length: 300 }, (_, i) => {
      const id = `c${h.connection.frameNo + 1}`;
      return h.connection.command('message.edit', { operation_id: `op${i}` }).catch((error: Error) => {
        ended.add(id);
        return error.message;
      });
    });
    const edits = () => h.socket().frames().filter((frame) => frame.t === 'message.edit').length;
    await vi.advanceTimersByTimeAsync(10_000);
    const sentByDeadline = edits();
    expect(sentByDeadline).toBeLessThan(300);
    await vi.advanceTimersByTimeAsync(20_000);
    const results = await Promise.all(outcomes);
    expect(results.every((r) => r === 'gateway timeout')).toBe(true);
    expect(late).toEqual([]);
    expect(edits()).toBe(sentByDeadline);
    expect(h.connection.outbox.size).toBe(0);
  });

  test('the bucket and the frame counter live across reconnections; the outbox empties on close', async () => {
    const h = await opened();
    for (let i = 0; i < 45; i += 1) void h.connection.command('typing', {}).catch(() => {});
    expect(h.connection.outbox.size).toBe(6);
    h.socket().serverClose(1011);
    expect(h.connection.outbox.size).toBe(0);
    await vi.advanceTimersByTimeAsync(750);
    const { socket } = await greet(h);
    expect(socket.frames()[0]!.id).toBe('a48');
    expect(h.connection.tokensLeft).toBeLessThan(20);
  });
});

describe('stop', () => {
  test('closes 1000 "client stop", fails the pending requests, status idle; later calls do nothing', async () => {
    const h = await opened();
    const pending = h.connection.command('message.send', {});
    h.connection.stop();
    h.connection.stop();
    await expect(pending).rejects.toThrow(GatewayOfflineError);
    expect(h.socket().closedWith).toEqual({ code: 1000, reason: 'client stop' });
    expect(h.seen.statuses).toEqual(['connecting', 'open', 'idle']);
    h.connection.reconnect();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.sockets).toHaveLength(1);
  });

  test('"offline" is left only by reconnect', async () => {
    const h = await opened();
    h.socket().serverClose(4003);
    h.connection.reconnect({ renewToken: true });
    await settle();
    expect(h.connection.status).toBe('reconnecting');
    expect(h.deps.renewToken).toHaveBeenCalledTimes(1);
    expect(h.sockets).toHaveLength(2);
  });
});
