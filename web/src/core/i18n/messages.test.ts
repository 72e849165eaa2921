import { describe, expect, test } from 'vitest';
import { defineMessages, format, messagesFor, type AnyCatalogue } from './messages';

describe('format', () => {
  test.each([
    ['fills the named placeholders it has values for', 'From {a} to {b}', { a: 1 }, 'From 1 to {b}'],
    ['fills every occurrence', '{n} of {n}', { n: 'x' }, 'x of x'],
    ['leaves names outside the pattern alone', '{a-b} {a b} {}', { 'a-b': 1 }, '{a-b} {a b} {}'],
    ['reads only own values', '{toString}', {}, '{toString}'],
    ['keeps the text without values', 'Hi {name}', undefined, 'Hi {name}'],
    ['writes zero and empty values', '{a}|{b}', { a: 0, b: '' }, '0|'],
  ])('%s', (_, text, values, result) => {
    expect(format(text, values)).toBe(result);
  });
});

describe('a catalogue\'s texts in one locale', () => {
  const catalogue = defineMessages({
    ru: { hello: 'Привет, {name}', onlyRu: 'Только по-русски' },
    en: { hello: 'Hello, {name}', onlyRu: 'Only in Russian' },
  });

  test('reads keys directly and fills them through t', () => {
    const en = messagesFor(catalogue, 'en');
    expect(en.hello).toBe('Hello, {name}');
    expect(en.t('hello', { name: 'Ann' })).toBe('Hello, Ann');
    expect(messagesFor(catalogue, 'ru').t('hello', { name: 'Аня' })).toBe('Привет, Аня');
  });

  test('falls back to the Russian text, then to the key', () => {
    const partial = { ru: { a: 'А {x}', b: 'Б' }, en: { b: 'B' } } as unknown as AnyCatalogue<'a' | 'b' | 'c'>;
    const en = messagesFor(partial, 'en');
    expect(en.t('a', { x: 1 })).toBe('А 1');
    expect(en.t('b')).toBe('B');
    expect(en.t('c')).toBe('c');
    expect(messagesFor({ ru: { a: 'А' } }, 'en').a).toBe('А');
  });
});
