// Random histories of the stand-in's own inbox model, delivered with drops, duplicates, held-back
// and replayed events and server resyncs, while pages, rereads, catch-ups and read marks land at
// random points. Once everything has settled, what the caches show is what the server holds.

import { InfiniteQueryObserver, type QueryKey } from '@tanstack/react-query';
import fc from 'fast-check';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { handleApi } from '../../../../standin/src/api.js';
import { applyChange } from '../../../../standin/src/inbox/control.js';
import { release, resetDelivery, setInboxPush, type Delivery, type Frame } from '../../../../standin/src/inbox/feed.js';
import { InboxModel, random } from '../../../../standin/src/inbox/model.js';
import { readConversation, viewerOf } from '../../../../standin/src/inbox/routes.js';
import { seedInbox } from '../../../../standin/src/inbox/seed.js';
import { State } from '../../../../standin/src/state.js';
import { VelmorClient } from '../../core/api';
import { fetchConversations, flatten } from './conversations';
import { newClient } from './fixtures';
import { filterOf, inboxKeys } from './keys';
import { fetchMessages, fetchNotes } from './messages';
import { applyRead, markRead } from './read';
import { rereadLater, startInboxRealtime, type RealtimeSource } from './realtime';
import type { InboxServer } from './server';
import { resetInboxStores } from './stores';
import type { Conversation, ConversationPages, Filter, InboxEvent, Message, MessagePages, Note, NotePages } from './types';

const PID = 'p1';
const ME = 'u1';
const FILTERS: Filter[] = [filterOf({ tab: 'all' }), filterOf({ tab: 'mine' }), filterOf({ tab: 'none' }), filterOf({ tab: 'all', status: 'pending' })];
const CHANGES = ['message_created', 'message_created', 'message_out', 'message_edited', 'message_deleted', 'reaction', 'attachment',
  'status', 'assigned', 'tags', 'contact', 'read_by_peer', 'note_created', 'note_deleted', 'skipped'] as const;
const DELIVERY: Delivery[] = ['normal', 'normal', 'normal', 'gap', 'duplicate', 'hold', 'replay'];

type Step =
  | { kind: 'change'; conv: number; change: typeof CHANGES[number]; delivery: Delivery; pick: number }
  | { kind: 'release'; replays: boolean }
  | { kind: 'more'; list: number }
  | { kind: 'open'; conv: number }
  | { kind: 'older'; conv: number }
  | { kind: 'mark'; conv: number }
  | { kind: 'resync' }
  | { kind: 'wait'; ms: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  { weight: 8, arbitrary: fc.record({ kind: fc.constant('change' as const), conv: fc.nat(7), change: fc.constantFrom(...CHANGES), delivery: fc.constantFrom(...DELIVERY), pick: fc.nat(50) }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('release' as const), replays: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('more' as const), list: fc.nat(FILTERS.length - 1) }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('open' as const), conv: fc.nat(7) }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('older' as const), conv: fc.nat(7) }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('mark' as const), conv: fc.nat(7) }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'resync' as const }) },
  { weight: 3, arbitrary: fc.record({ kind: fc.constant('wait' as const), ms: fc.integer({ min: 0, max: 700 }) }) },
);

/** The gap and duplicate test of the realtime client, for the frames of one socket. */
function tracker() {
  const seen = new Set<string>();
  const seqs = new Map<string, number>();
  return {
    accept(event: InboxEvent): { fresh: boolean; gap?: string } {
      if (event.id) {
        if (seen.has(event.id)) return { fresh: false };
        seen.add(event.id);
      }
      const cid = event.data.conversation_id;
      const seq = event.data.seq;
      if (typeof cid !== 'string' || typeof seq !== 'number') return { fresh: true };
      const known = seqs.get(cid);
      const gap = known !== undefined && seq > known + 1 ? cid : undefined;
      if (known === undefined || seq > known) seqs.set(cid, seq);
      return { fresh: true, gap };
    },
    noteSeq(cid: string, seq: number) {
      if (seq > (seqs.get(cid) ?? -Infinity)) seqs.set(cid, seq);
    },
    resetSeqs: () => seqs.clear(),
  };
}

function world(seed: number) {
  resetInboxStores();
  resetDelivery();
  const state = new State(() => Date.now());
  const model = new InboxModel(PID, () => Date.now(), seed);
  seedInbox(model, { seed, conversations: 8, long: [90], members: ['u1', 'u2'], start: Date.now() - 3_600_000 });
  state.inboxes.set(PID, model);
  const token = state.issueToken(ME, PID);
  const latency = random(seed ^ 0xabc);
  const later = <T>(value: T) => new Promise<T>((done) => setTimeout(() => done(value), Math.floor(latency() * 400)));

  // Answers are made when asked and land later, as over a network.
  const client = new VelmorClient({
    baseUrl: 'http://standin',
    token,
    fetch: async (url, init) => {
      const target = new URL(url);
      const reply = handleApi({
        method: init?.method ?? 'GET', path: target.pathname, query: target.searchParams,
        headers: init?.headers as Record<string, string>, body: Buffer.from(String(init?.body ?? '')),
      }, state);
      return later(new Response(reply.status === 204 ? null : reply.body as string, { status: reply.status, headers: reply.headers }));
    },
  });

  const feed = tracker();
  const handlers = { event: new Set<(e: InboxEvent) => void>(), resync: new Set<(r: string, c?: string) => void>() };
  const source: RealtimeSource = {
    onEvent: (_t, h) => (handlers.event.add(h), () => void handlers.event.delete(h)),
    onTyping: () => () => {},
    onResync: (h) => (handlers.resync.add(h), () => void handlers.resync.delete(h)),
  };
  // One socket: frames arrive in the order they were sent, each after the one before.
  const wire: (() => void)[] = [];
  let pumping = false;
  const pump = () => {
    if (pumping || wire.length === 0) return;
    pumping = true;
    setTimeout(() => {
      pumping = false;
      wire.shift()!();
      pump();
    }, Math.floor(latency() * 30));
  };
  const send = (deliver: () => void) => {
    wire.push(deliver);
    pump();
  };
  setInboxPush((frame: Frame) => {
    if (frame.kind !== 'event') return;
    send(() => {
      const verdict = feed.accept(frame.event as InboxEvent);
      if (!verdict.fresh) return;
      for (const h of [...handlers.event]) h(frame.event as InboxEvent);
      if (verdict.gap) for (const h of [...handlers.resync]) h('seq_gap', verdict.gap);
    });
  });
  const serverResync = () => send(() => {
    feed.resetSeqs();
    for (const h of [...handlers.resync]) h('resync');
  });

  const offline = () => Object.assign(new Error('gateway offline'), { name: 'GatewayOfflineError' });
  const server: InboxServer = {
    messaging: client.messaging,
    automation: client.automation,
    speech: client.speech,
    noteSeq: feed.noteSeq,
    command: async (type, data) => {
      if (type !== 'conversation.read' || latency() < 0.3) throw offline();
      return later(readConversation(state, PID, ME, String(data.conversation_id), data.seq));
    },
  };
  const qc = newClient();
  const env = { qc, server, reread: rereadLater };
  const live = startInboxRealtime({ qc, server, source, pid: PID, me: ME, canViewDeleted: true });
  const observers: { key: QueryKey; observer: InfiniteQueryObserver<any, any, any, any, any>; stop(): void }[] = [];
  const observe = (key: QueryKey, fetchPage: (cursor: any) => Promise<any>) => {
    const observer = new InfiniteQueryObserver(qc, {
      queryKey: key, queryFn: ({ pageParam }) => fetchPage(pageParam), initialPageParam: undefined,
      getNextPageParam: (page: { next?: unknown }) => page.next, structuralSharing: false,
    });
    observers.push({ key, observer, stop: observer.subscribe(() => {}) });
    return observer;
  };
  const lists = FILTERS.map((filter) => observe(inboxKeys.list(PID, filter), (cursor) => fetchConversations(env, PID, filter, cursor, undefined, ME)));
  const convs = () => [...model.conversations.values()];
  const feeds = new Map<string, InfiniteQueryObserver<any, any, any, any, any>>();

  async function run(s: Step) {
    const conv = 'conv' in s ? convs()[s.conv % convs().length]! : undefined;
    switch (s.kind) {
      case 'change': {
        const messages = model.messages.get(conv!.id)!;
        const message = messages[messages.length - 1 - (s.pick % Math.min(messages.length, 5))]!;
        const notes = model.notes.get(conv!.id) ?? [];
        const input: Record<string, unknown> = {
          message_id: message.id, text: `t${s.pick}`, emoji: s.pick % 3 === 0 ? null : ['👍', '🔥'][s.pick % 2],
          actor: `a${s.pick % 2}`, status: ['open', 'pending', 'resolved'][s.pick % 3], assignee_id: [ME, 'u2', undefined][s.pick % 3],
          tag_ids: s.pick % 2 ? ['tag1'] : [], contact_id: `k${s.pick % 3}`, attachment_id: `att${s.pick % 2}`,
          note_id: notes[s.pick % Math.max(1, notes.length)]?.id,
        };
        if (s.change === 'message_out') applyChange(model, conv!, 'message_created', { ...input, direction: 'out' }, s.delivery);
        else if (s.change !== 'note_deleted' || notes.length > 0) applyChange(model, conv!, s.change, input, s.delivery);
        break;
      }
      case 'release':
        release({ replays: s.replays });
        break;
      case 'more': {
        const observer = lists[s.list]!;
        if (observer.getCurrentResult().hasNextPage) void observer.fetchNextPage();
        break;
      }
      case 'open':
        if (!feeds.has(conv!.id)) {
          feeds.set(conv!.id, observe(inboxKeys.messages(PID, conv!.id), (cursor) => fetchMessages(env, PID, conv!.id, cursor)));
          observe(inboxKeys.notes(PID, conv!.id), (cursor) => fetchNotes(env, PID, conv!.id, cursor));
        }
        break;
      case 'older': {
        const observer = feeds.get(conv!.id);
        if (observer?.getCurrentResult().hasNextPage) void observer.fetchNextPage();
        break;
      }
      case 'mark': {
        const newest = Math.max(0, ...(qc.getQueryData<MessagePages>(inboxKeys.messages(PID, conv!.id))?.pages.flatMap((p) => p.rows.map((m) => m.seq)) ?? []));
        if (newest > 0) void markRead(server, PID, conv!.id, newest).then((seq) => applyRead(qc, PID, ME, conv!.id, seq), () => undefined);
        break;
      }
      case 'resync':
        serverResync();
        break;
      case 'wait':
        await vi.advanceTimersByTimeAsync(s.ms);
        break;
    }
  }

  async function settle() {
    release({ replays: true });
    // A last numbered event in every stream shows the client any gap still open.
    for (const conv of convs()) if (!conv.erased) applyChange(model, conv, 'skipped', {}, 'normal');
    for (let i = 0; i < 20; i += 1) await vi.advanceTimersByTimeAsync(1_000);
  }

  function check() {
    const viewer = viewerOf(state, PID, ME);
    const fields = (c: Conversation | ReturnType<InboxModel['record']>) => ({
      id: c.id, status: c.status, assignee_id: c.assignee_id, team_id: c.team_id, tag_ids: c.tag_ids, contact_id: c.contact_id,
      last_activity_at: c.last_activity_at, last_seq: c.last_seq, unread: c.unread, peer_read_at: c.peer_read_at ?? null,
    });
    for (const filter of FILTERS) {
      const data = qc.getQueryData<ConversationPages>(inboxKeys.list(PID, filter));
      if (!data) continue;
      const cursor = data.pages[data.pages.length - 1]!.next;
      const expected = model.list(viewer, {
        status: filter.status ?? undefined, assignee: filter.tab === 'mine' ? 'me' : filter.tab === 'none' ? 'none' : undefined, limit: 10_000,
      }).filter((c) => !cursor || Date.parse(c.last_activity_at) > Date.parse(cursor.before)
        || (c.last_activity_at === cursor.before && c.id > cursor.before_id));
      expect(flatten(data).map(fields), `list ${JSON.stringify(filter)}`).toEqual(expected.map(fields));
    }
    const msgFields = (m: Pick<Message, 'id' | 'change_seq' | 'text' | 'deleted' | 'reactions'> & { attachments: unknown[] }) => ({ id: m.id, change_seq: m.change_seq, text: m.text, deleted: m.deleted, reactions: m.reactions, attachments: m.attachments });
    for (const conv of convs()) {
      const data = qc.getQueryData<MessagePages>(inboxKeys.messages(PID, conv.id));
      if (data && !conv.erased) {
        const rows = [...new Map(data.pages.flatMap((p) => p.rows).map((m) => [m.id, m])).values()].sort((a, b) => b.seq - a.seq);
        const oldest = Math.min(...rows.map((m) => m.seq));
        const expected = model.listMessages(conv, viewer, { limit: 100_000 }).filter((m) => m.seq >= oldest);
        expect(rows.map(msgFields), `feed ${conv.id}`).toEqual(expected.map(msgFields));
      }
      const notes = qc.getQueryData<NotePages>(inboxKeys.notes(PID, conv.id));
      if (notes && !conv.erased) {
        const noteFields = (n: Note) => ({ id: n.id, deleted: n.deleted, text: n.text });
        const cached = notes.pages.flatMap((p) => p.rows).sort((a, b) => b.seq - a.seq).map(noteFields);
        expect(cached, `notes ${conv.id}`).toEqual(model.listNotes(conv, undefined, 1_000).map(noteFields));
      }
    }
  }

  function dispose() {
    live.dispose();
    for (const o of observers) o.stop();
    setInboxPush(() => {});
  }
  return { run, settle, check, dispose, model, qc };
}

describe('caches agree with the server after any history', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test('lists, feeds, notes and unread', async () => {
    await fc.assert(fc.asyncProperty(fc.integer({ min: 1, max: 1_000_000 }), fc.array(step, { minLength: 5, maxLength: 60 }), async (seed, steps) => {
      vi.useFakeTimers({ now: Date.parse('2026-03-01T12:00:00.000Z') });
      const w = world(seed);
      try {
        await vi.advanceTimersByTimeAsync(1_000);
        for (const s of steps) await w.run(s);
        await w.settle();
        w.check();
      } finally {
        w.dispose();
        vi.useRealTimers();
      }
    }), { numRuns: Number(process.env.INBOX_RUNS ?? 40) });
  }, 240_000);
});

