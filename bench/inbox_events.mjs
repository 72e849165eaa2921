#!/usr/bin/env node
// Inbox event benchmark: the cost of one realtime event from its frame to the rows the screens
// read (parse, duplicate and gap test, the event table over the caches, the lists flattened and a
// conversation read again), with 10,000 conversations in three cached lists and an open feed of
// 5,000 messages. Prints the median and p99 per event, a burst of 100 events beside the 16.7 ms of
// one frame, and the ratio to the baseline: parsing and the duplicate and gap test of the same
// frames alone.
//
// usage: node bench/inbox_events.mjs [events]
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { ROOT } from '../tests/e2e/lib/session.mjs';
import { bundle } from '../tests/e2e/lib/page_bundle.mjs';

const EVENTS = Number(process.argv[2] ?? 3_000);
const src = join(ROOT, 'web', 'src', 'inbox', 'data');
// The entry sits in the web project for a moment, so that its packages resolve.
const entry = join(ROOT, 'web', `.inbox-bench-${process.pid}.ts`);
writeFileSync(entry, `
export { QueryClient } from '@tanstack/react-query';
export { applyInboxEvent } from '${src}/events';
export { findInLists, flatten } from '${src}/conversations';
export { filterOf, inboxKeys } from '${src}/keys';
`);
globalThis.window = globalThis;
// The build's settings, as the page build defines them.
globalThis.__VELMOR_API_ORIGIN__ = 'https://api.velmor.test';
globalThis.__VELMOR_PANEL_ORIGIN__ = 'https://app.velmor.test';
globalThis.location ??= new URL('https://api.velmor.test/');
// The page's modules listen for window events the benchmark never sends.
globalThis.addEventListener ??= () => {};
globalThis.removeEventListener ??= () => {};
globalThis.document ??= { visibilityState: 'visible', addEventListener() {}, removeEventListener() {}, documentElement: {} };
try {
  // eslint-disable-next-line no-eval
  (0, eval)(await bundle(entry, 'inbox'));
} finally {
  rmSync(entry, { force: true });
}
const { QueryClient, applyInboxEvent, findInLists, flatten, filterOf, inboxKeys } = globalThis.inbox;

const PID = 'p1';
const ME = 'u1';
const N = 10_000;
const base = Date.parse('2026-03-01T12:00:00.000Z');
const iso = (ms) => new Date(ms).toISOString();
const convs = Array.from({ length: N }, (_, i) => ({
  id: `c${String(i).padStart(5, '0')}`, account_id: 'acc', assignee_id: i % 3 === 0 ? ME : i % 4 === 0 ? null : 'u2', team_id: null,
  status: 'open', title: `Client ${i}`, unread: 0, last_activity_at: iso(base - i * 60_000), last_seq: 10, tag_ids: [], contact_id: null,
}));
const pages = (rows) => {
  const list = [];
  for (let i = 0; i < rows.length; i += 50) {
    const chunk = rows.slice(i, i + 50);
    const last = chunk[chunk.length - 1];
    list.push(chunk.length === 50 ? { rows: chunk, next: { before: last.last_activity_at, before_id: last.id } } : { rows: chunk });
  }
  return { pages: list, pageParams: list.map((_, i) => (i === 0 ? undefined : list[i - 1].next)) };
};
const qc = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, gcTime: Infinity, structuralSharing: false } } });
const lists = [
  [filterOf({ tab: 'all' }), convs],
  [filterOf({ tab: 'mine' }), convs.filter((c) => c.assignee_id === ME)],
  [filterOf({ tab: 'none' }), convs.filter((c) => c.assignee_id === null)],
];
for (const [filter, rows] of lists) qc.setQueryData(inboxKeys.list(PID, filter), pages(rows));
const feedConv = convs[0].id;
const feed = Array.from({ length: 5_000 }, (_, i) => ({
  id: `m${5_000 - i}`, seq: 5_000 - i, change_seq: 5_000 - i, direction: i % 2 ? 'in' : 'out', kind: 'text', text: `text ${i}`,
  deleted: false, edited: false, reactions: [], attachments: [], sent_at: iso(base - i * 1_000), client_id: null, history: false,
  status: 'received', call: null, email: null, form: null, transcript: null, reply_to_message_id: null, call_outcome: null,
}));
const feedPages = [];
for (let i = 0; i < feed.length; i += 60) feedPages.push({ rows: feed.slice(i, i + 60), next: feed[Math.min(i + 59, feed.length - 1)].id });
qc.setQueryData(inboxKeys.messages(PID, feedConv), { pages: feedPages, pageParams: feedPages.map((_, i) => (i ? feedPages[i - 1].next : undefined)) });

// Frames: mostly new messages across the lists, some status changes, reactions in the open feed.
const seqs = new Map(convs.map((c) => [c.id, 10]));
let frameNo = 0;
let clock = base + 60_000;
function frame() {
  frameNo += 1;
  clock += 1_000;
  const roll = frameNo % 10;
  const cid = roll < 2 ? feedConv : convs[(frameNo * 7919) % N].id;
  const seq = seqs.get(cid) + 1;
  seqs.set(cid, seq);
  const data = roll === 9
    ? { conversation_id: cid, seq, change: 'status', status: frameNo % 20 ? 'pending' : 'open' }
    : roll === 1
      ? { conversation_id: cid, seq, message_id: `m${1 + (frameNo % 5_000)}`, actor_kind: 'contact', actor_external_id: 'x', emoji: '👍' }
      : { conversation_id: cid, seq, message_id: `n${frameNo}`, direction: 'in', text: 'hello', sent_at: iso(clock) };
  const type = roll === 9 ? 'messaging.conversation.changed.v1' : roll === 1 ? 'messaging.message.reaction.v1' : 'messaging.message.created.v1';
  return JSON.stringify({ t: 'event', id: `f${frameNo}`, d: { id: `e${frameNo}`, cursor: String(frameNo), time: iso(clock), type, data } });
}

// The realtime client's own work per frame, as the baseline.
const seen = new Set();
const order = [];
const highest = new Map();
function accept(text) {
  const message = JSON.parse(text);
  const event = message.d;
  if (seen.has(event.id)) return null;
  seen.add(event.id);
  order.push(event.id);
  if (order.length > 5_000) seen.delete(order.shift());
  const { conversation_id: cid, seq } = event.data;
  const known = highest.get(cid);
  const gap = known !== undefined && seq > known + 1;
  if (known === undefined || seq > known) highest.set(cid, seq);
  return { event, gap };
}

const ctx = {
  qc, pid: PID, me: ME, canViewDeleted: false, gapBases: new Map(),
  requests: { reread() {}, refreshQueueSoon() {}, failed() {}, unavailable() {} },
};
const readLists = (cid) => {
  for (const [filter] of lists) flatten(qc.getQueryData(inboxKeys.list(PID, filter)));
  findInLists(qc, PID, cid);
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p99 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.99)];

const frames = Array.from({ length: EVENTS + 100 }, frame);
// Warm-up, so that the figures are of compiled code.
for (const text of frames.slice(0, 200)) accept(text);
const baseline = [];
for (const text of frames.slice(200, 200 + EVENTS)) {
  const t = performance.now();
  accept(text);
  baseline.push(performance.now() - t);
}
seen.clear();
order.length = 0;
highest.clear();
const full = [];
for (const text of frames.slice(0, EVENTS)) {
  const t = performance.now();
  const accepted = accept(text);
  if (accepted) {
    applyInboxEvent(ctx, accepted.event);
    readLists(accepted.event.data.conversation_id);
  }
  full.push(performance.now() - t);
}
const burstStart = performance.now();
for (const text of frames.slice(EVENTS)) {
  const accepted = accept(text);
  if (accepted) applyInboxEvent(ctx, accepted.event);
}
for (const [filter] of lists) flatten(qc.getQueryData(inboxKeys.list(PID, filter)));
const burst = performance.now() - burstStart;

const ms = (value) => `${value.toFixed(3)} ms`;
console.log(`inbox events in Node ${process.version}: ${N} conversations in 3 lists, a 5,000-message feed, ${EVENTS} events`);
console.log(`per event, frame to rows: median ${ms(median(full))}, p99 ${ms(p99(full))}`);
console.log(`baseline (parse, duplicate and gap test): median ${ms(median(baseline))}, p99 ${ms(p99(baseline))}`);
console.log(`ratio of medians: ${(median(full) / median(baseline)).toFixed(1)}x`);
console.log(`burst of 100 events, lists read once after: ${ms(burst)} (one frame is 16.7 ms)`);
