// Formatters for times, dates, numbers, money, durations and sizes, in the user's language and time
// zone. Everything locale-specific comes from `Intl`, except the few words below.

import type { Locale } from './locale';
import { pluralForm, relativeText } from './plural';

const NBSP = '\u00a0';

export const MISSING_DATE = '—';

const TAGS: Record<Locale, string> = { ru: 'ru-RU', en: 'en-US' };

const WORDS = {
  en: {
    duration: ['d', 'h', 'min', 's'],
    size: ['B', 'KB', 'MB', 'GB', 'TB'],
    justNow: 'just now',
    days: { [-1]: 'Yesterday', 0: 'Today', 1: 'Tomorrow' } as Readonly<Record<number, string>>,
    compact: ['K', 'M', 'B', 'T'],
    compactGap: '',
  },
  ru: {
    duration: ['д', 'ч', 'мин', 'с'],
    size: ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'],
    justNow: 'только что',
    days: { [-1]: 'Вчера', 0: 'Сегодня', 1: 'Завтра' } as Readonly<Record<number, string>>,
    compact: ['тыс.', 'млн', 'млрд', 'трлн'],
    compactGap: NBSP,
  },
} as const;

export type DateInput = Date | string | number | null | undefined;
export type MoneyInput = number | string | null | undefined;

export interface Formatters {
  readonly locale: Locale;
  readonly timeZone: string;
  time(x: DateInput): string;
  date(x: DateInput): string;
  dateTime(x: DateInput): string;
  day(x: DateInput): string;
  relative(x: DateInput): string;
  number(n: number): string;
  compact(n: number): string;
  money(value: MoneyInput, currency?: string): string;
  duration(seconds: number): string;
  bytes(n: number): string;
  plural(count: number, forms: readonly string[]): string;
  inZone(timeZone: string): Formatters;
}

function toDate(x: DateInput): Date | null {
  if (x === null || x === undefined || x === '') return null;
  const date = x instanceof Date ? x : new Date(x);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Half away from zero, so that a moment before and one after round alike.
function roundAway(n: number): number {
  return Math.sign(n) * Math.round(Math.abs(n));
}

interface Wall {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

const clocks = new Map<string, Intl.DateTimeFormat>();

/** The wall-clock reading of an instant in a time zone. */
function wallClock(timeZone: string, at: Date): Wall {
  let clock = clocks.get(timeZone);
  if (!clock) {
    clock = new Intl.DateTimeFormat('en-US', {
      timeZone, calendar: 'gregory', numberingSystem: 'latn', hourCycle: 'h23',
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
    });
    clocks.set(timeZone, clock);
  }
  const wall: Record<string, number> = {};
  for (const part of clock.formatToParts(at)) wall[part.type] = Number(part.value);
  return wall as unknown as Wall;
}

function utcOf(wall: Wall): number {
  const date = new Date(0);
  date.setUTCFullYear(wall.year, wall.month - 1, wall.day);
  date.setUTCHours(wall.hour, wall.minute, wall.second);
  return date.getTime();
}

/** The calendar day of an instant in a zone, as a whole number of days. */
function dayNumber(timeZone: string, at: Date): number {
  return Math.round(utcOf({ ...wallClock(timeZone, at), hour: 0, minute: 0, second: 0 }) / 86_400_000);
}

/** The zone's offset from UTC at that moment: "GMT+3", "GMT-3:30", "GMT+0". */
export function zoneOffset(timeZone: string, at: Date | number = Date.now()): string {
  const instant = new Date(at);
  const whole = instant.getTime() - (((instant.getTime() % 1000) + 1000) % 1000);
  const minutes = Math.round((utcOf(wallClock(timeZone, instant)) - whole) / 60_000);
  const size = Math.abs(minutes);
  const tail = size % 60 === 0 ? '' : `:${String(size % 60).padStart(2, '0')}`;
  return `GMT${minutes < 0 ? '-' : '+'}${Math.floor(size / 60)}${tail}`;
}

// Groups a run of digits by threes.
function grouped(digits: string, separator: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, separator);
}

// Amounts this long lose digits as floating-point numbers, so they are laid out from their text.
const LONG_AMOUNT = /^(\d+)(?:\.(\d{1,2}))?$/;
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

function longAmount(text: string): { whole: string; fraction: string | undefined } | null {
  const match = LONG_AMOUNT.exec(text);
  if (!match || match[1]!.length + (match[2]?.length ?? 0) < 14) return null;
  // A whole amount gets no decimals, however many zeros follow its point.
  const fraction = match[2] === undefined || /^0+$/.test(match[2]) ? undefined : match[2].padEnd(2, '0');
  return { whole: match[1]!.replace(/^0+(?=\d)/, ''), fraction };
}

/** Replaces the number in a formatted sample with the given whole and fraction digits. */
function withDigits(parts: Intl.NumberFormatPart[], whole: string, fraction: string | undefined): string {
  const numeric = new Set(['integer', 'group', 'decimal', 'fraction']);
  const first = parts.findIndex((part) => numeric.has(part.type));
  const last = parts.findLastIndex((part) => numeric.has(part.type));
  const group = parts.find((part) => part.type === 'group')?.value ?? '';
  const decimal = parts.find((part) => part.type === 'decimal')?.value ?? '.';
  const number = grouped(whole, group) + (fraction === undefined ? '' : decimal + fraction);
  return [...parts.slice(0, first).map((p) => p.value), number, ...parts.slice(last + 1).map((p) => p.value)].join('');
}

export function createFormatters(locale: Locale, timeZone: string, now: () => number = Date.now): Formatters {
  const tag = TAGS[locale];
  const words = WORDS[locale];
  const cache = new Map<string, Intl.DateTimeFormat | Intl.NumberFormat>();
  const dates = (key: string, options: Intl.DateTimeFormatOptions) => {
    if (!cache.has(key)) cache.set(key, new Intl.DateTimeFormat(tag, { ...options, timeZone }));
    return cache.get(key) as Intl.DateTimeFormat;
  };
  const numbers = (key: string, options: Intl.NumberFormatOptions) => {
    if (!cache.has(key)) cache.set(key, new Intl.NumberFormat(tag, options));
    return cache.get(key) as Intl.NumberFormat;
  };
  const fixed = (digits: number) => numbers(`fixed${digits}`, { minimumFractionDigits: digits, maximumFractionDigits: digits });

  const time = (date: Date) => {
    const parts = dates('time', { hour: locale === 'ru' ? '2-digit' : 'numeric', minute: '2-digit' }).formatToParts(date);
    // The platform puts some blank (a narrow no-break space in newer ones) before the day period.
    return parts.map((part, i) => (part.type === 'literal' && parts[i + 1]?.type === 'dayPeriod' && /^\s+$/u.test(part.value)
      ? NBSP : part.value)).join('');
  };
  const date = (at: Date) => {
    const sameYear = wallClock(timeZone, at).year === wallClock(timeZone, new Date(now())).year;
    return sameYear
      ? dates('date', { day: 'numeric', month: 'long' }).format(at)
      : dates('dateYear', { day: 'numeric', month: 'long', year: 'numeric' }).format(at);
  };
  const daysFromToday = (at: Date) => dayNumber(timeZone, at) - dayNumber(timeZone, new Date(now()));
  const onDate = (render: (at: Date) => string) => (x: DateInput) => {
    const at = toDate(x);
    return at ? render(at) : MISSING_DATE;
  };
  const number = (n: number) => numbers('number', {}).format(n);

  const formatters: Formatters = {
    locale,
    timeZone,
    time: onDate(time),
    date: onDate(date),
    dateTime: onDate((at) => `${date(at)}, ${time(at)}`),
    day: onDate((at) => words.days[daysFromToday(at)] ?? date(at)),
    relative: onDate((at) => {
      const seconds = roundAway((at.getTime() - now()) / 1000);
      if (Math.abs(seconds) < 45) return words.justNow;
      const sign = Math.sign(seconds);
      if (Math.abs(seconds) < 3600) {
        return relativeText(locale, sign * Math.max(1, Math.round(Math.abs(seconds) / 60)), 'minute');
      }
      const days = daysFromToday(at);
      if (days === 0) return relativeText(locale, sign * Math.max(1, Math.round(Math.abs(seconds) / 3600)), 'hour');
      if (Math.abs(days) <= 6) return relativeText(locale, days, 'day');
      return date(at);
    }),
    number,
    compact(n) {
      let value = Math.abs(n);
      let unit = 0;
      while (unit < 4 && Math.round(value * 10) / 10 >= 1000) {
        value /= 1000;
        unit += 1;
      }
      const text = numbers('compact', { maximumFractionDigits: 1 }).format(value);
      const sign = n < 0 && Math.round(value * 10) !== 0 ? '-' : '';
      return sign + text + (unit === 0 ? '' : words.compactGap + words.compact[unit - 1]);
    },
    money(value, currency = 'RUB') {
      const text = typeof value === 'string' ? value.trim() : undefined;
      const long = text === undefined ? null : longAmount(text);
      // Only a decimal text is an amount: "0x10" is no sixteen.
      const amount = typeof value === 'number' ? value : text && DECIMAL.test(text) ? Number(text) : NaN;
      if (!long && !Number.isFinite(amount)) return String(value ?? '');
      const decimals = long ? (long.fraction === undefined ? 0 : 2) : Number.isInteger(amount) ? 0 : 2;
      let style: Intl.NumberFormat;
      try {
        style = numbers(`money${currency}${decimals}`, {
          style: 'currency', currency, minimumFractionDigits: decimals, maximumFractionDigits: decimals,
        });
      } catch {
        const plain = long ? withDigits(fixed(decimals).formatToParts(1_000_000.5), long.whole, long.fraction)
          : fixed(decimals).format(amount);
        return `${plain} ${currency}`;
      }
      if (!long) return style.format(amount);
      // The locale's currency pattern, taken from a sample that shows grouping and decimals.
      return withDigits(style.formatToParts(1_000_000.5), long.whole, long.fraction);
    },
    duration(seconds) {
      const total = Math.round(Math.abs(seconds));
      const [d, h, min, s] = words.duration;
      if (total < 60) return `${total} ${s}`;
      const days = Math.floor(total / 86_400);
      const hours = Math.floor((total % 86_400) / 3600);
      const minutes = Math.floor((total % 3600) / 60);
      if (days > 0) return hours > 0 ? `${days} ${d} ${hours} ${h}` : `${days} ${d}`;
      if (hours > 0) return minutes > 0 ? `${hours} ${h} ${minutes} ${min}` : `${hours} ${h}`;
      return `${minutes} ${min}`;
    },
    bytes(n) {
      let value = n;
      let unit = 0;
      while (value >= 1024 && unit < words.size.length - 1) {
        value /= 1024;
        unit += 1;
      }
      const text = fixed(unit > 0 && value < 10 ? 1 : 0).format(value);
      return `${text} ${words.size[unit]}`;
    },
    plural: (count, forms) => pluralForm(locale, count, forms).replaceAll('{n}', number(count)),
    inZone: (zone) => createFormatters(locale, zone, now),
  };
  return formatters;
}

const shared = new Map<string, Formatters>();

/** The formatters of a locale and zone, made once. */
export function formattersFor(locale: Locale, timeZone: string): Formatters {
  const key = `${locale} ${timeZone}`;
  let formatters = shared.get(key);
  if (!formatters) shared.set(key, (formatters = createFormatters(locale, timeZone)));
  return formatters;
}
