import { describe, expect, test } from 'vitest';
import { pluralCategory, pluralForm, relativeText, type PluralCategory } from './plural';

describe('plural rules', () => {
  const table: [locale: 'ru' | 'en', numbers: number[], category: PluralCategory][] = [
    ['ru', [1, 21, 101, -1, 1001], 'one'],
    ['ru', [2, 3, 4, 22, 104, -3], 'few'],
    ['ru', [0, 5, 11, 12, 13, 14, 111, 112, 114, 25, 100], 'many'],
    ['ru', [1.5, 0.1, -2.5], 'other'],
    ['en', [1, -1], 'one'],
    ['en', [0, 2, 11, 21, 1.5], 'other'],
  ];
  test.each(table)('%s %j are "%s"', (locale, numbers, category) => {
    for (const n of numbers) expect(pluralCategory(locale, n)).toBe(category);
  });

  test('pick the form by category, limited to the list given', () => {
    const ru = ['яблоко', 'яблока', 'яблок'];
    expect([1, 3, 5, 1.5].map((n) => pluralForm('ru', n, ru))).toEqual(['яблоко', 'яблока', 'яблок', 'яблока']);
    expect([1, 0, 7].map((n) => pluralForm('en', n, ['apple', 'apples']))).toEqual(['apple', 'apples', 'apples']);
    expect(pluralForm('ru', 5, ['one', 'few'])).toBe('few');
    expect(pluralForm('ru', 5, ['only'])).toBe('only');
    expect(pluralForm('en', 1, [])).toBe('');
  });

  test.each([
    ['en', 5, 'minute', 'in 5 minutes'],
    ['en', -1, 'hour', '1 hour ago'],
    ['en', 0, 'minute', 'in 0 minutes'],
    ['en', -1, 'day', 'yesterday'],
    ['en', 1, 'day', 'tomorrow'],
    ['en', -2, 'day', '2 days ago'],
    ['ru', -2, 'day', 'позавчера'],
    ['ru', 2, 'day', 'послезавтра'],
    ['ru', -3, 'day', '3 дня назад'],
    ['ru', 21, 'hour', 'через 21 час'],
    ['ru', -11, 'minute', '11 минут назад'],
    ['ru', 1, 'minute', 'через 1 минуту'],
  ] as const)('relative %s %d %s is "%s"', (locale, n, unit, text) => {
    expect(relativeText(locale, n, unit)).toBe(text);
  });
});
