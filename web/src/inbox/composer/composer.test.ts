import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VelmorError } from '../../core/api/error';
import { createSignalBus } from '../../core/api/signals';
import { errorText, messagesFor } from '../../core/i18n';
import { createKeyValueStore } from '../../core/storage';
import { GatewayOfflineError } from '../../core/realtime';
import { msg } from '../data/fixtures';
import { inboxKeys } from '../data/keys';
import { outbox, resetInboxStores } from '../data/stores';
import type { MessagePages } from '../data/types';
import { capsOf, MAX_UPLOAD, replyWindowLeft, textLength, textLimit, uploadKind } from './caps';
import { createDrafts, eraseDraftsOnLogout } from './drafts';
import { editRefusal, noteRefusal, sendRefusal, suggestionRefusal } from './errors';
import { aiMessages } from '../../settings/integrations/aiMessages';
import { composerMessages } from './messages';
import { keepOutbox, outboxKey, restoreOutbox, eraseKeptOutboxOnLogout } from './keep';
import { outItemsOf, retryOut, sendChat, type OutgoingEnv } from './outgoing';
import { frameBytes, isHeldForApproval, sendMessage, FRAME_LIMIT_BYTES, type SendDeps } from './send';
import { hasFragment, highlight, insertAt, mentionQuery, mentionsInText, removeFragments, slashQuery } from './text';
import { matchTemplates } from './quickReplies';

const memoryKv = () => createKeyValueStore(() => null);

describe('limits', () => {
  it.each([
    ['ig_business', 'message', 'я'.repeat(500), 1000, true],
    ['ig_business', 'message', 'я'.repeat(501), 1002, false],
    ['ig_business', 'note', 'я'.repeat(501), 501, true],
    ['tg_user', 'message', 'я'.repeat(4096), 4096, true],
    ['tg_user', 'message', 'я'.repeat(4097), 4097, false],
    [null, 'message', 'a'.repeat(20001), 20001, false],
    ['email', 'message', 'a'.repeat(20001), 20001, true],
  ] as const)('%s in %s mode: length and limit', (channel, mode, text, length, fits) => {
    const caps = capsOf(channel);
    expect(textLength(text, mode, caps)).toBe(length);
    expect(textLength(text, mode, caps) <= textLimit(mode, caps)).toBe(fits);
  });

  it.each([
    ['23 h 59 min ago', 23 * 60 + 59, 60_000],
    ['24 h 1 min ago', 24 * 60 + 1, 0],
  ])('a 24-hour window opened %s', (_, minutesAgo, left) => {
    const now = Date.parse('2026-03-01T12:00:00Z');
    const last = new Date(now - minutesAgo * 60_000).toISOString();
    expect(replyWindowLeft(capsOf('wa_cloud'), last, now)).toBe(left);
  });

  it('takes the larger human window, and none without a window', () => {
    const now = Date.parse('2026-03-01T12:00:00Z');
    const twoDays = new Date(now - 48 * 3_600_000).toISOString();
    expect(replyWindowLeft(capsOf('fb_page'), twoDays, now)).toBe(120 * 3_600_000);
    expect(replyWindowLeft(capsOf('tg_user'), twoDays, now)).toBeNull();
  });

  it.each([
    ['image/png', 'image'], ['image/svg+xml', 'document'], ['video/mp4', 'video'], ['audio/ogg', 'audio'], ['', 'document'],
  ])('upload kind of %s', (type, kind) => expect(uploadKind(type)).toBe(kind));

  it('a file of exactly 100 MiB is within the limit', () => expect(MAX_UPLOAD).toBe(104_857_600));
});

describe('typed parts', () => {
  it.each([
    ['@an', 3, { start: 0, query: 'an' }],
    ['hi @an', 6, { start: 3, query: 'an' }],
    ['hi@an', 5, null],
    ['@an na', 6, null],
    ['@', 1, { start: 0, query: '' }],
    [`@${'x'.repeat(31)}`, 32, null],
    ['mail a@b', 8, null],
  ])('mentionQuery(%j, %i)', (text, cursor, expected) => expect(mentionQuery(text, cursor)).toEqual(expected));

  it.each([
    ['/hel', 4, { start: 0, query: 'hel' }],
    [' /hel', 5, null],
    ['/a/b', 4, null],
    ['/a\nb', 4, null],
    [`/${'x'.repeat(41)}`, 42, null],
    ['/hello', 3, { start: 0, query: 'he' }],
  ])('slashQuery(%j, %i)', (text, cursor, expected) => expect(slashQuery(text, cursor)).toEqual(expected));

  it.each([
    ['Pay to CARD 1234 now.', ['card 1234'], 'Pay to now.'],
    ['Call me at 555 , ok', ['555'], 'Call me at, ok'],
    ['a spam b\nspam \nc', ['SPAM'], 'a b\n\nc'],
    ['  only spam  ', ['spam'], 'only'],
  ])('removeFragments(%j)', (text, fragments, expected) => {
    expect(removeFragments(text, fragments)).toBe(expected);
    expect(hasFragment(expected, fragments)).toBe(false);
  });

  it('marks the longest label first and keeps only the mentions that still stand', () => {
    expect(highlight('hi @Ann Lee and @Ann', ['@Ann', '@Ann Lee'])).toEqual([
      { text: 'hi ', marked: false }, { text: '@Ann Lee', marked: true }, { text: ' and ', marked: false }, { text: '@Ann', marked: true },
    ]);
    expect(mentionsInText('thanks @Ivan', { u2: 'Ivan', u3: 'Olga' })).toEqual(['u2']);
  });
});

describe('drafts', () => {
  let timers: (() => void)[];
  const setup = () => {
    timers = [];
    const kv = memoryKv();
    const drafts = createDrafts({ kv, setTimeout: (run) => timers.push(run), clearTimeout: () => {} });
    return { kv, drafts, tick: () => timers.splice(0).forEach((run) => run()) };
  };

  it('writes marked drafts together after the pause, and blank notes are kept', () => {
    const { kv, drafts, tick } = setup();
    drafts.saveDraft('p1', 'c1', { text: 'hel', mode: 'message', mentions: {} });
    drafts.saveDraft('p1', 'c1', { text: 'hello', mode: 'message', mentions: {} });
    drafts.saveDraft('p1', 'c2', { text: '   ', mode: 'note', mentions: {} });
    expect(kv.keys('velmor.inbox.draft.')).toEqual([]);
    expect(drafts.readDraft('p1', 'c1')?.text).toBe('hello');
    tick();
    expect(JSON.parse(kv.get('velmor.inbox.draft.p1.c1')!)).toEqual({ text: 'hello', mode: 'message', mentions: {} });
    expect(kv.get('velmor.inbox.draft.p1.c2')).not.toBeNull();
    drafts.saveDraft('p1', 'c1', { text: '', mode: 'message', mentions: {} });
    drafts.flushDrafts();
    expect(kv.get('velmor.inbox.draft.p1.c1')).toBeNull();
  });

  it('reads only drafts whose text is a string', () => {
    const { kv, drafts } = setup();
    kv.set('velmor.inbox.draft.p1.c1', JSON.stringify({ text: 5 }));
    kv.set('velmor.inbox.draft.p1.c2', '{bad');
    kv.set('velmor.inbox.draft.p1.c3', JSON.stringify({ text: 'x', mode: 'note', mentions: { u2: 'Ivan', u3: 4 } }));
    expect(drafts.readDraft('p1', 'c1')).toBeNull();
    expect(drafts.readDraft('p1', 'c2')).toBeNull();
    expect(drafts.readDraft('p1', 'c3')).toEqual({ text: 'x', mode: 'note', mentions: { u2: 'Ivan' } });
  });

  it('logout drops pending drafts and every stored key, drafts and kept outbox alike', () => {
    const { kv, drafts, tick } = setup();
    const bus = createSignalBus();
    eraseDraftsOnLogout(bus, drafts.eraseDrafts);
    eraseKeptOutboxOnLogout(bus, kv);
    drafts.saveDraft('p1', 'c1', { text: 'a', mode: 'message', mentions: {} });
    tick();
    drafts.saveDraft('p1', 'c2', { text: 'b', mode: 'message', mentions: {} });
    kv.set(outboxKey('p1', 'c1'), '[]');
    kv.set('velmor.locale', 'ru');
    bus.emit('logout');
    tick();
    expect(kv.keys('velmor.inbox.')).toEqual([]);
    expect(kv.get('velmor.locale')).toBe('ru');
  });
});

const stored = (fields: Partial<ReturnType<typeof msg>>) => ({ ...msg('m1', 1, { direction: 'out', status: 'sent' }), ...fields });

describe('sendMessage', () => {
  const deps = (command: SendDeps['command']) => {
    const rest = vi.fn(async (_pid: string, _cid: string, body: Record<string, unknown>) => stored({ id: 'm-rest', client_id: body.client_id as string }));
    return { command: vi.fn(command), sendRest: rest };
  };

  it('goes by realtime, and by HTTP with the same id as key when the gateway cannot take it', async () => {
    const ok = deps(async (_t, d) => ({ message: stored({ id: 'm-rt', client_id: d.client_id as string }) }));
    expect(await sendMessage(ok, 'p1', 'c1', { clientId: 'k1', text: 'hi' })).toMatchObject({ message: { id: 'm-rt' } });
    expect(ok.command).toHaveBeenCalledWith('message.send', { conversation_id: 'c1', client_id: 'k1', text: 'hi' });
    expect(ok.sendRest).not.toHaveBeenCalled();

    for (const failure of [new GatewayOfflineError(), new GatewayOfflineError('gateway timeout'),
      new VelmorError({ status: 422, code: 'message_blocked', title: 'Blocked', body: { violations: [] } })]) {
      const down = deps(async () => { throw failure; });
      expect(await sendMessage(down, 'p1', 'c1', { clientId: 'k2', text: 'hi', replyTo: 'm0' })).toMatchObject({ message: { id: 'm-rest' } });
      expect(down.sendRest).toHaveBeenCalledWith('p1', 'c1', { client_id: 'k2', text: 'hi', reply_to_message_id: 'm0' }, 'k2');
    }
  });

  it('keeps other refusals for the caller', async () => {
    const blocked = new VelmorError({ status: 422, code: 'message_blocked', title: 'Blocked', body: { violations: [{ rule: 'r', fragment: 'x' }] } });
    const d = deps(async () => { throw blocked; });
    await expect(sendMessage(d, 'p1', 'c1', { clientId: 'k', text: 'x' })).rejects.toBe(blocked);
    expect(d.sendRest).not.toHaveBeenCalled();
  });

  it.each([
    ['four-byte characters', '😀'.repeat(16_500)],
    ['escaped control characters', '\u0001'.repeat(11_000)],
  ])('a text within 20,000 characters whose frame is too large (%s) goes by HTTP with its client id', async (_, text) => {
    expect([...text].length).toBeLessThanOrEqual(20_000);
    expect(frameBytes({ conversation_id: 'c1', client_id: 'k', text })).toBeGreaterThan(FRAME_LIMIT_BYTES);
    const d = deps(async () => ({}));
    await sendMessage(d, 'p1', 'c1', { clientId: 'k', text });
    expect(d.command).not.toHaveBeenCalled();
    expect(d.sendRest).toHaveBeenCalledWith('p1', 'c1', { client_id: 'k', text }, 'k');
  });

  it('sends letters, templates and several files straight by HTTP; a held record comes back as held', async () => {
    const d = { command: vi.fn(), sendRest: vi.fn(async () => ({ id: 's1', state: 'awaiting_approval' })) };
    expect(await sendMessage(d, 'p1', 'c1', { clientId: 'k', attachmentIds: ['f1', 'f2'] })).toEqual({ held: { id: 's1', state: 'awaiting_approval' } });
    expect(d.sendRest).toHaveBeenCalledWith('p1', 'c1', { client_id: 'k', attachment_ids: ['f1', 'f2'] }, 'k');
    expect(d.command).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, boolean]>([
    ['a held record', { id: 's1', state: 'awaiting_approval' }, true],
    ['a stored message', { id: 'm1', status: 'sent' }, false],
    ['a message that has a state as well', { id: 'm1', status: 'sent', state: 'x' }, false],
    ['nothing', null, false],
    ['not a record', 'held', false],
  ])('isHeldForApproval: %s', (_, record, held) => {
    expect(isHeldForApproval(record)).toBe(held);
  });
});

describe('outbox', () => {
  const qc = new QueryClient();
  let stop: () => void;
  const kv = memoryKv();
  beforeEach(() => {
    resetInboxStores();
    qc.setQueryData<MessagePages>(inboxKeys.messages('p1', 'c1'), { pages: [{ rows: [msg('m0', 1)] }], pageParams: [undefined] });
    stop = keepOutbox(kv);
  });
  afterEach(() => stop());

  const envWith = (sendRest: SendDeps['sendRest'], command: SendDeps['command'] = async () => { throw new GatewayOfflineError(); }) => {
    let n = 0;
    const refused = vi.fn();
    const env: OutgoingEnv = {
      qc, me: 'u1', deps: { command, sendRest }, now: () => 1000, newId: () => `id${++n}`, onRefused: refused, onHeld: vi.fn(),
    };
    return { env, refused };
  };
  const rows = () => qc.getQueryData<MessagePages>(inboxKeys.messages('p1', 'c1'))!.pages[0]!.rows;
  const flush = () => new Promise((done) => setTimeout(done, 0));

  it('three files and a text make three messages, the text and quote on the first, 1 ms apart', async () => {
    const sent: Record<string, unknown>[] = [];
    const { env } = envWith(async (_p, _c, body) => {
      sent.push(body);
      return stored({ id: `m-${String(body.client_id)}`, client_id: body.client_id as string });
    });
    const files = [1, 2, 3].map((i) => ({ fileId: `f${i}`, name: `p${i}.jpg`, kind: 'image', size: 10 }));
    const items = sendChat(env, 'p1', 'c1', 'look', 'm0', files);
    expect(items.map((item) => [item.createdAt, item.text, item.replyTo, item.attachment?.kind])).toEqual([
      [1000, 'look', 'm0', 'photo'], [1001, null, null, 'photo'], [1002, null, null, 'photo'],
    ]);
    await flush();
    expect(sent).toEqual([
      { client_id: 'id1', text: 'look', attachment_id: 'f1', reply_to_message_id: 'm0' },
      { client_id: 'id2', attachment_id: 'f2' },
      { client_id: 'id3', attachment_id: 'f3' },
    ]);
    expect(rows().map((row) => row.client_id)).toEqual(['id3', 'id2', 'id1', null]);
    expect(outItemsOf('p1', 'c1')).toEqual([]);
    expect(kv.get(outboxKey('p1', 'c1'))).toBeNull();
  });

  it('a network failure keeps the item (and its key) for "Send again", which reuses the client id', async () => {
    let fail = true;
    const keys: string[] = [];
    const { env, refused } = envWith(async (_p, _c, body, key) => {
      keys.push(key);
      if (fail) throw new VelmorError({ status: 0, code: 'network_error', title: 'Network' });
      return stored({ id: 'm9', client_id: body.client_id as string });
    });
    sendChat(env, 'p1', 'c1', 'hello', null, []);
    expect(JSON.parse(kv.get(outboxKey('p1', 'c1'))!)).toEqual([{ clientId: 'id1', createdAt: 1000, pid: 'p1', cid: 'c1', text: 'hello', replyTo: null }]);
    await flush();
    expect(outItemsOf('p1', 'c1')).toMatchObject([{ clientId: 'id1', state: 'network' }]);
    expect(refused).not.toHaveBeenCalled();
    fail = false;
    retryOut(env, outItemsOf('p1', 'c1')[0]!);
    await flush();
    expect(keys).toEqual(['id1', 'id1']);
    expect(rows().filter((row) => row.client_id === 'id1')).toHaveLength(1);
    expect(kv.get(outboxKey('p1', 'c1'))).toBeNull();
  });

  it('a refusal drops the item and hands the text back', async () => {
    const error = new VelmorError({ status: 422, code: 'validation_failed', title: 'Bad' });
    const { env, refused } = envWith(async () => { throw error; });
    sendChat(env, 'p1', 'c1', 'hello', null, []);
    await flush();
    expect(outItemsOf('p1', 'c1')).toEqual([]);
    expect(refused).toHaveBeenCalledWith(expect.objectContaining({ text: 'hello' }), error);
  });

  it('after a reload restores kept items as "network", leaving out those the feed holds', () => {
    kv.set(outboxKey('p1', 'c1'), JSON.stringify([
      { clientId: 'a', createdAt: 1, pid: 'p1', cid: 'c1', text: 'arrived' },
      { clientId: 'b', createdAt: 2, pid: 'p1', cid: 'c1', text: 'lost?' },
    ]));
    restoreOutbox('p1', 'c1', [{ client_id: 'a' }], kv);
    expect(outbox.get()['p1:c1']).toMatchObject([{ clientId: 'b', text: 'lost?', state: 'network' }]);
    expect(JSON.parse(kv.get(outboxKey('p1', 'c1'))!).map((item: { clientId: string }) => item.clientId)).toEqual(['b']);
    resetInboxStores();
    expect(kv.get(outboxKey('p1', 'c1'))).toBeNull();
  });
});

describe('refusal texts in both languages', () => {
  const en = messagesFor(composerMessages, 'en');
  const ru = messagesFor(composerMessages, 'ru');
  const failure = (code: string, detail?: string, body?: unknown) => new VelmorError({ status: 422, code, title: code, ...(detail ? { detail } : {}), ...(body ? { body } : {}) });
  const line = (r: { title: string; text?: string } | null) => (r ? [r.title, r.text].filter(Boolean).join(' ') : null);

  it.each([
    ['reply_window_closed', 'wa_cloud', 'The reply window is closed: only a platform template can be sent to the client.', 'Окно ответа закрыто: клиенту можно отправить только шаблон площадки.'],
    ['reply_window_closed', 'tg_business', "The reply window is closed: the client can't be messaged in this channel right now.", 'Окно ответа закрыто: сейчас клиенту нельзя написать в этом канале.'],
    ['channel_unavailable', null, 'The channel account is down: sending is unavailable until an administrator restores the connection.', 'Аккаунт канала не работает: отправка недоступна, пока администратор не восстановит подключение.'],
    ['quota_exceeded', null, "Your plan doesn't allow starting a new conversation: this conversation wasn't active this month.", 'Тариф не позволяет начать новый диалог: этот диалог не был активен в этом месяце.'],
    ['project_moving', null, 'The project is being moved: the text is kept in the field, send it in a few minutes.', 'Проект переезжает: текст остался в поле, отправьте его через несколько минут.'],
    ['conflict', null, "Not sent: The file isn't ready yet. This file can't be sent as a voice message. The file is already attached to a message", 'Не отправлено: Файл ещё не готов. Этот файл нельзя отправить голосовым. Файл уже прикреплён к сообщению'],
    ['validation_failed', null, "Not sent: The channel doesn't accept such messages. The text is too long", 'Не отправлено: Канал не принимает такие сообщения. Текст слишком длинный'],
  ])('send refused with %s (%s)', (code, channel, english, russian) => {
    expect(line(sendRefusal(en, 'en', failure(code), { replyTo: false, channel }))).toBe(english);
    expect(line(sendRefusal(ru, 'ru', failure(code), { replyTo: false, channel }))).toBe(russian);
  });

  it('a quote that cannot be replied to, stop-word violations, and a failure the pipeline already showed', () => {
    expect(sendRefusal(en, 'en', failure('not_found', 'the message to reply to was not found'), { replyTo: true, channel: null }))
      .toMatchObject({ title: "The message wasn't sent", quoteRemoved: true });
    expect(sendRefusal(ru, 'ru', failure('message_blocked', undefined, { violations: [{ rule: 'Телефоны', fragment: '+7 900' }, { rule: 'x' }] }), { replyTo: false, channel: null }))
      .toEqual({ title: 'Отправка заблокирована:', violations: [{ rule: 'Телефоны', fragment: '+7 900' }] });
    expect(sendRefusal(en, 'en', failure('permission_denied', undefined, { handled: 'project-check' }), { replyTo: false, channel: null })).toBeNull();
  });

  it.each([
    ['validation_failed', 'Only project members can be mentioned', 'Упоминать можно только участников проекта'],
    ['conflict', 'The note is already saved', 'Заметка уже сохранена'],
    ['permission_denied', 'Only the author can delete it', 'Удалить может только автор'],
  ])('note refused with %s', (code, english, russian) => {
    expect(noteRefusal(en, 'en', failure(code))?.title).toBe(english);
    expect(noteRefusal(ru, 'ru', failure(code))?.title).toBe(russian);
  });

  it.each([
    ['permission_denied', 'You can only edit and delete your own messages', 'Изменять и удалять можно только свои сообщения'],
    ['conflict', 'The message was deleted', 'Сообщение удалено'],
    ['validation_failed', "The channel can't do this or the text exceeds its limit", 'Канал так не умеет или текст длиннее его лимита'],
    ['channel_unavailable', "The channel account can't send right now", 'Аккаунт канала сейчас не может отправлять'],
  ])('edit refused with %s', (code, english, russian) => {
    expect(editRefusal(en, 'en', failure(code))?.title).toBe(english);
    expect(editRefusal(ru, 'ru', failure(code))?.title).toBe(russian);
  });

  const aiEn = messagesFor(aiMessages, 'en');
  const aiRu = messagesFor(aiMessages, 'ru');
  it.each([
    ['rate_limited', { retry_after: 7.2 }, 'Too often: at most 10 suggestions a minute. Try again in 8 s', 'Слишком часто: не больше 10 подсказок в минуту. Повторите через 8 с', true, false],
    ['rate_limited', undefined, 'Too often: at most 10 suggestions a minute. Try again in a minute', 'Слишком часто: не больше 10 подсказок в минуту. Повторите через минуту', true, false],
    ['suggestions_off', undefined, 'Suggestions are turned off in the project settings', 'Подсказки выключены в настройках проекта', false, true],
    ['nothing_to_suggest', undefined, 'The conversation has no text yet — nothing to suggest', 'В переписке ещё нет текста — подсказывать нечего', false, false],
    ['ai_not_configured', undefined, 'No AI connection for completions — add one in Integrations › AI', 'Нет подключения ИИ для ответов — добавьте его в Интеграции › ИИ', true, false],
    ['ai_connection_disabled', undefined, 'The AI connection is turned off', 'Подключение ИИ выключено', true, false],
    ['ai_module_disabled', undefined, "The AI module isn't included in the project's plan", 'Модуль ИИ не входит в тариф проекта', false, false],
    ['ai_provider_auth', undefined, "The AI provider rejected the connection's key", 'Провайдер ИИ отклонил ключ подключения', true, false],
    ['ai_provider_quota', undefined, "The AI provider's quota is used up", 'Квота провайдера ИИ исчерпана', true, false],
    ['ai_connection_unsafe', undefined, "The AI provider's address isn't allowed", 'Адрес провайдера ИИ не разрешён', true, false],
    ['ai_rate_limited', undefined, 'The AI provider is busy — try again in a minute', 'Провайдер ИИ перегружен — повторите через минуту', true, false],
    ['ai_provider_unavailable', undefined, "The AI provider isn't responding — try again later", 'Провайдер ИИ не отвечает — повторите позже', true, false],
    ['ai_request_rejected', undefined, 'The AI provider rejected the request', 'Провайдер ИИ отклонил запрос', true, false],
    ['ai_invalid_output', undefined, "The model's answer was malformed — try again", 'Ответ модели пришёл испорченным — повторите', true, false],
    ['dependency_unavailable', undefined, 'Suggestions are unavailable right now — try again later', 'Подсказки сейчас недоступны — повторите позже', true, false],
  ])('suggestions refused with %s', (code, body, english, russian, retry, settings) => {
    expect(suggestionRefusal(en, aiEn, 'en', failure(code, undefined, body))).toEqual({ text: english, retry, settings });
    expect(suggestionRefusal(ru, aiRu, 'ru', failure(code, undefined, body)).text).toBe(russian);
  });

  it('any other suggestion failure reads as the standard error text', () => {
    const other = failure('permission_denied');
    expect(suggestionRefusal(en, aiEn, 'en', other)).toEqual({ text: errorText(other, 'en'), retry: true, settings: false });
  });
});

describe('quick replies', () => {
  const list = [
    { id: 't1', title: 'Delivery', text: 'We deliver in two days', team_id: null },
    { id: 't2', title: 'Refund', text: 'Your refund is on its way', team_id: 't1' },
    { id: 't3', title: 'Привет', text: 'Здравствуйте! Чем помочь?', team_id: null },
  ];
  it.each([
    ['del', ['t1']],
    ['WAY', ['t2']],
    ['', ['t1', 't2', 't3']],
    ['здрав', ['t3']],
    ['nothing', []],
  ])('"%s" finds titles and texts without case', (typed, ids) => {
    expect(matchTemplates(list, typed).map((t) => t.id)).toEqual(ids);
  });
  it('the "/" list shows at most 30', () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ id: `t${i}`, title: `Reply ${i}`, text: '', team_id: null }));
    expect(matchTemplates(many, 'reply', 30)).toHaveLength(30);
  });
  it('inserts at the cursor in place of the selection', () => {
    expect(insertAt('Hello world', 6, 11, 'there')).toEqual({ text: 'Hello there', cursor: 11 });
    expect(insertAt('abc', 99, 99, '!')).toEqual({ text: 'abc!', cursor: 4 });
  });
});
