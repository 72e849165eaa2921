import { expect, test } from 'vitest';
import { CHANNEL_TYPES, channelColor, channelLabel } from './channels';

test.each([
  ['tg_user', 'en', 'Telegram account', '#26A5E4'],
  ['tg_user', 'ru', 'Telegram, аккаунт', '#26A5E4'],
  ['max_bot', 'ru', 'MAX-бот', '#4C22F3'],
  ['telfin_pbx', 'en', 'Telfin telephony', '#0B7A8C'],
  ['email', 'ru', 'Почта', '#C9611B'],
  ['line_oa', 'en', 'Other channel (line_oa)', '#6B7682'],
  ['line_oa', 'ru', 'Другой канал (line_oa)', '#6B7682'],
  ['', 'en', 'Other channel', '#6B7682'],
  ['', 'ru', 'Другой канал', '#6B7682'],
  // A property name of every object is not a channel type.
  ['constructor', 'en', 'Other channel (constructor)', '#6B7682'],
] as const)('%j in %s reads %j in %s', (type, locale, label, color) => {
  expect(channelLabel(type, locale)).toBe(label);
  expect(channelColor(type)).toBe(color);
});

test('the sixteen types in their order', () => {
  expect(CHANNEL_TYPES).toHaveLength(16);
  expect(CHANNEL_TYPES[0]).toBe('tg_user');
  expect(CHANNEL_TYPES.at(-1)).toBe('email');
});
