import { describe, expect, test } from 'vitest';
import { callTitleMessages } from '../calls/titleMessages';
import { messagesFor } from '../core/i18n';
import type { Preview } from './data/stores';
import { messages } from './messages';
import { fitTags, markedParts, previewString, previewText } from './preview';

const en = messagesFor(messages, 'en');
const ru = messagesFor(messages, 'ru');
const callsEn = messagesFor(callTitleMessages, 'en');
const callsRu = messagesFor(callTitleMessages, 'ru');

function preview(extra: Partial<Preview>): Preview {
  return {
    text: null, kind: 'text', direction: 'in', at: '2026-01-01T00:00:00Z', durationMs: null, fileName: null, deleted: false,
    id: 'm1', call: null, form: false, ...extra,
  };
}

describe('previewText', () => {
  test.each<[string, Partial<Preview>, string]>([
    ['text, whitespace collapsed', { text: '  Hello\n\n  there\t!  ' }, 'Hello there !'],
    ['outgoing text', { text: 'Hi', direction: 'out' }, 'You: Hi'],
    ['deleted without text', { deleted: true, text: null }, 'Message deleted'],
    ['deleted with blank text', { deleted: true, text: '   ' }, 'Message deleted'],
    ['deleted, text still visible', { deleted: true, text: 'kept' }, 'kept'],
    ['form submission', { form: true, text: 'Name: Ann' }, 'Website request'],
    ['outgoing call has no "You:"', { kind: 'call', direction: 'out', call: { status: 'ended', direction: 'out' } }, 'Call'],
    ['call without call data', { kind: 'call' }, 'Call'],
    ['call ringing, outgoing', { kind: 'call', direction: 'out', call: { status: 'ringing', direction: 'out' } }, 'Dialing'],
    ['call ringing, incoming', { kind: 'call', call: { status: 'ringing', direction: 'in' } }, 'Client is calling'],
    ['call answered', { kind: 'call', call: { status: 'answered', direction: 'in' } }, 'Call in progress'],
    ['call completed, outgoing', { kind: 'call', direction: 'out', call: { status: 'completed', direction: 'out' } }, 'Outgoing call'],
    ['call completed, incoming', { kind: 'call', call: { status: 'completed', direction: 'in' } }, 'Incoming call'],
    ['call missed, outgoing', { kind: 'call', direction: 'out', call: { status: 'missed', direction: 'out' } }, "Client didn't answer"],
    ['call missed, incoming', { kind: 'call', call: { status: 'missed', direction: 'in' } }, 'Missed call'],
    ['call busy', { kind: 'call', call: { status: 'busy', direction: 'out' } }, 'Busy'],
    ['call failed', { kind: 'call', call: { status: 'failed', direction: 'in' } }, 'Call failed'],
    ['call state known before the kind', { kind: 'text', call: { status: 'missed', direction: 'in' } }, 'Missed call'],
    ['deleted call without text', { kind: 'call', deleted: true, call: { status: 'missed', direction: 'in' } }, 'Message deleted'],
    ['photo', { kind: 'photo' }, 'Photo'],
    ['outgoing photo', { kind: 'photo', direction: 'out' }, 'You: Photo'],
    ['voice 65 s', { kind: 'voice', durationMs: 65_000 }, 'Voice message, 1:05'],
    ['voice of zero length', { kind: 'voice', durationMs: 0 }, 'Voice message, 0:00'],
    ['voice without duration', { kind: 'voice', durationMs: null }, 'Voice message'],
    ['video note', { kind: 'video_note', durationMs: 9_000 }, 'Video message, 0:09'],
    ['audio', { kind: 'audio', durationMs: 600_000 }, 'Audio, 10:00'],
    ['document with a name', { kind: 'document', fileName: 'act.pdf' }, 'File, act.pdf'],
    ['document without a name', { kind: 'document' }, 'File'],
    ['sticker', { kind: 'sticker' }, 'Sticker'],
    ['location', { kind: 'location' }, 'Location'],
    ['contact', { kind: 'contact' }, 'Contact'],
    ['system', { kind: 'system' }, 'System message'],
    ['template', { kind: 'template' }, 'Template'],
    ['unsupported', { kind: 'unsupported' }, "A message the channel can't show"],
    ['recording', { kind: 'recording' }, 'Call recording'],
    ['unknown kind', { kind: 'hologram' }, 'Message'],
    ['empty text', { kind: 'text', text: '' }, 'Message'],
    ['e-mail with subject', { subject: 'Order 7', text: 'Where is it?' }, 'Order 7 — Where is it?'],
    ['e-mail without subject', { subject: null, text: 'Hi', direction: 'out' }, 'You: No subject — Hi'],
  ])('%s', (_, extra, expected) => {
    expect(previewString(en, previewText(en, callsEn, preview(extra)))).toBe(expected);
  });

  test.each<[string, Partial<Preview>, string]>([
    ['outgoing voice', { kind: 'voice', durationMs: 65_000, direction: 'out' }, 'Вы: Голосовое сообщение, 1:05'],
    ['e-mail without subject', { subject: null, text: 'x' }, 'Без темы — x'],
    ['call without call data', { kind: 'call' }, 'Звонок'],
    ['call ringing, outgoing', { kind: 'call', direction: 'out', call: { status: 'ringing', direction: 'out' } }, 'Набираем номер'],
    ['call ringing, incoming', { kind: 'call', call: { status: 'ringing', direction: 'in' } }, 'Звонит клиент'],
    ['call answered', { kind: 'call', call: { status: 'answered', direction: 'in' } }, 'Идёт разговор'],
    ['call completed, outgoing', { kind: 'call', direction: 'out', call: { status: 'completed', direction: 'out' } }, 'Исходящий звонок'],
    ['call completed, incoming', { kind: 'call', call: { status: 'completed', direction: 'in' } }, 'Входящий звонок'],
    ['call missed, outgoing', { kind: 'call', direction: 'out', call: { status: 'missed', direction: 'out' } }, 'Клиент не ответил'],
    ['call missed, incoming', { kind: 'call', call: { status: 'missed', direction: 'in' } }, 'Пропущенный звонок'],
    ['call busy', { kind: 'call', call: { status: 'busy', direction: 'out' } }, 'Занято'],
    ['call failed', { kind: 'call', call: { status: 'failed', direction: 'in' } }, 'Звонок не состоялся'],
    ['call of an unknown state', { kind: 'call', call: { status: 'ended', direction: 'in' } }, 'Звонок'],
  ])('Russian: %s', (_, extra, expected) => {
    expect(previewString(ru, previewText(ru, callsRu, preview(extra)))).toBe(expected);
  });
});

describe('fitTags', () => {
  test.each<[string, number[], number, number, number, ReturnType<typeof fitTags>]>([
    ['all fit, no label', [40, 40], 20, 4, 84, { shown: 2, squeezed: false, plus: false }],
    ['rounding slack of 0.25', [40, 40], 20, 4, 83.75, { shown: 2, squeezed: false, plus: false }],
    ['one short of the label', [40, 40, 40], 20, 4, 107, { shown: 1, squeezed: false, plus: true }],
    ['two with the label', [40, 40, 40], 20, 4, 108, { shown: 2, squeezed: false, plus: true }],
    ['at most three chips', [10, 10, 10, 10, 10], 20, 4, 500, { shown: 3, squeezed: false, plus: true }],
    ['none fits, 56 px beside the label: squeezed', [200, 40], 20, 4, 80, { shown: 0, squeezed: true, plus: true }],
    ['single chip too wide, squeezed alone', [200], 20, 4, 60, { shown: 0, squeezed: true, plus: false }],
    ['under 56 px beside the label: no chip, label fits', [200, 40], 20, 4, 70, { shown: 0, squeezed: false, plus: true }],
    ['not even the label fits', [200, 40], 30, 4, 20, { shown: 0, squeezed: false, plus: false }],
    ['no tags', [], 20, 4, 100, { shown: 0, squeezed: false, plus: false }],
  ])('%s', (_, widths, label, gap, available, expected) => {
    expect(fitTags(widths, label, gap, available)).toEqual(expected);
  });
});

describe('markedParts', () => {
  const parts = (text: string, marks: unknown[][]) => markedParts(text, marks).map((p) => (p.marked ? `[${p.text}]` : p.text)).join('|');
  test.each<[string, string, unknown[][], string]>([
    ['one mark', 'hello world', [[6, 11]], 'hello |[world]'],
    ['non-finite and non-increasing dropped', 'abcdef', [[NaN, 2], [1, Infinity], [3, 3], [4, 2], ['1', '2'], [0, 1]], '[a]|bcdef'],
    ['unsorted are sorted', 'abcdef', [[4, 5], [0, 1]], '[a]|bcd|[e]|f'],
    ['overlap clipped to what is not yet emitted', 'abcdef', [[0, 3], [2, 5]], '[abc]|[de]|f'],
    ['contained mark skipped', 'abcdef', [[0, 4], [1, 2]], '[abcd]|ef'],
    ['past the end clipped', 'abc', [[1, 99], [50, 60]], 'a|[bc]'],
    ['whitespace runs collapse in every part', 'a \n\t b  c', [[4, 6]], 'a |[ b]| c'],
    ['an emoji before a mark counts as one character', '🙂 привет мир', [[2, 8]], '🙂 |[привет]| мир'],
    ['no marks', 'plain', [], 'plain'],
  ])('%s', (_, text, marks, expected) => {
    expect(parts(text, marks)).toBe(expected);
  });
});
