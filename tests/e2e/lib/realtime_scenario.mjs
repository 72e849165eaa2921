// The realtime client against the stand-in's gateway, the same steps in Chromium and in the real
// program. `run(fn, arg)` runs `fn(arg)` in the page, where `window.__rt` is the started probe.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitFor } from './session.mjs';

export function realtimeSteps({ run, standin, whileOpen = () => {} }) {
  const record = () => run(() => window.__rt.record);
  const until = (what, check, timeout = 15000) => waitFor(async () => check(await record()), { what, timeout });
  const push = (events) => standin().control('realtime', { action: 'push', events });
  const gatewayLog = () => standin().control('realtime/log');
  const live = async () => (await gatewayLog()).connections.filter((c) => c.closed_by === null);
  const ids = (r) => r.events.map((e) => e.id);

  test('reaches "open" with "velmor.v1" and subscribes without a cursor', async () => {
    await until('open', (r) => r.statuses.includes('open'));
    assert.equal(await run(() => window.__rt.protocol()), 'velmor.v1');
    await until('the first resync', (r) => r.resyncs.length === 1);
    const r = await record();
    // WebDriver hands undefined over as null.
    assert.deepEqual(r.resyncs.map(([reason, conversation]) => [reason, conversation ?? null]), [['subscribed', null]]);
    assert.deepEqual(r.statuses, ['connecting', 'open']);
    const [connection] = await live();
    assert.deepEqual([connection.subprotocol, connection.user_id, connection.project_id], ['velmor.v1', 'u1', 'p1']);
    const frames = (await gatewayLog()).frames.map((f) => f.t);
    assert.deepEqual(frames, ['auth', 'subscribe']);
  });

  test('a pushed event arrives once, a duplicated one once, a gap brings a resync "seq_gap"', async () => {
    await push([{ data: { conversation_id: 'conv_anna', text: 'Где мой заказ?' } }]);
    await standin().control('realtime', { action: 'duplicate' });
    await push([{ data: { conversation_id: 'conv_anna' } }]);
    await standin().control('realtime', { action: 'gap', conversation_id: 'conv_anna' });
    await push([{ data: { conversation_id: 'conv_anna' } }]);
    await until('three events', (r) => r.events.length >= 3 && r.resyncs.length >= 2);
    const r = await record();
    assert.deepEqual(ids(r), ['evt_1', 'evt_2', 'evt_3']);
    assert.deepEqual(r.events.map((e) => [e.cursor, e.data.seq]), [['1', 4], ['2', 5], ['3', 7]]);
    assert.deepEqual(r.resyncs.at(-1), ['seq_gap', 'conv_anna']);
  });

  test('a command is answered, and its event arrives', async () => {
    const answer = await run(() => window.__rt.command('message.send', {
      conversation_id: 'conv_john', client_id: 'e2e-1', text: 'Thanks, John!',
    }));
    assert.equal(answer.message.text, 'Thanks, John!');
    await until('the new message', (r) => r.events.some((e) => e.data.message?.id === answer.message.id));
  });

  test('after "drop" the new subscription carries the last cursor and events pushed meanwhile arrive', async () => {
    const before = await record();
    const cursor = await run(() => window.__rt.tracker.cursor);
    await standin().control('realtime', { action: 'drop' });
    await push([{ data: { conversation_id: 'conv_maria', text: 'Пока вас не было' } }]);
    await until('the replayed event', (r) => r.events.length === before.events.length + 1 && r.statuses.at(-1) === 'open');
    const subscribes = (await gatewayLog()).frames.filter((f) => f.t === 'subscribe');
    assert.equal(subscribes.length, 2);
    const r = await record();
    assert.equal(r.events.at(-1).data.conversation_id, 'conv_maria');
    assert.equal(r.tickets, before.tickets + 1);
    assert.equal(r.tokens, before.tokens);
    assert.ok(Number(cursor) >= 4);
    // Nothing was lost, so the screens were not asked to reload.
    assert.equal(r.resyncs.length, before.resyncs.length);
  });

  test('close 4001: a new project token, ticket and connection', async () => {
    const before = await record();
    await standin().control('realtime', { action: 'close', code: 4001, reason: 'ticket expired' });
    await until('the new connection', (r) => r.tokens === before.tokens + 1 && r.statuses.at(-1) === 'open');
    const r = await record();
    assert.equal(r.tickets, before.tickets + 1);
    assert.equal(r.sockets.length, before.sockets.length + 1);
    assert.equal((await live()).length, 1);
  });

  whileOpen({ record, until, gatewayLog, live });

  test('close 4003: "offline" and no new connection', async () => {
    const before = await record();
    await standin().control('realtime', { action: 'close', code: 4003, reason: 'removed' });
    await until('offline', (r) => r.statuses.at(-1) === 'offline');
    await new Promise((done) => setTimeout(done, 1500));
    const r = await record();
    assert.deepEqual(r.fatal, ['forbidden']);
    assert.equal(r.sockets.length, before.sockets.length);
    assert.deepEqual(await live(), []);
  });
}
