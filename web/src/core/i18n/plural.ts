// Plural rules of both languages and the relative phrases built on them.

import type { Locale } from './locale';

export type PluralCategory = 'one' | 'few' | 'many' | 'other';

export function pluralCategory(locale: Locale, n: number): PluralCategory {
  const a = Math.abs(n);
  if (locale === 'en') return a === 1 ? 'one' : 'other';
  if (!Number.isInteger(a)) return 'other';
  const m10 = a % 10;
  const m100 = a % 100;
  if (m10 === 1 && m100 !== 11) return 'one';
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return 'few';
  return 'many';
}

const FORM_INDEX: Record<PluralCategory, number> = { one: 0, few: 1, many: 2, other: 1 };

/** The form for `n` from English (one, other) or Russian (one, few, many) forms. */
export function pluralForm(locale: Locale, n: number, forms: readonly string[]): string {
  if (forms.length === 0) return '';
  return forms[Math.min(FORM_INDEX[pluralCategory(locale, n)], forms.length - 1)]!;
}

export type RelativeUnit = 'minute' | 'hour' | 'day';

const UNIT_WORDS: Record<Locale, Record<RelativeUnit, readonly string[]>> = {
  en: { minute: ['minute', 'minutes'], hour: ['hour', 'hours'], day: ['day', 'days'] },
  ru: { minute: ['минуту', 'минуты', 'минут'], hour: ['час', 'часа', 'часов'], day: ['день', 'дня', 'дней'] },
};

const NAMED_DAYS: Record<Locale, Readonly<Record<number, string>>> = {
  en: { [-1]: 'yesterday', 1: 'tomorrow' },
  ru: { [-2]: 'позавчера', [-1]: 'вчера', 1: 'завтра', 2: 'послезавтра' },
};

/** "in 5 minutes", "2 hours ago", "через 3 дня", "вчера". */
export function relativeText(locale: Locale, n: number, unit: RelativeUnit): string {
  if (unit === 'day') {
    const named = NAMED_DAYS[locale][n];
    if (named !== undefined) return named;
  }
  const amount = `${Math.abs(n)} ${pluralForm(locale, n, UNIT_WORDS[locale][unit])}`;
  if (locale === 'ru') return n >= 0 ? `через ${amount}` : `${amount} назад`;
  return n >= 0 ? `in ${amount}` : `${amount} ago`;
}
