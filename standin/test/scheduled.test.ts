import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inboxControl } from '../src/inbox/control.js';
import { homeConversation, sendDue } from '../src/scheduled.js';
import { projectCalls } from './project_calls.js';

const project = projectCalls();
const call = project.call;

const home = () => homeConversation(project.state().inbox('p1')).id;
const changedEvents = () => project.frames().flatMap((f) => (f.kind === 'event' && f.event.type === 'messaging.scheduled.changed.v1' ? [f.event.data] : []));
const ahead = (ms: number) => new Date(project.state().now() + ms).toISOString();
const queue = (query: Record<string, string | number>) => call('u1', 'GET', '/scheduled', undefined, query).body as any[];

describe('scheduled records', () => {
  test('the samples hold every state, and approvals due past, within the hour and later', () => {
    const states = ['scheduled', 'awaiting_approval', 'sent', 'failed', 'cancelled', 'expired', 'rejected'];
    for (const wanted of states) assert.ok(queue({ state: wanted }).length > 0, wanted);
    const deadlines = queue({ state: 'awaiting_approval' }).map((r) => r.expires_at).filter(Boolean).map((at: string) => Date.parse(at) - project.state().now());
    assert.ok(deadlines.some((left) => left < 0));
    assert.ok(deadlines.some((left) => left > 0 && left < 3_600_000));
    assert.ok(deadlines.some((left) => left > 3_600_000));
  });

  test('schedule: bounds, stop words, then accepted with an event', () => {
    const path = `/conversations/${home()}/scheduled`;
    assert.equal(call('u1', 'POST', path, { client_id: 'c1', text: 'hi', send_at: ahead(29_000) }).body.code, 'validation_failed');
    const blocked = call('u1', 'POST', path, { client_id: 'c1', text: 'cash only, please', send_at: ahead(60_000) });
    assert.equal(blocked.body.code, 'message_blocked');
    assert.deepEqual(blocked.body.violations, [{ rule: 'Оплата мимо кассы', fragment: 'cash only' }]);
    assert.equal(changedEvents().length, 0);
    const made = call('u1', 'POST', path, { client_id: 'c1', text: 'card, please', send_at: ahead(31_000) });
    assert.equal(made.status, 201);
    assert.deepEqual(changedEvents(), [{ ...changedEvents()[0], scheduled_id: made.body.id, state: 'scheduled' }]);
  });

  test('edit, send now and cancel: only while scheduled, only the author or a manager', () => {
    // Ivan sees the conversation through his team.
    homeConversation(project.state().inbox('p1')).team_id = 't1';
    const [mine, ivans] = queue({ state: 'scheduled' });
    const at = (r: any) => `/conversations/${r.conversation_id}/scheduled/${r.id}`;
    assert.equal(call('u2', 'PATCH', at(mine), { send_at: ahead(120_000) }).body.code, 'permission_denied');
    assert.equal(call('u1', 'PATCH', at(ivans), { send_at: ahead(120_000), text: 'later' }).body.text, 'later');
    assert.equal(call('u1', 'POST', `${at(mine)}/send`).body.state, 'sent');
    assert.equal(call('u1', 'DELETE', at(mine)).body.code, 'conflict');
    assert.equal(call('u1', 'DELETE', at(ivans)).status, 204);
    assert.deepEqual(changedEvents().map((e) => e.state), ['scheduled', 'sent', 'cancelled']);
  });

  test('a scheduled message goes out once the clock passes its time; later ones wait', () => {
    const cid = home();
    const made = call('u1', 'POST', `/conversations/${cid}/scheduled`, { client_id: 'c2', text: 'parcel 77 ships', send_at: ahead(60_000) }).body;
    const later = queue({ state: 'scheduled' }).filter((r) => r.id !== made.id);
    sendDue(project.state(), project.state().now() + 59_000);
    assert.equal(changedEvents().length, 1);
    sendDue(project.state(), project.state().now() + 61_000);
    assert.deepEqual(queue({ state: 'sent' }).filter((r) => r.id === made.id).map((r) => r.text), ['parcel 77 ships']);
    assert.deepEqual(queue({ state: 'scheduled' }).map((r) => r.id), later.map((r) => r.id));
    assert.deepEqual(changedEvents().at(-1), { ...changedEvents().at(-1), scheduled_id: made.id, state: 'sent' });
    const feed = project.state().inbox('p1').messages.get(cid)!;
    assert.equal(feed.at(-1)!.text, 'parcel 77 ships');
  });

  test('decisions: approved once, then "approval_decided"; past the deadline "approval_expired"; a reason is required', () => {
    const held = queue({ state: 'awaiting_approval' });
    const at = (r: any) => `/conversations/${r.conversation_id}/scheduled/${r.id}`;
    const open = held.find((r) => r.expires_at && Date.parse(r.expires_at) > project.state().now() && r.text?.startsWith('We are closed'))!;
    assert.deepEqual(call('u1', 'POST', `${at(open)}/approve`, { text: 'Closed today' }).body, { state: 'sent' });
    assert.equal(call('u1', 'POST', `${at(open)}/approve`, {}).body.code, 'approval_decided');
    const late = held.find((r) => r.expires_at && Date.parse(r.expires_at) < project.state().now())!;
    assert.equal(call('u1', 'POST', `${at(late)}/approve`, {}).body.code, 'approval_expired');
    const template = held.find((r) => r.template)!;
    assert.deepEqual(call('u1', 'POST', `${at(template)}/approve`, {}).body, { state: 'failed', reason: 'channel_unavailable' });
    const other = held.find((r) => r.origin?.source === 'flow' && !r.email)!;
    assert.equal(call('u1', 'POST', `${at(other)}/reject`, { reason: ' ' }).body.code, 'validation_failed');
    assert.equal(call('u1', 'POST', `${at(other)}/reject`, { reason: 'No' }).body.state, 'rejected');
  });

  test('the project queue pages by send time and id, and filters by author and account', () => {
    const all = queue({ state: 'awaiting_approval' });
    const first = queue({ state: 'awaiting_approval', limit: 2 });
    const rest = queue({ state: 'awaiting_approval', after_send_at: first[1].send_at, after_id: first[1].id });
    assert.deepEqual([...first, ...rest].map((r) => r.id), all.map((r) => r.id));
    assert.ok(queue({ state: 'scheduled', author_id: 'u2' }).every((r) => r.author_id === 'u2'));
    assert.equal(queue({ state: 'scheduled', account_id: 'acc_mail' }).length, 0);
  });
});

describe('templates, keys, the board and the stop-word log', () => {
  test('templates only for the WhatsApp Cloud account; one with unsupported parts; a template send', () => {
    const list = call('u1', 'GET', '/channels/accounts/acc_wa/templates').body as any[];
    assert.deepEqual(list.map((t) => [t.parameter_format, t.header?.format ?? null, (t.unsupported ?? []).length > 0]), [
      ['named', 'TEXT', false], ['positional', 'document', false], ['positional', 'IMAGE', false], ['named', null, true],
    ]);
    assert.equal(call('u1', 'GET', '/channels/accounts/acc_tg/templates').body.code, 'conflict');
    const path = `/conversations/${home()}/messages`;
    const sent = call('u1', 'POST', path, { client_id: 'c9', template: { name: 'spring_sale', language: 'en', header: { type: 'image', link: 'https://cdn.test/a.png' } } });
    assert.equal(sent.body.kind, 'template');
    assert.equal(call('u1', 'POST', path, { client_id: 'c10', template: { name: 'catalog_carousel', language: 'ru' } }).body.code, 'validation_failed');
    assert.equal(call('u1', 'POST', path, { client_id: 'c11', template: { name: 'invoice', language: 'en', header: { type: 'document', attachment_id: 'nope' } } }).body.code, 'conflict');
  });

  test('the board has every field and the managers; presence has online, away and offline', () => {
    const board = call('u1', 'GET', '/analytics/live', undefined, { timezone: 'Asia/Kolkata' }).body;
    for (const field of ['as_of', 'timezone', 'waiting', 'open', 'unassigned', 'pending', 'oldest_waiting_since', 'today', 'managers']) assert.ok(field in board, field);
    assert.equal(board.timezone, 'Asia/Kolkata');
    assert.ok(board.managers.length > 0 && 'waiting' in board.managers[0]);
    const statuses = new Set((call('u1', 'GET', '/routing/presence').body as any[]).map((p) => p.status));
    assert.deepEqual([...statuses].sort(), ['away', 'offline', 'online']);
  });

  test('violations of every kind and detector; an alert comes in first and is told as a notification', () => {
    const log = call('u1', 'GET', '/moderation/violations').body as any[];
    assert.deepEqual(new Set(log.map((v) => v.kind)), new Set(['detector', 'dictionary', 'regex']));
    assert.deepEqual(new Set(log.map((v) => v.detector).filter(Boolean)), new Set(['phone', 'email', 'card', 'link', 'messenger', 'username']));
    inboxControl(project.state(), { project_id: 'p1', action: 'violation' });
    assert.equal((call('u1', 'GET', '/moderation/violations').body as any[])[0].fragment, 'cash only');
    const told = project.frames().flatMap((f) => (f.kind === 'event' && f.event.type === 'notifications.notification.created.v1' ? [f.event.data] : []));
    assert.equal(told[0]?.kind, 'moderation.alert');
  });
});
