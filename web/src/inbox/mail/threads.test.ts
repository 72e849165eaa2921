import { describe, expect, it } from 'vitest';
import { msg } from '../data/fixtures';
import { checkDeal } from './deal';
import { FRESH_LETTER, letterPart, letterPlan, type LetterState } from './ComposerMail';
import type { Message } from '../data/types';
import {
  baseSubject, emailOf, inThread, joinThread, letterBlocks, parseAddresses, replyCc, replySubject, replyTarget, startThread,
} from './threads';

let next = 0;
const letter = (fields: Record<string, unknown>, extra: Partial<Message> = {}) => {
  next += 1;
  return msg(`m${next}`, next, { email: { subject: 'Order', ...fields }, ...extra });
};

describe('subjects', () => {
  it.each([
    ['RE: Fwd: Re[2]: Order 1042', 'Order 1042', 'RE: Fwd: Re[2]: Order 1042'],
    ['  Заказ   1042 ', 'Заказ 1042', 'Re: Заказ 1042'],
    ['Отв: Пересл: заказ', 'заказ', 'Отв: Пересл: заказ'],
    ['ОТВЕТ[3]: переслать: Счёт', 'Счёт', 'ОТВЕТ[3]: переслать: Счёт'],
    ['Fwd: Invoice', 'Invoice', 'Re: Fwd: Invoice'],
    ['AW: WG: Rechnung', 'Rechnung', 'AW: WG: Rechnung'],
    ['Re : spaced', 'spaced', 'Re : spaced'],
    ['Reply about Rex', 'Reply about Rex', 'Re: Reply about Rex'],
    ['Re: ', '', 'Re:'],
    ['', '', null],
  ])('%j → base %j, reply %j', (subject, base, reply) => {
    expect(baseSubject(subject)).toBe(base);
    expect(replySubject(subject)).toBe(reply);
  });

  it('strips at most ten prefixes and cuts a reply subject to 1000 characters', () => {
    expect(baseSubject(`${'Re: '.repeat(11)}x`)).toBe('Re: x');
    expect(replySubject('y'.repeat(1200))).toHaveLength(1000);
  });
});

describe('threads', () => {
  const first = emailOf(letter({ subject: 'Order 1042', message_id: '<a>' }))!;
  it.each([
    ['a reply naming the thread in its references, under another subject', { subject: 'Something else', message_id: '<c>', references: ['<a>'] }, true],
    ['an answer to a joined letter', { subject: 'x', message_id: '<d>', in_reply_to: '<b>' }, true],
    ['its own new key and another subject', { subject: 'Invoice', message_id: '<e>' }, false],
    ['its own new key and the same subject', { subject: 'Re: Order 1042', message_id: '<f>' }, false],
    ['no ids, the same base subject', { subject: 'RE: order 1042' }, true],
    ['no ids, no subject', { subject: '' }, false],
  ])('%s', (_, fields, expected) => {
    const thread = startThread(first);
    joinThread(thread, emailOf(letter({ subject: 'Re: Order 1042', message_id: '<b>', in_reply_to: '<a>', references: ['<a>'] }))!);
    expect(inThread(thread, emailOf(letter(fields))!)).toBe(expected);
  });

  it('a thread without ids goes by subject alone', () => {
    const thread = startThread(emailOf(letter({ subject: 'Fwd: Hello' }))!);
    expect(thread.label).toBe('Hello');
    expect(inThread(thread, emailOf(letter({ subject: 're: hello', message_id: '<z>' }))!)).toBe(true);
  });
});

describe('reply target and copies', () => {
  const olga = { address: 'olga@client.example', name: 'Olga' };
  const mailbox = 'support@velmor.test';
  it('the target is the latest incoming letter that is neither automatic nor history', () => {
    const list = [
      letter({}, { id: 'm1', direction: 'in', sent_at: '2026-01-01T10:00:00Z' }),
      letter({}, { id: 'm2', direction: 'in', sent_at: '2026-01-01T11:00:00Z', history: true }),
      letter({ auto: true }, { id: 'm3', direction: 'in', sent_at: '2026-01-01T12:00:00Z' }),
      letter({}, { id: 'm4', direction: 'out', sent_at: '2026-01-01T13:00:00Z' }),
    ];
    expect(replyTarget(list)?.id).toBe('m1');
    expect(replyTarget(list.slice(1))).toBeNull();
  });

  it.each([
    ['incoming: its to and cc, without the client, our mailbox and repeats, in lower case', 'in',
      { to: [{ address: mailbox }, { address: 'Sales@Client.example', name: 'Sales' }], cc: [{ address: 'OLGA@client.example' }, { address: 'sales@client.example' }, { address: 'boss@client.example' }] },
      ['sales@client.example', 'boss@client.example']],
    ['outgoing: only its cc', 'out',
      { sender: { address: mailbox }, to: [olga, { address: 'x@client.example' }], cc: [{ address: 'boss@client.example' }] },
      ['boss@client.example']],
    ['at most ten', 'in', { to: Array.from({ length: 14 }, (_, i) => ({ address: `p${i}@client.example` })) },
      Array.from({ length: 10 }, (_, i) => `p${i}@client.example`)],
  ])('%s', (_, direction, fields, expected) => {
    const target = letter({ sender: olga, ...fields }, { direction: direction as 'in' | 'out' });
    expect(replyCc(target, olga.address, mailbox).map((a) => a.address)).toEqual(expected);
  });
});

describe('parseAddresses', () => {
  it.each([
    ['a named address in angle brackets, a semicolon and a bare address',
      '"Пётр Белов" <Boss@Client.EXAMPLE>; sales@client.example',
      [{ address: 'boss@client.example', name: 'Пётр Белов' }, { address: 'sales@client.example', name: null }], []],
    ['blank-separated words and line breaks', 'a@b.co c@d.org\ne@f.ru',
      [{ address: 'a@b.co', name: null }, { address: 'c@d.org', name: null }, { address: 'e@f.ru', name: null }], []],
    ['invalid entries kept apart', 'no-at, x@y, a@b.c, two@@b.com, [x]@b.com, ok@b.com',
      [{ address: 'ok@b.com', name: null }], ['no-at', 'x@y', 'a@b.c', 'two@@b.com', '[x]@b.com']],
    ['an overlong address', `${'a'.repeat(250)}@b.com`, [], [`${'a'.repeat(250)}@b.com`]],
  ])('%s', (_, input, valid, invalid) => {
    expect(parseAddresses(input)).toEqual({ valid, invalid });
  });

  it('names are cut to 200 characters', () => {
    expect(parseAddresses(`${'N'.repeat(300)} <n@b.com>`).valid[0]!.name).toHaveLength(200);
  });
});

describe('letterBlocks', () => {
  it('runs of quoted lines become one block', () => {
    expect(letterBlocks('Thanks!\n> first\n  >second\nBye')).toEqual([
      { quote: false, text: 'Thanks!' }, { quote: true, text: 'first\nsecond' }, { quote: false, text: 'Bye' },
    ]);
  });
});

describe('checkDeal', () => {
  it.each([
    ['1 234,5', { ok: true, amount: '1234.5' }],
    ['148000', { ok: true, amount: '148000' }],
    ['  ', { ok: true, amount: null }],
    ['99.99', { ok: true, amount: '99.99' }],
    ['1,234.50', { ok: false }],
    ['1.234', { ok: false }],
    [' 1', { ok: true, amount: '1' }],
    ['-5', { ok: false }],
    ['1e5', { ok: false }],
    ['12 ', { ok: true, amount: '12' }],
  ])('%j → %j', (text, expected) => {
    expect(checkDeal(text)).toEqual(expected);
  });
});

describe('letter fields', () => {
  const olga = { address: 'olga@client.example', name: 'Olga' };
  const mailbox = { address: 'support@velmor.test', name: 'Support' };
  const feed = [
    letter({ subject: 'Order', sender: olga, to: [mailbox], cc: [{ address: 'boss@client.example' }], message_id: '<a>' }, { id: 'in1', direction: 'in' }),
    letter({ subject: 'Re: Order', sender: mailbox, to: [olga], cc: [{ address: 'boss@client.example' }] }, { id: 'out1', direction: 'out' }),
    letter({ subject: 'Away', sender: olga, to: [mailbox], auto: true }, { id: 'auto1', direction: 'in' }),
  ];

  it.each([
    ['a reply to the latest letter: its subject, its copies without our mailbox, auto-replies skipped', FRESH_LETTER, null,
      { ok: true, email: { cc: [{ address: 'boss@client.example', name: null }], subject: 'Re: Order' }, replyTo: null }],
    ['a reply to a chosen letter names it', FRESH_LETTER, 'in1',
      { ok: true, email: { cc: [{ address: 'boss@client.example', name: null }], subject: 'Re: Order' }, replyTo: 'in1' }],
    ['a new letter without a subject is refused', { thread: 'new', subject: null, cc: null }, null, { ok: false, error: 'send.subjectMissing' }],
    ['a new letter goes in its own thread, subject collapsed', { thread: 'new', subject: '  New   one ', cc: null }, null,
      { ok: true, email: { cc: [], new_thread: true, subject: 'New one' }, replyTo: null }],
    ['a subject over 1000 characters is refused', { thread: 'reply', subject: 'x'.repeat(1001), cc: null }, null, { ok: false, error: 'send.subjectLong' }],
    ['eleven copies are refused', { thread: 'reply', subject: null, cc: Array.from({ length: 11 }, (_, i) => ({ address: `c${i}@x.com`, name: null })) }, null,
      { ok: false, error: 'fields.ccMax' }],
  ] as [string, LetterState, string | null, unknown][])('%s', (_, state, pickedId, expected) => {
    const picked = feed.find((m) => m.id === pickedId) ?? null;
    const plan = letterPlan(feed, picked, state, null);
    expect(plan.autoSkipped).toBe(!picked);
    expect(letterPart(plan, picked)).toEqual(expected);
  });

  it('only an auto-reply in: a new letter with its own subject', () => {
    const plan = letterPlan([feed[2]!], null, FRESH_LETTER, null);
    expect(plan).toMatchObject({ target: null, onlyAuto: true, thread: 'new' });
  });
});
