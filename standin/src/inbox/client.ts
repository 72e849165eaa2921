// What the client panel reads around the sample mail's thread: a contact merged into another with
// identities, custom fields and a reveal that refuses when asked too often; deals and pipelines;
// automation flows and runs, with "run_active" for a second start.

import { randomUUID } from 'node:crypto';
import { json, notFound, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import { MAIL_CONTACT, MAIL_CONVERSATIONS, MERGED_CONTACT } from './mail.js';
import { bodyOf } from './routes.js';

interface Deal {
  id: string; title: string; pipeline_id: string; stage_id: string; amount: string | null; currency: string; conversation_ids: string[];
}
interface Run {
  id: string; flow_id: string; conversation_id: string; state: string; wait: string | null; wake_at: string | null; started_at: string;
}

const PIPELINES = [
  { id: 'pl1', name: 'Продажи', archived: false, position: 1, stages: [
    { id: 'st1', name: 'Новая', type: 'open', position: 1 }, { id: 'st2', name: 'Счёт выставлен', type: 'open', position: 2 },
    { id: 'st3', name: 'Оплачено', type: 'open', position: 3 }, { id: 'st4', name: 'Успех', type: 'won', position: 4 },
    { id: 'st5', name: 'Отказ', type: 'lost', position: 5 },
  ] },
  { id: 'pl2', name: 'Опт', archived: false, position: 2, stages: [{ id: 'st6', name: 'Заявка', type: 'open', position: 1 }] },
  { id: 'pl3', name: 'Старая воронка', archived: true, position: 3, stages: [{ id: 'st7', name: 'Этап', type: 'open', position: 1 }] },
];
const FLOWS = [
  { id: 'fl1', name: 'Напомнить об оплате', enabled: true, published_version: 3 },
  { id: 'fl2', name: 'Опрос после доставки', enabled: true, published_version: 1 },
  { id: 'fl3', name: 'Черновик', enabled: true, published_version: null },
];

interface ClientData {
  deals: Deal[];
  runs: Run[];
  optOut: boolean;
  reveals: number[];
}
const data = new WeakMap<State, ClientData>();
function dataOf(state: State): ClientData {
  let found = data.get(state);
  if (!found) {
    found = {
      deals: [{ id: 'deal1', title: 'Заказ 1042', pipeline_id: 'pl1', stage_id: 'st2', amount: '148000.50', currency: 'RUB', conversation_ids: [MAIL_CONVERSATIONS.thread] }],
      runs: [],
      optOut: false,
      reveals: [],
    };
    data.set(state, found);
  }
  return found;
}

function contact(id: string, state: State) {
  if (id === MERGED_CONTACT) {
    return { id, name: 'Ольга', merged_into: MAIL_CONTACT, identities: [], has_phone: false, has_email: true, external_id: null, fields: {}, campaigns_opt_out: false };
  }
  if (id !== MAIL_CONTACT) return null;
  return {
    id, name: 'Ольга Белова', merged_into: null,
    identities: [
      { id: 'id1', channel: 'email', username: 'olga.belova@client.example', has_username: true, display_name: 'Ольга Белова' },
      { id: 'id2', channel: 'tg_user', username: 'olga_b', has_username: true, display_name: 'Ольга' },
      { id: 'id3', channel: 'wa_user', username: '+79991234567', has_username: true, display_name: 'Ольга Б.' },
      { id: 'id4', channel: 'max_user', username: null, has_username: false, display_name: 'Olga' },
    ],
    has_phone: true, has_email: true, external_id: 'CRM-1042',
    fields: { city: 'Казань', segment: ['VIP', 'Опт'], note: '' },
    campaigns_opt_out: dataOf(state).optOut,
  };
}

type Handler = (context: { params: Record<string, string>; query: URLSearchParams; body: Buffer; state: State; user: { id: string } }) => Reply;
type Register = (method: string, template: string, scope: 'bearer', handler: Handler) => void;

const P = '/v1/projects/{project_id}';
/** Reveals allowed per minute before "rate_limited". */
const REVEALS_PER_MINUTE = 3;


export function clientRoutes(route: Register): void {
  route('GET', `${P}/contacts/{contact_id}`, 'bearer', ({ params, state }) => {
    const found = contact(params.contact_id!, state);
    return found ? json(found) : notFound('No such contact');
  });

  route('PATCH', `${P}/contacts/{contact_id}`, 'bearer', ({ params, body, state }) => {
    if (params.contact_id !== MAIL_CONTACT) return notFound('No such contact');
    const input = bodyOf(body);
    if (typeof input.campaigns_opt_out === 'boolean') dataOf(state).optOut = input.campaigns_opt_out;
    return json(contact(MAIL_CONTACT, state));
  });

  route('POST', `${P}/contacts/{contact_id}/reveal`, 'bearer', ({ params, state }) => {
    if (params.contact_id !== MAIL_CONTACT) return notFound('No such contact');
    const client = dataOf(state);
    const now = state.now();
    client.reveals = client.reveals.filter((at) => at > now - 60_000);
    if (client.reveals.length >= REVEALS_PER_MINUTE) return problem(429, 'rate_limited', 'Too many reveals', { retry_after: 60 });
    client.reveals.push(now);
    return json({ phone: '+7 999 123-45-67', email: 'olga.belova@client.example' });
  });

  route('GET', `${P}/fields`, 'bearer', () => json({
    fields: [
      { id: 'f1', key: 'city', title: 'Город', type: 'text', position: 1 },
      { id: 'f2', key: 'segment', title: 'Сегмент', type: 'multi', position: 2 },
      { id: 'f3', key: 'note', title: 'Заметка', type: 'text', position: 3 },
    ],
  }));

  route('GET', `${P}/pipelines`, 'bearer', () => json({ pipelines: PIPELINES }));

  route('GET', `${P}/deals`, 'bearer', ({ query, state }) => {
    const conversation = query.get('conversation');
    return json({ deals: dataOf(state).deals.filter((deal) => !conversation || deal.conversation_ids.includes(conversation)).slice(0, 20) });
  });

  route('POST', `${P}/deals`, 'bearer', ({ body, state }) => {
    const input = bodyOf(body);
    const pipeline = PIPELINES.find((p) => p.id === input.pipeline_id && !p.archived);
    const title = typeof input.title === 'string' ? input.title.trim() : '';
    if (!pipeline || title === '' || title.length > 200) {
      return problem(422, 'validation_failed', 'Validation failed', { errors: [{ field: pipeline ? 'body.title' : 'body.pipeline_id', message: 'Invalid' }] });
    }
    const amount = typeof input.amount === 'string' ? input.amount : null;
    const deal: Deal = {
      id: randomUUID(), title, pipeline_id: pipeline.id, stage_id: pipeline.stages[0]!.id, amount, currency: 'RUB',
      conversation_ids: typeof input.conversation_id === 'string' ? [input.conversation_id] : [],
    };
    dataOf(state).deals.unshift(deal);
    return json(deal, 201);
  });

  route('GET', `${P}/automation/flows`, 'bearer', () => json({ flows: FLOWS }));

  route('GET', `${P}/automation/runs`, 'bearer', ({ query, state }) => {
    const conversation = query.get('conversation_id');
    const wanted = query.get('state');
    return json({ runs: dataOf(state).runs.filter((run) => (!conversation || run.conversation_id === conversation) && (!wanted || run.state === wanted)) });
  });

  route('POST', `${P}/automation/flows/{flow_id}/runs`, 'bearer', ({ params, body, state }) => {
    const flow = FLOWS.find((f) => f.id === params.flow_id);
    if (!flow) return notFound('No such flow');
    if (!flow.published_version) return problem(409, 'conflict', 'The flow is not published');
    const input = bodyOf(body);
    const conversation = typeof input.conversation_id === 'string' ? input.conversation_id : '';
    const client = dataOf(state);
    const active = client.runs.find((run) => run.conversation_id === conversation && run.state === 'active');
    if (active && input.replace !== true) return problem(409, 'run_active', 'A run is active in this conversation');
    if (active) active.state = 'stopped';
    const run: Run = {
      id: randomUUID(), flow_id: flow.id, conversation_id: conversation, state: 'active', wait: 'answer',
      wake_at: new Date(state.now() + 3_600_000).toISOString(), started_at: new Date(state.now()).toISOString(),
    };
    client.runs.unshift(run);
    return json(run, 201);
  });

  route('POST', `${P}/automation/runs/{run_id}/stop`, 'bearer', ({ params, state }) => {
    const run = dataOf(state).runs.find((r) => r.id === params.run_id);
    if (!run) return notFound('No such run');
    run.state = 'stopped';
    return json(run);
  });
}
