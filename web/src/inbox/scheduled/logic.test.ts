import { afterEach, describe, expect, test } from 'vitest';
import { VelmorError } from '../../core/api/error';
import { messagesFor } from '../../core/i18n';
import { systemTimeZone } from '../../core/i18n/locale';
import { isNetworkFailure } from '../composer/send';
import {
  approvalBody, approvalSource, buildTemplate, checkSchedule, checkTemplate, deadlineOf, decisionText, defaultSendAt, emptyTemplateForm,
  fillTemplate, httpsLink, earliestTime, latestFailed, paramLabel, peopleNow, personSortValue, ScheduleKey, sendAtOf, shownText, soonestFirst, sortPeople, type Person, type ScheduledRecord,
  type TemplateForm, type WaTemplate,
} from './logic';
import { scheduledMessages } from './messages';

const en = messagesFor(scheduledMessages, 'en');
const say = en.t;

describe('scheduling time', () => {
  const at = (hh: number, mm: number, ss = 0) => Date.UTC(2026, 2, 1, hh, mm, ss);
  test.each([
    ['10:02 → 11:05', at(10, 2), at(11, 5)],
    ['10:00 → 11:00', at(10, 0), at(11, 0)],
    ['seconds are dropped before rounding', at(10, 0, 40), at(11, 0)],
    ['10:56 → 12:00', at(10, 56), at(12, 0)],
  ])('default %s', (_, now, expected) => {
    expect(defaultSendAt(now)).toBe(expected);
  });

  test.each([
    [29_000, 'time.range'],
    [30_000, undefined],
    [31_622_400_000, undefined],
    [31_622_400_001, 'time.range'],
  ])('%i ms ahead', (ahead, problem) => {
    expect(checkSchedule(1_000_000 + ahead, 'hi', 1_000_000).time).toBe(problem);
  });

  test('no time, empty and long texts', () => {
    expect(checkSchedule(null, ' ', 0)).toEqual({ time: 'time.required', text: 'text.required' });
    expect(checkSchedule(60_000, 'я'.repeat(4097), 0).text).toBe('text.long');
    expect(checkSchedule(60_000, '😀'.repeat(4096), 0).text).toBeUndefined();
  });

  describe('ISO with the zone of the process', () => {
    const saved = process.env.TZ;
    afterEach(() => {
      process.env.TZ = saved;
    });
    test.each([
      ['Asia/Kolkata', '2026-03-01T11:05', '2026-03-01T11:05:00+05:30'],
      ['America/New_York', '2026-03-01T11:05', '2026-03-01T11:05:00-05:00'],
      ['America/New_York', '2026-07-01T09:00', '2026-07-01T09:00:00-04:00'],
    ])('%s: %s', (zone, local, iso) => {
      process.env.TZ = zone;
      const sent = sendAtOf(local, systemTimeZone());
      expect(sent).toBe(iso);
      // The instant is the one the member picked on their own clock.
      const date = new Date(sent!);
      expect([date.getHours(), date.getMinutes(), date.getSeconds()]).toEqual([Number(local.slice(11, 13)), Number(local.slice(14, 16)), 0]);
    });
  });
});

describe('the schedule key', () => {
  // A server that replays every keyed answer, refusals included, and refuses a key reused for another body.
  function replayingServer() {
    const seen = new Map<string, { body: string; answer: () => unknown }>();
    let lose = false;
    return {
      loseNext: () => { lose = true; },
      async schedule(key: string, text: string) {
        const earlier = seen.get(key);
        if (earlier && earlier.body !== text) throw new VelmorError({ status: 422, code: 'idempotency_key_reused', title: 'reused' });
        const answer = earlier?.answer ?? (text.includes('cash')
          ? () => { throw new VelmorError({ status: 422, code: 'message_blocked', title: 'blocked', body: { violations: [{ rule: 'Pay', fragment: 'cash' }] } }); }
          : () => ({ id: 's1', text }));
        seen.set(key, { body: text, answer });
        if (lose) {
          lose = false;
          throw new VelmorError({ status: 0, code: 'network_error', title: 'lost' });
        }
        return answer();
      },
    };
  }

  test('a refusal takes a fresh key, so the corrected text is scheduled', async () => {
    let n = 0;
    const key = new ScheduleKey(() => `k${++n}`, isNetworkFailure);
    const server = replayingServer();
    const attempt = async (text: string) => {
      try {
        return await server.schedule(key.id, text);
      } catch (error) {
        key.failed(error);
        return (error as VelmorError).code;
      }
    };
    expect(await attempt('pay in cash')).toBe('message_blocked');
    expect(await attempt('pay by card')).toEqual({ id: 's1', text: 'pay by card' });
  });

  test('a lost answer keeps the key, so the repeat finds the first attempt', async () => {
    let n = 0;
    const key = new ScheduleKey(() => `k${++n}`, isNetworkFailure);
    const server = replayingServer();
    server.loseNext();
    const first = key.id;
    await server.schedule(key.id, 'hello').catch((error: unknown) => key.failed(error));
    expect(key.id).toBe(first);
    expect(await server.schedule(key.id, 'hello')).toEqual({ id: 's1', text: 'hello' });
  });
});

const named: WaTemplate = {
  name: 'order_ready', language: 'ru', parameter_format: 'named', parameters: ['name', 'order'],
  header: { format: 'TEXT', text: 'Order {{order}}', parameters: ['order'] }, body: 'Hi {{ name }}, {{order}} is ready',
  buttons: [{ index: 0, send_as: 'url', text: 'Track', url: 'https://x.test/{{1}}' }, { index: 1, type: 'QUICK_REPLY', text: 'Ok' }],
};
const positional: WaTemplate = {
  name: 'invoice', language: 'en', parameter_format: 'positional', parameters: ['1'], header: { format: 'Document' }, body: 'Invoice {{1}}',
  buttons: [{ index: 0, send_as: 'copy_code', text: 'Code' }],
};
const image: WaTemplate = { name: 'sale', language: 'en', parameters: [], header: { format: 'IMAGE' }, body: 'Sale' };
const form = (patch: Partial<TemplateForm>): TemplateForm => ({ ...emptyTemplateForm(), ...patch });

describe('templates', () => {
  test('labels and filling', () => {
    expect(paramLabel(positional, '1')).toBe('{{1}}');
    expect(paramLabel(named, 'name')).toBe('name');
    expect(fillTemplate('Hi {{ name }}, {{order}} {{gone}}', { name: 'Ann', order: '' })).toBe('Hi Ann, {{order}} {{gone}}');
  });

  test.each([
    ['https://cdn.test/a.pdf', true],
    ['https://cdn.test', true],
    ['https://user:pw@cdn.test/a.pdf', false],
    ['https://user@cdn.test/a.pdf', false],
    ['http://cdn.test/a.pdf', false],
    ['https://cdn .test/a', false],
    ['https://cdn.test\\@evil.test/', false],
  ])('link %s', (link, ok) => {
    expect(httpsLink(link)).toBe(ok);
  });

  test.each([
    ['a hyphenated code', '12-34', 'button.code'],
    ['three letters and a digit', 'ABC1', undefined],
    ['sixteen characters', 'A'.repeat(16), 'button.code'],
    ['an empty code', ' ', 'button.required'],
  ])('code button: %s', (_, code, problem) => {
    const problems = checkTemplate(positional, form({ values: { 1: 'x' }, source: 'link', link: 'https://a.test/f.pdf', buttons: { 0: code } }), null);
    expect(problems['button:0']).toBe(problem);
  });

  test('every field is checked', () => {
    expect(checkTemplate(named, form({ values: { name: 'A'.repeat(1025) } }), null)).toEqual({
      'param:name': 'param.long', 'param:order': 'param.required', header: 'param.required', 'button:0': 'button.required',
    });
    const file = (state: 'uploading' | 'checking' | 'ready' | 'error', mime = 'image/png') => checkTemplate(image, form({}), { state, fileId: 'f', mime }).file;
    expect([file('uploading'), file('checking'), file('error'), file('ready'), file('ready', 'image/gif')])
      .toEqual(['file.wait', 'file.wait', 'file.failed', undefined, 'file.type']);
    expect(checkTemplate(image, form({}), null).file).toBe('file.required');
    expect(checkTemplate(image, form({ source: 'link', link: 'https://a:b@c.test/x.png' }), null).file).toBe('link.bad');
    // Documents take any type.
    expect(checkTemplate(positional, form({ values: { 1: 'x' }, buttons: { 0: 'A1' } }), { state: 'ready', fileId: 'f', mime: 'application/zip' })).toEqual({});
  });

  test.each([
    ['named, text header, url button', named, form({ values: { name: ' Ann ', order: '42' }, headerText: ' 42 ', buttons: { 0: 'RU42' } }), null, {
      name: 'order_ready', language: 'ru', parameters: [{ name: 'name', text: 'Ann' }, { name: 'order', text: '42' }],
      header: { type: 'text', parameters: [{ name: 'order', text: '42' }] }, buttons: [{ index: 0, type: 'url', text: 'RU42' }],
    }],
    ['positional, document by file with a name, code button', positional, form({ values: { 1: '7' }, fileName: ' bill.pdf ', buttons: { 0: 'PAY1' } }),
      { state: 'ready' as const, fileId: 'file-9', mime: 'application/pdf' }, {
        name: 'invoice', language: 'en', parameters: [{ text: '7' }], header: { type: 'document', attachment_id: 'file-9', file_name: 'bill.pdf' },
        buttons: [{ index: 0, type: 'copy_code', code: 'PAY1' }],
      }],
    ['image by link', image, form({ source: 'link', link: ' https://cdn.test/a.png ' }), null, {
      name: 'sale', language: 'en', parameters: [], header: { type: 'image', link: 'https://cdn.test/a.png' },
    }],
  ])('built: %s', (_, template, given, upload, expected) => {
    expect(buildTemplate(template, given, upload)).toEqual(expected);
  });
});

describe('approvals', () => {
  const keys = (id: string) => ({ key1: 'CRM sync' } as Record<string, string>)[id] ?? null;
  test.each([
    [{ origin: { source: 'flow', label: 'Welcome', ai_generated: true } }, 'Scenario “Welcome” · AI reply', 'settings'],
    [{ origin: { source: 'flow' } }, 'Scenario', 'settings'],
    [{ origin: { source: 'autoreply' } }, 'Auto-reply', 'clock'],
    [{ origin: { source: 'api', api_key_id: 'key1' } }, 'API key “CRM sync”', 'lock'],
    [{ origin: { source: 'api', api_key_id: 'key9' } }, 'API key', 'lock'],
    [{ origin: { source: 'scheduled', api_key_id: 'key1' } }, 'Scheduled by API key “CRM sync”', 'calendar'],
    [{ origin: { source: 'scheduled' }, author_kind: 'integration', author_id: 'key9' }, 'Scheduled by an API key', 'calendar'],
    [{ origin: { source: 'scheduled' }, author_kind: 'member', author_id: 'u1' }, 'Automation', 'calendar'],
    [{ origin: null, author_kind: 'integration', author_id: 'key1' }, 'API key “CRM sync”', 'lock'],
    [{ origin: null, author_kind: 'automation' }, 'Automation', 'settings'],
  ] as const)('source %#', (record, text, icon) => {
    expect(approvalSource(say, record as ScheduledRecord, keys)).toEqual({ text, icon });
  });

  const when = (at: number) => ({ today: at < 10_000_000, time: 'T', full: 'D' });
  test.each([
    [null, null],
    [5_000_000 - 1, { text: 'the time to decide is over', soon: true, over: true }],
    [5_000_000 + 3_599_999, { text: 'decide by T', soon: true, over: false }],
    [5_000_000 + 3_600_000, { text: 'decide by T', soon: false, over: false }],
    [50_000_000, { text: 'decide by D', soon: false, over: false }],
  ])('deadline %s', (expires, expected) => {
    expect(deadlineOf(say, expires === null ? null : new Date(expires).toISOString(), 5_000_000, when)).toEqual(expected);
  });

  // The project page's "Decide by" column: its heading says "decide by", the cell only when.
  test.each([
    [null, null],
    [5_000_000, { text: 'the time to decide is over', soon: true, over: true }],
    [5_000_000 + 3_599_999, { text: 'today, T', soon: true, over: false }],
    [5_000_000 + 3_600_000, { text: 'today, T', soon: false, over: false }],
    [50_000_000, { text: 'D', soon: false, over: false }],
  ])('deadline column %s', (expires, expected) => {
    expect(deadlineOf(say, expires === null ? null : new Date(expires).toISOString(), 5_000_000, when, true)).toEqual(expected);
  });

  test('the column in Russian, with real times', () => {
    const ru = messagesFor(scheduledMessages, 'ru').t;
    const real = (at: number) => ({ today: at < Date.parse('2026-03-02T00:00:00Z'), time: new Date(at).toISOString().slice(11, 16), full: `2 марта, ${new Date(at).toISOString().slice(11, 16)}` });
    const now = Date.parse('2026-03-01T10:00:00Z');
    expect(deadlineOf(ru, '2026-03-01T14:30:00Z', now, real, true)?.text).toBe('сегодня, 14:30');
    expect(deadlineOf(ru, '2026-03-02T09:15:00Z', now, real, true)?.text).toBe('2 марта, 09:15');
    expect(deadlineOf(ru, '2026-03-01T14:30:00Z', now, real)?.text).toBe('решить до 14:30');
    expect(deadlineOf(ru, '2026-03-01T09:59:00Z', now, real, true)?.text).toBe('время на решение вышло');
  });

  test('by instants, not texts: the client panel lists the last three failed, newest first; the strips the soonest first', () => {
    const at = (id: string, state: ScheduledRecord['state'], sendAt: string): ScheduledRecord => ({ id, conversation_id: 'c', state, send_at: sendAt });
    const list = [
      at('a', 'failed', '2026-03-01T08:00:00Z'), at('b', 'failed', '2026-03-01T11:00:00+05:30'), at('c', 'sent', '2026-03-01T12:00:00Z'),
      at('d', 'failed', '2026-02-28T23:00:00Z'), at('e', 'failed', '2026-03-01T09:30:00Z'),
    ];
    // "b" is 05:30 UTC: instants are compared, not the texts.
    expect(latestFailed(list).map((r) => r.id)).toEqual(['e', 'a', 'b']);
    expect(latestFailed(list.slice(0, 2)).map((r) => r.id)).toEqual(['a', 'b']);
    expect(latestFailed([])).toEqual([]);
    expect(soonestFirst(list).map((r) => r.id)).toEqual(['d', 'b', 'a', 'e', 'c']);
    expect(earliestTime([null, '2026-03-01T08:00:00Z', '2026-03-01T11:00:00+05:30', undefined])).toBe('2026-03-01T11:00:00+05:30');
    expect(earliestTime([null])).toBeUndefined();
  });

  test.each([
    [{ text: 'Hello', template: { name: 'order_ready' } }, 'Hello'],
    [{ text: null, template: { name: 'order_ready' } }, 'Template “order_ready”'],
    [{ text: '', template: { name: 'invoice' } }, 'Template “invoice”'],
    [{ text: null, template: {} }, '—'],
    [{ text: null, template: null }, '—'],
  ] as const)('shown text %#', (record, text) => {
    expect(shownText(say, record as Pick<ScheduledRecord, 'text' | 'template'>)).toBe(text);
  });

  const record = (patch: Partial<ScheduledRecord>): ScheduledRecord => ({ id: 's', conversation_id: 'c', state: 'sent', send_at: '2026-03-01T10:00:00Z', ...patch });
  test.each([
    [{ state: 'rejected', reason: 'Too much', decided_by: 'u2' }, 'Reason: Too much\nDecision: Ivan'],
    [{ state: 'expired', expires_at: '2026-03-02T00:00:00Z' }, 'Expired 2026-03-02T00:00:00Z'],
    [{ state: 'sent', decided_by: 'u2' }, 'Approved: Ivan'],
    [{ state: 'sent' }, 'Sent after approval'],
    [{ state: 'failed', reason: 'channel_unavailable' }, 'Approved but not sent: the channel account is unavailable'],
    [{ state: 'failed', reason: 'weird' }, 'Approved but not sent: sending failed'],
    [{ state: 'cancelled', reason: 'member_replied' }, 'Cancelled: a person replied'],
    [{ state: 'cancelled', reason: 'run_finished' }, 'Cancelled: the scenario ended'],
    [{ state: 'cancelled' }, 'Cancelled'],
  ] as const)('decision %#', (patch, text) => {
    expect(decisionText(say, record(patch as Partial<ScheduledRecord>), () => 'Ivan', (at) => at)).toBe(text);
  });

  test('an approval carries only what changed', () => {
    const mail = record({ state: 'awaiting_approval', text: 'Hello', email: { subject: 'Re: Order', cc: [{ address: 'A@x.test' }] } });
    expect(approvalBody(mail, { text: ' Hello ', subject: 'Re:  Order', cc: 'a@x.test' })).toEqual({ body: {} });
    expect(approvalBody(mail, { text: 'Hi', subject: ' New\n subject ', cc: 'a@x.test; b@y.test' }))
      .toEqual({ body: { text: 'Hi', email: { subject: 'New subject', cc: ['a@x.test', 'b@y.test'] } } });
    expect(approvalBody(mail, { text: '', subject: 's'.repeat(1001), cc: 'bad@x' }))
      .toEqual({ problems: { text: 'approve.textRequired', subject: 'approve.subjectLong', cc: { key: 'approve.ccBad', address: 'bad@x' } } });
    expect(approvalBody(mail, { text: 'Hello', subject: '', cc: Array.from({ length: 11 }, (_, i) => `a${i}@x.test`).join(',') }))
      .toEqual({ problems: { cc: { key: 'approve.ccMany' } } });
    // A template's text is not the member's to change.
    expect(approvalBody(record({ state: 'awaiting_approval', template: { name: 't' } }), { text: '', subject: '', cc: '' })).toEqual({ body: {} });
  });
});

describe('people now', () => {
  const person = (id: string, status: Person['status'], waiting: number): Person => ({
    id, name: id, email: null, teamIds: [], status, since: null, me: false, load: { manager_id: id, waiting },
  });

  test('an away member with 3 waiting sorts before one with 1, and after every online member', () => {
    const people = [person('away1', 'away', 1), person('off', 'offline', 9), person('away3', 'away', 3), person('on0', 'online', 0), person('on2', 'online', 2)];
    expect(sortPeople(people, 'state', true).map((p) => p.id)).toEqual(['on2', 'on0', 'away3', 'away1', 'off']);
    expect(personSortValue(person('a', 'away', 3), 'state')).toBe(9_997);
    expect(personSortValue(person('a', 'offline', 0), 'state')).toBe(20_000);
  });

  test('members only with presence; presence, then the board, then offline', () => {
    const members = [{ user_id: 'u1', name: 'Dana', email: 'd@x.test' }, { user_id: 'u2', email: 'i@x.test' }, { user_id: 'u4', kind: 'managed' }];
    const input = { members, me: 'u1', label: (id: string) => id.toUpperCase() };
    expect(peopleNow({ ...input, presence: null, managers: [{ manager_id: 'u2', presence: 'away' }] }).map((p) => [p.id, p.status]))
      .toEqual([['u2', 'away']]);
    const all = peopleNow({ ...input, presence: [{ user_id: 'u1', status: 'online', since: 's' }], managers: [{ manager_id: 'u2', presence: 'away' }] });
    expect(all.map((p) => [p.id, p.status, p.email, p.me])).toEqual([['u1', 'online', 'd@x.test', true], ['u2', 'away', null, false]]);
  });
});
