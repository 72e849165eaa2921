// Working schedules: the week, its intervals and their checks, time zones, and dates in a zone.
// Plain functions, shared by the schedule editor, the personal schedule and the routing settings.

import { zoneOffset } from '../../../core/i18n/format';

export const DAYS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'] as const;
export type Day = (typeof DAYS)[number];
export const WEEKDAYS: readonly Day[] = ['mon', 'tue', 'wed', 'thu', 'fri'];

/** A start and an end, "HH:MM"; the end may be "24:00". */
export type Interval = [string, string];
export type Days = Partial<Record<Day, Interval[]>>;

export interface Week {
  timezone: string;
  days: Days;
}

export interface Schedule {
  owner_kind: OwnerKind;
  owner_id: string;
  week: Week;
  /** Date (YYYY-MM-DD) → intervals; empty: a day off. */
  exceptions: Record<string, Interval[]>;
}

export type OwnerKind = 'project' | 'team' | 'member';
export type IntervalProblem = 'format' | 'order' | 'overlap';

const DAY_MINUTES = 1440;
const TIME = /^(\d{1,2}):(\d{2})$/;

/** Minutes of the day of a time, or null when it is unreadable; "24:00" only as an end. */
export function timeMinutes(text: string, end = false): number | null {
  const match = TIME.exec(text.trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (end && hours === 24 && minutes === 0) return DAY_MINUTES;
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

/** Each interval's problem: an unreadable time, an end not after the start, or an overlap with the one before. */
export function intervalProblems(list: readonly Interval[]): (IntervalProblem | null)[] {
  const problems: (IntervalProblem | null)[] = list.map(([start, end]) => {
    const from = timeMinutes(start);
    const to = timeMinutes(end, true);
    if (from === null || to === null) return 'format';
    return to > from ? null : 'order';
  });
  const readable = list
    .map(([start, end], index) => ({ index, from: timeMinutes(start)!, to: timeMinutes(end, true)! }))
    .filter(({ index }) => problems[index] === null)
    .sort((a, b) => a.from - b.from || a.index - b.index);
  for (let i = 1; i < readable.length; i++) {
    if (readable[i]!.from < readable[i - 1]!.to) problems[readable[i]!.index] = 'overlap';
  }
  return problems;
}

export const daysHaveProblems = (days: Days) => DAYS.some((day) => intervalProblems(days[day] ?? []).some(Boolean));

/** Minutes of all intervals without a problem, over the week. */
export function weekMinutes(days: Days): number {
  let total = 0;
  for (const day of DAYS) {
    const list = days[day] ?? [];
    intervalProblems(list).forEach((problem, i) => {
      if (problem === null) total += timeMinutes(list[i]![1], true)! - timeMinutes(list[i]![0])!;
    });
  }
  return total;
}

/** Keeps only digits and colons, at most five characters (what a time field accepts as typed). */
export const typedTime = (text: string) => text.replace(/[^\d:]/g, '').slice(0, 5);

/**
 * Tidies a typed time on leaving its field: "9:30" → "09:30"; digits alone, or digits and one
 * trailing colon: "930" → "09:30", "0930" → "09:30", "9" or "9:" → "09:00". Any other text with a
 * colon ("12:3") stays as typed, so its check shows rather than a different time.
 */
export function tidyTime(text: string): string {
  const trimmed = text.trim();
  if (/^\d{1,2}:\d{2}$/.test(trimmed)) return trimmed.padStart(5, '0');
  const digits = /^(\d+):?$/.exec(trimmed)?.[1];
  if (!digits) return text;
  if (digits.length === 3) return `0${digits[0]}:${digits.slice(1)}`;
  if (digits.length === 4) return `${digits.slice(0, 2)}:${digits.slice(2)}`;
  if (digits.length <= 2) return `${digits.padStart(2, '0')}:00`;
  return text;
}

const padTime = (text: string) => {
  const match = TIME.exec(text.trim());
  return match ? `${match[1]!.padStart(2, '0')}:${match[2]}` : text.trim();
};

/** Hours zero-padded to two digits, sorted by start. */
export function normalizeIntervals(list: readonly Interval[]): Interval[] {
  return list
    .map(([start, end]) => [padTime(start), padTime(end)] as Interval)
    .sort((a, b) => (timeMinutes(a[0]) ?? 0) - (timeMinutes(b[0]) ?? 0));
}

/** The body of a week's save: only days with intervals, each normalized. */
export function weekBody(week: Week): Week {
  const days: Days = {};
  for (const day of DAYS) {
    const list = week.days[day] ?? [];
    if (list.length) days[day] = normalizeIntervals(list);
  }
  return { timezone: week.timezone, days };
}

/** The interval "Add interval" appends. */
export function nextInterval(list: readonly Interval[]): Interval {
  const last = list.at(-1);
  if (!last) return ['09:00', '18:00'];
  return timeMinutes(last[1], true) === DAY_MINUTES ? ['23:00', '24:00'] : [last[1], '24:00'];
}

export function copyToWeekdays(days: Days, from: Day): Days {
  const next = { ...days };
  for (const day of WEEKDAYS) next[day] = (days[from] ?? []).map((i) => [...i] as Interval);
  return next;
}

export function defaultWeek(timezone: string): Week {
  return { timezone, days: Object.fromEntries(WEEKDAYS.map((day) => [day, [['09:00', '18:00']]])) as Days };
}

export const sameIntervals = (a: readonly Interval[] = [], b: readonly Interval[] = []) =>
  a.length === b.length && a.every((x, i) => x[0] === b[i]![0] && x[1] === b[i]![1]);

export const intervalsText = (list: readonly Interval[]) => list.map(([s, e]) => `${s}–${e}`).join(', ');

/** "Mon–Fri 09:00–18:00, Sat 10:00–14:00": consecutive days with the same intervals joined. */
export function weekSummary(days: Days, dayLabel: (day: Day) => string, emptyText: string): string {
  const groups: { first: Day; last: Day; list: Interval[] }[] = [];
  for (const day of DAYS) {
    const list = days[day] ?? [];
    const previous = groups.at(-1);
    if (previous && previous.last === DAYS[DAYS.indexOf(day) - 1] && sameIntervals(previous.list, list)) previous.last = day;
    else groups.push({ first: day, last: day, list });
  }
  const working = groups.filter((group) => group.list.length > 0);
  if (!working.length) return emptyText;
  return working.map(({ first, last, list }) =>
    `${first === last ? dayLabel(first) : `${dayLabel(first)}–${dayLabel(last)}`} ${intervalsText(list)}`).join(', ');
}

/** Whether the platform's time-zone database knows the zone. */
export function isZone(name: string | null | undefined): boolean {
  if (!name || !name.trim()) return false;
  try {
    new Intl.DateTimeFormat('en', { timeZone: name });
    return true;
  } catch {
    return false;
  }
}

/** "Asia/Kolkata · GMT+5:30"; the zone alone when its offset can't be had. */
export function zoneLabel(zone: string, at: Date | number = Date.now()): string {
  try {
    return `${zone} · ${zoneOffset(zone, at)}`;
  } catch {
    return zone;
  }
}

/** The zones to choose from: "UTC" first, then the platform's; a stored zone missing from it goes first. */
export function zoneList(current?: string | null, known: readonly string[] = supportedZones()): string[] {
  const list = ['UTC', ...known.filter((zone) => zone !== 'UTC')];
  return current && !list.includes(current) ? [current, ...list] : list;
}

function supportedZones(): string[] {
  const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
  return intl.supportedValuesOf?.('timeZone') ?? [];
}

// Dates, as "YYYY-MM-DD", in the schedule's zone (UTC when the zone is not valid).

export function todayIn(zone: string, now: Date | number = Date.now()): string {
  const timeZone = isZone(zone) ? zone : 'UTC';
  const parts = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' })
    .formatToParts(new Date(now));
  const part = (type: string) => parts.find((p) => p.type === type)!.value;
  return `${part('year')}-${part('month')}-${part('day')}`;
}

const dateUtc = (date: string) => {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y!, m! - 1, d!));
};
const dateText = (at: Date) => at.toISOString().slice(0, 10);

export function addDays(date: string, days: number): string {
  const at = dateUtc(date);
  at.setUTCDate(at.getUTCDate() + days);
  return dateText(at);
}

export const tomorrowIn = (zone: string, now: Date | number = Date.now()) => addDays(todayIn(zone, now), 1);

export function weekdayOf(date: string): Day {
  return DAYS[(dateUtc(date).getUTCDay() + 6) % 7]!;
}

/** The month's weeks from Monday to Sunday; days outside the month are null. */
export function monthGrid(year: number, month: number): (string | null)[][] {
  const first = new Date(Date.UTC(year, month - 1, 1));
  const length = new Date(Date.UTC(year, month, 0)).getUTCDate();
  const lead = (first.getUTCDay() + 6) % 7;
  const cells: (string | null)[] = Array.from({ length: lead }, () => null);
  for (let day = 1; day <= length; day++) cells.push(dateText(new Date(Date.UTC(year, month - 1, day))));
  while (cells.length % 7) cells.push(null);
  return Array.from({ length: cells.length / 7 }, (_, row) => cells.slice(row * 7, row * 7 + 7));
}

export const isDate = (text: string) => /^\d{4}-\d{2}-\d{2}$/.test(text) && dateText(dateUtc(text)) === text;

/** The intervals that hold on a date: its exception, else its weekday's. */
export function hoursOn(schedule: Pick<Schedule, 'week' | 'exceptions'>, date: string): Interval[] {
  return schedule.exceptions[date] ?? schedule.week.days[weekdayOf(date)] ?? [];
}

/** Where a track of width `w` draws an interval: x and width in px; null for an invalid one. */
export function trackSegment(w: number, [start, end]: Interval): { x: number; width: number } | null {
  const from = timeMinutes(start);
  const to = timeMinutes(end, true);
  if (from === null || to === null || to <= from) return null;
  const room = w - 6;
  return { x: Math.min(3 + (room * from) / DAY_MINUTES, w - 9), width: Math.max(6, (room * (to - from)) / DAY_MINUTES) };
}
