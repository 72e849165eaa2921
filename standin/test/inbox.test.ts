import { GALLERY_IDS } from '../src/inbox/gallery.js';
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { handleApi } from '../src/api.js';
import { bulkControl } from '../src/inbox/bulk.js';
import { inboxControl } from '../src/inbox/control.js';
import { release, setInboxPush, type Frame } from '../src/inbox/feed.js';
import { MAIL_CONVERSATIONS } from '../src/inbox/mail.js';
import { VISIT_CONVERSATIONS } from '../src/inbox/visits.js';
import { State } from '../src/state.js';

let state: State;
const tokens = new Map<string, string>();

beforeEach(() => {
  state = new State();
  tokens.clear();
});

function call(user: string, method: string, path: string, query: Record<string, string | number | undefined> = {}, body?: unknown) {
  let token = tokens.get(user);
  if (!token) tokens.set(user, (token = state.issueToken(user, 'p1')));
  const search = new URLSearchParams();
  for (const [name, value] of Object.entries(query)) if (value !== undefined) search.set(name, String(value));
  const reply = handleApi({
    method, path: `/v1/projects/p1${path}`, query: search, headers: { authorization: `Bearer ${token}` },
    body: Buffer.from(body === undefined ? '' : JSON.stringify(body)),
  }, state);
  return { status: reply.status, body: typeof reply.body === 'string' ? JSON.parse(reply.body) : reply.body as any };
}

function control(input: Record<string, unknown>) {
  const reply = inboxControl(state, input);
  return typeof reply.body === 'string' ? JSON.parse(reply.body) : undefined;
}

/** Every conversation of a filter, page by page through the keyset cursor. */
function walk(user: string, filter: Record<string, string> = {}) {
  const seen: any[] = [];
  let cursor: { before?: string; before_id?: string } = {};
  for (;;) {
    const page = call(user, 'GET', '/conversations', { ...filter, ...cursor, limit: 50 }).body.conversations as any[];
    seen.push(...page);
    if (page.length < 50) return seen;
    const last = page[page.length - 1];
    cursor = { before: last.last_activity_at, before_id: last.id };
  }
}

const newestFirst = (a: any, b: any) => Date.parse(b.last_activity_at) - Date.parse(a.last_activity_at) || (a.id < b.id ? 1 : -1);

describe('the inbox model', () => {
  test('the sample: about 400 conversations, every status, some 60 queued, long feeds, ties, UUIDs, every kind', () => {
    const model = state.inbox('p1');
    // The gallery, the composer's and the client card's conversations come on top of the sample, as do the letters.
    const extra = new Set<string>([...GALLERY_IDS, ...Object.values(VISIT_CONVERSATIONS)]);
    const all = [...model.conversations.values()].filter((c) => !extra.has(c.id));
    assert.equal(all.length, 400 + Object.keys(MAIL_CONVERSATIONS).length);
    assert.deepEqual(new Set(all.map((c) => c.status)), new Set(['open', 'pending', 'resolved']));
    const queued = all.filter((c) => c.assignee_id === null && c.status === 'open').length;
    assert.ok(queued >= 55 && queued <= 90, `queued ${queued}`);
    const lengths = all.map((c) => model.messages.get(c.id)!.length).sort((a, b) => b - a);
    assert.equal(lengths[0], 5_000);
    assert.ok(lengths[3]! > 1_000 && lengths[10]! < 20);
    const times = all.map((c) => c.last_activity_at);
    assert.ok(new Set(times).size < times.length, 'some conversations share their time');
    const kinds = new Set([...model.messages.values()].flat().map((m) => m.kind));
    assert.ok(['text', 'photo', 'call', 'template', 'system'].every((kind) => kinds.has(kind)));
    assert.match(all[0]!.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const mail = new Set<string>(Object.values(MAIL_CONVERSATIONS));
    assert.ok(new Set(all.filter((c) => !mail.has(c.id)).map((c) => c.account_id)).size === 5);
    assert.ok([...model.notes.values()].flat().some((n) => n.mentions.length > 0));
  });

  test('a list\'s pages give each conversation once, newest first, for every filter and visibility', () => {
    for (const [user, filter] of [['u1', {}], ['u1', { assignee: 'me' }], ['u1', { assignee: 'none' }], ['u1', { status: 'pending' }],
      ['u1', { tag: 'tag2' }], ['u3', {}], ['u2', {}]] as const) {
      const rows = walk(user, filter);
      const ids = rows.map((c) => c.id);
      assert.equal(new Set(ids).size, ids.length, `${user} ${JSON.stringify(filter)}: no repeats`);
      assert.deepEqual(ids, [...rows].sort(newestFirst).map((c) => c.id));
      const model = state.inbox('p1');
      const expected = [...model.conversations.values()].filter((c) => model.visible(c, { userId: user, visibility: user === 'u3' ? 'own' : user === 'u2' ? 'team' : 'all', teamIds: user === 'u2' ? ['t1'] : ['t2'], viewDeleted: false }));
      if (Object.keys(filter).length === 0) assert.equal(rows.length, expected.length);
    }
    assert.ok(walk('u3').every((c) => c.assignee_id === 'u3'));
  });

  test('grown to 3,000 conversations for a benchmark: each once, in order; a second call and a smaller total add none', () => {
    const grown = bulkControl(state, { total: 3_000 });
    assert.equal(grown.status, 200);
    // The sample's 5,000-message feed stays the longest.
    const { longest } = JSON.parse(String(grown.body));
    assert.equal(state.inbox('p1').messages.get(longest)?.length, 5_000);
    assert.equal(bulkControl(state, { total: 100 }).status, 200);
    assert.equal(bulkControl(state, { total: 1.5 }).status, 400);
    const rows = walk('u1');
    assert.equal(rows.length, state.inbox('p1').conversations.size);
    assert.equal(rows.length, 3_000);
    assert.equal(new Set(rows.map((c) => c.id)).size, rows.length);
    assert.deepEqual(rows.map((c) => c.id), [...rows].sort(newestFirst).map((c) => c.id));
  });

  test('after_seq walks ascend and catch every change, also to old messages', () => {
    const conv = walk('u1')[3];
    const base = conv.last_seq;
    const first = control({ action: 'message_created', conversation_id: conv.id, text: 'one' });
    const feed = call('u1', 'GET', `/conversations/${conv.id}/messages`, { limit: 60 }).body.messages;
    control({ action: 'message_edited', conversation_id: conv.id, message_id: feed[feed.length - 1].id, text: 'fixed' });
    control({ action: 'reaction', conversation_id: conv.id, message_id: first.message_id, emoji: '🔥' });
    for (let i = 0; i < 5; i += 1) control({ action: 'message_created', conversation_id: conv.id, direction: 'out' });
    const got: any[] = [];
    let after = base;
    for (;;) {
      const page = call('u1', 'GET', `/conversations/${conv.id}/messages`, { after_seq: after, limit: 3 }).body.messages as any[];
      got.push(...page);
      if (page.length < 3) break;
      after = Math.max(...page.map((m) => m.change_seq));
    }
    const seqs = got.map((m) => m.change_seq);
    assert.deepEqual(seqs, [...seqs].sort((a, b) => a - b));
    assert.equal(got.length, 7); // the reacted message once, the edited one, five new
    assert.equal(got.find((m) => m.id === feed[feed.length - 1].id).text, 'fixed');
  });

  test('feed pages by message id, newest first, each message once', () => {
    const long = [...state.inbox('p1').conversations.values()][0]!;
    const ids: string[] = [];
    let before: string | undefined;
    for (;;) {
      const page = call('u1', 'GET', `/conversations/${long.id}/messages`, { before_id: before, limit: 60 }).body.messages as any[];
      ids.push(...page.map((m) => m.id));
      if (page.length < 60) break;
      before = page[page.length - 1].id;
    }
    assert.equal(ids.length, 5_000);
    assert.equal(new Set(ids).size, 5_000);
  });

  test('unread counts incoming after the read mark; mark_read never reads past the stream', () => {
    const conv = walk('u1', { assignee: 'me' })[0];
    const read = call('u1', 'POST', `/conversations/${conv.id}/read`, {}, { seq: conv.last_seq + 50 });
    assert.deepEqual(read.body, { last_read_seq: conv.last_seq });
    control({ action: 'message_created', conversation_id: conv.id });
    control({ action: 'message_created', conversation_id: conv.id, direction: 'out' });
    control({ action: 'message_created', conversation_id: conv.id, history: true });
    control({ action: 'message_created', conversation_id: conv.id, email: { auto: true } });
    const after = call('u1', 'GET', `/conversations/${conv.id}`).body;
    assert.equal(after.unread, 1);
    assert.equal(after.last_seq, conv.last_seq + 4);
    assert.equal(call('u1', 'POST', `/conversations/${conv.id}/read`, {}, {}).status, 422);
  });

  test('erased: not found, and gone from lists; another member\'s conversation is not found for "own"', () => {
    const [conv, other] = walk('u1', { assignee: 'me' });
    control({ action: 'erased', conversation_id: conv.id });
    assert.equal(call('u1', 'GET', `/conversations/${conv.id}`).status, 404);
    assert.ok(!walk('u1').some((c) => c.id === conv.id));
    assert.equal(call('u3', 'GET', `/conversations/${other.id}`).status, 404);
  });

  test('a deleted message keeps its text only for members who may see deleted content', () => {
    const conv = walk('u1')[5];
    const { message_id } = control({ action: 'message_created', conversation_id: conv.id, text: 'secret' });
    control({ action: 'message_deleted', conversation_id: conv.id, message_id });
    control({ action: 'assigned', conversation_id: conv.id, assignee_id: 'u3' });
    const byOwner = call('u1', 'GET', `/conversations/${conv.id}/messages`).body.messages[0];
    const byOperator = call('u3', 'GET', `/conversations/${conv.id}/messages`).body.messages[0];
    assert.deepEqual([byOwner.text, byOwner.deleted], ['secret', true]);
    assert.deepEqual([byOperator.text, byOperator.deleted], [null, true]);
  });
});

describe('delivery of inbox events', () => {
  test('each mode: normal, gap, duplicate, held back behind a later event, replayed later under a new id', () => {
    const frames: Frame[] = [];
    const previous = setInboxPush((frame) => frames.push(frame));
    try {
      const conv = walk('u1')[0];
      const seqOf = (f: Frame) => (f.kind === 'event' ? f.event.data.seq : undefined);
      const start = conv.last_seq;
      control({ action: 'message_created', conversation_id: conv.id });
      control({ action: 'status', conversation_id: conv.id, status: 'pending', delivery: 'gap' });
      control({ action: 'tags', conversation_id: conv.id, tag_ids: ['tag1'], delivery: 'duplicate' });
      control({ action: 'message_created', conversation_id: conv.id, delivery: 'hold' });
      control({ action: 'read_by_peer', conversation_id: conv.id, delivery: 'replay' });
      control({ action: 'typing', conversation_id: conv.id, actor_kind: 'contact' });
      release({ replays: true });
      const events = frames.filter((f) => f.kind === 'event');
      assert.deepEqual(events.map(seqOf), [1, 3, 3, 5, 4, 5].map((n) => start + n));
      const ids = events.map((f) => (f.kind === 'event' ? f.event.id : ''));
      assert.equal(ids[1], ids[2]);
      assert.notEqual(ids[5], ids[3]);
      assert.ok(ids[5]!.startsWith(ids[3]!));
      assert.deepEqual(frames.filter((f) => f.kind === 'typing').map((f) => f.kind === 'typing' && f.data.actor_kind), ['contact']);
      const first = events[0]!.kind === 'event' ? events[0]!.event : undefined;
      assert.equal(first?.type, 'messaging.message.created.v1');
      assert.equal(first?.data.conversation_id, conv.id);
    } finally {
      setInboxPush(previous);
    }
  });

  test('a burst makes many events in order per conversation', () => {
    const frames: Frame[] = [];
    const previous = setInboxPush((frame) => frames.push(frame));
    try {
      control({ action: 'burst', count: 100, conversations: 7 });
      assert.equal(frames.length, 100);
      const byConv = new Map<unknown, number[]>();
      for (const f of frames) if (f.kind === 'event') byConv.set(f.event.data.conversation_id, [...(byConv.get(f.event.data.conversation_id) ?? []), f.event.data.seq as number]);
      assert.equal(byConv.size, 7);
      for (const seqs of byConv.values()) assert.ok(seqs.every((s, i) => i === 0 || s === seqs[i - 1]! + 1));
    } finally {
      setInboxPush(previous);
    }
  });
});
