import { describe, expect, test } from 'vitest';
import {
  avatarTone, cleanNumberText, contrastRatio, counterText, initials, NEUTRAL_TAG, reportedNumber, stepNumber, tagColors,
} from './rules';

describe('initials', () => {
  test.each([
    ['ООО «Ромашка»', 'Р'],
    ['anna maria lee', 'AM'],
    ['ИП Иванов Иван', 'ИИ'],
    ['LLC', 'L'],
    ['123', '?'],
    ['', '?'],
    ['  (Ltd) "Acme" 42 ', 'A4'],
    ['— ёжик', 'Ё'],
    ['Зао ПАО', 'ЗП'],
  ])('%j gives %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('avatarTone', () => {
  test('"abc" and a fixed set of tones for any name', () => {
    expect(avatarTone('abc')).toBe('#E9E4F6');
    expect(avatarTone('abc')).toBe(avatarTone('abc'));
    const tones = new Set(Array.from({ length: 200 }, (_, i) => avatarTone(`name ${i}`)));
    expect(tones.size).toBe(8);
  });
  test('hashes UTF-16 units, so non-ASCII names spread too', () => {
    expect(avatarTone('Анна')).not.toBe(avatarTone('Анне'));
  });
});

describe('tagColors', () => {
  test.each(['', 'red', '#12345', '#1234567', '12345G', 'rgb(1, 2, 3)', '##123456'])('%j is neutral', (color) => {
    expect(tagColors(color)).toEqual(NEUTRAL_TAG);
  });

  test('hex with or without "#", any case, blanks around', () => {
    expect(tagColors(' #0e7480 ')).toEqual(tagColors('0E7480'));
    expect(tagColors('0E7480').dot).toBe('rgb(14, 116, 128)');
  });

  test('background is 84 % towards white', () => {
    expect(tagColors('#000000').bg).toBe('rgb(214, 214, 214)');
    expect(tagColors('#FF0000').bg).toBe('rgb(255, 214, 214)');
  });

  const parse = (rgb: string) => rgb.match(/\d+/g)!.map(Number) as [number, number, number];

  test('white: text darkened in 0.08 steps until contrast reaches 4.6', () => {
    const { bg, fg } = tagColors('#FFFFFF');
    expect(bg).toBe('rgb(255, 255, 255)');
    const ratio = contrastRatio(parse(fg), parse(bg));
    expect(ratio).toBeGreaterThanOrEqual(4.6);
    // The step before did not reach it: the mix is the first that does.
    const factor = (255 - parse(fg)[0]) / (255 - 26);
    const step = Math.round(factor / 0.08);
    const before = [255, 255, 255].map((c, i) => Math.round(c + ([26, 43, 59][i]! - c) * (step - 1) * 0.08));
    expect(contrastRatio(before as [number, number, number], [255, 255, 255])).toBeLessThan(4.6);
    expect(fg).toBe('rgb(90, 102, 114)') // factor 0.72;
  });

  test('a dark colour keeps itself as text', () => {
    expect(tagColors('#1A2B3B').fg).toBe('rgb(26, 43, 59)');
  });
});

test.each([[0, '0'], [99, '99'], [100, '99+'], [1000, '99+']])('counter %i reads %j', (value, text) => {
  expect(counterText(value)).toBe(text);
});

describe('number input', () => {
  test.each([
    ['1 234,5', undefined, '1234.5'],
    ['١٢٫٥', undefined, '.'], // Arabic digits are not digits here; the separator is
    ['12\u066B5', undefined, '12.5'],
    ['\u22125', undefined, '-5'],
    ['\u20135', -10, '-5'],
    ['-5', 0, '5'],
    ['-5', 3, '5'],
    ['1.2.3', undefined, '1.23'],
    ['abc12e3', undefined, '123'],
    ['5-', undefined, '5'],
  ])('%j (min %s) cleans to %j', (raw, min, expected) => {
    expect(cleanNumberText(raw, min)).toBe(expected);
  });

  test.each([['12.', '12'], ['', ''], ['-', ''], ['.', ''], ['-.', ''], ['-0.5', '-0.5'], ['.5', '.5']])('%j reports %j', (text, value) => {
    expect(reportedNumber(text)).toBe(value);
  });

  test.each([
    ['2.4', 1, {}, '3'],
    ['2.6', -1, {}, '2'],
    ['', 1, {}, '1'],
    ['9', 1, { max: 10, step: 5 }, '10'],
    ['1', -1, { min: 0.5, step: 1 }, '0.5'],
    ['0.3', 1, { step: 0.25 }, '0.50'],
    ['7', 1, { min: 1, step: 3 }, '10'],
    ['-3', -1, { min: -3 }, '-3'],
  ] as const)('%j stepped %i with %o gives %j', (text, direction, options, expected) => {
    expect(stepNumber(text, direction, options)).toBe(expected);
  });
});
