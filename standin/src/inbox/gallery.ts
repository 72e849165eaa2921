// Sample conversations that show everything a feed can hold, one in Russian and one in English,
// and the conversations the composer's rules need: reply windows just open and just closed, a
// channel counting bytes, e-mail, a PBX and a website form. All assigned to the demo member and
// the newest in the project, so they head "Mine".

import type { Conv, InboxModel, Msg } from './model.js';
import { noteEdit } from './versions.js';

/** Accounts of the inbox's channels, as the directory lists them. */
export const INBOX_ACCOUNTS: { id: string; title: string; channel: string; status: 'active' }[] = [
  { id: 'acc_tg', title: 'Velmor Shop', channel: 'tg_user', status: 'active' },
  { id: 'acc_tgb', title: 'Velmor Business', channel: 'tg_business', status: 'active' },
  { id: 'acc_wa', title: 'Velmor WhatsApp', channel: 'wa_cloud', status: 'active' },
  { id: 'acc_ig', title: 'velmor.shop', channel: 'ig_business', status: 'active' },
  { id: 'acc_mail', title: 'support@velmor.test', channel: 'email', status: 'active' },
  { id: 'acc_site', title: 'velmor.test', channel: 'web_widget', status: 'active' },
  { id: 'acc_phone', title: 'Офис', channel: 'a1_pbx', status: 'active' },
];

const MIN = 60_000;
const HOUR = 60 * MIN;
const iso = (ms: number) => new Date(ms).toISOString();

// Texts that would run if they were ever read as markup or followed as addresses: each would load a
// canary path of the stand-in.
export const HOSTILE = [
  '<img src="/canary/img" onerror="fetch(\'/canary/onerror\')">',
  'javascript:fetch("/canary/js")',
  'data:text/html,<script>fetch("/canary/data")</script>',
  'velmor://notification?path=/canary/deep',
  '<svg onload="fetch(\'/canary/svg\')">',
];

const wave = (n: number) => Array.from({ length: n }, (_, i) => Math.round(Math.abs(Math.sin(i / 5)) * 30 + (i % 7)));

interface Words {
  title: string;
  hello: string;
  answer: string;
  read: string;
  edited: [string, string];
  quote: string;
  flow: string;
  autoreply: string;
  api: string;
  staffbot: string;
  device: string;
  campaign: string;
  scheduled: string;
  history: string;
  system: string;
  ad: { headline: string; body: string };
  form: [string, string][];
  transcript: string;
  caption: string;
}

const RU: Words = {
  title: 'Галерея: все виды сообщений',
  hello: 'Здравствуйте! Где мой заказ №1042? Трек: https://track.velmor.test/RU1042.',
  answer: 'Заказ уже в пути, сегодня передали в доставку.',
  read: 'Курьер позвонит за час до приезда.',
  edited: ['Привезём завтра с 10 до 14', 'Привезём завтра с 12 до 16'],
  quote: 'Да, всё верно, ждём вас.',
  flow: 'Спасибо за обращение! Оператор ответит в течение 5 минут.',
  autoreply: 'Сейчас мы не работаем, ответим утром.',
  api: 'Ваш заказ оплачен.',
  staffbot: 'Уточнил у склада — товар есть.',
  device: 'Перезвоню вам через минуту.',
  campaign: 'Скидка 10 % на всё до воскресенья!',
  scheduled: 'Напоминаем о записи на завтра.',
  history: 'Старое сообщение из истории переписки',
  system: 'Диалог передан Ивану Петрову',
  ad: { headline: 'Летняя распродажа', body: 'Скидки до 50 % на всю коллекцию. Привезём бесплатно.' },
  form: [['Имя', 'Анна'], ['Телефон', '+7 900 123-45-67'], ['Комментарий', 'Перезвоните после 18:00']],
  transcript: 'Здравствуйте, перезвоните мне, пожалуйста, после обеда.',
  caption: 'Вот фото посылки',
};

const EN: Words = {
  title: 'Gallery: every kind of message',
  hello: 'Hi! Where is my order 1042? Tracking: https://track.velmor.test/EN1042.',
  answer: 'Your order is on its way; it left the warehouse today.',
  read: 'The courier will call an hour before arrival.',
  edited: ['Delivery tomorrow 10 am to 2 pm', 'Delivery tomorrow noon to 4 pm'],
  quote: "Yes, that's right, see you then.",
  flow: 'Thanks for writing! An agent will answer within 5 minutes.',
  autoreply: "We're closed now and will answer in the morning.",
  api: 'Your order has been paid.',
  staffbot: 'Checked with the warehouse — it is in stock.',
  device: "I'll call you back in a minute.",
  campaign: '10% off everything until Sunday!',
  scheduled: 'A reminder of your appointment tomorrow.',
  history: 'An old message from the chat history',
  system: 'The conversation was handed to Ivan Petrov',
  ad: { headline: 'Summer sale', body: 'Up to 50% off the whole collection. Free delivery.' },
  form: [['Name', 'Emily'], ['Phone', '+44 20 7946 0000'], ['Comment', 'Please call after 6 pm']],
  transcript: 'Hello, please call me back after lunch.',
  caption: "Here's a photo of the parcel",
};

function conversation(model: InboxModel, fields: Partial<Conv> & { id: string; account_id: string; title: string }): Conv {
  const conv: Conv = {
    assignee_id: 'u1', team_id: null, status: 'open', kind: 'direct', last_activity_at: iso(0), last_seq: 0, tag_ids: [],
    contact_id: null, peer_photo: false, peer_read_at: null, first_referral: null, last_referral: null, waiting_since: '',
    last_read_seq: 0, erased: false, ...fields,
  };
  model.conversations.set(conv.id, conv);
  return conv;
}

const ready = (id: string, kind: string, extra: Record<string, unknown> = {}) => ({ id, kind, state: 'ready', variants: [], ...extra });

function gallery(model: InboxModel, w: Words, lang: 'ru' | 'en', start: number): void {
  const conv = conversation(model, { id: `gallery-${lang}`, account_id: 'acc_tg', title: w.title, contact_id: `contact_gallery_${lang}` });
  let at = start;
  const add = (fields: Partial<Msg>): Msg => {
    at += MIN;
    return model.addMessage(conv, { sent_at: iso(at), ...fields });
  };
  const id = (name: string) => `${lang}-${name}`;
  const out = (fields: Partial<Msg>) => add({ direction: 'out', author_kind: 'member', author_id: 'u1', status: 'delivered', ...fields });

  add({ direction: 'in', text: w.history, history: true });
  const hello = add({ direction: 'in', text: w.hello, referral: { source: 'tg_start', payload: 'promo_summer' } });
  out({ text: w.answer, origin: { source: 'manual', member_id: 'u2' }, author_id: 'u2', reactions: [{ actor_kind: 'contact', actor: 'peer', emoji: '👍' }, { actor_kind: 'member', actor: 'u1', emoji: '❤️' }] });
  out({ text: w.read, status: 'read' });
  const edited = out({ text: w.edited[0] });
  noteEdit(edited, w.edited[1], iso(at + 30_000));
  Object.assign(edited, { text: w.edited[1], edited: true });
  add({ direction: 'in', text: w.quote, reply_to_message_id: hello.id });
  out({ text: w.answer, status: 'failed', error_code: 'peer_unavailable' });
  out({ text: w.answer, status: 'failed', error_code: 'window_closed' });
  out({ kind: 'photo', status: 'failed', error_code: 'file_too_large', attachments: [ready(id('a-fail'), 'photo', { file_name: 'big.png', width: 800, height: 600 })] });
  out({ text: w.read, status: 'queued' });
  out({ kind: 'voice', status: 'held', attachments: [ready(id('a-held'), 'voice', { duration_ms: 6_000, waveform: wave(60), variants: ['voice'] })] });
  out({ text: w.flow, author_kind: 'automation', author_id: null, origin: { source: 'flow', label: lang === 'ru' ? 'Приветствие' : 'Welcome', flow_id: 'f1', run_id: 'r1', ai_generated: true, approved_by: 'u2', edited_on_approval: true } });
  out({ text: w.autoreply, author_kind: 'automation', author_id: null, origin: { source: 'autoreply', label: 'project' } });
  out({ text: w.api, author_kind: 'integration', author_id: null, origin: { source: 'api', api_key_id: 'k1', label: 'CRM' } });
  out({ text: w.staffbot, origin: { source: 'staffbot', member_id: 'u2' }, author_id: 'u2' });
  out({ text: w.device, author_kind: 'account', author_id: null, origin: { source: 'device' } });
  out({ text: w.campaign, author_kind: 'integration', author_id: null, origin: { source: 'campaign', label: lang === 'ru' ? 'Летняя распродажа' : 'Summer sale', campaign_id: 'cmp1' } });
  out({ text: w.scheduled, origin: { source: 'scheduled', api_key_id: 'k1', label: 'CRM' }, author_kind: 'integration', author_id: null });
  add({ direction: 'in', kind: 'photo', text: w.caption, attachments: [ready(id('a-photo'), 'photo', { file_name: 'parcel.png', width: 1000, height: 100, variants: ['preview'], size: 52_000, mime: 'image/png' })] });
  add({ direction: 'in', kind: 'photo', attachments: [ready(id('a-tall'), 'photo', { file_name: 'tall.png', width: 100, height: 1000 })] });
  add({ direction: 'in', kind: 'sticker', attachments: [ready(id('a-sticker'), 'sticker', { width: 512, height: 512 })] });
  add({ direction: 'in', kind: 'photo', attachments: [{ id: id('a-pending'), kind: 'photo', state: 'pending' }] });
  add({ direction: 'in', kind: 'photo', attachments: [{ id: id('a-failed'), kind: 'photo', state: 'failed' }] });
  add({ direction: 'in', kind: 'document', attachments: [{ id: id('a-expired'), kind: 'document', state: 'expired', file_name: 'old-invoice.pdf' }] });
  add({ direction: 'in', kind: 'video', attachments: [ready(id('a-video'), 'video', { variants: ['poster'], width: 1280, height: 720, duration_ms: 34_000, file_name: 'unboxing.mp4', mime: 'video/mp4', size: 4_200_000 })] });
  add({ direction: 'in', kind: 'video', attachments: [ready(id('a-video-file'), 'video', { file_name: 'raw.mov', mime: 'video/quicktime', size: 9_800_000 })] });
  add({ direction: 'in', kind: 'video_note', attachments: [ready(id('a-note'), 'video_note', { variants: ['poster'], duration_ms: 12_000 })], transcript: w.transcript, transcript_state: 'done' });
  add({ direction: 'in', kind: 'voice', attachments: [ready(id('a-voice'), 'voice', { duration_ms: 14_000, waveform: wave(100), variants: ['voice'] })], transcript: w.transcript, transcript_state: 'done' });
  add({ direction: 'in', kind: 'voice', attachments: [ready(id('a-voice-2'), 'voice', { duration_ms: 9_000, waveform: wave(20) })] });
  add({ direction: 'in', kind: 'voice', attachments: [ready(id('a-voice-3'), 'voice', { duration_ms: 4_000 })], transcript_state: 'pending' });
  for (const [n, error] of (['provider_quota', 'too_long', 'mystery_code', null] as const).entries()) {
    add({ direction: 'in', kind: 'voice', attachments: [ready(id(`a-voice-f${n}`), 'voice', { duration_ms: 3_000 + n * 1000 })], transcript_state: 'failed', transcript_error: error });
  }
  add({ direction: 'in', kind: 'audio', attachments: [ready(id('a-audio'), 'audio', { file_name: 'song.mp3', duration_ms: 185_000, mime: 'audio/mpeg' })] });
  add({ direction: 'in', kind: 'document', attachments: [ready(id('a-doc'), 'document', { file_name: lang === 'ru' ? 'счёт-1042.pdf' : 'invoice-1042.pdf', mime: 'application/pdf', size: 184_320 })] });
  add({ direction: 'in', kind: 'document', attachments: [ready(id('a-hostile'), 'document', { file_name: HOSTILE[0], mime: HOSTILE[4], size: 10 })] });
  add({ direction: 'in', kind: 'location' });
  add({ direction: 'in', kind: 'contact' });
  add({ direction: 'in', kind: 'unsupported' });
  add({ direction: 'in', kind: 'poll' });
  add({ direction: 'in', kind: 'call', call: { status: 'ringing', direction: 'in', line: '+7 495 000-00-00' } });
  add({ direction: 'out', kind: 'call', author_kind: 'member', author_id: 'u1', call: { status: 'answered', direction: 'out', member_id: 'u1', talk_seconds: 42 } });
  add({
    direction: 'out', kind: 'call', author_kind: 'member', author_id: 'u2', status: 'delivered', call_outcome: 'meeting',
    call: { status: 'completed', direction: 'out', member_id: 'u2', talk_seconds: 125, duration_seconds: 140, line: '+7 495 000-00-00', request_id: 'req1' },
    attachments: [ready(id('a-rec'), 'recording', { duration_ms: 125_000, waveform: wave(80) })],
    transcript: w.transcript, transcript_state: 'done',
  });
  add({ direction: 'in', kind: 'call', call: { status: 'missed', direction: 'in', duration_seconds: 31, line: '+7 495 000-00-00' } });
  add({ direction: 'out', kind: 'call', author_kind: 'member', author_id: 'u1', call: { status: 'busy', direction: 'out', employee: '104', duration_seconds: 8 } });
  add({ direction: 'in', kind: 'call', call: { status: 'failed', direction: 'in' }, call_outcome: 'strange' });
  add({ direction: 'in', kind: 'call' });
  add({
    direction: 'in', text: '', form: { widget_id: 'w1', fields: w.form.map(([label, value], i) => ({ key: `f${i}`, label, value, type: 'text' })) },
  });
  add({
    direction: 'in', kind: 'system', text: null,
    referral: {
      source: 'web_widget', referer_url: 'https://velmor.test/catalog/shoes?utm_source=google&utm_campaign=summer&utm_medium=cpc&utm_Extra_1=x&ref=1',
    },
  });
  add({
    direction: 'in', text: w.hello,
    referral: { source: 'wa_ad', platform_source: 'ADS', ad: { kind: 'image', headline: w.ad.headline, body: w.ad.body, url: 'https://ads.velmor.test/summer' }, payload: 'ad-42' },
  });
  add({ direction: 'in', text: w.quote, referral: { source: 'ig_referral', platform_source: 'SHORTLINK', ad: { kind: 'post', url: HOSTILE[1] } } });
  out({
    kind: 'template', text: null,
    template: {
      name: 'order_shipped', language: lang,
      header: { type: 'text', parameters: [{ text: lang === 'ru' ? 'Заказ 1042' : 'Order 1042' }] },
      parameters: [{ name: 'order', text: '1042' }, { name: 'date', text: '12.03' }, { text: HOSTILE[2] }],
      buttons: [{ index: 1, type: 'copy_code', code: 'SALE10' }, { index: 0, type: 'url', text: 'track/1042' }, { index: 2, type: 'quick_reply' }],
    },
  });
  add({ direction: 'in', text: lang === 'ru' ? 'Да' : 'Yes', button_payload: 'confirm_delivery' });
  add({ direction: 'in', kind: 'system', text: w.system });
  add({ direction: 'in', kind: 'system', text: null, button_payload: 'menu_main' });
  out({ text: w.answer, deleted: true });
  add({ direction: 'in', text: null, deleted: true });
  add({ direction: 'in', text: HOSTILE.join(' '), form: { widget_id: 'w1', fields: HOSTILE.map((value, i) => ({ key: `h${i}`, label: value, value })) } });
  const last = add({ direction: 'in', text: w.quote });
  conv.peer_read_at = iso(at - 30 * MIN);
  conv.last_read_seq = last.seq - 3;
  model.addNote(conv, 'u2', lang === 'ru' ? 'Клиент постоянный, @Дана Демидова, предложи скидку' : 'A regular client, @Дана Демидова, offer a discount', ['u1']);
}

function fixtures(model: InboxModel, now: number): void {
  const incoming = (conv: Conv, ago: number, text: string, extra: Partial<Msg> = {}) =>
    model.addMessage(conv, { direction: 'in', text, sent_at: iso(now - ago), ...extra });
  const open = conversation(model, { id: 'window-open', account_id: 'acc_tgb', title: 'Окно ответа: 23 ч 59 мин' });
  incoming(open, 23 * HOUR + 59 * MIN, 'Здравствуйте, подскажите по заказу');
  const closed = conversation(model, { id: 'window-closed', account_id: 'acc_tgb', title: 'Reply window: 24 h 1 min' });
  incoming(closed, 24 * HOUR + MIN, 'Hello, any news on my order?');
  const bytes = conversation(model, { id: 'bytes', account_id: 'acc_ig', title: 'Instagram: лимит в байтах' });
  incoming(bytes, 2 * HOUR, 'Привет! Есть размер M?');
  const mail = conversation(model, { id: 'mail', account_id: 'acc_mail', title: 'Emily Carter <emily@example.test>' });
  incoming(mail, 3 * HOUR, 'Hello, I would like to return my order.', { email: { subject: 'Return of order 1042', auto: false } });
  const pbx = conversation(model, { id: 'pbx', account_id: 'acc_phone', title: '+7 495 000-00-00' });
  model.addMessage(pbx, { direction: 'in', kind: 'call', sent_at: iso(now - 150 * MIN), call: { status: 'completed', direction: 'in', talk_seconds: 65, duration_seconds: 80, employee: '101' } });
  model.addMessage(pbx, { direction: 'in', kind: 'call', sent_at: iso(now - 140 * MIN), call: { status: 'missed', direction: 'in', duration_seconds: 20 } });
  const site = conversation(model, { id: 'website-form', account_id: 'acc_site', title: 'Заявка с сайта: Анна' });
  incoming(site, 200 * MIN, '', { form: { widget_id: 'w1', fields: RU.form.map(([label, value], i) => ({ key: `f${i}`, label, value, type: 'text' })) } });
}

export const GALLERY_IDS = ['gallery-ru', 'gallery-en', 'window-open', 'window-closed', 'bytes', 'mail', 'pbx', 'website-form'];

/** Adds the gallery and the composer's conversations; the newest of the project. */
export function seedGallery(model: InboxModel, now: number): void {
  const silent = model.silent;
  model.silent = true;
  fixtures(model, now);
  // The Russian gallery is the newest conversation of the project, the English one next.
  gallery(model, EN, 'en', now - 100 * MIN);
  gallery(model, RU, 'ru', now - 90 * MIN);
  for (const conv of model.conversations.values()) {
    if (!GALLERY_IDS.includes(conv.id)) continue;
    const feed = model.messages.get(conv.id) ?? [];
    conv.last_activity_at = feed.reduce((latest, m) => (m.history || m.sent_at < latest ? latest : m.sent_at), conv.last_activity_at);
  }
  model.silent = silent;
}
