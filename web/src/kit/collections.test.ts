import { describe, expect, test } from 'vitest';
import { chooseAnchor, pinnedSticky, recordAnchors, SizeBook, UNMEASURED } from './list';
import { scrollTarget } from './scroll';
import { splitMode } from './split';
import { columnWidths, tableRange, tableState } from './table';

describe('size book', () => {
  test('unmeasured items count as the mean of their type, else 60 px; tiny changes are ignored', () => {
    const book = new SizeBook();
    expect(book.size('a', 'text')).toBe(UNMEASURED);
    expect(book.record('a', 'text', 40)).toBe(true);
    expect(book.record('b', 'text', 80)).toBe(true);
    expect(book.record('p', 'picture', 300)).toBe(true);
    expect(book.size('new', 'text')).toBe(60);
    expect(book.size('new', 'picture')).toBe(300);
    expect(book.size('new', 'other')).toBe(UNMEASURED);
    expect(book.record('a', 'text', 40.04)).toBe(false);
    expect(book.size('a', 'text')).toBe(40);
    // A new size replaces the old one in its type's mean.
    expect(book.record('a', 'text', 100)).toBe(true);
    expect(book.size('new', 'text')).toBe(90);
  });
});

describe('anchors', () => {
  const items = [
    { key: 'a', index: 0, start: 0, end: 50 },
    { key: 'b', index: 1, start: 50, end: 100 },
    { key: 'c', index: 2, start: 100, end: 150 },
    { key: 'd', index: 3, start: 150, end: 200 },
  ];
  test('items starting in view come first, then the one begun above', () => {
    expect(recordAnchors(items, 70, 170).map((a) => [a.key, a.distance])).toEqual([['c', 30], ['d', 80], ['b', -20]]);
  });

  test('the first anchor that still exists with its next one within 6 positions', () => {
    const anchors = recordAnchors(items, 70, 170);
    const order = (keys: string[]) => (key: string) => keys.indexOf(key);
    expect(chooseAnchor(anchors, order(['x', 'a', 'b', 'c', 'd']))?.key).toBe('c');
    expect(chooseAnchor(anchors, order(['a', 'b', 'd']))?.key).toBe('d'); // a removed anchor is skipped
    // "c" moved far from "d": it no longer holds.
    expect(chooseAnchor(anchors, order(['c', '1', '2', '3', '4', '5', '6', '7', 'd', 'b']))?.key).toBe('d');
    expect(chooseAnchor(anchors, order([]))).toBeNull();
  });
});

describe('sticky items', () => {
  // Day headers of 30 px at 0, 300 and 600; items between them.
  const measure = (i: number) => ({ start: i * 30, size: 30 });
  test.each([
    ['not scrolled: nothing pinned', 0, 0, null],
    ['scrolled into the first day', 100, 0, { index: 0, top: 100 }],
    ['the next header pushes the pinned one up', 280, 0, { index: 0, top: 270 }],
    ['the next header reached the edge: it is pinned', 301, 0, { index: 10, top: 301 }],
    ['padTop moves the edge down', 290, 12, { index: 10, top: 302 }],
    ['past the last header it stays pinned', 5000, 0, { index: 20, top: 5000 }],
  ])('%s', (_, offset, padTop, expected) => {
    expect(pinnedSticky([0, 10, 20], measure, offset, padTop)).toEqual(expected);
  });
  test('items not measured yet are passed over', () => {
    expect(pinnedSticky([0, 10], (i) => (i === 0 ? undefined : measure(i)), 400, 0)).toEqual({ index: 10, top: 400 });
  });
});

describe('data table rules', () => {
  test.each([
    [3, true, false, 'rows'],
    [3, false, true, 'rows'],
    [0, true, false, 'skeleton'],
    [0, false, true, 'error'],
    [0, true, true, 'error'],
    [0, false, false, 'empty'],
  ] as const)('%i rows, loading %s, error %s: %s', (rows, loading, error, state) => {
    expect(tableState(rows, loading, error)).toBe(state);
  });

  test('five columns, two with widths: the other three share the rest equally, at least 64 px', () => {
    const widths = columnWidths([200, undefined, '20%', undefined, undefined]);
    const share = 'max(64px, calc((100% - 200px - 20%) / 3))';
    expect(widths).toEqual(['200px', share, '20%', share, share]);
  });

  test('every column with a width: proportions', () => {
    expect(columnWidths([1, 2, '1'])).toEqual(['25%', '50%', '25%']);
  });

  test('the drawn range reaches 700 px each way, widened to fours', () => {
    const range = { startIndex: 50, endIndex: 62, overscan: 0, count: 1000 };
    const rows = tableRange(range, () => 44);
    // 700 / 44 → 16 rows each way: 34 … 78, widened to 32 … 79.
    expect(rows[0]).toBe(32);
    expect(rows.at(-1)).toBe(79);
    expect(tableRange({ startIndex: 0, endIndex: 5, overscan: 0, count: 10 }, () => 44)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });
});

test.each([
  [undefined, true, true, 'detail'],
  [undefined, false, true, 'list'],
  [undefined, true, false, 'both'],
  ['list', true, true, 'list'],
] as const)('split view: mode %s, open %s, narrow %s → %s', (mode, open, mobile, expected) => {
  expect(splitMode(mode, open, mobile)).toBe(expected);
});

test.each([
  ['nearest', 100, 50, 0, null],
  ['nearest', 20, 30, 0, 20],
  ['nearest', 380, 50, 0, 230],
  ['nearest', 300, 500, 0, 300],
  ['start', 300, 50, 16, 284],
  ['center', 300, 50, 0, 225],
  ['start', 100.5, 10, 0, null],
] as const)('scroll into view (%s, top %i, height %i, margin %i) → %s', (block, top, height, margin, expected) => {
  expect(scrollTarget({ top: 100, height: 200 }, { top, height }, block, margin)).toBe(expected);
});
