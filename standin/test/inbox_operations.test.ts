import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inboxControl } from '../src/inbox/control.js';
import { inboxCommand, parseQuery, snippetOf } from '../src/inbox/operations.js';
import { projectCalls } from './project_calls.js';

const project = projectCalls();
const call = project.call;

const control = (input: Record<string, unknown>) => inboxControl(project.state(), { project_id: 'p1', ...input });
const model = () => project.state().inbox('p1');
const queued = () => [...model().conversations.values()].filter((c) => c.assignee_id === null && c.status === 'open');
const mine = (user = 'u1') => [...model().conversations.values()].find((c) => c.assignee_id === user && c.status === 'open')!;
/** One of u1's, in Ivan's team, so that he sees it too. */
const shared = () => [...model().conversations.values()].find((c) => c.assignee_id === 'u1' && c.status === 'open' && c.team_id === 't1')!;
const events = () => project.frames().flatMap((frame) => (frame.kind === 'event' ? [frame.event] : []));

describe('taking', () => {
  test('by hand, once; then "conflict"; the project settings refuse it', () => {
    const [first, second, third] = queued().filter((c) => c.team_id === 't1');
    assert.equal(call('u1', 'POST', `/conversations/${first!.id}/take`).body.assignee_id, 'u1');
    assert.equal(call('u2', 'POST', `/conversations/${first!.id}/take`).body.code, 'conflict');
    control({ action: 'take_settings', manual: false });
    assert.equal(call('u1', 'POST', `/conversations/${second!.id}/take`).body.code, 'take_not_allowed');
    control({ action: 'take_settings', manual: true, limit: 1 });
    assert.equal(call('u1', 'POST', `/conversations/${third!.id}/take`).body.code, 'take_limit_reached');
    control({ action: 'take_settings', limit: null });
    assert.equal(call('u1', 'POST', `/conversations/${third!.id}/take`).status, 200);
  });
});

describe('conversation writes', () => {
  test('status answers the status and the new seq', () => {
    const conv = mine();
    const answer = call('u1', 'POST', `/conversations/${conv.id}/status`, { status: 'resolved' });
    assert.deepEqual(answer.body, { status: 'resolved', seq: conv.last_seq });
    assert.equal(call('u1', 'POST', `/conversations/${conv.id}/status`, { status: 'closed' }).body.code, 'validation_failed');
  });

  test('assignment checks the assignee the member saw and that the new one is a member', () => {
    const conv = mine();
    assert.equal(call('u1', 'POST', `/conversations/${conv.id}/assign`, { assignee_id: 'u2', expected_assignee_id: null }).body.code, 'conflict');
    assert.equal(call('u1', 'POST', `/conversations/${conv.id}/assign`, { assignee_id: 'u9', expected_assignee_id: 'u1' }).body.code, 'validation_failed');
    assert.equal(call('u1', 'POST', `/conversations/${conv.id}/assign`, { assignee_id: 'u2', expected_assignee_id: 'u1' }).body.assignee_id, 'u2');
    assert.equal(call('u1', 'POST', `/conversations/${conv.id}/assign`, { assignee_id: null, expected_assignee_id: 'u2' }).body.assignee_id, null);
  });

  test('tags: known ones only, at most 20', () => {
    const conv = mine();
    control({ action: 'tags', conversation_id: conv.id, tag_ids: Array.from({ length: 19 }, (_, i) => `x${i}`) });
    assert.equal(call('u1', 'PATCH', `/conversations/${conv.id}/tags`, { add: ['nope'] }).body.code, 'validation_failed');
    assert.equal(call('u1', 'PATCH', `/conversations/${conv.id}/tags`, { add: ['tag1'] }).body.tag_ids.length, 20);
    assert.equal(call('u1', 'PATCH', `/conversations/${conv.id}/tags`, { add: ['tag2'] }).body.code, 'validation_failed');
    assert.deepEqual(call('u1', 'PATCH', `/conversations/${conv.id}/tags`, { remove: ['tag1'] }).body.tag_ids.includes('tag1'), false);
  });

  test('a note is deleted by its author only', () => {
    const conv = shared();
    const note = model().addNote(conv, 'u2', 'by Ivan');
    assert.equal(call('u1', 'DELETE', `/conversations/${conv.id}/notes/${note.id}`).body.code, 'permission_denied');
    assert.equal(call('u2', 'DELETE', `/conversations/${conv.id}/notes/${note.id}`).status, 204);
    assert.equal(call('u2', 'DELETE', `/conversations/${conv.id}/notes/${note.id}`).status, 404);
  });
});

describe('message operations', () => {
  function ownMessage() {
    const conv = shared();
    const message = model().addMessage(conv, { direction: 'out', text: 'hello', author_id: 'u1' });
    project.frames().length = 0;
    return { conv, message };
  }

  test('REST edit, react and delete leave their outcome events; a repeat answers the same and changes nothing more', () => {
    const { conv, message } = ownMessage();
    const path = `/conversations/${conv.id}/messages/${message.id}`;
    assert.equal(call('u1', 'PATCH', path, { operation_id: 'op1', text: 'hi' }).status, 200);
    assert.equal(call('u1', 'PUT', `${path}/reaction`, { operation_id: 'op2', emoji: '👍' }).status, 200);
    assert.equal(call('u1', 'PUT', `${path}/reaction`, { operation_id: 'op2', emoji: '👍' }).status, 200);
    assert.equal(call('u1', 'DELETE', path, undefined, { operation_id: 'op3' }).status, 200);
    assert.deepEqual(events().map((e) => [e.type, e.data.change ?? null]), [
      ['messaging.message.changed.v1', 'edited'],
      ['messaging.message.reaction.v1', null],
      ['messaging.message.changed.v1', 'deleted'],
    ]);
    assert.equal(message.text, 'hi');
    assert.deepEqual(message.reactions, [{ actor_kind: 'member', actor: 'u1', emoji: '👍' }]);
    assert.equal(call('u1', 'DELETE', path, undefined, { operation_id: 'op4' }).body.code, 'conflict');
  });

  test("another member's message is not edited or deleted; the refusal switch fails operations with its code", () => {
    const { conv, message } = ownMessage();
    const path = `/conversations/${conv.id}/messages/${message.id}`;
    assert.equal(call('u2', 'DELETE', path, undefined, { operation_id: 'op1' }).body.code, 'permission_denied');
    control({ action: 'refuse', error_code: 'timeout' });
    assert.equal(call('u1', 'DELETE', path, undefined, { operation_id: 'op2' }).status, 200);
    assert.equal(message.deleted, false);
    const failed = events().at(-1)!;
    assert.equal(failed.type, 'messaging.operation.failed.v1');
    assert.deepEqual([failed.data.operation_id, failed.data.error_code], ['op2', 'timeout']);
  });

  test('the gateway commands of an inbox conversation reach the model; others are left to the feed', () => {
    const { conv, message } = ownMessage();
    const run = inboxCommand(project.state(), 'u1', 'p1', 'message.react', {
      conversation_id: conv.id, message_id: message.id, operation_id: 'op9', emoji: '🔥',
    });
    assert.ok(run);
    run();
    assert.equal(message.reactions[0]!.emoji, '🔥');
    const read = inboxCommand(project.state(), 'u1', 'p1', 'conversation.read', { conversation_id: conv.id, seq: conv.last_seq })!();
    assert.deepEqual(read, { last_read_seq: conv.last_seq });
    assert.equal(inboxCommand(project.state(), 'u1', 'p1', 'message.react', { conversation_id: 'conv_anna' }), undefined);
    assert.equal(inboxCommand(project.state(), 'u1', 'p1', 'message.send', { conversation_id: conv.id }), undefined);
  });
});

describe('message search', () => {
  test('quoted phrases and minus words', () => {
    assert.deepEqual(parseQuery('"когда будет" доставка -счёт -'), { terms: ['когда будет', 'доставка'], excluded: ['счёт'] });
  });

  test('marks count code points: an emoji before a match is one character', () => {
    const found = snippetOf('🙂 Когда будет ДОСТАВКА?', ['доставка']);
    assert.deepEqual(found, { snippet: '🙂 Когда будет ДОСТАВКА?', marks: [[14, 22]] });
    assert.equal(Array.from(found!.snippet).slice(14, 22).join(''), 'ДОСТАВКА');
    assert.equal(snippetOf('nothing here', ['доставка']), null);
  });

  test('hits of visible conversations, newest first, paged by time and id, each once', () => {
    const conv = mine();
    model().addMessage(conv, { text: 'Где моя посылка 📦 с доставкой?' });
    const first = call('u1', 'GET', '/search/messages', undefined, { q: 'посылка', size: 20 }).body.hits;
    assert.equal(first[0].conversation_id, conv.id);
    assert.deepEqual(first[0].marks, [[8, 15]]);
    const pages: any[] = [];
    let cursor: Record<string, string> = {};
    for (;;) {
      const page = call('u1', 'GET', '/search/messages', undefined, { q: 'доставка', size: 20, ...cursor }).body.hits as any[];
      pages.push(...page);
      if (page.length < 20) break;
      const last = page.at(-1);
      cursor = { before: last.sent_at, before_id: last.message_id };
    }
    assert.ok(pages.length > 20);
    assert.equal(new Set(pages.map((hit) => hit.message_id)).size, pages.length);
    for (let i = 1; i < pages.length; i += 1) assert.ok(Date.parse(pages[i - 1].sent_at) >= Date.parse(pages[i].sent_at));
    const excluded = call('u1', 'GET', '/search/messages', undefined, { q: 'доставка -когда', size: 20 }).body.hits;
    assert.equal(excluded.length, 0);
    // Ivan sees only his team's and his own conversations.
    const ivan = call('u2', 'GET', '/search/messages', undefined, { q: 'доставка', size: 100 }).body.hits as any[];
    for (const hit of ivan) assert.ok(model().visible(model().conversations.get(hit.conversation_id)!, { userId: 'u2', visibility: 'team', teamIds: ['t1'], viewDeleted: false }));
  });
});
