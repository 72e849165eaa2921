import { describe, expect, test } from 'vitest';
import { buildEmojiCatalogue } from '../../build/emoji';
import {
  DEFAULT_RECENT, normaliseSearch, readRecent, RECENT_MAX, searchEmoji, trimCatalogue, withRecent, type EmojiEntry,
} from './emoji';

const catalogue = buildEmojiCatalogue();
const all = catalogue.groups.flatMap((g) => g.entries);

describe('the emoji catalogue built from the data package', () => {
  test('eight groups in order with their counts; skin variants light to dark', () => {
    expect(catalogue.groups.map((g) => [g.key, g.entries.length])).toEqual([
      ['people', 559], ['nature', 160], ['food', 131], ['travel', 219], ['activity', 85], ['objects', 266],
      ['symbols', 224], ['flags', 270],
    ]);
    const toned = all.filter((e) => e[5]);
    expect(toned).toHaveLength(330);
    expect(toned.every((e) => e[5]!.length === 5)).toBe(true);
    const wave = all.find((e) => e[0] === '👋')!;
    expect(wave.slice(2, 4)).toEqual(['машет рукой', 'waving hand']);
    expect(wave[5]![0]).toBe('👋🏻');
    expect(wave[5]![4]).toBe('👋🏿');
  });

  test('trimming leaves out newer entries and, without flag glyphs, the flags', () => {
    const trimmed = trimCatalogue(catalogue, { version: 13, flags: false });
    expect(trimmed.groups.map((g) => g.key)).not.toContain('flags');
    expect(trimmed.groups.flatMap((g) => g.entries).every((e) => e[1] <= 13)).toBe(true);
    expect(trimmed.groups.flatMap((g) => g.entries).length).toBeLessThan(all.length - 270);
  });
});

describe('emoji search', () => {
  test('"red heart": names starting with it come first, then the other matches', () => {
    const found = searchEmoji(all, 'red heart', 'en');
    expect(found[0]![3]).toBe('red heart');
    const firstOther = found.findIndex((e) => !normaliseSearch(e[3]).startsWith('red heart'));
    expect(firstOther).toBeGreaterThan(0);
    expect(found.slice(firstOther).every((e) => !normaliseSearch(e[3]).startsWith('red heart'))).toBe(true);
  });

  test('"ё" matches as "е"; every word must start a word; punctuation and case do not matter', () => {
    const hedgehog = searchEmoji(all, 'Ёж', 'ru').map((e) => e[0]);
    expect(hedgehog).toContain('🦔');
    expect(searchEmoji(all, 'ЕЖ!', 'ru').map((e) => e[0])).toEqual(hedgehog);
    expect(searchEmoji(all, 'eart', 'en').map((e) => e[3])).not.toContain('red heart');
    expect(searchEmoji(all, '   ', 'en')).toEqual([]);
  });

  const fixture: EmojiEntry[] = [
    ['a', 1, 'кот на крыше', 'cat roof', 'животное'],
    ['b', 1, 'большой кот', 'big cat', ''],
    ['c', 1, 'собака', 'dog', 'кот друг'],
  ];
  test.each([
    ['кот', 'ru', ['a', 'b', 'c']],
    ['cat', 'en', ['a', 'b']],
    ['кот друг', 'ru', ['c']],
    ['big', 'ru', ['b']],
  ] as const)('ranks %j (%s) as %j', (text, locale, expected) => {
    expect(searchEmoji(fixture, text, locale).map((e) => e[0])).toEqual(expected);
  });
});

describe('recent emoji', () => {
  test.each([null, '', 'not json', '{"a":1}', '42'])('%j reads as the default 16', (raw) => {
    expect(readRecent(raw)).toEqual(DEFAULT_RECENT);
    expect(DEFAULT_RECENT).toHaveLength(16);
  });

  test('a pick goes to the front, without duplicates, at most 24 kept', () => {
    let recent = readRecent(null);
    recent = withRecent(recent, '🔥');
    expect(recent[0]).toBe('🔥');
    expect(recent.filter((e) => e === '🔥')).toHaveLength(1);
    expect(recent).toHaveLength(16);
    for (let i = 0; i < 40; i++) recent = withRecent(recent, String.fromCodePoint(0x1F600 + i));
    expect(recent).toHaveLength(RECENT_MAX);
    expect(new Set(recent).size).toBe(RECENT_MAX);
    expect(readRecent(JSON.stringify([...recent, 'x', 'y']))).toHaveLength(RECENT_MAX);
  });
});
