// The inbox's writes over the inbox model: taking, status, assignment, tags, notes, the message
// operations (REST and realtime share them), message search; and
// the control switches tests use (manual taking, the take limit, a platform refusing operations).

import { FeedError } from '../feed.js';
import { empty, json, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import type { Conv, InboxModel, Msg, Viewer } from './model.js';
import { viewerOf, type Context, type Register } from './routes.js';

export const MAX_TAGS = 20;
export const SEARCH_SIZE = 20;
export const SNIPPET = 120;

interface Settings {
  /** Conversations may be taken by hand. */
  manualTake: boolean;
  /** How many open conversations a member may hold for taking to work; null: no limit. */
  takeLimit: number | null;
  /** The platform refuses the next message operations with this code. */
  refuse: string | null;
  /** Operations done, by operation id, so that a repeat answers the same. */
  done: Map<string, Record<string, unknown>>;
}

const settings = new WeakMap<InboxModel, Settings>();

export function settingsOf(model: InboxModel): Settings {
  let found = settings.get(model);
  if (!found) settings.set(model, (found = { manualTake: true, takeLimit: null, refuse: null, done: new Map() }));
  return found;
}

const P = '/v1/projects/{project_id}';
const CONV = `${P}/conversations/{conversation_id}`;
const MSG = `${CONV}/messages/{message_id}`;

function bodyOf(context: Context): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(context.body.toString('utf8') || '{}');
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : null;
  } catch {
    return null;
  }
}

const asReply = (run: () => Record<string, unknown> | null): Reply => {
  try {
    const answer = run();
    return answer === null ? empty() : json(answer);
  } catch (error) {
    if (error instanceof FeedError) return problem(error.status, error.code, error.message);
    throw error;
  }
};

function conversation(state: State, pid: string, userId: string, cid: unknown): { model: InboxModel; conv: Conv; viewer: Viewer } {
  const model = state.inbox(pid);
  const viewer = viewerOf(state, pid, userId);
  const conv = typeof cid === 'string' ? model.find(cid, viewer) : undefined;
  if (!conv) throw new FeedError(404, 'not_found', 'No such conversation');
  return { model, conv, viewer };
}

function messageIn(model: InboxModel, conv: Conv, id: unknown): Msg {
  const message = typeof id === 'string' ? (model.messages.get(conv.id) ?? []).find((m) => m.id === id) : undefined;
  if (!message) throw new FeedError(404, 'not_found', 'No such message');
  return message;
}

const text = (d: Record<string, unknown>, field: string) => {
  const value = d[field];
  if (typeof value !== 'string' || value === '') throw new FeedError(422, 'validation_failed', `${field} is required`);
  return value;
};

export type MessageOp = 'edit' | 'delete' | 'react';

/**
 * One message operation, as "message.edit", "message.delete" and "message.react" and their REST
 * forms do it: accepted now, its outcome (or the platform's refusal) sent as an event.
 */
export function messageOperation(state: State, pid: string, userId: string, op: MessageOp, d: Record<string, unknown>): Record<string, unknown> {
  const { model, conv } = conversation(state, pid, userId, d.conversation_id);
  const operationId = text(d, 'operation_id');
  const s = settingsOf(model);
  const earlier = s.done.get(`${userId} ${operationId}`);
  if (earlier) return earlier;
  const message = messageIn(model, conv, d.message_id);
  if (op !== 'react' && (message.direction !== 'out' || message.author_id !== userId)) {
    throw new FeedError(403, 'permission_denied', 'Only the author edits or deletes a message');
  }
  if (message.deleted) throw new FeedError(409, 'conflict', 'The message was deleted');
  const newText = op === 'edit' ? text(d, 'text') : null;
  const emoji = op === 'react' ? (typeof d.emoji === 'string' && d.emoji !== '' ? d.emoji : null) : null;
  const answer = { operation_id: operationId, message_id: message.id };
  s.done.set(`${userId} ${operationId}`, answer);
  if (s.refuse !== null) {
    model.operationFailed(conv, operationId, s.refuse);
  } else if (op === 'edit') {
    model.changeMessage(conv, message, 'edited', { text: newText, edited: true }, 'normal', { text: newText, operation_id: operationId });
  } else if (op === 'delete') {
    model.changeMessage(conv, message, 'deleted', { deleted: true }, 'normal', { operation_id: operationId });
  } else {
    model.react(conv, message, 'member', userId, emoji);
  }
  return answer;
}

/** The realtime commands that concern inbox conversations; undefined leaves the command to the feed. */
export function inboxCommand(state: State, userId: string, pid: string, t: string, d: Record<string, unknown>)
  : (() => Record<string, unknown>) | undefined {
  const cid = d.conversation_id;
  // A model not yet seeded holds no conversation a client could name (and seeding is slow).
  if (typeof cid !== 'string' || !state.inboxes.get(pid)?.conversations.has(cid)) return undefined;
  const ops: Record<string, MessageOp> = { 'message.edit': 'edit', 'message.delete': 'delete', 'message.react': 'react' };
  const op = ops[t];
  if (op) return () => messageOperation(state, pid, userId, op, d);
  if (t === 'conversation.read') {
    return () => {
      const { model, conv } = conversation(state, pid, userId, cid);
      if (typeof d.seq !== 'number' || !Number.isInteger(d.seq) || d.seq < 0) throw new FeedError(422, 'validation_failed', 'seq must be a whole number');
      return { last_read_seq: model.markRead(conv, d.seq) };
    };
  }
  return undefined;
}

/** Words that must occur, phrases that must occur, words that must not; all lower-cased. */
export function parseQuery(q: string): { terms: string[]; excluded: string[] } {
  const terms: string[] = [];
  const excluded: string[] = [];
  const rest = q.replace(/"([^"]*)"/g, (_, phrase: string) => {
    const clean = phrase.trim().toLocaleLowerCase();
    if (clean) terms.push(clean);
    return ' ';
  });
  for (const word of rest.split(/\s+/).filter(Boolean)) {
    if (word.startsWith('-') && word.length > 1) excluded.push(word.slice(1).toLocaleLowerCase());
    else if (!word.startsWith('-')) terms.push(word.toLocaleLowerCase());
  }
  return { terms, excluded };
}

/** Start offsets (in code points) of every occurrence of `term` in `chars`. */
function occurrences(chars: string[], term: string[]): number[] {
  const found: number[] = [];
  outer: for (let i = 0; i + term.length <= chars.length; i += 1) {
    for (let j = 0; j < term.length; j += 1) if (chars[i + j] !== term[j]) continue outer;
    found.push(i);
  }
  return found;
}

/** A snippet around the first match, and the matches inside it as [start, end) code-point offsets. */
export function snippetOf(source: string, terms: string[]): { snippet: string; marks: [number, number][] } | null {
  // Lower-casing per code point keeps the offsets of the original text.
  const chars = Array.from(source);
  const lower = chars.map((c) => (c.toLocaleLowerCase().length === c.length ? c.toLocaleLowerCase() : c));
  const spans: [number, number][] = [];
  for (const term of terms) {
    const needle = Array.from(term);
    const at = occurrences(lower, needle);
    if (at.length === 0) return null;
    for (const start of at) spans.push([start, start + needle.length]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  const first = spans[0]?.[0] ?? 0;
  const from = Math.max(0, Math.min(first - 30, chars.length - SNIPPET));
  const to = Math.min(chars.length, from + SNIPPET);
  return {
    snippet: chars.slice(from, to).join(''),
    marks: spans.filter(([s, e]) => s >= from && e <= to).map(([s, e]) => [s - from, e - from]),
  };
}

export function searchMessages(state: State, pid: string, userId: string, query: URLSearchParams) {
  const model = state.inbox(pid);
  const viewer = viewerOf(state, pid, userId);
  const { terms, excluded } = parseQuery(query.get('q') ?? '');
  const size = Math.min(Math.max(Number(query.get('size')) || SEARCH_SIZE, 1), 100);
  const before = query.get('before');
  const beforeId = query.get('before_id') ?? '';
  const hits: Record<string, unknown>[] = [];
  if (terms.length === 0) return { hits };
  for (const conv of model.conversations.values()) {
    if (!model.visible(conv, viewer)) continue;
    for (const message of model.messages.get(conv.id) ?? []) {
      if (message.deleted && !viewer.viewDeleted) continue;
      const source = [message.text, message.transcript].filter((part): part is string => typeof part === 'string' && part !== '').join(' ');
      if (source === '') continue;
      const lower = source.toLocaleLowerCase();
      if (excluded.some((word) => lower.includes(word))) continue;
      const found = snippetOf(source, terms);
      if (!found) continue;
      hits.push({
        message_id: message.id, conversation_id: conv.id, sent_at: message.sent_at, direction: message.direction, kind: message.kind,
        ...found,
      });
    }
  }
  const key = (hit: Record<string, unknown>) => [Date.parse(String(hit.sent_at)), String(hit.message_id)] as const;
  hits.sort((a, b) => key(b)[0] - key(a)[0] || (key(a)[1] < key(b)[1] ? 1 : key(a)[1] > key(b)[1] ? -1 : 0));
  const edge = before ? Date.parse(before) : Infinity;
  const page = hits.filter((hit) => {
    const [at, id] = key(hit);
    return at < edge || (at === edge && id < beforeId);
  }).slice(0, size);
  return { hits: page };
}

export function inboxOperationRoutes(route: Register): void {
  const withConv = (run: (c: Context, found: ReturnType<typeof conversation>, body: Record<string, unknown>) => Record<string, unknown> | null) =>
    (c: Context): Reply => {
      const body = bodyOf(c);
      if (body === null) return problem(400, 'bad_request', 'The request body is not JSON');
      return asReply(() => run(c, conversation(c.state, c.params.project_id!, c.user.id, c.params.conversation_id), body));
    };

  route('POST', `${CONV}/take`, 'bearer', withConv(({ user }, { model, conv }) => {
    const s = settingsOf(model);
    if (!s.manualTake) throw new FeedError(409, 'take_not_allowed', 'Conversations are not taken by hand here');
    if (conv.assignee_id !== null) throw new FeedError(409, 'conflict', 'Someone else has taken the conversation');
    const held = [...model.conversations.values()].filter((c) => c.assignee_id === user.id && c.status !== 'resolved').length;
    if (s.takeLimit !== null && held >= s.takeLimit) throw new FeedError(409, 'take_limit_reached', 'Too many open conversations');
    model.assign(conv, user.id);
    return model.record(conv);
  }));

  route('POST', `${CONV}/status`, 'bearer', withConv((_, { model, conv }, body) => {
    const status = body.status;
    if (status !== 'open' && status !== 'pending' && status !== 'resolved') throw new FeedError(422, 'validation_failed', 'status is open, pending or resolved');
    model.setStatus(conv, status);
    return { status, seq: conv.last_seq };
  }));

  route('POST', `${CONV}/assign`, 'bearer', withConv(({ state, params }, { model, conv }, body) => {
    const assignee = body.assignee_id ?? null;
    if ('expected_assignee_id' in body && (body.expected_assignee_id ?? null) !== conv.assignee_id) {
      throw new FeedError(409, 'conflict', 'The assignee changed meanwhile');
    }
    if (assignee !== null && !(state.members.get(params.project_id!) ?? []).some((m) => m.user_id === assignee)) {
      throw new FeedError(422, 'validation_failed', 'Only a project member can be assigned');
    }
    model.assign(conv, assignee as string | null);
    return model.record(conv);
  }));

  route('PATCH', `${CONV}/tags`, 'bearer', withConv(({ state, params }, { model, conv }, body) => {
    const list = (value: unknown) => (Array.isArray(value) ? value.map(String) : []);
    const add = list(body.add);
    const remove = new Set(list(body.remove));
    const known = new Set((state.tags.get(params.project_id!) ?? []).map((tag) => tag.id));
    if (add.some((id) => !known.has(id))) throw new FeedError(422, 'validation_failed', 'Unknown tag');
    const next = [...new Set([...conv.tag_ids.filter((id) => !remove.has(id)), ...add])];
    if (next.length > MAX_TAGS) throw new FeedError(422, 'validation_failed', `At most ${MAX_TAGS} tags`);
    model.setTags(conv, next);
    return { tag_ids: next };
  }));

  route('DELETE', `${CONV}/notes/{note_id}`, 'bearer', withConv(({ params, user }, { model, conv }) => {
    const note = (model.notes.get(conv.id) ?? []).find((n) => n.id === params.note_id && !n.deleted);
    if (!note) throw new FeedError(404, 'not_found', 'No such note');
    if (note.author_id !== user.id) throw new FeedError(403, 'permission_denied', 'Only the author deletes a note');
    model.deleteNote(conv, note);
    return null;
  }));

  const rest = (op: MessageOp) => (c: Context): Reply => {
    const body = c.query.get('operation_id') !== null ? { operation_id: c.query.get('operation_id') } : bodyOf(c);
    if (body === null) return problem(400, 'bad_request', 'The request body is not JSON');
    return asReply(() => messageOperation(c.state, c.params.project_id!, c.user.id, op, {
      ...body, conversation_id: c.params.conversation_id, message_id: c.params.message_id,
    }));
  };
  route('PATCH', MSG, 'bearer', rest('edit'));
  route('DELETE', MSG, 'bearer', rest('delete'));
  route('PUT', `${MSG}/reaction`, 'bearer', rest('react'));

  route('GET', `${P}/search/messages`, 'bearer', ({ state, params, query, user }) => json(searchMessages(state, params.project_id!, user.id, query)));

  route('POST', `${P}/automation/conversations/{conversation_id}/run/stop`, 'bearer', withConv(() => null));
}

/** Control actions of the inbox's settings; undefined for other actions. */
export function inboxSettingsControl(model: InboxModel, action: string, input: Record<string, unknown>): Reply | undefined {
  const s = settingsOf(model);
  if (action === 'take_settings') {
    if (typeof input.manual === 'boolean') s.manualTake = input.manual;
    if (input.limit === null || typeof input.limit === 'number') s.takeLimit = input.limit as number | null;
    return empty();
  }
  if (action === 'refuse') {
    s.refuse = typeof input.error_code === 'string' ? input.error_code : null;
    return empty();
  }
  return undefined;
}

