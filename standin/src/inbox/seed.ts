// Sample inbox data, the same on every start but dated back from the stand-in's clock: Russian and
// English conversations over every kind of channel, feeds short and long, queued and assigned, with
// notes, reactions and history. The newest conversations lie minutes apart and the gaps widen further
// back, so the queue waits minutes to hours and only a few conversations wait since yesterday or earlier.

import { InboxModel, random, uuid, type Account, type Conv, type Msg } from './model.js';

const NAMES = [
  'Анна Смирнова', 'Игорь Волков', 'Мария Кузнецова', 'Дмитрий Орлов', 'Елена Попова', 'Сергей Морозов', 'Ольга Лебедева',
  'Алексей Новиков', 'Emily Carter', 'James Miller', 'Sophie Turner', 'Liam Brooks', 'Olivia Hayes', 'Noah Bennett', '',
  'Магазин «Север»', 'Support group',
];
const TEXTS_RU = ['Здравствуйте! Когда будет доставка?', 'Спасибо, всё получил.', 'Можно поменять размер?', 'Пришлите, пожалуйста, счёт.',
  'Ок', 'А есть в наличии синий цвет?', 'Перезвоните мне, пожалуйста.'];
const TEXTS_EN = ['Hi! When will my order arrive?', 'Thanks, got it.', 'Can I change the size?', 'Please send the invoice.', 'OK',
  'Is the blue one in stock?', 'Please call me back.'];
const KINDS = ['text', 'photo', 'video', 'voice', 'video_note', 'audio', 'document', 'sticker', 'location', 'contact', 'system',
  'unsupported', 'template', 'call', 'recording'];
const EMOJI = ['👍', '❤️', '😂', '🔥'];

export const ACCOUNTS: Account[] = [
  { id: 'acc_tg', channel: 'messenger' },
  { id: 'acc_wa', channel: 'messenger' },
  { id: 'acc_mail', channel: 'email' },
  { id: 'acc_site', channel: 'widget' },
  { id: 'acc_phone', channel: 'telephony' },
];

export interface SeedOptions {
  seed?: number;
  conversations?: number;
  /** Feed lengths of the few long conversations. */
  long?: number[];
  /** The newest conversation's time; the stand-in's "now" at seeding. */
  start?: number;
  members?: string[];
}

/** Today's conversations come a few minutes apart, yesterday's further, older ones further still. */
const gapScale = (i: number) => (i < 200 ? 0.06 : i < 300 ? 0.1 : 0.2);

export function seedInbox(model: InboxModel, options: SeedOptions = {}): void {
  const next = random(options.seed ?? 22);
  const pick = <T>(items: readonly T[]) => items[Math.floor(next() * items.length)]!;
  const count = options.conversations ?? 400;
  const long = options.long ?? [5_000, 1_300, 1_100, 1_050];
  const members = options.members ?? ['u1', 'u2', 'u3'];
  let clock = options.start ?? Date.now();
  model.accounts = ACCOUNTS;
  model.silent = true;
  let queued = 0;
  for (let i = 0; i < count; i += 1) {
    const account = pick(ACCOUNTS);
    const russian = next() < 0.6;
    const wantsQueue = queued < 60 && next() < 0.2;
    if (wantsQueue) queued += 1;
    const assignee = wantsQueue ? null : next() < 0.1 ? null : pick(members);
    const conv: Conv = {
      id: uuid(next),
      account_id: account.id,
      assignee_id: assignee,
      team_id: next() < 0.5 ? pick(['t1', 't2']) : null,
      status: wantsQueue ? 'open' : pick(['open', 'open', 'pending', 'resolved'] as const),
      title: pick(NAMES),
      kind: next() < 0.05 ? 'group' : 'direct',
      // Set by the messages below; ties are made on purpose further down.
      last_activity_at: new Date(0).toISOString(),
      last_seq: 0,
      tag_ids: next() < 0.3 ? (next() < 0.5 ? ['tag1'] : ['tag1', 'tag2']) : [],
      contact_id: next() < 0.6 ? `contact_${i}` : null,
      peer_photo: next() < 0.4,
      peer_read_at: null,
      first_referral: null,
      last_referral: null,
      waiting_since: '',
      last_read_seq: 0,
      erased: false,
    };
    model.conversations.set(conv.id, conv);
    const length = i < long.length ? long[i]! : 1 + Math.floor(next() * 14);
    const texts = russian ? TEXTS_RU : TEXTS_EN;
    // Every tenth conversation shares the time of the one before it.
    if (i % 10 !== 9) clock -= gapScale(i) * 60_000 * (1 + Math.floor(next() * 90));
    let at = clock - length * 30_000;
    const history = next() < 0.1 ? 3 : 0;
    const status = conv.status;
    for (let n = 0; n < length; n += 1) {
      at += 30_000;
      const direction = next() < 0.55 ? 'in' : 'out';
      const kind = n % 7 === 3 ? KINDS[(i + n) % KINDS.length]! : 'text';
      const fields: Partial<Msg> = {
        direction, kind, text: kind === 'text' ? pick(texts) : null, sent_at: new Date(n === length - 1 ? clock : at).toISOString(),
        history: n < history,
        author_id: direction === 'out' ? pick(members) : null,
      };
      if (n < history) fields.sent_at = new Date(at - 86_400_000 * 30).toISOString();
      if (account.channel === 'email') fields.email = { subject: russian ? 'Заказ №' + (1000 + i) : `Order #${1000 + i}`, auto: n === 1 && direction === 'in' };
      if (account.channel === 'telephony' && kind === 'call') fields.call = { status: 'ended', direction };
      if (kind !== 'text' && kind !== 'call' && kind !== 'system' && kind !== 'location') {
        fields.attachments = [{ id: uuid(next), file_name: `file-${n}.bin`, duration_ms: kind === 'voice' ? 4_000 : null }];
      }
      if (direction === 'in' && n === 0 && next() < 0.2) fields.referral = { source: 'ad', ad_id: `ad${i}` };
      const message = model.addMessage(conv, fields);
      if (next() < 0.05) message.reactions.push({ actor_kind: 'member', actor: pick(members), emoji: pick(EMOJI) });
      if (next() < 0.02) message.deleted = true;
    }
    conv.status = status;
    conv.last_activity_at = new Date(clock).toISOString();
    if (conv.assignee_id === null && conv.status === 'open') conv.waiting_since = new Date(clock - 600_000).toISOString();
    conv.last_read_seq = next() < 0.5 ? conv.last_seq : Math.max(0, conv.last_seq - Math.floor(next() * 3));
    if (next() < 0.2) {
      const author = pick(members);
      model.addNote(conv, author, russian ? 'Клиент просил перезвонить, @коллега' : 'Asked for a call back, @colleague', [pick(members)]);
      if (next() < 0.3) model.addNote(conv, author, russian ? 'Проверить оплату' : 'Check the payment');
    }
  }
  model.silent = false;
}
