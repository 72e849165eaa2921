// Scheduled and held messages, WhatsApp Cloud templates, API keys, the live board and presence,
// and the stop-word log: what the project's "now", "scheduled" and "violations" pages read.
// Every change of a scheduled record leaves a "messaging.scheduled.changed.v1" event.

import { json, notFound, problem, type Reply } from './reply.js';
import type { State } from './state.js';
import type { Conv, InboxModel, Msg } from './inbox/model.js';
import { SendRefused } from './inbox/send.js';
import { viewerOf, type Context } from './inbox/routes.js';

type Register = (method: string, template: string, scope: 'bearer', handler: (context: Context) => Reply) => void;

export type ScheduledState = 'scheduled' | 'awaiting_approval' | 'sent' | 'failed' | 'cancelled' | 'expired' | 'rejected';

export interface Scheduled {
  id: string;
  conversation_id: string;
  state: ScheduledState;
  send_at: string;
  text: string | null;
  template: Record<string, unknown> | null;
  email: { subject: string; cc: { address: string; name: string | null }[] } | null;
  author_id: string | null;
  author_kind: 'member' | 'integration' | 'automation';
  origin: Record<string, unknown> | null;
  reason: string | null;
  expires_at: string | null;
  decided_by: string | null;
  decided_at: string | null;
  /** Approving it fails with this reason (the channel refuses after the decision). */
  failOnApprove?: string;
  /** Approving it meets a closed reply window. */
  windowClosed?: boolean;
}

export const MIN_AHEAD_MS = 30_000;
export const MAX_AHEAD_MS = 31_622_400_000;
export const MAX_TEXT = 4096;
const HOUR = 3_600_000;

/** The project's stop words: a rule and the words that break it. */
const STOP_RULES = [
  { rule: 'Оплата мимо кассы', category: 'payment', words: ['наличкой', 'cash only'] },
  { rule: 'Contacts', category: 'contacts', words: ['t.me/'] },
];

export function stopWordHits(text: string): { rule: string; fragment: string }[] {
  const lower = text.toLowerCase();
  return STOP_RULES.flatMap(({ rule, words }) => words.filter((w) => lower.includes(w)).map((fragment) => ({ rule, fragment })));
}

function blocked(hits: { rule: string; fragment: string }[]): Reply {
  return {
    status: 422,
    headers: { 'content-type': 'application/problem+json' },
    body: { type: 'urn:velmor:error:message_blocked', code: 'message_blocked', title: 'The text breaks stop words', status: 422, violations: hits },
  };
}

const conflict = (title: string) => problem(409, 'conflict', title);
const iso = (ms: number) => new Date(ms).toISOString();

export const WA_ACCOUNT = 'acc_wa';
export const API_KEYS = [{ id: 'key1', name: 'CRM sync' }, { id: 'key2', name: 'Shop' }];

export const TEMPLATES = [
  {
    name: 'order_ready', language: 'ru', category: 'utility', parameter_format: 'named', parameters: ['name', 'order'],
    examples: { name: 'Анна', order: '1042' },
    header: { format: 'TEXT', text: 'Заказ {{order}}', parameters: ['order'], example: '1042' },
    body: 'Здравствуйте, {{name}}! Ваш заказ {{order}} готов к выдаче.', footer: 'Velmor Shop',
    buttons: [{ index: 0, type: 'URL', text: 'Track', send_as: 'url', url: 'https://shop.velmor.test/track/{{1}}', example: 'RU1042' }],
    unsupported: [],
  },
  {
    name: 'invoice', language: 'en', category: 'utility', parameter_format: 'positional', parameters: ['1'], examples: { 1: '1042' },
    header: { format: 'document', text: null, parameters: [], example: null },
    body: 'Your invoice {{1}} is attached.', footer: null,
    buttons: [{ index: 0, type: 'COPY_CODE', text: 'Copy code', send_as: 'copy_code', url: null, example: 'PAY42' }],
    unsupported: [],
  },
  {
    name: 'spring_sale', language: 'en', category: 'marketing', parameter_format: 'positional', parameters: ['1'], examples: { 1: '20%' },
    header: { format: 'IMAGE', text: null, parameters: [], example: null },
    body: 'Spring sale: {{1}} off everything this week.', footer: 'Reply STOP to unsubscribe',
    buttons: [{ index: 0, type: 'QUICK_REPLY', text: 'Interested' }],
    unsupported: [],
  },
  {
    name: 'catalog_carousel', language: 'ru', category: 'marketing', parameter_format: 'named', parameters: [], examples: {},
    header: null, body: 'Новинки недели', footer: null, buttons: [], unsupported: ['carousel'],
  },
];

interface Violation {
  id: string; detected_at: string; rule_name: string; category: string; action: 'block' | 'alert'; blocked: boolean; fragment: string;
  direction: 'in' | 'out'; author_kind: string; author_id: string | null; account_id: string | null; conversation_id: string;
  assignee_id: string | null; team_id: string | null; message_id: string | null; source: string; kind: string; detector: string | null;
}

interface Book {
  records: Scheduled[];
  violations: Violation[];
  next: number;
}

const books = new WeakMap<State, Map<string, Book>>();

/** Conversations of one account the owner sees, newest first. */
function convsOf(model: InboxModel, account: string): Conv[] {
  return [...model.conversations.values()].filter((c) => !c.erased && c.account_id === account)
    .sort((a, b) => b.last_activity_at.localeCompare(a.last_activity_at));
}

/** The WhatsApp conversation the samples live in: the newest open one. */
export function homeConversation(model: InboxModel): Conv {
  const all = convsOf(model, WA_ACCOUNT);
  return all.find((c) => c.status === 'open') ?? all[0]!;
}

function seed(state: State, pid: string, book: Book): void {
  const model = state.inbox(pid);
  const now = state.now();
  const home = homeConversation(model);
  const mail = convsOf(model, 'acc_mail')[0];
  const other = convsOf(model, 'acc_tg')[0];
  const add = (conv: Conv | undefined, fields: Partial<Scheduled>) => {
    if (!conv) return;
    book.next += 1;
    book.records.push({
      id: `sch_${book.next}`, conversation_id: conv.id, state: 'scheduled', send_at: iso(now + 2 * HOUR), text: null, template: null, email: null,
      author_id: 'u1', author_kind: 'member', origin: null, reason: null, expires_at: null, decided_by: null, decided_at: null, ...fields,
    });
  };
  const minute = (ms: number) => Math.floor(ms / 60_000) * 60_000;
  add(home, { text: 'Напоминаем: заказ №1042 ждёт вас в пункте выдачи до пятницы.', send_at: iso(minute(now + 2 * HOUR)) });
  add(home, { text: 'Good morning! Your courier will call 30 minutes before arrival.', author_id: 'u2', send_at: iso(minute(now + 26 * HOUR)) });
  add(home, { state: 'failed', text: 'Оплатите наличкой курьеру', send_at: iso(now - 3 * HOUR), reason: 'blocked' });
  add(home, { state: 'sent', text: 'Ваш заказ передан в доставку.', send_at: iso(now - 26 * HOUR) });
  add(home, { state: 'cancelled', text: 'Как вам покупка?', send_at: iso(now - 5 * HOUR), reason: 'member_replied' });
  add(home, {
    state: 'awaiting_approval', text: 'Здравствуйте! Мы получили вашу заявку и свяжемся в течение часа.', author_id: null, author_kind: 'automation',
    origin: { source: 'flow', label: 'Приветствие', ai_generated: true }, send_at: iso(now - 10 * 60_000), expires_at: iso(now + 40 * 60_000),
  });
  add(home, {
    state: 'awaiting_approval', text: 'We are closed today, we will answer tomorrow morning.', author_id: null, author_kind: 'automation',
    origin: { source: 'autoreply' }, send_at: iso(now - 20 * 60_000), expires_at: iso(now + 20 * HOUR),
  });
  add(home, {
    state: 'awaiting_approval', text: 'Счёт №1042 оплачен, спасибо!', author_id: 'key1', author_kind: 'integration',
    origin: { source: 'api', api_key_id: 'key1' }, send_at: iso(now - HOUR), expires_at: iso(now - 5 * 60_000),
  });
  add(home, {
    state: 'awaiting_approval', template: { name: 'order_ready', language: 'ru' }, author_id: 'key2', author_kind: 'integration',
    origin: { source: 'scheduled', api_key_id: 'key2' }, send_at: iso(now - 2 * 60_000), expires_at: null, failOnApprove: 'channel_unavailable',
  });
  add(home, {
    state: 'rejected', text: 'Скидка 50% только сегодня', author_id: null, author_kind: 'automation', origin: { source: 'flow', label: 'Акции' },
    send_at: iso(now - 30 * HOUR), reason: 'Слишком большая скидка', decided_by: 'u2', decided_at: iso(now - 29 * HOUR),
  });
  add(home, {
    state: 'expired', text: 'Ждём ваш отзыв', author_id: null, author_kind: 'automation', origin: { source: 'autoreply' },
    send_at: iso(now - 50 * HOUR), expires_at: iso(now - 48 * HOUR),
  });
  add(home, {
    state: 'sent', text: 'Спасибо за заказ!', author_id: null, author_kind: 'automation', origin: { source: 'flow', label: 'Приветствие' },
    send_at: iso(now - 70 * HOUR), decided_by: 'u1', decided_at: iso(now - 70 * HOUR), expires_at: iso(now - 69 * HOUR),
  });
  add(mail, {
    state: 'awaiting_approval', text: 'Please find the contract attached in our next letter.', author_id: null, author_kind: 'automation',
    origin: { source: 'flow', label: 'Contracts' }, send_at: iso(now - 5 * 60_000), expires_at: iso(now + 3 * HOUR),
    email: { subject: 'Re: Contract', cc: [{ address: 'lawyer@client.test', name: null }] },
  });
  add(other, { state: 'awaiting_approval', text: 'Your code is 4242', author_id: null, author_kind: 'automation', origin: { source: 'autoreply' },
    send_at: iso(now - 60_000), expires_at: iso(now + 5 * HOUR), windowClosed: true });
  // More that failed, so the client panel has one beyond the three newest it lists; the newest is a
  // template an API key scheduled.
  add(home, { state: 'failed', template: { name: 'order_ready', language: 'ru' }, author_id: 'key2', author_kind: 'integration',
    send_at: iso(now - HOUR), reason: 'reply_window_closed' });
  add(home, { state: 'failed', text: 'Ваш заказ №1040 готов к выдаче', send_at: iso(now - 20 * HOUR), reason: 'channel_unavailable' });
  add(home, { state: 'failed', text: 'Reminder: order 1038 is waiting at the pickup point', send_at: iso(now - 40 * HOUR), reason: 'invalid' });

  // The stop-word log: every kind and detector, blocked and alerted, both directions.
  const detectors = ['phone', 'email', 'card', 'link', 'messenger', 'username'];
  const fragments: Record<string, string> = { phone: '+7 916 000-00-00', email: 'me@mail.test', card: '•••• 4242', link: 'https://t.me/x', messenger: 'WhatsApp', username: '@seller' };
  const convs = [home, mail, other].filter((c): c is Conv => !!c);
  let at = now - 5 * 60_000;
  const log = (fields: Partial<Violation>) => {
    const conv = convs[book.violations.length % convs.length]!;
    at -= 47 * 60_000;
    book.violations.push({
      id: `vio_${book.violations.length + 1}`, detected_at: iso(at), rule_name: 'Contacts', category: 'contacts', action: 'block', blocked: true,
      fragment: '', direction: 'out', author_kind: 'member', author_id: 'u2', account_id: conv.account_id, conversation_id: conv.id,
      assignee_id: conv.assignee_id, team_id: conv.team_id, message_id: null, source: 'send', kind: 'detector', detector: null, ...fields,
    });
  };
  for (const [i, detector] of detectors.entries()) {
    log({ detector, fragment: fragments[detector]!, action: i % 2 === 0 ? 'block' : 'alert', blocked: i % 2 === 0, message_id: i % 2 === 0 ? null : `msg_${i}` });
  }
  log({ kind: 'dictionary', rule_name: 'Оплата мимо кассы', category: 'payment', fragment: 'наличкой' });
  log({ kind: 'regex', rule_name: 'Discount promises', category: 'discounts', fragment: 'скидка 50%', action: 'alert', blocked: false, message_id: 'msg_r', source: 'edit' });
  log({ kind: 'dictionary', rule_name: 'Грубость', category: 'tone', fragment: 'отстань', direction: 'in', author_kind: 'contact', author_id: null, action: 'alert', blocked: false, message_id: 'msg_in' });
  log({ kind: 'dictionary', rule_name: 'Гарантии', category: 'guarantees', fragment: 'точно вернём', author_kind: 'account', author_id: null, action: 'alert', blocked: false, message_id: 'msg_acc' });
}

function bookOf(state: State, pid: string): Book {
  let byProject = books.get(state);
  if (!byProject) books.set(state, (byProject = new Map()));
  let book = byProject.get(pid);
  if (!book) {
    byProject.set(pid, (book = { records: [], violations: [], next: 0 }));
    seed(state, pid, book);
  }
  return book;
}

const P = '/v1/projects/{project_id}';
const CONV = `${P}/conversations/{conversation_id}`;
const SCHED = `${CONV}/scheduled/{scheduled_id}`;

function bodyOf(context: Context): Record<string, unknown> {
  try {
    const value = JSON.parse(context.body.toString('utf8') || '{}') as unknown;
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {};
  } catch {
    return {};
  }
}

interface Scope {
  model: InboxModel;
  conv: Conv;
  book: Book;
  body: Record<string, unknown>;
  record?: Scheduled;
}

function inConversation(run: (context: Context, scope: Scope) => Reply, needsRecord = false) {
  return (context: Context): Reply => {
    const pid = context.params.project_id!;
    const model = context.state.inbox(pid);
    const conv = model.find(context.params.conversation_id!, viewerOf(context.state, pid, context.user.id));
    if (!conv) return notFound('No such conversation');
    const book = bookOf(context.state, pid);
    const record = book.records.find((r) => r.id === context.params.scheduled_id && r.conversation_id === conv.id);
    if (needsRecord && !record) return notFound('No such scheduled message');
    return run(context, { model, conv, book, body: bodyOf(context), ...(record ? { record } : {}) });
  };
}

function changed(model: InboxModel, conv: Conv, record: Scheduled): void {
  model.notice(conv, 'messaging.scheduled.changed.v1', { scheduled_id: record.id, state: record.state });
}

const publicOf = ({ failOnApprove: _f, windowClosed: _w, ...record }: Scheduled) => record;

/** The checks of a time and a text; a refusal or null. */
function checkDraft(now: number, sendAt: unknown, text: unknown, textNeeded: boolean): Reply | null {
  const errors: { field: string; message: string }[] = [];
  const at = typeof sendAt === 'string' ? Date.parse(sendAt) : NaN;
  if (Number.isNaN(at) || at - now < MIN_AHEAD_MS || at - now > MAX_AHEAD_MS) errors.push({ field: 'body.send_at', message: 'From 30 seconds to 366 days ahead' });
  if (textNeeded || text !== undefined) {
    if (typeof text !== 'string' || text.trim() === '' || [...text].length > MAX_TEXT) errors.push({ field: 'body.text', message: 'A text of up to 4096 characters' });
  }
  if (errors.length > 0) return problem(422, 'validation_failed', 'Validation failed', { errors });
  const hits = typeof text === 'string' ? stopWordHits(text) : [];
  return hits.length > 0 ? blocked(hits) : null;
}

function mayManage(state: State, pid: string, userId: string, record: Scheduled): boolean {
  const member = (state.members.get(pid) ?? []).find((m) => m.user_id === userId);
  return record.author_id === userId || member?.role === 'owner';
}

function sendOut(model: InboxModel, conv: Conv, record: Scheduled, by: string | null): void {
  model.addMessage(conv, {
    direction: 'out', kind: record.template ? 'template' : 'text', text: record.text, author_kind: record.author_kind === 'member' ? 'member' : 'automation',
    author_id: record.author_kind === 'member' ? record.author_id : null, template: record.template,
    origin: record.origin ? { ...record.origin, ...(by ? { approved_by: by } : {}) } : { source: 'scheduled', member_id: record.author_id },
  });
}

/** Scheduled messages whose time has come go out (the clock control moves time past them). */
export function sendDue(state: State, now = state.now()): void {
  for (const [pid, book] of books.get(state) ?? []) {
    const model = state.inbox(pid);
    for (const record of book.records) {
      const conv = model.conversations.get(record.conversation_id);
      if (record.state !== 'scheduled' || Date.parse(record.send_at) > now || !conv) continue;
      record.state = 'sent';
      sendOut(model, conv, record, null);
      changed(model, conv, record);
    }
  }
}

/** A WhatsApp template message (always sent over HTTP); one per client id. */
export function templateMessage(state: State, model: InboxModel, conv: Conv, userId: string, clientId: string, given: Record<string, unknown>)
  : { message: Msg; created: boolean } {
  if (conv.account_id !== WA_ACCOUNT) throw new SendRefused(422, 'validation_failed', 'Templates go only to WhatsApp Cloud');
  const template = TEMPLATES.find((t) => t.name === given.name && t.language === given.language);
  if (!template || template.unsupported.length > 0) throw new SendRefused(422, 'validation_failed', 'The platform does not accept this template');
  const earlier = (model.messages.get(conv.id) ?? []).find((m) => m.client_id === clientId && m.author_id === userId);
  if (earlier) return { message: earlier, created: false };
  const header = given.header as Record<string, unknown> | undefined;
  const fileId = typeof header?.attachment_id === 'string' ? header.attachment_id : null;
  const file = fileId ? (state.files.get(model.projectId) ?? []).find((f) => f.id === fileId) : undefined;
  if (fileId && !file) throw new SendRefused(409, 'conflict', "The file isn't ready yet");
  const message = model.addMessage(conv, {
    direction: 'out', kind: 'template', text: template.body, client_id: clientId, author_kind: 'member', author_id: userId, status: 'sent',
    template: given, origin: { source: 'manual', member_id: userId },
    attachments: file ? [{ id: file.id, kind: 'document', state: 'ready', variants: [], file_name: file.name, mime: file.content_type, size: file.size }] : [],
  });
  return { message, created: true };
}

/** Presence: owners and managers online or away, the rest as the sample says. */
export function presenceOf(state: State, pid: string): { user_id: string; status: string; since: string | null }[] {
  const now = state.now();
  const sample: Record<string, [string, number] | null> = { u1: ['online', 20 * 60_000], u2: ['away', 3 * HOUR], u3: ['away', 26 * HOUR], u4: null };
  return (state.members.get(pid) ?? []).map((m, i) => {
    const known = Object.hasOwn(sample, m.user_id) ? sample[m.user_id] : ['offline', (i + 1) * HOUR] as [string, number];
    return known ? { user_id: m.user_id, status: known[0], since: iso(now - known[1]) } : { user_id: m.user_id, status: 'offline', since: null };
  });
}

export function liveBoard(state: State, pid: string, timezone: string | null): Record<string, unknown> {
  const model = state.inbox(pid);
  const convs = [...model.conversations.values()].filter((c) => !c.erased);
  const waiting = convs.filter((c) => c.status === 'open' && c.waiting_since);
  const presence = presenceOf(state, pid);
  const load: Record<string, [number, number, number]> = { u1: [12, 1, 2], u2: [9, 3, 0], u3: [4, 1, 1] };
  const book = bookOf(state, pid);
  return {
    as_of: iso(state.now()), timezone: timezone ?? 'Europe/Moscow',
    waiting: waiting.length, open: convs.filter((c) => c.status === 'open').length,
    unassigned: convs.filter((c) => c.status === 'open' && c.assignee_id === null).length,
    pending: convs.filter((c) => c.status === 'pending').length,
    oldest_waiting_since: waiting.map((c) => c.waiting_since).sort()[0] ?? null,
    today: { appeals: 37, messages_in: 214, messages_out: 188, sla_breaches: 2, violations: book.violations.length },
    managers: Object.entries(load).map(([id, [open, wait, breaches]]) => ({
      manager_id: id, presence: presence.find((p) => p.user_id === id)?.status ?? 'offline', open, waiting: wait, appeals: open + 3,
      messages_in: open * 6, messages_out: open * 5, sla_breaches: breaches, violations: id === 'u2' ? 3 : 0,
    })),
  };
}

const STATES: ScheduledState[] = ['scheduled', 'awaiting_approval', 'sent', 'failed', 'cancelled', 'expired', 'rejected'];

export function scheduledRoutes(route: Register): void {
  route('GET', `${CONV}/scheduled`, 'bearer', inConversation((context, { conv, book }) => {
    const wanted = context.query.get('state') ?? 'scheduled';
    return json(book.records.filter((r) => r.conversation_id === conv.id && r.state === wanted)
      .sort((a, b) => a.send_at.localeCompare(b.send_at)).map(publicOf));
  }));

  route('POST', `${CONV}/scheduled`, 'bearer', inConversation((context, { model, conv, book, body }) => {
    const refused = checkDraft(context.state.now(), body.send_at, body.text, true);
    if (refused) return refused;
    book.next += 1;
    const record: Scheduled = {
      id: `sch_${book.next}`, conversation_id: conv.id, state: 'scheduled', send_at: iso(Date.parse(String(body.send_at))), text: String(body.text),
      template: null, email: null, author_id: context.user.id, author_kind: 'member', origin: null, reason: null, expires_at: null, decided_by: null, decided_at: null,
    };
    book.records.push(record);
    changed(model, conv, record);
    return json(publicOf(record), 201);
  }));

  route('PATCH', SCHED, 'bearer', inConversation((context, { model, conv, body, record }) => {
    if (!mayManage(context.state, context.params.project_id!, context.user.id, record!)) return problem(403, 'permission_denied', 'Not yours');
    if (record!.state !== 'scheduled') return conflict('Already sent or cancelled');
    const refused = checkDraft(context.state.now(), body.send_at, body.text, false);
    if (refused) return refused;
    record!.send_at = iso(Date.parse(String(body.send_at)));
    if (typeof body.text === 'string') record!.text = body.text;
    changed(model, conv, record!);
    return json(publicOf(record!));
  }, true));

  route('DELETE', SCHED, 'bearer', inConversation((context, { model, conv, record }) => {
    if (!mayManage(context.state, context.params.project_id!, context.user.id, record!)) return problem(403, 'permission_denied', 'Not yours');
    if (record!.state !== 'scheduled') return conflict('Already sent or cancelled');
    record!.state = 'cancelled';
    record!.reason = 'member_cancelled';
    changed(model, conv, record!);
    return { status: 204 };
  }, true));

  route('POST', `${SCHED}/send`, 'bearer', inConversation((context, { model, conv, record }) => {
    if (!mayManage(context.state, context.params.project_id!, context.user.id, record!)) return problem(403, 'permission_denied', 'Not yours');
    if (record!.state !== 'scheduled') return conflict('Already sent or cancelled');
    record!.state = 'sent';
    record!.send_at = iso(context.state.now());
    sendOut(model, conv, record!, null);
    changed(model, conv, record!);
    return json(publicOf(record!));
  }, true));

  const decide = (run: (context: Context, scope: Scope) => Reply) => inConversation((context, scope) => {
    const record = scope.record!;
    const member = (context.state.members.get(context.params.project_id!) ?? []).find((m) => m.user_id === context.user.id);
    if (member?.role !== 'owner' && member?.role !== 'manager') return problem(403, 'permission_denied', 'You cannot approve');
    if (record.state !== 'awaiting_approval') return problem(409, 'approval_decided', 'Already decided');
    if (record.expires_at && Date.parse(record.expires_at) <= context.state.now()) {
      record.state = 'expired';
      changed(scope.model, scope.conv, record);
      return problem(409, 'approval_expired', 'The time to approve is over');
    }
    return run(context, scope);
  }, true);

  route('POST', `${SCHED}/approve`, 'bearer', decide((context, { model, conv, body, record }) => {
    const r = record!;
    if (r.windowClosed) return problem(422, 'reply_window_closed', 'The reply window is closed');
    const email = body.email as { subject?: unknown; cc?: unknown } | undefined;
    const text = typeof body.text === 'string' ? body.text : undefined;
    if (text !== undefined && text.trim() === '') return problem(422, 'validation_failed', 'Validation failed', { errors: [{ field: 'body.text', message: 'Required' }] });
    const hits = stopWordHits(`${text ?? ''} ${typeof email?.subject === 'string' ? email.subject : ''}`);
    if (hits.length > 0) return blocked(hits);
    if (text !== undefined) r.text = text;
    if (r.email && typeof email?.subject === 'string') r.email.subject = email.subject;
    if (r.email && Array.isArray(email?.cc)) r.email.cc = email.cc.map((address) => ({ address: String(address), name: null }));
    r.decided_by = context.user.id;
    r.decided_at = iso(context.state.now());
    if (r.failOnApprove) {
      r.state = 'failed';
      r.reason = r.failOnApprove;
    } else {
      r.state = 'sent';
      sendOut(model, conv, r, context.user.id);
    }
    changed(model, conv, r);
    return json({ state: r.state, ...(r.state === 'failed' ? { reason: r.reason } : {}) });
  }));

  route('POST', `${SCHED}/reject`, 'bearer', decide((context, { model, conv, body, record }) => {
    const reason = typeof body.reason === 'string' ? body.reason.trim() : '';
    if (reason === '' || [...reason].length > 500) return problem(422, 'validation_failed', 'Validation failed', { errors: [{ field: 'body.reason', message: 'Up to 500 characters' }] });
    Object.assign(record!, { state: 'rejected', reason, decided_by: context.user.id, decided_at: iso(context.state.now()) });
    changed(model, conv, record!);
    return json({ state: 'rejected' });
  }));

  route('GET', `${P}/scheduled`, 'bearer', ({ state, params, query, user }) => {
    const pid = params.project_id!;
    const model = state.inbox(pid);
    const viewer = viewerOf(state, pid, user.id);
    const wanted = query.get('state') ?? 'scheduled';
    if (!STATES.includes(wanted as ScheduledState)) return problem(422, 'validation_failed', 'Unknown state');
    const author = query.get('author_id');
    const account = query.get('account_id');
    const after = query.get('after_send_at');
    const afterId = query.get('after_id') ?? '';
    const limit = Math.min(200, Math.max(1, Number(query.get('limit') ?? 50) || 50));
    const rows = bookOf(state, pid).records.filter((r) => {
      const conv = model.find(r.conversation_id, viewer);
      return conv && r.state === wanted && (!author || r.author_id === author) && (!account || conv.account_id === account)
        && (!after || r.send_at > after || (r.send_at === after && r.id > afterId));
    }).sort((a, b) => a.send_at.localeCompare(b.send_at) || a.id.localeCompare(b.id));
    return json(rows.slice(0, limit).map(publicOf));
  });

  route('GET', `${P}/channels/accounts/{account_id}/templates`, 'bearer', ({ params }) =>
    (params.account_id === WA_ACCOUNT ? json(TEMPLATES) : problem(409, 'conflict', 'Platform templates exist only for WhatsApp Business API')));

  route('GET', `${P}/api-keys`, 'bearer', ({ state }) => json(API_KEYS.map((k) => ({ ...k, created_at: iso(state.now() - 40 * 24 * HOUR), last_used_at: null }))));

  route('GET', `${P}/moderation/violations`, 'bearer', ({ state, params, query, user }) => {
    const pid = params.project_id!;
    const model = state.inbox(pid);
    const viewer = viewerOf(state, pid, user.id);
    const before = query.get('before');
    const limit = Math.min(200, Math.max(1, Number(query.get('limit') ?? 50) || 50));
    const rows = bookOf(state, pid).violations.filter((v) => model.find(v.conversation_id, viewer)
      && (!query.get('author') || v.author_id === query.get('author')) && (!query.get('category') || v.category === query.get('category'))
      && (!query.get('conversation') || v.conversation_id === query.get('conversation')) && (!before || v.detected_at < before))
      .sort((a, b) => b.detected_at.localeCompare(a.detected_at));
    return json(rows.slice(0, limit));
  });

  route('GET', `${P}/routing/presence`, 'bearer', ({ state, params }) => json(presenceOf(state, params.project_id!)));
  route('GET', `${P}/analytics/live`, 'bearer', ({ state, params, query }) => json(liveBoard(state, params.project_id!, query.get('timezone'))));

  route('GET', `${P}/moderation/rule-sets`, 'bearer', () => json(STOP_RULES.map((r, i) => ({ id: `set${i + 1}`, name: r.rule, category: r.category }))));
}

/** `/_control/realtime` {action: "violation"}: a new alerted match, told as a notification. */
export function violationControl(state: State, pid: string): Reply {
  const book = bookOf(state, pid);
  const model = state.inbox(pid);
  const first = book.violations[0]!;
  const fresh: Violation = { ...first, id: `vio_${book.violations.length + 1}`, detected_at: iso(state.now()), action: 'alert', blocked: false, fragment: 'cash only' };
  book.violations.unshift(fresh);
  const conv = model.conversations.get(fresh.conversation_id)!;
  model.notice(conv, 'notifications.notification.created.v1', { kind: 'moderation.alert', violation_id: fresh.id });
  return json(fresh);
}
