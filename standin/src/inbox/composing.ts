// What the composer asks of the server besides sending: quick replies, reply suggestions and their
// settings, the speech settings, and uploaded files going through their check. Tests switch the
// settings and plan the next file's check through the control API.

import { empty, json, notFound, problem, type Reply } from '../reply.js';
import type { StoredFile } from '../state.js';
import type { InboxModel } from './model.js';
import { viewerOf, type Register } from './routes.js';

export interface QuickReply {
  id: string;
  title: string;
  text: string;
  team_id: string | null;
}

/** One plan of a file check: the state a file ends in, after how many reads of it. */
interface CheckPlan {
  state: 'clean' | 'infected' | 'failed' | 'expired';
  reads: number;
}

interface Composing {
  templates: QuickReply[];
  suggestions: { enabled: boolean };
  speech: { mode: string; unavailable_reason: string | null; language: string };
  /** Plans for the next uploads, in order; an upload without a plan is clean at once. */
  plans: CheckPlan[];
  /** Files still being checked: reads left and where they end. */
  checking: Map<string, CheckPlan>;
  /** File records as `get_file` answers them. */
  records: Map<string, Record<string, unknown>>;
}

const SAMPLE_TEMPLATES: QuickReply[] = [
  { id: 'tpl_hello_ru', title: 'Приветствие', text: 'Здравствуйте! Меня зовут Анна, я помогу с вашим заказом.', team_id: null },
  { id: 'tpl_delivery_ru', title: 'Сроки доставки', text: 'Доставка по Москве — 1–2 дня, по России — 3–7 дней. Трек-номер пришлём, как только заказ передадут в службу доставки.', team_id: 't1' },
  { id: 'tpl_hello_en', title: 'Greeting', text: "Hello! I'm Anna and I'll help you with your order.", team_id: null },
  { id: 'tpl_refund_en', title: 'Refund', text: 'Your refund is on its way: it usually reaches the card within 5 working days.', team_id: 't2' },
  // Markup must stay text wherever a quick reply is shown.
  { id: 'tpl_markup', title: '<img src="/canary/tpl-title" onerror="fetch(\'/canary/tpl\')">', text: '<script>fetch("/canary/tpl-text")</script> javascript:fetch("/canary/tpl-js")', team_id: null },
];

const kept = new WeakMap<InboxModel, Composing>();

export function composingOf(model: InboxModel): Composing {
  let found = kept.get(model);
  if (!found) {
    found = {
      templates: [...SAMPLE_TEMPLATES],
      suggestions: { enabled: true },
      speech: { mode: 'manual', unavailable_reason: null, language: 'ru' },
      plans: [],
      checking: new Map(),
      records: new Map(),
    };
    kept.set(model, found);
  }
  return found;
}

/** The record of a new upload: clean at once, or "checking" under the next planned check. */
export function uploadedRecord(model: InboxModel, file: StoredFile): Record<string, unknown> {
  const c = composingOf(model);
  const plan = c.plans.shift();
  const record: Record<string, unknown> = { ...file, state: plan ? 'checking' : 'clean', processed: !plan };
  if (plan) c.checking.set(file.id, { ...plan });
  c.records.set(file.id, record);
  return record;
}

/** Whether a file may go out: uploaded and found clean. */
export function isClean(model: InboxModel, fileId: string): boolean {
  const record = composingOf(model).records.get(fileId);
  return !record || (record.state === 'clean' && record.processed !== false);
}

const LATIN = /[a-z]/i;
const CYRILLIC = /[а-яё]/i;

function suggestionsFor(model: InboxModel, cid: string): string[] | null {
  const texts = (model.messages.get(cid) ?? []).filter((m) => !m.deleted && typeof m.text === 'string' && m.text.trim() !== '').map((m) => m.text!);
  if (texts.length === 0) return null;
  const last = texts[texts.length - 1]!;
  if (CYRILLIC.test(last) || !LATIN.test(last)) {
    return ['Здравствуйте! Уточню и вернусь с ответом в течение часа.', 'Спасибо, что написали! Заказ уже собран и скоро уйдёт в доставку.', 'Подскажите, пожалуйста, номер заказа — проверю его статус.'];
  }
  return ["Hi! Let me check and I'll get back to you within the hour.", 'Thanks for reaching out! Your order is packed and ships soon.', "Could you share your order number? I'll look up its status."];
}

export function composingRoutes(route: Register): void {
  const P = '/v1/projects/{project_id}';

  route('GET', `${P}/templates`, 'bearer', ({ state, params }) => json(composingOf(state.inbox(params.project_id!)).templates));

  route('GET', `${P}/messaging/suggestions`, 'bearer', ({ state, params }) => json(composingOf(state.inbox(params.project_id!)).suggestions));

  route('POST', `${P}/conversations/{conversation_id}/suggestions`, 'bearer', ({ state, params, user }) => {
    const pid = params.project_id!;
    const model = state.inbox(pid);
    const conv = model.find(params.conversation_id!, viewerOf(state, pid, user.id));
    if (!conv) return notFound('No such conversation');
    if (!composingOf(model).suggestions.enabled) return problem(409, 'suggestions_off', 'Suggestions are turned off');
    const texts = suggestionsFor(model, conv.id);
    if (!texts) return problem(422, 'nothing_to_suggest', 'The conversation has no text');
    return json({ model: 'velmor-sample-1', suggestions: texts.map((text) => ({ text })) });
  });

  route('GET', `${P}/speech/settings`, 'bearer', ({ state, params }) => json(composingOf(state.inbox(params.project_id!)).speech));

  route('GET', `${P}/files/{file_id}`, 'bearer', ({ state, params }) => {
    const model = state.inbox(params.project_id!);
    const c = composingOf(model);
    const record = c.records.get(params.file_id!);
    if (!record) return notFound('No such file');
    const plan = c.checking.get(params.file_id!);
    if (plan) {
      plan.reads -= 1;
      if (plan.reads <= 0) {
        c.checking.delete(params.file_id!);
        Object.assign(record, { state: plan.state, processed: plan.state === 'clean' });
      }
    }
    return json(record);
  });
}

/** Control actions: suggestions on or off, the speech settings, the next uploads' checks. */
export function composingControl(model: InboxModel, action: string, input: Record<string, unknown>): Reply | undefined {
  const c = composingOf(model);
  switch (action) {
    case 'suggestions':
      c.suggestions = { enabled: input.enabled !== false };
      return empty();
    case 'speech':
      c.speech = {
        ...c.speech,
        ...(typeof input.mode === 'string' ? { mode: input.mode } : {}),
        unavailable_reason: typeof input.unavailable_reason === 'string' ? input.unavailable_reason : null,
      };
      return empty();
    case 'file_checks': {
      const list = Array.isArray(input.checks) ? input.checks : [];
      c.plans = list.map((p: Record<string, unknown>) => ({
        state: ['clean', 'infected', 'failed', 'expired'].includes(String(p.state)) ? p.state as CheckPlan['state'] : 'clean',
        reads: Math.max(1, Number(p.reads ?? 1)),
      }));
      return empty();
    }
    default:
      return undefined;
  }
}

