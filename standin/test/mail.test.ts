import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { handleApi } from '../src/api.js';
import { MAIL_CONTACT, MAIL_CONVERSATIONS, MERGED_CONTACT } from '../src/inbox/mail.js';
import { State } from '../src/state.js';

let state: State;
let token: string;

beforeEach(() => {
  state = new State();
  token = state.issueToken('u1', 'p1');
});

function call(method: string, path: string, body?: unknown, query: Record<string, string> = {}) {
  const reply = handleApi({
    method, path: `/v1/projects/p1${path}`, query: new URLSearchParams(query),
    headers: { authorization: `Bearer ${token}`, host: '127.0.0.1:4000' },
    body: Buffer.from(body === undefined ? '' : JSON.stringify(body)),
  }, state);
  const text = typeof reply.body === 'string' ? reply.body : reply.body === undefined ? '' : JSON.stringify(reply.body);
  let parsed: any = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    // HTML stays text.
  }
  return { status: reply.status, headers: reply.headers ?? {}, body: parsed };
}

const feed = (cid: string) => call('GET', `/conversations/${cid}/messages`, undefined, { limit: '50' }).body.messages as any[];

describe('the sample mail', () => {
  test('letters carry their e-mail parts: threads, an auto-reply, an unverified sender, each delivery error', () => {
    const thread = feed(MAIL_CONVERSATIONS.thread);
    assert.ok(thread.some((m) => m.email.auto === true));
    assert.deepEqual(thread.filter((m) => m.status === 'failed').map((m) => m.error_code).sort(), ['mailbox_full', 'mailbox_not_found', 'other']);
    assert.ok(thread.some((m) => m.email.references.length > 0 && m.email.in_reply_to));
    assert.ok(feed(MAIL_CONVERSATIONS.hostile).some((m) => m.email.authenticated === false));
  });

  test('the HTML comes with a sandboxing policy naming its picture origins; other letters have none', () => {
    const letter = feed(MAIL_CONVERSATIONS.newsletter)[0];
    const answer = call('GET', `/conversations/${MAIL_CONVERSATIONS.newsletter}/messages/${letter.id}/html`);
    assert.equal(answer.status, 200);
    assert.match(answer.headers['content-type']!, /^text\/html/);
    assert.match(answer.headers['content-security-policy']!, /^sandbox; default-src 'none'; img-src 'self' data: http:\/\/127\.0\.0\.1:\d+;/);
    assert.match(answer.body, /http:\/\/127\.0\.0\.1:4000\/v1\/mail-images\/logo\.png/);
    const plain = feed(MAIL_CONVERSATIONS.thread)[0];
    assert.equal(call('GET', `/conversations/${MAIL_CONVERSATIONS.thread}/messages/${plain.id}/html`).status, 404);
  });

  test('starting a conversation: each refusal, an existing conversation, a new one', () => {
    const start = (body: Record<string, unknown>) => call('POST', '/conversations', body);
    assert.equal(start({ account_id: 'acc2', address: 'nope' }).body.code, 'validation_failed');
    assert.equal(start({ account_id: 'acc1', address: 'a@b.co' }).body.code, 'not_supported');
    assert.equal(start({ account_id: 'gone', address: 'a@b.co' }).body.code, 'not_found');
    assert.equal(start({ account_id: 'acc2', contact_id: 'contact_no_email' }).body.code, 'no_email');
    assert.equal(start({ account_id: 'acc2', address: 'hidden@client.example' }).body.code, 'conversation_not_visible');
    assert.equal(start({ account_id: 'acc2', address: 'Olga.Belova@client.example' }).body.id, MAIL_CONVERSATIONS.thread);
    const created = start({ account_id: 'acc2', address: 'new@client.example' });
    assert.equal(created.status, 201);
    assert.notEqual(created.body.id, MAIL_CONVERSATIONS.thread);
  });
});

describe('around the client', () => {
  test('a merged contact leads to the survivor, whose details reveal until asked too often', () => {
    assert.equal(call('GET', `/contacts/${MERGED_CONTACT}`).body.merged_into, MAIL_CONTACT);
    assert.ok(call('GET', `/contacts/${MAIL_CONTACT}`).body.identities.length > 1);
    const reveal = () => call('POST', `/contacts/${MAIL_CONTACT}/reveal`);
    for (let i = 0; i < 3; i += 1) assert.equal(reveal().body.phone, '+7 999 123-45-67');
    assert.equal(reveal().body.code, 'rate_limited');
  });

  test('deals of the conversation, a new deal, and a second run refused until replaced', () => {
    const deals = () => call('GET', '/deals', undefined, { conversation: MAIL_CONVERSATIONS.thread }).body.deals as any[];
    assert.equal(deals().length, 1);
    assert.equal(call('POST', '/deals', { title: 'Ещё', pipeline_id: 'pl1', conversation_id: MAIL_CONVERSATIONS.thread, amount: '10.5' }).status, 201);
    assert.equal(deals().length, 2);
    assert.equal(call('POST', '/deals', { title: 'x', pipeline_id: 'pl3' }).body.code, 'validation_failed');
    const run = (replace: boolean) => call('POST', '/automation/flows/fl1/runs', { conversation_id: MAIL_CONVERSATIONS.thread, replace });
    assert.equal(run(false).status, 201);
    assert.equal(run(false).body.code, 'run_active');
    assert.equal(run(true).status, 201);
    assert.equal(call('POST', '/automation/flows/fl3/runs', { conversation_id: 'c' }).body.code, 'conflict');
    const active = call('GET', '/automation/runs', undefined, { conversation_id: MAIL_CONVERSATIONS.thread, state: 'active' }).body.runs as any[];
    assert.equal(active.length, 1);
    assert.equal(call('POST', `/automation/runs/${active[0].id}/stop`).body.state, 'stopped');
  });
});
