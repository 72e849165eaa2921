// The sample mail: e-mail conversations with threads, auto-replies, an unverified sender and
// undelivered letters; the letters' HTML with its policy; starting a conversation by address; and
// a second loopback origin that serves the newsletter's other pictures and logs what it is asked.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { json, notFound, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import { hostileLetters, newsletter, type LetterOrigins } from './letters.js';
import type { Conv, InboxModel, Msg } from './model.js';
import { bodyOf, viewerOf } from './routes.js';

export const MAIL_ACCOUNT = 'acc2';
export const MAILBOX = 'support@velmor.test';
export const MAIL_CONVERSATIONS = {
  newsletter: '0e0e0e0e-0000-4000-8000-00000000a001',
  hostile: '0e0e0e0e-0000-4000-8000-00000000a002',
  thread: '0e0e0e0e-0000-4000-8000-00000000a003',
};
export const MAIL_CONTACT = 'contact_mail';
/** The contact the thread conversation was linked to before it was merged into MAIL_CONTACT. */
export const MERGED_CONTACT = 'contact_mail_old';

// A small light-blue PNG for every picture of the mail.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFElEQVR4nGNk2P+fAQkwMTCgAgBWsQILPXvBcAAAAABJRU5ErkJggg==', 'base64');

// The second origin: started with the module, never keeping the process alive.
const imageLog: string[] = [];
let imageServer: Server | null = null;
function imagesPort(): number {
  if (!imageServer) {
    imageServer = createServer((request, response) => {
      imageLog.push(request.url ?? '/');
      response.writeHead(200, { 'content-type': 'image/png', 'cache-control': 'no-store' });
      response.end(PNG);
    });
    imageServer.listen(0, '127.0.0.1');
    imageServer.unref();
  }
  return (imageServer.address() as AddressInfo | null)?.port ?? 0;
}
imagesPort();

/** What the second origin was asked for, by path. */
export const imageRequests = (): string[] => [...imageLog];

export function letterOrigins(api: string): LetterOrigins {
  const port = imagesPort();
  return { api, images: `http://127.0.0.1:${port}`, stranger: `http://localhost:${port}` };
}

const MAIL_AGE_MS = 10 * 86_400_000;

/** Letter bodies by message id; a function of the origins the request came to. */
const bodies = new WeakMap<InboxModel, Map<string, (origins: LetterOrigins) => string>>();

const person = (address: string, name: string | null = null) => ({ address, name });
const email = (fields: Record<string, unknown>) => ({
  subject: null, sender: null, to: [], cc: [], html: false, auto: false, authenticated: true,
  message_id: null, in_reply_to: null, references: [], ...fields,
});

function conversation(model: InboxModel, id: string, title: string, at: string, contact: string | null): Conv {
  const conv: Conv = {
    id, account_id: MAIL_ACCOUNT, assignee_id: 'u1', team_id: null, status: 'open', title, kind: 'direct',
    last_activity_at: at, last_seq: 0, tag_ids: [], contact_id: contact, peer_photo: false, peer_read_at: null,
    first_referral: null, last_referral: null, waiting_since: '', last_read_seq: 0, erased: false,
  };
  model.conversations.set(id, conv);
  return conv;
}

/** Adds the sample mail to a project's inbox; its conversations are older than the rest of the sample. */
export function seedMail(model: InboxModel, now: number): void {
  const html = new Map<string, (origins: LetterOrigins) => string>();
  bodies.set(model, html);
  const silent = model.silent;
  model.silent = true;
  const start = new Date(now - MAIL_AGE_MS).toISOString();
  let clock = Date.parse(start);
  const next = () => new Date((clock += 600_000)).toISOString();
  const add = (conv: Conv, fields: Partial<Msg>, body?: (origins: LetterOrigins) => string): Msg => {
    const message = model.addMessage(conv, { kind: 'text', sent_at: next(), ...fields });
    if (body) html.set(message.id, body);
    return message;
  };

  const news = conversation(model, MAIL_CONVERSATIONS.newsletter, 'Shop news', start, null);
  add(news, {
    direction: 'in', text: 'Winter sale: warm jackets 30% off. Shop now: https://shop.example/sale',
    email: email({ subject: 'Зимняя распродажа / Winter sale', sender: person('news@shop.example', 'Shop news'), to: [person(MAILBOX)], html: true, message_id: '<news-1@shop.example>' }),
  }, newsletter);

  const hostile = conversation(model, MAIL_CONVERSATIONS.hostile, 'Mallory', start, null);
  hostileLetters({ api: '', images: '', stranger: '' }).forEach((letter, index) => {
    add(hostile, {
      direction: 'in', text: letter.subject,
      email: email({
        subject: letter.subject, sender: person('mallory@evil.example', 'Mallory'), to: [person(MAILBOX)], html: true,
        authenticated: index !== 0, message_id: `<hostile-${index}@evil.example>`,
      }),
    }, (origins) => hostileLetters(origins)[index]!.html);
  });

  const thread = conversation(model, MAIL_CONVERSATIONS.thread, 'Ольга Белова', start, MERGED_CONTACT);
  const olga = person('olga.belova@client.example', 'Ольга Белова');
  const first = '<order-1042@client.example>';
  add(thread, {
    direction: 'in', text: 'Здравствуйте!\nКогда придёт заказ 1042?\n\nОльга',
    email: email({ subject: 'Заказ 1042', sender: olga, to: [person(MAILBOX)], cc: [person('boss@client.example', 'Пётр Белов')], message_id: first }),
  });
  add(thread, {
    direction: 'out', author_id: 'u1', text: 'Добрый день! Заказ отправлен вчера, трек-номер придёт письмом.\n\n> Когда придёт заказ 1042?',
    email: email({ subject: 'Re: Заказ 1042', sender: person(MAILBOX, 'Velmor Support'), to: [olga], cc: [person('boss@client.example', 'Пётр Белов')], message_id: '<r1@velmor.test>', in_reply_to: first, references: [first] }),
  });
  add(thread, {
    direction: 'in', text: 'I am out of office until Monday.',
    email: email({ subject: 'Automatic reply: Re: Заказ 1042', sender: olga, to: [person(MAILBOX)], auto: true, message_id: '<auto-1@client.example>', in_reply_to: '<r1@velmor.test>', references: [first, '<r1@velmor.test>'] }),
  });
  add(thread, {
    direction: 'in', text: 'Спасибо! Добавляю коллег в копию.\n\n> Заказ отправлен вчера\n> трек-номер придёт письмом',
    email: email({
      subject: 'RE: Fwd: Re[2]: Заказ 1042', sender: olga, to: [person(MAILBOX), person('sales@client.example', 'Sales')],
      cc: [person('Boss@Client.example', 'Пётр Белов'), person('olga.belova@client.example'), person('accounting@client.example')],
      message_id: '<order-1042-2@client.example>', in_reply_to: '<r1@velmor.test>', references: [first, '<r1@velmor.test>'],
    }),
  });
  add(thread, {
    direction: 'in', text: 'Пришлите, пожалуйста, счёт на оплату.',
    email: email({ subject: 'Счёт на оплату', sender: olga, to: [person(MAILBOX)], message_id: '<invoice@client.example>' }),
  });
  for (const code of ['mailbox_not_found', 'mailbox_full', 'other']) {
    add(thread, {
      direction: 'out', author_id: 'u1', status: 'failed', error_code: code, text: 'Счёт во вложении.',
      email: email({ subject: 'Re: Счёт на оплату', sender: person(MAILBOX, 'Velmor Support'), to: [person(code === 'mailbox_not_found' ? 'olga.b@client.example' : olga.address)], in_reply_to: '<invoice@client.example>', references: ['<invoice@client.example>'] }),
    });
  }
  for (const conv of [news, hostile, thread]) conv.last_read_seq = conv.last_seq;
  model.silent = silent;
}

/** The API origin of a request: the development origin is https on its fixed port, the rest plain http. */
function apiOrigin(headers: Record<string, unknown>): string {
  const host = typeof headers.host === 'string' ? headers.host : '127.0.0.1';
  return `${host.endsWith(':47443') ? 'https' : 'http'}://${host}`;
}

type Handler = (context: {
  params: Record<string, string>; body: Buffer; headers: Record<string, unknown>; state: State; user: { id: string };
}) => Reply;
type Register = (method: string, template: string, scope: 'bearer' | 'public', handler: Handler) => void;

const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;


export function mailRoutes(route: Register): void {
  route('GET', '/v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}/html', 'bearer',
    ({ params, headers, state, user }) => {
      const pid = params.project_id!;
      const model = state.inbox(pid);
      const conv = model.find(params.conversation_id!, viewerOf(state, pid, user.id));
      const message = conv ? (model.messages.get(conv.id) ?? []).find((m) => m.id === params.message_id) : undefined;
      const body = message && !message.deleted ? bodies.get(model)?.get(message.id) : undefined;
      if (!body) return notFound('The letter has no HTML');
      const origins = letterOrigins(apiOrigin(headers));
      return {
        status: 200,
        headers: {
          'content-type': 'text/html; charset=utf-8',
          'content-security-policy': `sandbox; default-src 'none'; img-src 'self' data: ${origins.images}; style-src 'unsafe-inline'`,
        },
        body: body(origins),
      };
    });

  route('GET', '/v1/mail-images/{name}', 'public', () =>
    ({ status: 200, headers: { 'content-type': 'image/png', 'cache-control': 'no-store' }, body: PNG }));

  route('POST', '/v1/projects/{project_id}/conversations', 'bearer', ({ params, body, state, user }) => {
    const pid = params.project_id!;
    const input = bodyOf(body);
    const model = state.inbox(pid);
    const account = typeof input.account_id === 'string' ? input.account_id : '';
    if (account !== MAIL_ACCOUNT) {
      return account === 'acc1' ? problem(422, 'not_supported', 'This channel cannot start a conversation by address') : notFound('No such mailbox');
    }
    let address: string;
    if (typeof input.contact_id === 'string') {
      if (input.contact_id === 'contact_no_email') return problem(422, 'no_email', 'The contact has no email');
      if (input.contact_id !== MAIL_CONTACT) return notFound('No such contact');
      address = 'olga.belova@client.example';
    } else {
      address = typeof input.address === 'string' ? input.address.trim().toLowerCase() : '';
      if (!ADDRESS.test(address) || address.length > 128) {
        return problem(422, 'validation_failed', 'Validation failed', { errors: [{ field: 'body.address', message: 'Not an email address' }] });
      }
    }
    if (address === 'hidden@client.example') return problem(403, 'conversation_not_visible', 'The conversation is not visible');
    const viewer = viewerOf(state, pid, user.id);
    const existing = [...model.conversations.values()].find((conv) => conv.account_id === MAIL_ACCOUNT
      && (model.messages.get(conv.id) ?? []).some((m) => (m.email?.sender as { address?: string } | null)?.address === address));
    if (existing && model.visible(existing, viewer)) return json(model.record(existing));
    const conv = conversation(model, model.newId(), address, new Date(state.now()).toISOString(), null);
    conv.assignee_id = user.id;
    return json(model.record(conv), 201);
  });
}
