import { describe, expect, it } from 'vitest';
import { callClock, callMessages, callTitle, outcomeLabel } from '../../calls/messages';
import { messagesFor } from '../../core/i18n';
import { capsOf } from '../composer/caps';
import { msg } from '../data/fixtures';
import type { Message } from '../data/types';
import { messageMessages } from './messages';
import { authorLine, originTag, quoteParts, type Names } from './origin';
import { actionsOf, frameRatio, isFormSubmission, isWebsiteForm, linkParts, statusOf, templateParts, waveformBars, type RowContext } from './rules';
import { pageOf, referralCard, utmOf } from './referral';
import { speechUnavailable, transcribedState } from './transcript';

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

  const form = { fields: [{ key: 'n', label: 'Name', value: 'Ann' }] };
  const request = msg('f', 1, { text: '', form });
  it.each<[string, string | null, boolean, Message[], boolean]>([
    ['a widget conversation of form requests and our replies', 'web_widget', true, [request, msg('r', 2, { direction: 'out', text: 'Hi' })], true],
    ['an unknown account', null, true, [request], true],
    ['imported history does not count', 'web_widget', true, [request, msg('h', 2, { history: true })], true],
    ['a chat message from the client', 'web_widget', true, [request, msg('c', 2)], false],
    ['older history still to load', 'web_widget', false, [request], false],
    ['no incoming message', 'web_widget', true, [msg('o', 1, { direction: 'out' })], false],
    ['another channel', 'tg_bot', true, [request], false],
  ])('website form conversation: %s', (_, channel, allLoaded, list, website) => {
    expect(isWebsiteForm(channel, allLoaded, list)).toBe(website);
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

describe('referral cards', () => {
  it.each([
    ['https://velmor.test/', 'velmor.test'],
    ['https://velmor.test/catalog/shoes?x=1', 'velmor.test/catalog/shoes'],
    ['android-app://x/' + 'y'.repeat(400), 'android-app://x/' + 'y'.repeat(284)],
  ])('the page of %s', (address, page) => expect(pageOf(address)).toBe(page));

  it('UTM parameters: the usual five in order, then other utm_ keys, values cut to 200', () => {
    expect(utmOf(`https://v.test/?ref=1&utm_campaign=summer&utm_Extra_1=x&utm_source=google&utm_term=${'t'.repeat(250)}&utm-bad=1`))
      .toBe(`utm_source=google · utm_campaign=summer · utm_term=${'t'.repeat(200)} · utm_Extra_1=x`);
    expect(utmOf('https://v.test/?a=1')).toBeNull();
  });

  it.each([
    [{ source: 'wa_ad', platform_source: 'ads', ad: { kind: 'image', headline: 'Sale', body: 'Now', url: 'https://ads.test/1' }, payload: 'p' },
      { title: 'referral.wa_ad', platform: 'referral.ads', headline: 'Sale', headlineKey: null, body: 'Now', payload: 'p', adUrl: 'https://ads.test/1', pageUrl: null }],
    [{ source: 'ig_referral', platform_source: 'SHORTLINK', ad: { kind: 'post', url: 'javascript:alert(1)' } },
      { title: 'referral.ig_referral', platform: 'referral.shortlink', headline: null, headlineKey: 'referral.post', adUrl: null }],
    [{ source: 'fb_referral', platform_source: 'Customer_Chat_Plugin', ad: { kind: 'video' }, referer_url: 'data:text/html,x' },
      { title: 'referral.fb_referral', platform: 'referral.chatPlugin', headlineKey: 'referral.ad', pageUrl: null }],
    [{ source: 'something', payload: 'tag-1' }, { title: 'referral.other', platform: null, payload: 'tag-1' }],
  ])('%j', (referral, expected) => expect(referralCard(referral)).toMatchObject({ kind: 'other', ...expected }));

  it('a website referral, and a card with nothing to show', () => {
    expect(referralCard({ source: 'web_widget', referer_url: 'https://velmor.test/a?utm_source=x' }))
      .toEqual({ kind: 'website', page: 'velmor.test/a', utm: 'utm_source=x', pageUrl: 'https://velmor.test/a?utm_source=x' });
    expect(referralCard({ source: 'unknown' })).toBeNull();
    expect(referralCard(null)).toBeNull();
  });
});

describe('template cards', () => {
  it('header, parameters and buttons in index order', () => {
    expect(templateParts({
      name: 'order_shipped', language: 'ru', header: { type: 'text', parameters: [{ text: 'Order 1042' }] },
      parameters: [{ name: 'order', text: '1042' }, { text: 'plain' }],
      buttons: [{ index: 2, type: 'quick_reply' }, { index: 0, type: 'url', text: 'track/1' }, { index: 1, type: 'copy_code', code: 'SALE' }, { index: 3, type: 'phone' }],
    })).toEqual({
      name: 'order_shipped', language: 'ru', header: { text: 'Order 1042' }, params: 'order: 1042, plain',
      buttons: [{ key: 'url', text: 'track/1' }, { key: 'code', code: 'SALE' }, { key: 'reply' }, { key: 'other', type: 'phone' }],
    });
    expect(templateParts({ name: 'x', header: { type: 'image', link: 'https://f.test/a.png' } })?.header).toEqual({ file: true });
  });
});

describe('transcription', () => {
  it.each([
    [undefined, null], [{ mode: 'manual', unavailable_reason: null }, null], [{ unavailable_reason: 'not_configured' }, 'speech.not_configured'],
    [{ unavailable_reason: 'connection_disabled' }, 'speech.connection_disabled'], [{ unavailable_reason: 'engine_off' }, 'speech.engine_off'],
    [{ unavailable_reason: 'quota' }, 'speech.other'],
  ])('settings %j: %s', (settings, key) => expect(speechUnavailable(settings)).toBe(key));

  it.each([
    [{ state: 'pending' }, false, 'pending'], [{ state: 'failed' }, false, 'failed'], [{ state: 'done' }, true, 'done'],
    [{ state: 'done' }, false, 'pending'], [{ state: 'weird' }, true, 'pending'], [null, false, 'pending'],
  ])('answer %j (transcript cached: %s) leaves %s', (answer, has, state) => expect(transcribedState(answer, has)).toBe(state));

  it('the texts in both languages', () => {
    expect([en.t('speech.engine_off'), ru.t('speech.engine_off')]).toEqual(['Transcription is off in this Velmor cell', 'Расшифровка выключена в этой ячейке Velmor']);
  });
});
