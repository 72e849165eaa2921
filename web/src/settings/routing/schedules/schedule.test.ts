import { describe, expect, test } from 'vitest';
import {
  intervalProblems, monthGrid, normalizeIntervals, nextInterval, tidyTime, todayIn, tomorrowIn, trackSegment, weekBody,
  weekMinutes, weekSummary, zoneLabel, zoneList, type Days, type Interval,
} from './schedule';

describe('intervalProblems', () => {
  test.each<[string, Interval[], (string | null)[]]>([
    ['an end of 24:00 is valid', [['18:00', '24:00']], [null]],
    ['a start of 24:00 is not', [['24:00', '24:00']], ['format']],
    ['the second of two overlapping is marked', [['09:00', '13:00'], ['12:00', '18:00']], [null, 'overlap']],
    ['unsorted input: the later-starting one is marked', [['12:00', '18:00'], ['09:00', '13:00']], ['overlap', null]],
    ['touching intervals do not overlap', [['09:00', '13:00'], ['13:00', '18:00']], [null, null]],
    ['the end must follow the start', [['18:00', '09:00'], ['10:00', '10:00']], ['order', 'order']],
    ['an unreadable time', [['9:3', '18:00'], ['09:00', '25:00'], ['07:60', '08:00']], ['format', 'format', 'format']],
    ['H:MM is readable', [['9:00', '18:00']], [null]],
    ['a faulty interval is left out of the overlap check', [['09:00', 'x'], ['10:00', '11:00']], ['format', null]],
  ])('%s', (_, list, problems) => {
    expect(intervalProblems(list)).toEqual(problems);
  });
});

describe('tidying a typed time', () => {
  test.each([
    ['9:30', '09:30'], ['09:30', '09:30'], ['930', '09:30'], ['0930', '09:30'], ['9', '09:00'], ['24', '24:00'],
    ['9:', '09:00'], ['12:', '12:00'], ['1230:', '12:30'],
    // Text with a colon elsewhere stays as typed, so the check shows (it once became "01:23").
    ['12:3', '12:3'], ['1:2:3', '1:2:3'], [':30', ':30'], ['12345', '12345'], ['', ''],
  ])('%s → %s', (typed, tidied) => {
    expect(tidyTime(typed)).toBe(tidied);
  });
});

describe('week summary and minutes', () => {
  const label = (day: string) => day[0]!.toUpperCase() + day.slice(1);
  const days: Days = {
    mon: [['09:00', '18:00']], tue: [['09:00', '18:00']], wed: [['09:00', '18:00']], thu: [['09:00', '18:00']],
    fri: [['09:00', '18:00']], sat: [['10:00', '14:00']],
  };
  test.each<[string, Days, string]>([
    ['weekdays and Saturday', days, 'Mon–Fri 09:00–18:00, Sat 10:00–14:00'],
    ['no working day', {}, 'Day off'],
    ['empty lists are days off', { mon: [] }, 'Day off'],
    ['a gap splits the group', { mon: [['09:00', '18:00']], wed: [['09:00', '18:00']] }, 'Mon 09:00–18:00, Wed 09:00–18:00'],
    ['two intervals', { sun: [['09:00', '12:00'], ['13:00', '17:00']] }, 'Sun 09:00–12:00, 13:00–17:00'],
  ])('%s', (_, week, text) => {
    expect(weekSummary(week, label, 'Day off')).toBe(text);
  });
  test('only valid intervals count', () => {
    expect(weekMinutes(days)).toBe(5 * 540 + 240);
    expect(weekMinutes({ mon: [['09:00', '13:00'], ['12:00', '18:00'], ['x', '10:00']] })).toBe(240);
  });
});

test('the saved week: only days with intervals, hours padded, sorted by start', () => {
  expect(weekBody({ timezone: 'Europe/Moscow', days: { mon: [['14:00', '18:00'], ['9:00', '13:00']], tue: [], sun: [['0:00', '2:00']] } }))
    .toEqual({ timezone: 'Europe/Moscow', days: { mon: [['09:00', '13:00'], ['14:00', '18:00']], sun: [['00:00', '02:00']] } });
  expect(normalizeIntervals([['9:05', '24:00']])).toEqual([['09:05', '24:00']]);
});

test.each<[Interval[], Interval]>([
  [[], ['09:00', '18:00']],
  [[['09:00', '13:00']], ['13:00', '24:00']],
  [[['18:00', '24:00']], ['23:00', '24:00']],
])('adding after %j gives %j', (list, next) => {
  expect(nextInterval(list)).toEqual(next);
});

describe('zones', () => {
  const at = Date.UTC(2026, 11, 16, 12);
  test.each([
    ['Asia/Kolkata', 'Asia/Kolkata · GMT+5:30'],
    ['Europe/Moscow', 'Europe/Moscow · GMT+3'],
    ['UTC', 'UTC · GMT+0'],
    ['America/St_Johns', 'America/St_Johns · GMT-3:30'],
    ['Mars/Olympus', 'Mars/Olympus'],
  ])('%s', (zone, label) => {
    expect(zoneLabel(zone, at)).toBe(label);
  });
  test('UTC first; an unlisted stored zone before it', () => {
    expect(zoneList(null, ['Europe/Moscow', 'UTC', 'Asia/Tokyo'])).toEqual(['UTC', 'Europe/Moscow', 'Asia/Tokyo']);
    expect(zoneList('Europe/Kiev', ['Europe/Kyiv'])).toEqual(['Europe/Kiev', 'UTC', 'Europe/Kyiv']);
    expect(zoneList('Europe/Kyiv', ['Europe/Kyiv'])).toEqual(['UTC', 'Europe/Kyiv']);
  });
});

describe('dates in the schedule’s zone', () => {
  test('tomorrow in Asia/Tokyo at 22:30 UTC is two days after the UTC date', () => {
    const at = Date.UTC(2026, 11, 16, 22, 30);
    expect(todayIn('Asia/Tokyo', at)).toBe('2026-12-17');
    expect(tomorrowIn('Asia/Tokyo', at)).toBe('2026-12-18');
    expect(todayIn('America/Los_Angeles', at)).toBe('2026-12-16');
    expect(todayIn('No/Such_Zone', at)).toBe('2026-12-16');
  });
  test.each([
    ['February 2021 starts on a Monday: 4 rows', 2021, 2, 4, '2021-02-01'],
    ['December 2026: 5 rows', 2026, 12, 5, null],
    ['March 2026 starts on a Sunday: 6 rows', 2026, 3, 6, null],
    ['August 2026 starts on a Saturday: 6 rows', 2026, 8, 6, null],
  ])('%s', (_, year, month, rows, firstCell) => {
    const grid = monthGrid(year, month);
    expect(grid).toHaveLength(rows);
    expect(grid.every((row) => row.length === 7)).toBe(true);
    expect(grid[0]![0]).toBe(firstCell);
    expect(grid.flat().filter(Boolean)).toHaveLength(new Date(Date.UTC(year, month, 0)).getUTCDate());
  });
});

test.each<[number, Interval, { x: number; width: number } | null]>([
  [306, ['00:00', '24:00'], { x: 3, width: 300 }],
  [306, ['12:00', '18:00'], { x: 153, width: 75 }],
  [306, ['23:59', '24:00'], { x: 297, width: 6 }],
  [306, ['18:00', '09:00'], null],
])('track of %d: %j', (w, interval, segment) => {
  const got = trackSegment(w, interval);
  expect(got && { x: Math.round(got.x * 100) / 100, width: Math.round(got.width * 100) / 100 }).toEqual(segment);
});
