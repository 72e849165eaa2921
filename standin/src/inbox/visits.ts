// Two conversations for the client card's "where they came from" and notes, one in Russian and one
// in English: a first and a latest visit that differ (a website with UTM tags; adverts with a post
// and a link that must never be shown), and notes with a mention and a deleted one.

import type { Conv, InboxModel, Msg } from './model.js';

export const VISIT_CONVERSATIONS = { ru: 'visit-ru', en: 'visit-en' } as const;

const MIN = 60_000;
const iso = (ms: number) => new Date(ms).toISOString();

interface Visit {
  id: string;
  account: string;
  title: string;
  at: number;
  /** Incoming texts, each with the referral it came with (or none). */
  messages: [string, Record<string, unknown> | null][];
  notes: { text: string; mentions?: string[]; deleted?: boolean }[];
}

function visits(now: number): Visit[] {
  return [{
    id: VISIT_CONVERSATIONS.ru, account: 'acc_site', title: 'Ирина (сайт)', at: now - 5 * 60 * MIN,
    messages: [
      ['Здравствуйте! Есть эта куртка в размере M?', {
        source: 'web_widget',
        referer_url: 'https://velmor.test/catalog/jackets?utm_source=yandex&utm_medium=cpc&utm_campaign=winter_sale&utm_content=banner_2&utm_term=%D0%BA%D1%83%D1%80%D1%82%D0%BA%D0%B0&utm_region=kazan&ref=partner',
      }],
      ['Оформляю заказ, подскажите про доставку', { source: 'web_widget', referer_url: 'https://velmor.test/checkout?utm_source=email&utm_campaign=reminder' }],
    ],
    notes: [
      { text: 'Постоянная клиентка, размер M' },
      { text: 'Просила позвонить после 18:00, @Иван Петров', mentions: ['u2'] },
      { text: 'Скидка 10% согласована' },
      { text: 'Ждёт счёт на оплату — выставить сегодня' },
      { text: 'Черновая заметка', deleted: true },
    ],
  }, {
    id: VISIT_CONVERSATIONS.en, account: 'acc_wa', title: 'Jack Morgan', at: now - 4 * 60 * MIN,
    messages: [
      ['Hi! Are the winter boots still 20% off?', {
        source: 'wa_ad', platform_source: 'ADS', payload: 'boots-20',
        ad: { kind: 'image', id: 'ad_311', headline: 'Winter boots −20%', url: 'https://ads.velmor.test/boots?utm_source=wa' },
      }],
      ['Saw your post about boot care, thanks', {
        source: 'wa_ad', platform_source: 'SHORTLINK', ad: { kind: 'post', id: 'post_981', url: 'javascript:fetch("/canary/panel")' },
        referer_url: 'https://velmor.test/blog/boot-care?from=wa',
      }],
    ],
    notes: [
      { text: 'Wants size 43, @Дана Демидова please check the stock', mentions: ['u1'] },
      { text: 'Sent the care guide' },
    ],
  }];
}

export function seedVisits(model: InboxModel, now: number): void {
  const silent = model.silent;
  model.silent = true;
  for (const visit of visits(now)) {
    const conv: Conv = {
      id: visit.id, account_id: visit.account, assignee_id: 'u1', team_id: null, status: 'open', title: visit.title, kind: 'direct',
      last_activity_at: iso(0), last_seq: 0, tag_ids: [], contact_id: null, peer_photo: false, peer_read_at: null,
      first_referral: null, last_referral: null, waiting_since: '', last_read_seq: 0, erased: false,
    };
    model.conversations.set(conv.id, conv);
    visit.messages.forEach(([text, referral], i) => {
      const fields: Partial<Msg> = { direction: 'in', text, referral, sent_at: iso(visit.at - (visit.messages.length - 1 - i) * 40 * MIN) };
      model.addMessage(conv, fields);
    });
    visit.notes.forEach((fields, i) => {
      const note = model.addNote(conv, i % 2 === 0 ? 'u1' : 'u2', fields.text, fields.mentions ?? []);
      note.created_at = iso(visit.at - (visit.notes.length - i) * 10 * MIN);
      note.deleted = fields.deleted ?? false;
    });
    conv.last_read_seq = conv.last_seq;
  }
  model.silent = silent;
}
