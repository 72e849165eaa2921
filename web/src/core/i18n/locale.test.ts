import { describe, expect, test } from 'vitest';
import { detectLocale, LOCALE_KEY, saveLocale } from './locale';

function memoryStore(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return { get: (key: string) => values.get(key) ?? null, set: (key: string, value: string) => void values.set(key, value), values };
}

describe('detectLocale', () => {
  test.each([
    ['a stored choice wins', 'en', ['ru-RU'], 'en'],
    ['a stored choice wins', 'ru', ['en-US'], 'ru'],
    ['another stored value is ignored', 'de', ['uk-UA', 'en'], 'ru'],
    ['Ukrainian, then English', null, ['uk-UA', 'en-US'], 'ru'],
    ['German, then French', null, ['de-DE', 'fr'], 'en'],
    ['German, then Russian', null, ['de', 'ru'], 'ru'],
    ['English before Russian', null, ['en-GB', 'ru'], 'en'],
    ['codes in any case and with underscores', null, ['KK_kz'], 'ru'],
    ...['uk', 'be', 'kk', 'ky', 'uz', 'hy', 'az', 'tg'].map((code) => [`${code} reads Russian`, null, [code], 'ru']),
    ['no system languages', null, [], 'en'],
  ] as [string, string | null, string[], string][])('%s (%s, %j → %s)', (_, stored, languages, locale) => {
    const store = memoryStore(stored === null ? {} : { [LOCALE_KEY]: stored });
    expect(detectLocale(store, languages)).toBe(locale);
  });

  test('saveLocale stores the choice under its key, and detection then reads it', () => {
    const store = memoryStore();
    saveLocale('en', store);
    expect(store.values.get('velmor.locale')).toBe('en');
    expect(detectLocale(store, ['ru'])).toBe('en');
  });
});
