// Message rows and the composer in Chromium, in both languages: a gallery of message kinds and
// states, hostile content that must stay text, the composer in both modes with its lists, chips,
// banner and counter, and outbox rows. Screenshots go to build/artifacts/messages/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { buildGallery } from './lib/gallery.mjs';
import { startStandin } from './lib/standin.mjs';

const WEB = join(ROOT, 'web');
const SRC = (path) => JSON.stringify(join(WEB, 'src', path));
const SHOTS = join(ROOT, 'build', 'artifacts', 'messages');

const GALLERY = `
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from ${SRC('core/i18n/index.ts')};
import { VelmorError } from ${SRC('core/api/index.ts')};
import { GatewayOfflineError } from ${SRC('core/realtime/index.ts')};
import { ToastHost } from ${SRC('kit/index.ts')};
import { capsOf } from ${SRC('inbox/composer/caps.ts')};
import { Composer } from ${SRC('inbox/composer/Composer.tsx')};
import { setReplyTarget } from ${SRC('inbox/composer/reply.ts')};
import { inboxKeys } from ${SRC('inbox/data/keys.ts')};
import { suggestionKeys } from ${SRC('settings/integrations/suggestionSettings.ts')};
import { MessageView } from ${SRC('inbox/message/MessageView.tsx')};
import { OutView } from ${SRC('inbox/message/OutView.tsx')};
import { NotesView } from ${SRC('inbox/message/NotesView.tsx')};

const query = new URLSearchParams(location.search);
const locale = query.get('locale');
const HOSTILE = ['<img src="/canary/img" onerror="fetch(\\'/canary/onerror\\')">', 'javascript:fetch("/canary/js")',
  'data:text/html,<script>fetch("/canary/data")</script>', 'velmor://notification?path=/canary', '<svg onload="fetch(\\'/canary/svg\\')">'];
const at = (m) => new Date(Date.UTC(2026, 2, 1, 9, m)).toISOString();
let n = 0;
const base = (extra) => ({
  id: 'm' + (++n), seq: n, change_seq: n, reply_to_message_id: null, history: false, referral: null, button_payload: null, direction: 'in',
  kind: 'text', text: null, transcript: null, transcript_state: null, transcript_error: null, deleted: false, edited: false,
  status: 'received', error_code: null, author_kind: 'contact', author_id: null, sent_at: at(n), client_id: null, reactions: [],
  attachments: [], template: null, origin: null, call: null, form: null, email: null, call_outcome: null, ...extra,
});
const out = (extra) => base({ direction: 'out', author_kind: 'member', author_id: 'u1', status: 'delivered', ...extra });
const ready = (id, kind, extra) => ({ id, kind, state: 'ready', variants: [], ...extra });
const wave = Array.from({ length: 100 }, (_, i) => Math.abs(Math.sin(i / 6)) * 30);
const ru = locale === 'ru';
const rows = [
  base({ text: ru ? 'Здравствуйте! Заказ №1042 уже отправлен? Трек: https://track.velmor.test/RU1042.' : 'Hi! Has order 1042 shipped? Tracking: https://track.velmor.test/RU1042.' }),
  out({ text: ru ? 'Да, сегодня передали в доставку.' : 'Yes, it left the warehouse today.', origin: { source: 'manual', member_id: 'u2' }, reactions: [{ actor_kind: 'contact', actor: 'c', emoji: '👍' }] }),
  out({ text: ru ? 'Ответ сценария' : 'A scenario answer', author_kind: 'automation', author_id: null, origin: { source: 'flow', label: 'Welcome', flow_id: 'f1', ai_generated: true, approved_by: 'u2' }, status: 'read' }),
  out({ text: ru ? 'Не ушло' : 'This one failed', status: 'failed', error_code: 'peer_unavailable' }),
  base({ kind: 'photo', attachments: [ready('a1', 'photo', { width: 1000, height: 600, variants: ['preview'], file_name: 'photo.png' })] }),
  base({ kind: 'voice', attachments: [ready('a2', 'voice', { duration_ms: 14000, waveform: wave, variants: ['voice'] })], transcript: ru ? 'Перезвоните мне после обеда' : 'Please call me back after lunch' }),
  base({ kind: 'voice', attachments: [ready('a3', 'voice', { duration_ms: 9000 })], transcript_state: 'failed', transcript_error: 'provider_quota' }),
  base({ kind: 'document', attachments: [ready('a4', 'document', { file_name: 'invoice-1042.pdf', mime: 'application/pdf', size: 184320 })] }),
  base({ kind: 'document', attachments: [{ id: 'a5', kind: 'document', state: 'expired', file_name: 'old.zip' }] }),
  base({ kind: 'video', attachments: [{ id: 'a6', kind: 'video', state: 'pending' }] }),
  base({ kind: 'call', call: { status: 'missed', direction: 'in', duration_seconds: 31, line: '+7 495 000-00-00' } }),
  out({ kind: 'call', call: { status: 'completed', direction: 'out', talk_seconds: 125, duration_seconds: 140, member_id: 'u2', request_id: 'r1' }, call_outcome: 'meeting' }),
  base({ text: '', form: { widget_id: 'w1', fields: [{ key: 'name', label: ru ? 'Имя' : 'Name', value: 'Anna' }, { key: 'phone', label: ru ? 'Телефон' : 'Phone', value: '+7 900 000-00-00' }] } }),
  out({ kind: 'template', template: { name: 'order_shipped', language: 'ru', parameters: [{ name: 'order', text: '1042' }] } }),
  base({ kind: 'system', text: ru ? 'Диалог передан Ивану' : 'The conversation was handed to Ivan' }),
  base({ deleted: true, text: null }),
  base({ text: HOSTILE.join(' '), form: { fields: HOSTILE.map((value, i) => ({ key: 'k' + i, label: value, value })) } }),
  out({ text: ru ? 'Привезём завтра с 12 до 16' : 'Delivery tomorrow noon to 4 pm', edited: true, status: 'read' }),
  base({ kind: 'call', call: { status: 'completed', direction: 'in', talk_seconds: 65, duration_seconds: 80, employee: '101' } }),
  base({ kind: 'system', text: null, referral: { source: 'web_widget', referer_url: 'https://velmor.test/catalog?utm_source=google&utm_campaign=summer' } }),
  base({ text: ru ? 'Хочу со скидкой' : 'I want the discount', reply_to_message_id: 'not-loaded',
    referral: { source: 'wa_ad', platform_source: 'ADS', ad: { headline: ru ? 'Летняя распродажа' : 'Summer sale', body: ru ? 'Скидки до 50 %' : 'Up to 50% off', url: 'https://ads.velmor.test/1' }, payload: 'ad-42' } }),
  base({ text: ru ? 'Пришёл по ссылке' : 'Came by a link', referral: { source: 'ig_referral', ad: { kind: 'post', url: HOSTILE[1] }, referer_url: HOSTILE[2] } }),
  out({ kind: 'template', template: { name: 'order_shipped', language: 'en', header: { type: 'text', parameters: [{ text: HOSTILE[0] }] },
    parameters: [{ name: HOSTILE[4], text: HOSTILE[3] }], buttons: [{ index: 1, type: 'copy_code', code: 'SALE10' }, { index: 0, type: 'url', text: HOSTILE[1] }] } }),
  base({ kind: 'document', attachments: [ready('a7', 'document', { file_name: HOSTILE[0], mime: HOSTILE[4], size: 10 })] }),
];

const qc = new QueryClient();
for (const id of ['a1']) qc.setQueryData(inboxKeys.link('p1', rows[4].id, id, 'preview'), location.origin + '/sample.png');
const editedRow = rows.find((m) => m.edited);
// The original text dates from the message's sending; the edit came later.
qc.setQueryData(inboxKeys.versions('p1', 'c1', editedRow.id), [
  { version_at: editedRow.sent_at, text: ru ? 'Привезём завтра с 10 до 14' : 'Delivery tomorrow 10 am to 2 pm' }, { version_at: at(52), text: editedRow.text }]);
qc.setQueryData(inboxKeys.speech('p1'), { mode: 'manual', unavailable_reason: null });
qc.setQueryData(suggestionKeys.settings('p1'), { enabled: true });
qc.setQueryData(inboxKeys.templates('p1'), [
  { id: 't1', title: ru ? 'Приветствие' : 'Greeting', text: ru ? 'Здравствуйте! Меня зовут Анна, я помогу с заказом.' : "Hello! I'm Anna and I'll help with your order.", team_id: null },
  { id: 't2', title: ru ? 'Сроки доставки' : 'Delivery times', text: ru ? 'Доставка по Москве — 1–2 дня, по России — 3–7 дней.' : 'Delivery takes 1–2 days in the city and 3–7 days elsewhere.', team_id: 'Sales' },
  { id: 't3', title: HOSTILE[0], text: HOSTILE[2], team_id: null },
]);
const runWait = query.get('run');
qc.setQueryData(inboxKeys.run('p1', 'c1'), runWait ? { id: 'r1', flow_id: 'f1', flow_name: ru ? 'Приветствие' : 'Welcome', wait: runWait === 'pause' ? 'pause' : 'answer', wake_at: null, member_reply: 'stop', started_at: '' } : null);
const ctx = {
  pid: 'p1', cid: 'c1', caps: capsOf('tg_user'), peerReadAt: at(3), email: false, canSend: true, canEdit: true, canDelete: true, canRecordings: true, canViewDeleted: true,
  names: { me: 'u1', title: 'Anna Smirnova', member: (id) => ({ u2: 'Ivan Petrov' })[id] ?? null },
  callbacks: { reply: (m) => setReplyTarget('p1', 'c1', m), react: () => {}, copy: () => {}, deleteForClient: () => {}, resend: () => {}, edit: () => {} },
};
const never = () => new Promise(() => {});
let next = 0;
const deps = {
  send: {
    command: async () => { throw new VelmorError({ status: 409, code: 'channel_unavailable', title: 'Down' }); },
    sendRest: never,
  },
  createNote: never,
  sendTyping: () => {},
  edit: never,
  suggest: async () => ({ model: 'velmor-sample-1', suggestions: [
    { text: ru ? 'Здравствуйте! Уточню и вернусь с ответом в течение часа.' : "Hi! Let me check and I'll get back to you within the hour." },
    { text: HOSTILE[0] },
  ] }),
  uploads: {
    upload: (_pid, _file, options) => { options.onProgress(0.37); return never(); },
    getFile: never, isVisible: () => true, onVisibleChange: () => () => {}, newId: () => 'id' + (++next),
  },
  newId: () => 'id' + (++next),
  now: () => Date.now(),
};
const members = [{ id: 'u2', label: 'Ivan Petrov', email: 'ivan@velmor.test' }, { id: 'u3', label: 'Olga Sidorova', email: 'olga@velmor.test' }];
const notes = [
  { id: 'n1', author_id: 'u2', text: ru ? 'Постоянный клиент, @Olga Sidorova, предложи скидку. Условия: https://wiki.velmor.test/discounts.' : 'A regular client, @Olga Sidorova, offer a discount. Terms: https://wiki.velmor.test/discounts.',
    mentions: ['u3'], created_at: at(42), deleted: false, seq: 90 },
  { id: 'n2', author_id: 'u1', text: HOSTILE.join(' '), mentions: [], created_at: at(43), deleted: false, seq: 91 },
  { id: 'n3', author_id: 'u1', text: ru ? 'Уже не нужно' : 'No longer needed', mentions: [], created_at: at(44), deleted: true, seq: 92 },
];
const label = (id) => ({ u1: 'Anna Demidova', u2: 'Ivan Petrov', u3: 'Olga Sidorova' })[id] ?? '—';
const outItems = [
  { clientId: 'o1', createdAt: Date.parse(at(40)), pid: 'p1', cid: 'c1', text: ru ? 'Отправляется…' : 'On its way', state: 'sending' },
  { clientId: 'o2', createdAt: Date.parse(at(41)), pid: 'p1', cid: 'c1', text: ru ? 'Не дошло до сервера' : 'Never reached the server', state: 'network',
    attachment: { fileId: 'f', name: 'contract.pdf', kind: 'document', size: 52000 } },
];

createRoot(document.getElementById('root')).render(
  <QueryClientProvider client={qc}>
    <I18nProvider env={{ store: { get: () => locale, set() {} }, languages: () => [locale] }}>
      <div className="app-root" style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
        <div id="feed" style={{ flex: 1, overflow: 'auto', background: 'var(--page)' }}>
          {rows.map((m, i) => <MessageView key={m.id} message={m} quoted={i === 1 ? rows[0] : null} first last highlighted={false} pending={i === 2} ctx={ctx} />)}
          <NotesView notes={notes} me="u1" label={label} highlight="n1" canDelete onDelete={() => {}} />
          {outItems.map((item) => <OutView key={item.clientId} item={item} onAgain={() => {}} onDismiss={() => {}} />)}
        </div>
        <Composer pid="p1" cid="c1" me="u1" channel={query.get('channel') || 'ig_business'} channelLabel="Instagram" members={members} deps={deps} teamName={(id) => id} />
      </div>
      <ToastHost />
    </I18nProvider>
  </QueryClientProvider>,
);
`;

let standin;
let browser;
let web;

// A 4×3 PNG, light blue: the picture's stand-in on the stand-in's own origin.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFElEQVR4nGNk2P+fAQkwMTCgAgBWsQILPXvBcAAAAABJRU5ErkJggg==', 'base64');

before(async () => {
  web = await buildGallery('messages-gallery', GALLERY);
  writeFileSync(join(web, 'sample.png'), PNG);
  standin = await startStandin({ web });
  browser = await launchChromium();
  rmSync(SHOTS, { recursive: true, force: true });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await standin?.close();
  if (web) rmSync(web, { recursive: true, force: true });
});

const TEXTS = {
  en: {
    field: 'Message text', note: 'Note', message: 'Message', down: 'The channel account is down:', counter: /of 1000 bytes/, mention: 'Ivan Petrov',
    network: "Didn't reach the server", quick: 'Quick replies', find: 'Find a reply', suggest: 'Suggest a reply', edited: 'edited', original: /^Original text/,
    paused: 'Scenario “Welcome” is paused', sendStop: 'Send and stop', notes: 'Team notes · hidden from the client', deleteNote: 'Delete note',
    greeting: "Hello! I'm Anna and I'll help with your order.", suggestion: "Hi! Let me check and I'll get back to you within the hour.",
  },
  ru: {
    field: 'Текст сообщения', note: 'Заметка', message: 'Сообщение', down: 'Аккаунт канала не работает:', counter: /из 1000 байт/, mention: 'Ivan Petrov',
    network: 'Не дошло до сервера', quick: 'Быстрые ответы', find: 'Найти ответ', suggest: 'Предложить ответ', edited: 'изменено', original: /^Исходный текст/,
    paused: 'Сценарий «Приветствие» на паузе', sendStop: 'Отправить и остановить', notes: 'Заметки команды · скрыты от клиента', deleteNote: 'Удалить заметку',
    greeting: 'Здравствуйте! Меня зовут Анна, я помогу с заказом.', suggestion: 'Здравствуйте! Уточню и вернусь с ответом в течение часа.',
  },
};

// Elements under `root` whose text is cut: wider content than their box.
const clipped = (page, selector) => page.$$eval(selector, (list) => list
  .filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => `${el.className}: ${el.textContent}`));

// The origin tag wraps as one run of text: on each of its lines the pieces follow one another,
// with no column-like gaps between them.
const originGaps = (page) => page.$$eval('#feed .msg-origin', (list) => list.flatMap((origin) => {
  const range = document.createRange();
  range.selectNodeContents(origin);
  const rects = [...range.getClientRects()].filter((r) => r.width > 0);
  const lines = new Map();
  for (const r of rects) {
    const key = Math.round(r.bottom);
    lines.set(key, [...(lines.get(key) ?? []), r]);
  }
  const gaps = [];
  for (const line of lines.values()) {
    line.sort((a, b) => a.left - b.left);
    let right = line[0].right;
    for (const r of line.slice(1)) {
      if (r.left - right > 12) gaps.push(`${origin.textContent}: ${Math.round(r.left - right)}px`);
      right = Math.max(right, r.right);
    }
  }
  return gaps;
}));

// Emoji drawn in the element's own font that come out without colour (a monochrome fallback face).
const greyEmoji = (page, selector) => page.$$eval(selector, async (list) => {
  await document.fonts.ready;
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  return list.filter((el) => {
    ctx.clearRect(0, 0, 64, 64);
    ctx.font = `32px ${getComputedStyle(el).fontFamily}`;
    ctx.fillStyle = '#000';
    ctx.textBaseline = 'top';
    ctx.fillText(el.textContent.trim(), 4, 4);
    const data = ctx.getImageData(0, 0, 64, 64).data;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 128 && Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 60) return false;
    }
    return true;
  }).map((el) => el.textContent.trim());
});

test('the gallery and the composer in both languages; hostile content never runs', async () => {
  for (const locale of ['ru', 'en']) {
    const t = TEXTS[locale];
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(`${standin.httpOrigin}/?locale=${locale}`);
    const field = page.getByRole('textbox', { name: t.field });
    await field.waitFor();
    await page.getByText(t.network).first().waitFor();
    await page.waitForFunction(() => document.querySelector('.msg-picture img')?.complete);

    // Only http(s) anchors; the hostile texts are on screen as text.
    const anchors = await page.$$eval('#feed a', (list) => list.map((a) => a.getAttribute('href')));
    assert.ok(anchors.length > 0 && anchors.every((href) => /^https:\/\//.test(href)), JSON.stringify(anchors));
    assert.equal(await page.locator('#feed img').count(), 1, 'the sample picture alone');
    await page.locator('#feed').screenshot({ animations: 'disabled', path: join(SHOTS, `gallery-${locale}.png`) });
    // Nothing in the meta lines or a player's name is cut while the bubble has room; reaction emoji come in colour.
    assert.deepEqual(await clipped(page, '#feed .msg-meta, #feed .msg-meta *, #feed .msg-player-name'), []);
    assert.deepEqual(await originGaps(page), []);
    assert.deepEqual(await greyEmoji(page, '#feed .msg-reaction > span:first-child'), []);
    await page.evaluate(() => document.getElementById('feed').scrollTo(0, 1e6));
    await page.locator('#feed').screenshot({ animations: 'disabled', path: join(SHOTS, `gallery-end-${locale}.png`) });
    // Team notes: the mention marked, one delete button for the member's own live note.
    const block = page.getByRole('region', { name: t.notes });
    assert.deepEqual(await block.locator('mark').allTextContents(), ['@Olga Sidorova']);
    assert.equal(await block.getByRole('button', { name: t.deleteNote }).count(), 1);
    // A deleted note: its old text struck through, the label saying so in plain type.
    const decoration = (selector) => block.locator(selector).evaluate((el) => getComputedStyle(el).textDecorationLine);
    assert.equal(await decoration('.note-gone-label'), 'none');
    assert.equal(await decoration('.note-gone s'), 'line-through');
    await block.screenshot({ animations: 'disabled', path: join(SHOTS, `notes-${locale}.png`) });

    // Message mode: a reply target, chips with progress, the counter, then a refusal's banner.
    await page.locator('.msg-in').first().hover();
    await page.locator('.msg-in').first().getByRole('button').first().click();
    await page.locator('input[type=file]').setInputFiles([
      { name: 'price-list.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') },
      { name: 'empty.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) },
    ]);
    await page.getByText('37%').waitFor();
    await field.fill('я'.repeat(460));
    await page.getByText(t.counter).waitFor();
    await page.locator('.composer').screenshot({ animations: 'disabled', path: join(SHOTS, `composer-message-${locale}.png`) });
    await page.locator('.composer-chips [aria-label]').last().click();
    await page.locator('.composer-chips [aria-label]').last().click();
    await field.fill(locale === 'ru' ? 'Добрый день!' : 'Good afternoon!');
    await field.press('Enter');
    await page.getByText(t.down).waitFor();
    await page.locator('.composer').screenshot({ animations: 'disabled', path: join(SHOTS, `composer-refused-${locale}.png`) });

    // Note mode with the mention list.
    await page.getByRole('radio', { name: t.note }).click();
    await field.fill('');
    await field.pressSequentially('@iv');
    await page.getByRole('option', { name: new RegExp(t.mention) }).waitFor();
    await page.screenshot({ animations: 'disabled', path: join(SHOTS, `composer-note-${locale}.png`) });
    await field.press('Enter');
    assert.match(await field.inputValue(), /@Ivan Petrov $/);

    // Quick replies from "/" and from the button, a suggestion, the context menu, text versions.
    // Picking from the "/" list puts the reply in place of what was typed.
    await page.getByRole('radio', { name: t.message }).click();
    await field.fill('');
    await field.pressSequentially('/');
    await page.getByRole('listbox', { name: t.quick }).waitFor();
    await page.locator('.composer').screenshot({ animations: 'disabled', path: join(SHOTS, `composer-slash-${locale}.png`) });
    await field.press('Enter');
    assert.equal(await field.inputValue(), t.greeting);
    // The button's list inserts at the cursor: a "/" whose list was closed stays before it.
    await field.fill('');
    await field.pressSequentially('/');
    await field.press('Escape');
    await page.getByRole('button', { name: t.quick }).click();
    await page.getByRole('searchbox', { name: t.find }).waitFor();
    await page.screenshot({ animations: 'disabled', path: join(SHOTS, `composer-quick-${locale}.png`) });
    await page.keyboard.press('Enter');
    assert.equal(await field.inputValue(), `/${t.greeting}`);
    // A suggestion inserts its text at the cursor too; from an empty field it is the whole text.
    await field.fill('');
    await page.getByRole('button', { name: t.suggest }).click();
    await page.locator('.composer-suggest-card').first().waitFor();
    await page.screenshot({ animations: 'disabled', path: join(SHOTS, `composer-suggestions-${locale}.png`) });
    await page.locator('.composer-suggest-card').first().click();
    assert.equal(await field.inputValue(), t.suggestion);
    await page.locator('.msg-out .msg-bubble').first().click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    assert.deepEqual(await greyEmoji(page, '.msg-reaction-strip button'), []);
    await page.screenshot({ animations: 'disabled', path: join(SHOTS, `context-menu-${locale}.png`) });
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: t.edited }).click();
    const original = page.getByText(t.original);
    await original.waitFor();
    // The original text is dated by the message's own sending time.
    const sentAt = await page.locator('.msg', { has: page.getByRole('button', { name: t.edited }) }).locator('.msg-meta time').textContent();
    assert.ok((await original.textContent()).endsWith(sentAt), `${await original.textContent()} / ${sentAt}`);
    await page.screenshot({ animations: 'disabled', path: join(SHOTS, `versions-${locale}.png`) });
    await page.keyboard.press('Escape');

    // Clicking every link hands out only http(s) addresses.
    // What the page hands to the opener is recorded in place of opening it.
    await page.evaluate(() => {
      window.__opened = [];
      window.open = (url) => { window.__opened.push(String(url)); return null; };
    });
    for (const link of await page.locator('#feed a').all()) await link.click();
    const opened = await page.evaluate(() => window.__opened);
    assert.ok(opened.length > 0 && opened.every((url) => /^https:\/\//.test(url)), JSON.stringify(opened));
    await page.close();

    // Narrow: the feed and the composer; a paused scenario's lock; the question before a reply stops a scenario.
    const narrow = await browser.newPage({ viewport: { width: 400, height: 860 } });
    await narrow.goto(`${standin.httpOrigin}/?locale=${locale}&run=pause`);
    await narrow.getByText(t.paused).waitFor();
    await narrow.screenshot({ animations: 'disabled', path: join(SHOTS, `narrow-lock-${locale}.png`) });
    await narrow.locator('#feed').screenshot({ animations: 'disabled', path: join(SHOTS, `narrow-gallery-${locale}.png`) });
    assert.deepEqual(await clipped(narrow, '#feed .msg-meta, #feed .msg-meta *, #feed .msg-player-name'), []);
    assert.deepEqual(await originGaps(narrow), []);
    await narrow.goto(`${standin.httpOrigin}/?locale=${locale}&run=answer`);
    const narrowField = narrow.getByRole('textbox', { name: t.field });
    await narrowField.fill(locale === 'ru' ? 'Дальше отвечу сам' : "I'll take it from here");
    await narrowField.press('Enter');
    await narrow.getByRole('button', { name: t.sendStop }).waitFor();
    await narrow.screenshot({ animations: 'disabled', path: join(SHOTS, `narrow-send-and-stop-${locale}.png`) });
    await narrow.close();
  }
  const log = await standin.log();
  assert.deepEqual(log.filter((entry) => entry.path.includes('canary')), []);
});
