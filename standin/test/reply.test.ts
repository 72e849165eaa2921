import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { DEMO_USER } from '../src/state.js';
import { Client, type Frame } from './gateway_client.js';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();
const clients: Client[] = [];
afterEach(() => {
  for (const client of clients.splice(0)) client.socket.terminate();
});

async function projectToken(): Promise<string> {
  const base = standin.base();
  const session = (await callJson(base, 'POST', '/v1/auth/device/login', { ...DEMO_USER, device: { name: 'Test', platform: 'macos' } })).body.session_token;
  return (await callJson(base, 'POST', '/v1/auth/token', { project_id: 'p1' }, session)).body.access_token;
}

async function subscribed(token: string): Promise<Client> {
  const ticket = (await callJson(standin.base(), 'POST', '/v1/realtime/tickets', {}, token)).body.ticket as string;
  const cell = ticket.slice(0, ticket.indexOf('.'));
  const client = await Client.open(`${standin.base().replace('http', 'ws')}/v1/realtime?cell=${encodeURIComponent(cell)}`);
  clients.push(client);
  client.send({ t: 'auth', id: 'a', d: { ticket } });
  await client.next('hello');
  client.send({ t: 'subscribe', id: 's', d: { topic: 'inbox' } });
  await client.next('ack');
  return client;
}

async function request(client: Client, t: string, d: Record<string, unknown>, id: string): Promise<Frame> {
  client.send({ t, id, d });
  for (;;) {
    const frame = await client.next();
    if ((frame.t === 'ack' || frame.t === 'error') && frame.id === id) return frame;
  }
}

async function firstConversation(token: string): Promise<string> {
  return (await callJson(standin.base(), 'GET', '/v1/projects/p1/conversations?limit=1', undefined, token)).body.conversations[0].id;
}

const feed = async (token: string, cid: string) =>
  (await callJson(standin.base(), 'GET', `/v1/projects/p1/conversations/${cid}/messages?limit=200`, undefined, token)).body.messages as any[];

describe('replies into the inbox', () => {
  test('one stored message per client id, whether it came by the gateway or by HTTP; the echo carries the client id', async () => {
    const token = await projectToken();
    const cid = await firstConversation(token);
    const client = await subscribed(token);
    const d = { conversation_id: cid, client_id: 'k-1', text: 'Добрый день!' };
    const ack = await request(client, 'message.send', d, 'c1');
    assert.equal(ack.t, 'ack');
    // The echo goes out before the ack.
    const event = client.frames.find((frame) => frame.t === 'event')!;
    assert.deepEqual([event.d.type, event.d.data.client_id, event.d.data.message_id], ['messaging.message.created.v1', 'k-1', ack.d.message.id]);
    const again = await callJson(standin.base(), 'POST', `/v1/projects/p1/conversations/${cid}/messages`, { client_id: 'k-1', text: 'Добрый день!' }, token);
    assert.deepEqual([again.status, again.body.id], [200, ack.d.message.id]);
    const fresh = await callJson(standin.base(), 'POST', `/v1/projects/p1/conversations/${cid}/messages`, { client_id: 'k-2', text: 'Hi' }, token);
    assert.equal(fresh.status, 201);
    const rows = (await feed(token, cid)).filter((m) => m.client_id === 'k-1' || m.client_id === 'k-2');
    assert.deepEqual(rows.map((m) => [m.client_id, m.direction, m.author_id, m.status]), [['k-2', 'out', 'u1', 'sent'], ['k-1', 'out', 'u1', 'sent']]);
  });

  test('refusals: nothing to send, a text over the limit, an unknown quote', async () => {
    const token = await projectToken();
    const cid = await firstConversation(token);
    const path = `/v1/projects/p1/conversations/${cid}/messages`;
    for (const [body, status, code] of [
      [{ client_id: 'a', text: '  ' }, 422, 'validation_failed'],
      [{ client_id: 'b', text: 'x'.repeat(20_001) }, 422, 'validation_failed'],
      [{ client_id: 'c', text: 'x', reply_to_message_id: 'nope' }, 404, 'not_found'],
      [{ client_id: 'd', attachment_id: 'no-file' }, 409, 'conflict'],
    ] as const) {
      const answer = await callJson(standin.base(), 'POST', path, body, token);
      assert.deepEqual([answer.status, answer.body.code], [status, code]);
    }
  });

  test('notes: named by the page, once per id, mentions of members only', async () => {
    const token = await projectToken();
    const cid = await firstConversation(token);
    const path = `/v1/projects/p1/conversations/${cid}/notes`;
    const first = await callJson(standin.base(), 'POST', path, { note_id: 'n-1', text: 'Позвонить @ivan', mentions: ['u2'] }, token);
    assert.deepEqual([first.status, first.body.id, first.body.mentions], [201, 'n-1', ['u2']]);
    assert.equal((await callJson(standin.base(), 'POST', path, { note_id: 'n-1', text: 'Позвонить @ivan', mentions: ['u2'] }, token)).status, 200);
    const stranger = await callJson(standin.base(), 'POST', path, { note_id: 'n-2', text: 'x', mentions: ['nobody'] }, token);
    assert.deepEqual([stranger.status, stranger.body.code], [422, 'validation_failed']);
  });

  test('refused connections: upgrades are turned away until the fault is lifted', async () => {
    const token = await projectToken();
    await callJson(standin.base(), 'POST', '/_control/realtime', { action: 'refuse_connections' });
    await assert.rejects(subscribed(token), /503/);
    await callJson(standin.base(), 'POST', '/_control/realtime', { action: 'refuse_connections', on: false });
    assert.ok(await subscribed(token));
    const log = (await callJson(standin.base(), 'GET', '/_control/realtime/log')).body.connections;
    assert.deepEqual(log.map((c: { closed_by: string | null }) => c.closed_by), ['refused', null]);
  });

  test('close_on drops the socket when the next frame of a type arrives, before or after handling it', async () => {
    const token = await projectToken();
    const cid = await firstConversation(token);
    for (const [when, stored] of [['before', 0], ['after', 1]] as const) {
      await callJson(standin.base(), 'POST', '/_control/realtime', { action: 'close_on', type: 'message.send', when });
      const client = await subscribed(token);
      client.send({ t: 'message.send', id: 'c1', d: { conversation_id: cid, client_id: `k-${when}`, text: 'hello' } });
      await client.closed;
      assert.equal((await feed(token, cid)).filter((m) => m.client_id === `k-${when}`).length, stored);
    }
  });
});

describe('attachment links', () => {
  test('a sent photo gets a link on the stand-in\'s own origin that serves a picture, until the links go stale', async () => {
    const token = await projectToken();
    const cid = await firstConversation(token);
    const upload = await fetch(`${standin.base()}/v1/projects/p1/files?kind=image&name=shot.png&file_id=f-1`, {
      method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'image/png' }, body: Buffer.from('png'),
    });
    assert.equal(upload.status, 201);
    const sent = await callJson(standin.base(), 'POST', `/v1/projects/p1/conversations/${cid}/messages`, { client_id: 'k-photo', attachment_id: 'f-1' }, token);
    assert.deepEqual([sent.status, sent.body.kind, sent.body.attachments[0].state], [201, 'photo', 'ready']);
    const path = `/v1/projects/p1/conversations/${cid}/messages/${sent.body.id}/attachments/f-1/link`;
    const link = await callJson(standin.base(), 'GET', `${path}?variant=original&inline=true`, undefined, token);
    assert.ok(link.body.url.startsWith(`${standin.base()}/v1/media/`), link.body.url);
    const picture = await fetch(link.body.url);
    assert.deepEqual([picture.status, picture.headers.get('content-type')], [200, 'image/png']);
    assert.equal((await callJson(standin.base(), 'GET', `${path}?variant=preview`, undefined, token)).status, 404);
    await callJson(standin.base(), 'POST', '/_control/realtime', { action: 'stale_links' });
    assert.equal((await fetch(link.body.url)).status, 404);
  });
});
