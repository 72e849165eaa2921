import assert from 'node:assert/strict';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { after, before, beforeEach, describe, test } from 'node:test';
import { feedOf, LOG_LIMIT } from '../src/feed.js';
import { createGateway, type Gateway } from '../src/gateway.js';
import { startStandin, type Standin } from '../src/server.js';
import { DEMO_USER, State } from '../src/state.js';
import { Client, type Frame } from './gateway_client.js';

let standin: Standin;
let base: string;
const clients: Client[] = [];

before(async () => {
  standin = await startStandin({ http: { port: 0 } });
  base = standin.httpUrl!;
});
after(async () => {
  for (const client of clients) client.socket.terminate();
  await standin.close();
});
beforeEach(async () => {
  for (const client of clients.splice(0)) client.socket.terminate();
  await fetch(`${base}/_control/reset`, { method: 'POST' });
});

async function post(path: string, body: unknown, token?: string) {
  const response = await fetch(`${base}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: (response.status === 204 ? null : await response.json()) as any };
}

const control = (body: Record<string, unknown>) => post('/_control/realtime', body);

async function projectToken(email: string = DEMO_USER.email, password: string = DEMO_USER.password, project = 'p1') {
  const session = (await post('/v1/auth/device/login', { email, password, device: { name: 'Test', platform: 'macos' } })).body.session_token;
  return (await post('/v1/auth/token', { project_id: project }, session)).body.access_token as string;
}

async function ticket(token?: string): Promise<string> {
  const answer = await post('/v1/realtime/tickets', {}, token ?? await projectToken());
  assert.equal(answer.status, 200);
  return answer.body.ticket;
}

const cellOf = (t: string) => t.slice(0, t.indexOf('.'));
const wsUrl = (cell: string) => `${base.replace('http', 'ws')}/v1/realtime?cell=${encodeURIComponent(cell)}`;

async function open(cell: string): Promise<Client> {
  const client = await Client.open(wsUrl(cell));
  clients.push(client);
  return client;
}

/** A client past "hello", subscribed when asked. */
async function connected(options: { token?: string; subscribe?: boolean; cursor?: unknown } = {}): Promise<Client> {
  const t = await ticket(options.token);
  const client = await open(cellOf(t));
  client.send({ t: 'auth', id: 'a1', d: { ticket: t } });
  await client.next('hello');
  if (options.subscribe !== false) {
    client.send({ t: 'subscribe', id: 'c2', d: { topic: 'inbox', ...(options.cursor === undefined ? {} : { cursor: options.cursor }) } });
    await client.next('ack');
  }
  return client;
}

async function request(client: Client, t: string, d: Record<string, unknown>, id = `c${Math.random()}`): Promise<Frame> {
  client.send({ t, id, d });
  for (;;) {
    const frame = await client.next();
    if ((frame.t === 'ack' || frame.t === 'error') && frame.id === id) return frame;
  }
}

const log = async (): Promise<any> => (await fetch(`${base}/_control/realtime/log`)).json();

describe('tickets and the upgrade', () => {
  test('"<cell>.<random>", one cell per project, and the hello', async () => {
    const first = await ticket();
    const second = await ticket();
    const other = await ticket(await projectToken(DEMO_USER.email, DEMO_USER.password, 'p2'));
    assert.match(first, /^cell-p1\.[A-Za-z0-9_-]{20,}$/);
    assert.equal(cellOf(second), 'cell-p1');
    assert.notEqual(first, second);
    assert.equal(cellOf(other), 'cell-p2');

    const client = await open('cell-p1');
    assert.equal(client.socket.protocol, 'velmor.v1');
    client.send({ t: 'auth', id: 'a1', d: { ticket: first } });
    assert.deepEqual(await client.next(), { t: 'hello', d: { heartbeat_seconds: 25 } });
    const [entry] = (await log()).connections;
    assert.deepEqual([entry.cell, entry.subprotocol, entry.user_id, entry.project_id, entry.closed_by], ['cell-p1', 'velmor.v1', 'u1', 'p1', null]);
  });

  test('an upgrade without "velmor.v1" is refused', async () => {
    await assert.rejects(Client.open(wsUrl('cell-p1'), ['other']), /400/);
    await assert.rejects(Client.open(wsUrl('cell-p1'), []), /400/);
    assert.deepEqual((await log()).connections.map((c: { closed_by: string }) => c.closed_by), ['refused', 'refused']);
  });

  test('a used or unknown ticket closes 4001; another cell 4010', async () => {
    const t = await ticket();
    const cases: [string, string, number][] = [
      ['cell-p1', t, 0],
      ['cell-p1', t, 4001],
      ['cell-p1', 'cell-p1.forged', 4001],
      ['cell-p2', await ticket(), 4010],
    ];
    for (const [cell, given, code] of cases) {
      const client = await open(cell);
      client.send({ t: 'auth', id: 'a1', d: { ticket: given } });
      if (code === 0) await client.next('hello');
      else assert.equal((await client.closed).code, code);
    }
    const closes = (await log()).connections.map((c: { closed_by: string; code: number }) => `${c.closed_by} ${c.code}`);
    assert.deepEqual(closes, ['null null', 'server 4001', 'server 4001', 'server 4010']);
  });

  test('the log keeps each frame\'s type, id and size, never its ticket', async () => {
    const t = await ticket();
    const client = await connected({ token: undefined });
    client.send({ t: 'ping', id: 'p3' });
    await client.next('pong');
    const { frames } = await log();
    assert.deepEqual(frames.map((f: { t: string; id: string }) => `${f.t} ${f.id}`), ['auth a1', 'subscribe c2', 'ping p3']);
    assert.ok(frames.every((f: { size: number; time: string }) => f.size > 0 && !Number.isNaN(Date.parse(f.time))));
    assert.ok(!JSON.stringify(await log()).includes(t.split('.')[1]!));
  });
});

describe('subscription, events and replay', () => {
  test('cursors: numbers on events, text in answers; replay after a known cursor, resync for an unknown one', async () => {
    const client = await connected({ subscribe: false });
    client.send({ t: 'subscribe', id: 'c2', d: { topic: 'inbox' } });
    assert.deepEqual(await client.next('ack'), { t: 'ack', id: 'c2', d: { cursor: '0', resync: false } });
    await control({ action: 'push', events: [
      { type: 'messaging.message.created.v1', data: { conversation_id: 'conv_anna', text: 'Ещё вопрос' } },
      { type: 'messaging.conversation.changed.v1', data: { conversation_id: 'conv_john' } },
    ] });
    const first = await client.next('event');
    const second = await client.next('event');
    assert.deepEqual([first.d.id, first.d.cursor, first.d.type, first.d.data.seq], ['evt_1', 1, 'messaging.message.created.v1', 4]);
    assert.equal(second.d.data.seq, 3);
    assert.ok(!Number.isNaN(Date.parse(first.d.time)));
    client.send({ t: 'ping', id: 'p9' });
    assert.deepEqual(await client.next('pong'), { t: 'pong', id: 'p9', d: { cursor: '2' } });

    for (const [cursor, replayed, resync] of [['1', ['evt_2'], false], [1, ['evt_2'], false], [2, [], false], ['99', [], true], ['x', [], true]] as const) {
      const again = await connected({ cursor });
      const events = again.frames.filter((f) => f.t === 'event').map((f) => f.d.id);
      assert.deepEqual(events, replayed, `cursor ${cursor}`);
      assert.deepEqual(again.frames.at(-1)!.d, { cursor: '2', resync }, `cursor ${cursor}`);
    }
  });

  test('a cursor older than the bounded log asks for a resync', async () => {
    await connected();
    await control({ action: 'push', count: LOG_LIMIT + 5, conversations: 10 });
    assert.deepEqual((await connected({ cursor: 2 })).frames.at(-1)!.d, { cursor: String(LOG_LIMIT + 5), resync: true });
    const recent = await connected({ cursor: LOG_LIMIT });
    assert.equal(recent.frames.filter((f) => f.t === 'event').length, 5);
  });

  test('events reach only the subscribers of their project', async () => {
    const p1 = await connected();
    const p2 = await connected({ token: await projectToken(DEMO_USER.email, DEMO_USER.password, 'p2') });
    const quiet = await connected({ subscribe: false });
    await control({ action: 'push', project_id: 'p2', events: [{ type: 'x.v1', data: {} }] });
    assert.equal((await p2.next('event')).d.type, 'x.v1');
    assert.deepEqual([...await p1.within('event', 100), ...await quiet.within('event', 0)], []);
  });
});

describe('commands', () => {
  test('message.send: an ack with the message and one event; a repeated client_id gets the same ack', async () => {
    const sender = await connected();
    const watcher = await connected({ token: await projectToken('ivan@velmor.test', 'ivan-password') });
    const d = { conversation_id: 'conv_anna', client_id: 'cl-1', text: 'Отправили вчера, трек RU123' };
    const ack = await request(sender, 'message.send', d);
    assert.equal(ack.t, 'ack');
    assert.deepEqual([ack.d.message.text, ack.d.message.seq, ack.d.message.author_id], [d.text, 4, 'u1']);
    const event = await watcher.next('event');
    assert.deepEqual([event.d.type, event.d.data.seq, event.d.data.message.id], ['messaging.message.created.v1', 4, ack.d.message.id]);
    assert.deepEqual((await request(sender, 'message.send', d)).d, ack.d);
    assert.equal((await watcher.within('event', 100)).length, 1);
    const refused = await request(sender, 'message.send', { conversation_id: 'nope', client_id: 'x', text: 'a' });
    assert.deepEqual([refused.t, refused.d.code, refused.d.status], ['error', 'not_found', 404]);
  });

  test('edit, delete and react keyed by operation_id, each with its event; read; typing to the others', async () => {
    const client = await connected();
    const other = await connected({ token: await projectToken('ivan@velmor.test', 'ivan-password') });
    const target = { conversation_id: 'conv_john', message_id: 'conv_john_m2' };
    const steps: [string, Record<string, unknown>, string][] = [
      ['message.edit', { operation_id: 'op1', text: 'Hello John, 5 to 7 days now.' }, 'messaging.message.changed.v1'],
      ['message.edit', { operation_id: 'op1', text: 'Hello John, 5 to 7 days now.' }, ''],
      ['message.react', { operation_id: 'op2', emoji: '👍' }, 'messaging.message.reaction.v1'],
      ['message.delete', { operation_id: 'op3' }, 'messaging.message.changed.v1'],
    ];
    for (const [t, d] of steps) {
      const answer = await request(client, t, { ...target, ...d });
      assert.equal(answer.t, 'ack', t);
    }
    const events = (await other.within('event', 100)).map((f) => `${f.d.type} ${f.d.data.seq} ${f.d.data.operation_id}`);
    assert.deepEqual(events, steps.filter((s) => s[2]).map(([, d, type], i) => `${type} ${3 + i} ${d.operation_id}`));
    const last = (await other.within('event', 0)).at(-1)!.d.data.message;
    assert.deepEqual([last.deleted, last.text, last.reactions], [true, '', { '👍': ['u1'] }]);

    assert.deepEqual((await request(client, 'conversation.read', { conversation_id: 'conv_john', seq: 99 })).d, { last_read_seq: 5 });
    assert.deepEqual((await request(client, 'conversation.read', { conversation_id: 'conv_john', seq: 2 })).d, { last_read_seq: 5 });

    assert.equal((await request(client, 'typing', { conversation_id: 'conv_john' })).t, 'ack');
    assert.deepEqual((await other.next('typing')).d, { conversation_id: 'conv_john', user_id: 'u1', name: 'Dana Demo' });
    assert.deepEqual(await client.within('typing', 50), []);
  });

  test('unknown type, not JSON, a binary frame, a frame over 64 KiB', async () => {
    const client = await connected();
    assert.deepEqual((await request(client, 'teleport', {})).d.code, 'unsupported_frame');
    client.send('{nope');
    assert.equal((await client.next('error')).d.code, 'bad_frame');
    client.send(Buffer.from([1, 2, 3]));
    assert.equal((await client.closed).code, 1003);

    const big = await connected();
    big.send({ t: 'message.send', id: 'c9', d: { text: 'я'.repeat(40_000) } });
    assert.equal((await big.closed).code, 1009);
  });

  test('beyond 60 requests at once: "rate_limited" and close 4029; pings are not counted', async () => {
    const pinger = await connected();
    for (let i = 0; i < 100; i += 1) pinger.send({ t: 'ping', id: `p${i}` });
    for (let i = 0; i < 100; i += 1) assert.equal((await pinger.next('pong')).id, `p${i}`);
    assert.deepEqual(await pinger.within('error', 0), []);

    const client = await connected({ subscribe: false });
    // The bucket refills 20 a second: on a slow machine a few more frames may pass before it runs dry.
    for (let i = 0; i < 120; i += 1) client.send({ t: 'typing', id: `c${i}`, d: { conversation_id: 'conv_anna' } });
    const error = await client.next('error');
    assert.equal(error.d.code, 'rate_limited');
    const at = Number(String(error.id).slice(1));
    assert.ok(at >= 60 && at < 120, `refused at frame ${at}`);
    assert.equal((await client.closed).code, 4029);
  });

  test('the 11th connection of a user: "too_many_connections" and close 4029', async () => {
    const token = await projectToken();
    for (let i = 0; i < 10; i += 1) await connected({ token, subscribe: false });
    const t = await ticket(token);
    const eleventh = await open(cellOf(t));
    eleventh.send({ t: 'auth', id: 'a1', d: { ticket: t } });
    assert.equal((await eleventh.next('error')).d.code, 'too_many_connections');
    assert.equal((await eleventh.closed).code, 4029);
  });
});

describe('control faults', () => {
  test('the same control path changes the inbox for actions that are not the gateway\'s', async () => {
    assert.equal((await control({ action: 'status', status: 'resolved' })).status, 200);
    assert.equal((await control({ action: 'status', status: 'nope' })).status, 400);
    assert.equal((await control({ action: 'no-such-action' })).status, 400);
  });

  test('frame, close and drop', async () => {
    const client = await connected();
    await control({ action: 'frame', frame: { t: 'resync_required', d: { reason: 'access_changed' } } });
    await control({ action: 'frame', frame: 'not json' });
    await control({ action: 'frame', frame: 'bytes', binary: true });
    assert.equal((await client.next('resync_required')).d.reason, 'access_changed');
    await client.within('x', 50);
    assert.deepEqual(client.texts.slice(-2), ['not json', '<binary bytes>']);
    await control({ action: 'close', code: 4008, reason: 'slow' });
    assert.deepEqual(await client.closed, { code: 4008, reason: 'slow' });

    const dropped = await connected();
    await control({ action: 'drop' });
    assert.equal((await dropped.closed).code, 1006);
    const closes = (await log()).connections.map((c: { closed_by: string; code: number; reason: string }) => `${c.closed_by} ${c.code} ${c.reason}`);
    assert.deepEqual(closes, ['server 4008 slow', 'server null dropped']);
  });

  test('delay, hold and heartbeat', async () => {
    await control({ action: 'heartbeat', seconds: 7 });
    const client = await connected();
    assert.equal(client.frames[0]!.d.heartbeat_seconds, 7);
    await control({ action: 'hold', what: 'pong' });
    client.send({ t: 'ping', id: 'p1' });
    assert.deepEqual(await client.within('pong', 100), []);
    await control({ action: 'hold', what: null });
    await control({ action: 'delay', ms: 300 });
    const sentAt = Date.now();
    client.send({ t: 'ping', id: 'p2' });
    await client.next('pong');
    assert.ok(Date.now() - sentAt >= 290);
    await control({ action: 'delay', ms: 0 });

    await control({ action: 'hold', what: 'hello' });
    const t = await ticket();
    const held = await open(cellOf(t));
    held.send({ t: 'auth', id: 'a1', d: { ticket: t } });
    assert.deepEqual(await held.within('hello', 150), []);
  });

  test('gap, duplicate and a scripted answer', async () => {
    const client = await connected();
    await control({ action: 'gap', conversation_id: 'conv_maria' });
    await control({ action: 'push', events: [{ data: { conversation_id: 'conv_maria' } }] });
    assert.equal((await client.next('event')).d.data.seq, 3);
    await control({ action: 'duplicate' });
    await control({ action: 'push', events: [{ data: {} }] });
    await control({ action: 'duplicate', id: 'evt_1' });
    const ids = (await client.within('event', 100)).map((f) => f.d.id);
    assert.deepEqual(ids, ['evt_1', 'evt_2', 'evt_2', 'evt_1']);

    await control({ action: 'answer', type: 'subscribe', error: { code: 'permission_denied', status: 403 } });
    await control({ action: 'answer', type: 'message.edit' });
    const denied = await request(client, 'subscribe', { topic: 'inbox' });
    assert.deepEqual([denied.t, denied.d.code, denied.d.status], ['error', 'permission_denied', 403]);
    client.send({ t: 'message.edit', id: 'c77', d: {} });
    const answers = await client.within('ack', 100);
    assert.ok(!answers.some((f) => f.id === 'c77'));
    assert.ok(!(await client.within('error', 0)).some((f) => f.id === 'c77'));
  });

  test('cell: the project\'s sockets close 4010 and later tickets name the new cell', async () => {
    const client = await connected();
    await control({ action: 'cell', project_id: 'p1', cell: 'cell-moved' });
    assert.equal((await client.closed).code, 4010);
    assert.equal(cellOf(await ticket()), 'cell-moved');
  });

  test('reset closes the connections and clears the log', async () => {
    const client = await connected();
    await fetch(`${base}/_control/reset`, { method: 'POST' });
    assert.equal((await client.closed).code, 1012);
    assert.deepEqual(await log(), { connections: [], frames: [] });
  });
});

describe('tickets against the state', () => {
  let server: Server;
  let gateway: Gateway;
  let state: State;
  let url: string;
  before(async () => {
    state = new State();
    gateway = createGateway(() => state);
    server = createServer((_, response) => response.end());
    gateway.attach(server);
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    url = `ws://127.0.0.1:${(server.address() as AddressInfo).port}/v1/realtime?cell=cell-p1`;
  });
  after(async () => {
    gateway.close();
    await new Promise((done) => server.close(done));
  });

  async function auth(ticket: string) {
    const client = await Client.open(url);
    client.send({ t: 'auth', id: 'a1', d: { ticket } });
    return client;
  }

  test('an expired ticket closes 4001; one of a user no longer a member 4003', async () => {
    const feed = feedOf(state);
    const expired = feed.issueTicket('u1', 'p1');
    feed.tickets.get(expired)!.expiresAt = Date.now() - 1;
    assert.equal((await (await auth(expired)).closed).code, 4001);
    const leaving = feed.issueTicket('u2', 'p1');
    state.members.set('p1', state.members.get('p1')!.filter((m) => m.user_id !== 'u2'));
    assert.equal((await (await auth(leaving)).closed).code, 4003);
  });

  test('re-authentication: "ack" for a fresh ticket of the same user and project, else "error"', async () => {
    const feed = feedOf(state);
    const client = await auth(feed.issueTicket('u1', 'p1'));
    await client.next('hello');
    client.send({ t: 'auth', id: 'c2', d: { ticket: feed.issueTicket('u1', 'p1') } });
    assert.deepEqual(await client.next(), { t: 'ack', id: 'c2', d: {} });
    client.send({ t: 'auth', id: 'c3', d: { ticket: feed.issueTicket('u1', 'p2') } });
    const refused = await client.next();
    assert.deepEqual([refused.t, refused.id, refused.d.status], ['error', 'c3', 401]);
    client.close();
  });
});
