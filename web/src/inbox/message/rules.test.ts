import { describe, expect, it } from 'vitest';
import { callClock, callMessages, callTitle, outcomeLabel } from '../../calls/messages';
import { messagesFor } from '../../core/i18n';
import { capsOf } from '../composer/caps';
import { msg } from '../data/fixtures';
import type { Message } from '../data/types';
import { messageMessages } from './messages';
import { authorLine, originTag, quoteParts, type Names } from './origin';
import { actionsOf, frameRatio, isFormSubmission, linkParts, statusOf, waveformBars, type RowContext } from './rules';

const en = messagesFor(messageMessages, 'en');
const ru = messagesFor(messageMessages, 'ru');
const out = (extra: Partial<Message> = {}) => msg('m1', 5, { direction: 'out', author_kind: 'member', author_id: 'u1', status: 'sent', text: 'hi', ...extra });
const names: Names = { me: 'u1', title: 'Anna', member: (id) => ({ u2: 'Ivan Petrov', u9: 'Vera' } as Record<string, string>)[id] ?? null };

describe('delivery state', () => {
  const sent = '2026-01-01T12:05:00.000Z';
  it.each([
    ['delivered, read receipts, peer read at sent time', { status: 'delivered' }, 'tg_user', sent, 'Read'],
    ['delivered, a channel without receipts', { status: 'delivered' }, 'tg_bot', sent, 'Delivered'],
    ['delivered, from history', { status: 'delivered', history: true }, 'tg_user', sent, 'Delivered'],
    ['sent, peer read earlier', { status: 'sent' }, 'tg_user', '2026-01-01T12:04:59.000Z', 'Sent'],
    ['read', { status: 'read' }, 'tg_bot', null, 'Read'],
    ['queued', { status: 'queued' }, null, null, 'Queued'],
    ['held', { status: 'held' }, null, null, 'Awaiting check'],
  ] as const)('%s', (_, extra, channel, peerReadAt, shown) => {
    const line = statusOf(out({ ...extra, sent_at: sent }), { caps: capsOf(channel), peerReadAt, email: false });
    expect(en.t(line!.key)).toBe(shown);
  });

  it('a failed plain text offers "Retry", with a file it does not; a mail error reads "Not delivered"', () => {
    expect(statusOf(out({ status: 'failed', error_code: 'rejected' }), { caps: null, peerReadAt: null, email: false })).toMatchObject({ key: 'status.failed', retry: true });
    expect(statusOf(out({ status: 'failed', attachments: [{ id: 'a' }] }), { caps: null, peerReadAt: null, email: false })?.retry).toBeUndefined();
    expect(statusOf(out({ status: 'failed', error_code: 'mailbox_full' }), { caps: capsOf('email'), peerReadAt: null, email: true })?.key).toBe('status.notDelivered');
    expect(statusOf(out({ status: 'weird' }), { caps: null, peerReadAt: null, email: false })).toBeNull();
  });
});

describe('actions', () => {
  const ctx = (extra: Partial<RowContext> = {}): RowContext => ({
    me: 'u1', caps: capsOf('tg_user'), peerReadAt: null, email: false, canSend: true, canEdit: true, canDelete: true, ...extra,
  });
  const on = (a: ReturnType<typeof actionsOf>) => Object.entries(a).filter(([, v]) => v).map(([k]) => k).join(' ');
  it.each([
    ['my sent text', out(), ctx(), 'edit delete react reply copy'],
    ['a colleague\'s text', out({ author_id: 'u2' }), ctx(), 'react reply copy'],
    ['a template with text', out({ kind: 'template' }), ctx(), 'delete react reply copy'],
    ['a failed text', out({ status: 'failed' }), ctx(), 'copy'],
    ['a deleted message', out({ deleted: true }), ctx(), 'copy'],
    ['no edits in the channel', out(), ctx({ caps: capsOf('wa_cloud') }), 'react reply copy'],
    ['queued: no reply yet', out({ status: 'queued' }), ctx(), 'edit delete react copy'],
    ['incoming without the send right', msg('i', 2), ctx({ canSend: false }), 'copy'],
    ['an automatic e-mail reply', msg('i', 2, { email: { auto: true } }), ctx({ caps: capsOf('email'), email: true }), 'copy'],
    ['incoming in a channel without replies', msg('i', 2), ctx({ caps: capsOf('viber_bot') }), 'copy'],
  ])('%s', (_, message, context, expected) => expect(on(actionsOf(message, context))).toBe(expected));
});

describe('origin, author and quote', () => {
  it.each([
    [{ source: 'manual', member_id: 'u2' }, 'Manually · Ivan Petrov'],
    [{ source: 'manual', member_id: 'u1' }, 'Manually · you'],
    [{ source: 'scheduled', api_key_id: 'k1', label: 'CRM' }, 'Scheduled · API key “CRM”'],
    [{ source: 'scheduled', member_id: 'u9' }, 'Scheduled · by Vera'],
    [{ source: 'flow', label: 'Welcome', flow_id: 'f1' }, 'Scenario “Welcome”'],
    [{ source: 'autoreply', label: 'team' }, 'Out-of-hours auto-reply · team rule'],
    [{ source: 'api', member_id: 'u2' }, 'API key · on behalf of Ivan Petrov'],
    [{ source: 'api', label: 'Shop' }, 'API key “Shop”'],
    [{ source: 'staffbot' }, 'Via the staff bot · you'],
    [{ source: 'device' }, 'From the phone'],
    [{ source: 'campaign' }, 'Campaign'],
  ])('origin %j', (origin, text) => expect(originTag(en, out({ origin }), names, false)?.text).toBe(text));

  it('approval parts and the AI mark; unknown sources are ignored', () => {
    expect(originTag(en, out({ origin: { source: 'flow', ai_generated: true, approved_by: 'u9', edited_on_approval: true } }), names, false))
      .toEqual({ text: 'Scenario', ai: true, approval: ['approved: Vera', 'edited on approval'] });
    expect(originTag(en, out({ origin: { source: 'nope' } }), names, false)).toBeNull();
    expect(originTag(en, out({ origin: { source: 'device' } }), names, true)?.text).toBe('From a mail app');
  });

  it.each([
    [out({ author_id: 'u2' }), 'Ivan Petrov'],
    [out(), ''],
    [out({ author_kind: 'account', author_id: null }), 'From the phone'],
    [out({ author_kind: 'automation', author_id: null }), 'Automatically'],
    [out({ author_id: 'u2', origin: { source: 'manual' } }), ''],
  ])('author line %#', (message, line) => expect(authorLine(en, message, names)).toBe(line));

  it.each([
    [msg('q', 1, { text: 'Hello\n  there' }), 'Anna', 'Hello there'],
    [out({ text: null, kind: 'voice', transcript: 'said words' }), 'You', 'said words'],
    [out({ author_id: 'u2', text: null, deleted: true }), 'Ivan Petrov', 'Message deleted'],
    [out({ origin: { source: 'flow', label: 'Hi' }, text: null, kind: 'template', template: { name: 'promo' } }), 'Scenario “Hi”', 'Template “promo”'],
    [out({ origin: { source: 'autoreply' }, text: null, kind: 'photo' }), 'Out-of-hours auto-reply', 'Photo'],
  ])('quote %#', (quoted, author, text) => expect(quoteParts(en, quoted, names)).toEqual({ author, text }));

  it('speaks Russian too', () => {
    expect(originTag(ru, out({ origin: { source: 'manual', member_id: 'u2' } }), names, false)?.text).toBe('Вручную · Ivan Petrov');
    expect(quoteParts(ru, msg('q', 1, { text: null, kind: 'voice' }), { ...names, title: null })).toEqual({ author: 'Клиент', text: 'Голосовое сообщение' });
  });
});

describe('media and text', () => {
  it.each([[1000, 100, 1.9], [100, 1000, 0.6], [800, 600, 4 / 3], [null, null, 4 / 3], [0, 10, 4 / 3]])('ratio of %s×%s', (w, h, r) =>
    expect(frameRatio(w, h)).toBeCloseTo(r));

  it('reduces a waveform to at most 34 bars of slice peaks, at least 12 % high', () => {
    const hundred = Array.from({ length: 100 }, (_, i) => i % 10);
    expect(waveformBars(hundred)).toHaveLength(34);
    const twenty = Array.from({ length: 20 }, (_, i) => i);
    const bars = waveformBars(twenty);
    expect(bars).toHaveLength(20);
    expect(bars[0]).toBe(0.12);
    expect(bars[19]).toBe(1);
  });

  it.each([
    ['see https://velmor.test/a.', [['see '], ['https://velmor.test/a', true], ['.']]],
    ['(http://x.test/path?q=1), ok', [['('], ['http://x.test/path?q=1', true], ['), ok']]],
    ['"https://x.test/"!', [['"'], ['https://x.test/', true], ['"!']]],
    ['javascript:alert(1) data:text/html,x velmor://x ftp://x', [['javascript:alert(1) data:text/html,x velmor://x ftp://x']]],
    ['a<https://x.test>b', [['a<'], ['https://x.test', true], ['>b']]],
  ])('links in %j', (text, parts) => {
    expect(linkParts(text).map((p) => (p.href ? [p.text, true] : [p.text]))).toEqual(parts);
    expect(linkParts(text).every((p) => !p.href || p.href === p.text)).toBe(true);
  });

  it.each([
    ['', true],
    ['Name: Ann\nPhone: 1', true],
    ['  Name: Ann\nPhone: 1  ', true],
    ['Name: Ann', false],
    ['Hello', false],
  ])('a form message with text %j is a submission: %s', (text, submission) => {
    expect(isFormSubmission({ text, form: { fields: [{ key: 'n', label: 'Name', value: 'Ann ' }, { key: 'p', label: 'Phone', value: '1' }] } })).toBe(submission);
  });
});

describe('call texts', () => {
  const t = messagesFor(callMessages, 'en');
  const tr = messagesFor(callMessages, 'ru');
  it.each([
    ['ringing', 'out', 'Dialing', 'Набираем номер'],
    ['ringing', 'in', 'Client is calling', 'Звонит клиент'],
    ['missed', 'out', "Client didn't answer", 'Клиент не ответил'],
    ['missed', 'in', 'Missed call', 'Пропущенный звонок'],
    ['completed', 'in', 'Incoming call', 'Входящий звонок'],
    ['weird', 'in', 'Call', 'Звонок'],
  ])('%s %s', (status, direction, english, russian) => {
    expect(callTitle(t, status, direction)).toBe(english);
    expect(callTitle(tr, status, direction)).toBe(russian);
  });
  it('outcomes and the clock', () => {
    expect([outcomeLabel(t, 'meeting'), outcomeLabel(t, 'nope'), outcomeLabel(tr, 'call_back')]).toEqual(['Meeting set', 'Other outcome', 'Перезвонить']);
    expect([callClock(59.6), callClock(61), callClock(3725), callClock(-3)]).toEqual(['1:00', '1:01', '1:02:05', '0:00']);
  });
});
