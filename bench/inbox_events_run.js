// The body of the inbox event benchmark, bundled with the page's own modules so that the same code
// runs in Node and in the program's engine (bench/inbox_events.mjs). `deps` are the page's modules,
// `now` the engine's clock in ms.

const PID = 'p1';
const ME = 'u1';
const N = 10_000;
const FEED = 5_000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p99 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.99)];
// WebKit's clock ticks in whole milliseconds: the mean of many readings still holds.
const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;
const summary = (values) => ({ median: median(values), p99: p99(values), mean: mean(values) });

/** Answers {events, full: {median, p99, mean}, baseline: {median, p99, mean}, burst} in ms. */
export function runEventBench(deps, { events, now }) {
  const { QueryClient, applyInboxEvent, findInLists, flatten, filterOf, inboxKeys, noteKnown, FeedTracker } = deps;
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
  // What the lists' pages would have noted on loading.
  noteKnown(PID, ...convs);
  const feedConv = convs[0].id;
  const feed = Array.from({ length: FEED }, (_, i) => ({
    id: `m${FEED - i}`, seq: FEED - i, change_seq: FEED - i, direction: i % 2 ? 'in' : 'out', kind: 'text', text: `text ${i}`,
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
  const frame = () => {
    frameNo += 1;
    clock += 1_000;
    const roll = frameNo % 10;
    const cid = roll < 2 ? feedConv : convs[(frameNo * 7919) % N].id;
    const seq = seqs.get(cid) + 1;
    seqs.set(cid, seq);
    const data = roll === 9
      ? { conversation_id: cid, seq, change: 'status', status: frameNo % 20 ? 'pending' : 'open' }
      : roll === 1
        ? { conversation_id: cid, seq, message_id: `m${1 + (frameNo % FEED)}`, actor_kind: 'contact', actor_external_id: 'x', emoji: '👍' }
        : { conversation_id: cid, seq, message_id: `n${frameNo}`, direction: 'in', text: 'hello', sent_at: iso(clock) };
    const type = roll === 9 ? 'messaging.conversation.changed.v1' : roll === 1 ? 'messaging.message.reaction.v1' : 'messaging.message.created.v1';
    return JSON.stringify({ t: 'event', id: `f${frameNo}`, d: { id: `e${frameNo}`, cursor: String(frameNo), time: iso(clock), type, data } });
  };

  // The realtime client's own work per frame, the baseline: the frame parsed, the event read out
  // of it as the connection does, and the client's tracker's duplicate and gap test.
  let tracker = new FeedTracker();
  const accept = (text) => {
    const d = JSON.parse(text).d;
    const event = { id: String(d.id), cursor: String(d.cursor), time: String(d.time), type: String(d.type), data: d.data };
    return tracker.accept(event).fresh ? event : null;
  };
  const ctx = {
    qc, pid: PID, me: ME, canViewDeleted: false, gapBases: new Map(),
    requests: { reread() {}, refreshQueueSoon() {}, failed() {}, unavailable() {} },
  };
  const readLists = (cid) => {
    for (const [filter] of lists) flatten(qc.getQueryData(inboxKeys.list(PID, filter)));
    findInLists(qc, PID, cid);
  };

  const frames = Array.from({ length: events + 100 }, frame);
  // Warm-up, so that the figures are of compiled code.
  for (const text of frames.slice(0, 200)) accept(text);
  const baseline = [];
  for (const text of frames.slice(200, 200 + events)) {
    const t = now();
    accept(text);
    baseline.push(now() - t);
  }
  tracker = new FeedTracker();
  const full = [];
  for (const text of frames.slice(0, events)) {
    const t = now();
    const event = accept(text);
    if (event) {
      applyInboxEvent(ctx, event);
      readLists(event.data.conversation_id);
    }
    full.push(now() - t);
  }
  const burstStart = now();
  for (const text of frames.slice(events)) {
    const event = accept(text);
    if (event) applyInboxEvent(ctx, event);
  }
  for (const [filter] of lists) flatten(qc.getQueryData(inboxKeys.list(PID, filter)));
  const burst = now() - burstStart;
  return {
    events,
    full: summary(full),
    baseline: summary(baseline),
    burst,
  };
}
