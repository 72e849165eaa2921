// The formatter table: what each formatter must answer, case by case. It is plain data with its own
// runner so that it runs both in the unit tests (on Node's ICU) and inside the real program's webview
// (on the system's ICU), where the two may disagree.

import { createFormatters, zoneOffset, type DateInput } from './format';
import type { Locale } from './locale';

type Simple = 'time' | 'date' | 'dateTime' | 'day' | 'relative' | 'number' | 'compact' | 'money' | 'duration'
  | 'bytes' | 'plural';

export interface FormatCase {
  locale: Locale;
  zone: string;
  /** The current moment the formatters see. */
  now: string;
  /** A formatter; "inZone.time" takes the other zone and the moment, "zoneOffset" the moment. */
  fn: Simple | 'inZone.time' | 'zoneOffset';
  args: readonly unknown[];
  expect: string;
}

const NB = '\u00a0';
const NOON = '2024-03-15T12:00:00Z';
// Half past midnight in Moscow, still the evening before in UTC.
const PAST_MIDNIGHT = '2024-03-15T21:30:00Z';
// Half past eleven at night in Moscow.
const BEFORE_MIDNIGHT = '2024-03-15T20:30:00Z';

type Row = [fn: FormatCase['fn'], args: readonly unknown[], expect: string];

function rows(locale: Locale, zone: string, now: string, list: Row[]): FormatCase[] {
  return list.map(([fn, args, expect]) => ({ locale, zone, now, fn, args, expect }));
}

const RU_FILES = ['{n} файл', '{n} файла', '{n} файлов'];

export const FORMAT_CASES: readonly FormatCase[] = [
  ...rows('en', 'UTC', NOON, [
    ['time', ['2024-03-15T09:05:00Z'], `9:05${NB}AM`],
    ['time', ['2024-03-15T21:30:00Z'], `9:30${NB}PM`],
    ['time', ['not a date'], '—'],
    ['time', [null], '—'],
    ['inZone.time', ['Asia/Tokyo', '2024-03-15T00:00:00Z'], `9:00${NB}AM`],
    ['date', ['2024-03-05T10:00:00Z'], 'March 5'],
    ['date', ['2023-12-31T22:00:00Z'], 'December 31, 2023'],
    ['date', [''], '—'],
    ['dateTime', ['2024-03-05T14:07:00Z'], `March 5, 2:07${NB}PM`],
    ['day', ['2024-03-15T00:10:00Z'], 'Today'],
    ['day', ['2024-03-14T23:59:00Z'], 'Yesterday'],
    ['day', ['2024-03-16T00:00:00Z'], 'Tomorrow'],
    ['day', ['2024-03-13T12:00:00Z'], 'March 13'],
    ['relative', ['2024-03-15T11:59:16Z'], 'just now'],
    ['relative', ['2024-03-15T12:00:44Z'], 'just now'],
    ['relative', ['2024-03-15T11:59:15Z'], '1 minute ago'],
    ['relative', ['2024-03-15T12:01:30Z'], 'in 2 minutes'],
    ['relative', ['2024-03-15T11:58:30Z'], '2 minutes ago'],
    ['relative', ['2024-03-15T11:00:10Z'], '60 minutes ago'],
    ['relative', ['2024-03-15T13:00:00Z'], 'in 1 hour'],
    ['relative', ['2024-03-15T10:00:00Z'], '2 hours ago'],
    ['relative', ['2024-03-14T12:00:00Z'], 'yesterday'],
    ['relative', ['2024-03-12T12:00:00Z'], '3 days ago'],
    ['relative', ['2024-03-17T12:00:00Z'], 'in 2 days'],
    ['relative', ['2024-03-09T12:00:00Z'], '6 days ago'],
    ['relative', ['2024-03-08T12:00:00Z'], 'March 8'],
    ['relative', ['soon'], '—'],
    ['number', [1234567.891], '1,234,567.891'],
    ['compact', [0], '0'],
    ['compact', [999], '999'],
    ['compact', [12.34], '12.3'],
    ['compact', [1000], '1K'],
    ['compact', [1500], '1.5K'],
    ['compact', [-1500], '-1.5K'],
    ['compact', [999_949], '999.9K'],
    ['compact', [999_950], '1M'],
    ['compact', [1_234_567], '1.2M'],
    ['compact', [3e9], '3B'],
    ['compact', [1e12], '1T'],
    ['compact', [2.5e15], '2,500T'],
    ['money', [1234], `RUB${NB}1,234`],
    ['money', [1234.5], `RUB${NB}1,234.50`],
    ['money', ['1234.5', 'USD'], '$1,234.50'],
    ['money', [-1234.5, 'USD'], '-$1,234.50'],
    ['money', [0.1 + 0.2, 'USD'], '$0.30'],
    ['money', ['12345678901234567890', 'USD'], '$12,345,678,901,234,567,890'],
    ['money', ['98765432109876.5', 'USD'], '$98,765,432,109,876.50'],
    ['money', ['12345678901234567890.00', 'USD'], '$12,345,678,901,234,567,890'],
    ['money', ['abc'], 'abc'],
    ['money', ['0x10', 'USD'], '0x10'],
    ['money', ['0b11'], '0b11'],
    ['money', ['0o17'], '0o17'],
    ['money', [1234.5, 'RUBLE'], '1,234.50 RUBLE'],
    ['duration', [59], '59 s'],
    ['duration', [59.6], '1 min'],
    ['duration', [-90], '1 min'],
    ['duration', [3600], '1 h'],
    ['duration', [3660], '1 h 1 min'],
    ['duration', [90_061], '1 d 1 h'],
    ['duration', [2 * 86_400 + 59 * 60], '2 d'],
    ['duration', [2 * 86_400 + 3 * 3600], '2 d 3 h'],
    ['bytes', [0], '0 B'],
    ['bytes', [1023], '1,023 B'],
    ['bytes', [1024], '1.0 KB'],
    ['bytes', [1536], '1.5 KB'],
    ['bytes', [10_240], '10 KB'],
    ['bytes', [5.25 * 1024 ** 2], '5.3 MB'],
    ['bytes', [1024 ** 5], '1,024 TB'],
    ['plural', [1, ['{n} file', '{n} files']], '1 file'],
    ['plural', [1234, ['{n} file', '{n} files']], '1,234 files'],
  ]),
  ...rows('ru', 'UTC', NOON, [
    ['time', ['2024-03-15T09:05:00Z'], '09:05'],
    ['date', ['2024-03-05T10:00:00Z'], '5 марта'],
    ['date', ['2023-12-31T22:00:00Z'], '31 декабря 2023 г.'],
    ['dateTime', ['2024-03-05T14:07:00Z'], '5 марта, 14:07'],
    ['day', ['2024-03-15T00:10:00Z'], 'Сегодня'],
    ['day', ['2024-03-16T00:00:00Z'], 'Завтра'],
    ['relative', ['2024-03-15T11:59:16Z'], 'только что'],
    ['relative', ['2024-03-15T11:55:00Z'], '5 минут назад'],
    ['relative', ['2024-03-15T11:39:00Z'], '21 минуту назад'],
    ['relative', ['2024-03-15T12:03:00Z'], 'через 3 минуты'],
    ['relative', ['2024-03-15T10:00:00Z'], '2 часа назад'],
    ['relative', ['2024-03-15T13:00:00Z'], 'через 1 час'],
    ['relative', ['2024-03-14T12:00:00Z'], 'вчера'],
    ['relative', ['2024-03-13T12:00:00Z'], 'позавчера'],
    ['relative', ['2024-03-17T12:00:00Z'], 'послезавтра'],
    ['relative', ['2024-03-12T12:00:00Z'], '3 дня назад'],
    ['relative', ['2024-03-10T12:00:00Z'], '5 дней назад'],
    ['relative', ['2024-03-20T12:00:00Z'], 'через 5 дней'],
    ['number', [1234567], `1${NB}234${NB}567`],
    ['number', [1234.5], `1${NB}234,5`],
    ['compact', [1500], `1,5${NB}тыс.`],
    ['compact', [2_000_000], `2${NB}млн`],
    ['compact', [3e9], `3${NB}млрд`],
    ['compact', [-4.44e12], `-4,4${NB}трлн`],
    ['money', [1234], `1${NB}234${NB}₽`],
    ['money', [1234.5], `1${NB}234,50${NB}₽`],
    ['money', ['12345678901234567890'], `12${NB}345${NB}678${NB}901${NB}234${NB}567${NB}890${NB}₽`],
    ['money', ['00012345678901234.5'], `12${NB}345${NB}678${NB}901${NB}234,50${NB}₽`],
    ['money', ['12345678901234567890.5', 'RUBLE'], `12${NB}345${NB}678${NB}901${NB}234${NB}567${NB}890,50 RUBLE`],
    ['duration', [45], '45 с'],
    ['duration', [300], '5 мин'],
    ['duration', [90_061], '1 д 1 ч'],
    ['bytes', [1536], '1,5 КБ'],
    ['bytes', [3 * 1024 ** 3], '3,0 ГБ'],
    ['plural', [21, RU_FILES], '21 файл'],
    ['plural', [1234, RU_FILES], `1${NB}234 файла`],
    ['plural', [11, RU_FILES], '11 файлов'],
    ['plural', [1.5, RU_FILES], '1,5 файла'],
  ]),
  // Calendar days follow the zone: the same two moments are one day apart in Moscow and not in UTC.
  ...rows('en', 'Europe/Moscow', PAST_MIDNIGHT, [
    ['relative', ['2024-03-15T20:00:00Z'], 'yesterday'],
    ['day', ['2024-03-15T20:00:00Z'], 'Yesterday'],
    ['time', ['2024-03-15T20:00:00Z'], `11:00${NB}PM`],
  ]),
  ...rows('ru', 'Europe/Moscow', PAST_MIDNIGHT, [
    ['relative', ['2024-03-15T20:00:00Z'], 'вчера'],
    ['day', ['2024-03-15T20:00:00Z'], 'Вчера'],
  ]),
  ...rows('en', 'UTC', PAST_MIDNIGHT, [
    ['relative', ['2024-03-15T20:00:00Z'], '2 hours ago'],
    ['day', ['2024-03-15T20:00:00Z'], 'Today'],
  ]),
  ...rows('en', 'Europe/Moscow', BEFORE_MIDNIGHT, [
    ['relative', ['2024-03-15T22:00:00Z'], 'tomorrow'],
    ['day', ['2024-03-15T22:00:00Z'], 'Tomorrow'],
  ]),
  ...rows('en', 'UTC', BEFORE_MIDNIGHT, [
    ['relative', ['2024-03-15T22:00:00Z'], 'in 2 hours'],
  ]),
  // The year is shown by the zone's calendar, for the date and for today.
  ...rows('en', 'Europe/Moscow', '2024-01-01T10:00:00Z', [
    ['date', ['2023-12-31T22:00:00Z'], 'January 1'],
  ]),
  ...rows('en', 'UTC', '2024-01-01T10:00:00Z', [
    ['date', ['2023-12-31T22:00:00Z'], 'December 31, 2023'],
  ]),
  ...rows('ru', 'Asia/Kolkata', NOON, [
    ['time', ['2024-03-15T00:00:00Z'], '05:30'],
  ]),
  ...rows('en', 'Europe/Moscow', NOON, [['zoneOffset', [NOON], 'GMT+3']]),
  ...rows('en', 'UTC', NOON, [['zoneOffset', [NOON], 'GMT+0']]),
  ...rows('en', 'Asia/Kathmandu', NOON, [['zoneOffset', [NOON], 'GMT+5:45']]),
  ...rows('en', 'America/St_Johns', NOON, [
    ['zoneOffset', ['2024-01-15T12:00:00Z'], 'GMT-3:30'],
    ['zoneOffset', ['2024-07-15T12:00:00Z'], 'GMT-2:30'],
  ]),
  // Daylight saving time begins in New York at 07:00 UTC on 10 March 2024.
  ...rows('en', 'America/New_York', NOON, [
    ['zoneOffset', ['2024-03-10T06:59:00Z'], 'GMT-5'],
    ['zoneOffset', ['2024-03-10T07:00:00Z'], 'GMT-4'],
  ]),
];

export function formatCaseLabel(c: FormatCase): string {
  return `${c.locale} ${c.zone} at ${c.now}: ${c.fn}(${c.args.map((a) => JSON.stringify(a)).join(', ')})`;
}

/** What the formatters answer for one case. */
export function runFormatCase(c: FormatCase): string {
  if (c.fn === 'zoneOffset') return zoneOffset(c.zone, new Date(c.args[0] as string));
  const formatters = createFormatters(c.locale, c.zone, () => Date.parse(c.now));
  if (c.fn === 'inZone.time') return formatters.inZone(c.args[0] as string).time(c.args[1] as DateInput);
  return (formatters[c.fn] as (...args: unknown[]) => string)(...c.args);
}

/** The cases whose answer differs from the table; empty when all hold. */
export function failedFormatCases(cases: readonly FormatCase[] = FORMAT_CASES)
  : { label: string; expected: string; actual: string }[] {
  return cases
    .map((c) => ({ label: formatCaseLabel(c), expected: c.expect, actual: runFormatCase(c) }))
    .filter(({ expected, actual }) => expected !== actual);
}
