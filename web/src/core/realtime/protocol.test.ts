import { backoffDelay, cellOfTicket, closeAction, cursorOf, utf8Length } from './protocol';
import { FeedTracker } from './tracker';

test.each([
  // attempt, random, floor, delay
  [0, 0, 0, 500],
  [0, 0.999, 0, 750],
  [1, 0, 0, 1_000],
  [1, 0.5, 0, 1_250],
  [2, 0.999, 0, 2_999],
  [5, 0, 0, 16_000],
  [5, 0.999, 0, 23_992],
  [6, 0, 0, 30_000],
  [40, 0.999, 0, 30_000],
  [-3, 0, 0, 500],
  [0, 0.2, 15_000, 15_000],
  [0, 0.2, 60_000, 30_000],
])('backoffDelay(%i, %f, %i) = %i', (attempt, random, floor, delay) => {
  expect(backoffDelay(attempt, random, floor)).toBe(delay);
});

test('closeAction', () => {
  const table = Object.fromEntries([1000, 1003, 1011, 1012, 1013, 4000, 4001, 4003, 4008, 4009, 4010, 4029].map((code) => {
    const a = closeAction(code);
    return [code, `${a.stop ? 'stop' : a.immediate ? 'now' : 'backoff'}${a.floorMs ? ` ≥${a.floorMs}` : ''}`
      + `${a.renewToken ? ' renew' : ''}${a.resetCursor ? ' reset' : ''}`];
  }));
  expect(table).toEqual({
    1000: 'backoff', 1003: 'backoff ≥5000', 1011: 'backoff', 1012: 'now', 1013: 'backoff ≥5000', 4000: 'backoff',
    4001: 'backoff renew', 4003: 'stop', 4008: 'now', 4009: 'now', 4010: 'now renew reset', 4029: 'backoff ≥15000',
  });
});

test.each([
  ['eu-1.abc.def', 'eu-1'],
  ['plain', 'plain'],
  ['.leading', '.leading'],
  ['', ''],
])('cellOfTicket(%j) = %j', (ticket, cell) => {
  expect(cellOfTicket(ticket)).toBe(cell);
});

test.each([
  ['abc', 3],
  ['é', 2],
  ['ж', 2],
  ['€', 3],
  ['😀', 4],
  ['a😀ж', 7],
])('utf8Length(%j) = %i, as the encoder counts', (text, bytes) => {
  expect(utf8Length(text)).toBe(bytes);
  expect(new TextEncoder().encode(text).length).toBe(bytes);
});

test.each([
  ['17', '17'],
  [17, '17'],
  [0, '0'],
  ['x'.repeat(512), 'x'.repeat(512)],
  ['x'.repeat(513), null],
  ['', null],
  [-1, null],
  [1.5, null],
  [Number.NaN, null],
  [null, null],
  [{}, null],
])('cursorOf(%j)', (value, cursor) => {
  expect(cursorOf(value)).toBe(cursor);
});

describe('FeedTracker', () => {
  const event = (id: string, data: Record<string, unknown> = {}, type = 'messaging.message.created.v1') =>
    ({ id, cursor: '', time: '', type, data });

  test('keeps the last 5,000 ids in arrival order', () => {
    const tracker = new FeedTracker();
    const fresh = Array.from({ length: 5_003 }, (_, i) => tracker.accept(event(`e${i}`)).fresh);
    expect(fresh.every(Boolean)).toBe(true);
    expect(tracker.seen.size).toBe(5_000);
    expect(tracker.order.slice(0, 2)).toEqual(['e3', 'e4']);
    expect(tracker.order.at(-1)).toBe('e5002');
    expect(tracker.accept(event('e2')).fresh).toBe(true);
    expect(tracker.accept(event('e4')).fresh).toBe(false);
    expect(tracker.order[0]).toBe('e4');
  });

  test('events without id are never duplicates', () => {
    const tracker = new FeedTracker();
    expect([tracker.accept(event('')), tracker.accept(event(''))].map((r) => r.fresh)).toEqual([true, true]);
    expect(tracker.seen.size).toBe(0);
  });

  test('gaps per conversation; uncounted types; an older seq changes nothing', () => {
    const tracker = new FeedTracker();
    const seq = (conversation: string, n: unknown, type?: string) =>
      tracker.accept(event('', { conversation_id: conversation, seq: n }, type)).gap;
    expect([seq('a', 5), seq('b', 9), seq('a', 7), seq('a', 6), seq('a', 8)]).toEqual([undefined, undefined, 'a', undefined, undefined]);
    expect(seq('a', 50, 'automation.run.changed.v1')).toBeUndefined();
    expect(seq('a', '9')).toBeUndefined();
    expect(tracker.seqs.get('a')).toBe(8);
    tracker.noteSeq('a', 20);
    tracker.noteSeq('a', 3);
    expect(seq('a', 21)).toBeUndefined();
    tracker.resetSeqs();
    expect(seq('a', 40)).toBeUndefined();
  });

  test('reset forgets cursor, ids and numbers', () => {
    const tracker = new FeedTracker(3);
    tracker.accept({ ...event('x', { conversation_id: 'a', seq: 1 }), cursor: '5' });
    tracker.reset();
    expect([tracker.cursor, tracker.seen.size, tracker.seqs.size, tracker.order]).toEqual([null, 0, 0, []]);
    expect(tracker.accept(event('x')).fresh).toBe(true);
  });
});
