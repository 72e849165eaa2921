// The inbox operations of the API over the inbox model.

import { json, notFound, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import type { Conv, InboxModel, Viewer } from './model.js';
import { createNote, SendRefused, sendReply } from './send.js';

export interface Context {
  params: Record<string, string>;
  query: URLSearchParams;
  body: Buffer;
  state: State;
  user: { id: string };
}

export type Register = (method: string, template: string, scope: 'bearer', handler: (context: Context) => Reply) => void;

const P = '/v1/projects/{project_id}';
const CONV = `${P}/conversations/{conversation_id}`;

export function viewerOf(state: State, projectId: string, userId: string): Viewer {
  const member = (state.members.get(projectId) ?? []).find((m) => m.user_id === userId);
  return {
    userId,
    visibility: member?.visibility ?? 'own',
    teamIds: member?.team_ids ?? [],
    viewDeleted: member?.role === 'owner',
  };
}

function limitOf(query: URLSearchParams, fallback: number, max: number): number {
  const value = Number(query.get('limit') ?? fallback);
  return Number.isInteger(value) && value > 0 ? Math.min(value, max) : fallback;
}

const text = (query: URLSearchParams, name: string) => query.get(name) ?? undefined;

function withConversation(handler: (context: Context, model: InboxModel, conv: Conv, viewer: Viewer) => Reply) {
  return (context: Context): Reply => {
    const pid = context.params.project_id!;
    const model = context.state.inbox(pid);
    const viewer = viewerOf(context.state, pid, context.user.id);
    const conv = model.find(context.params.conversation_id!, viewer);
    return conv ? handler(context, model, conv, viewer) : notFound('No such conversation');
  };
}

/** Marks read for the member, as `mark_read` and the gateway's "conversation.read" do. */
export function readConversation(state: State, projectId: string, userId: string, conversationId: string, seq: unknown)
  : { last_read_seq: number } | null {
  const model = state.inbox(projectId);
  const conv = model.find(conversationId, viewerOf(state, projectId, userId));
  if (!conv || typeof seq !== 'number' || !Number.isInteger(seq) || seq < 0) return null;
  return { last_read_seq: model.markRead(conv, seq) };
}

export function bodyOf(body: Buffer): Record<string, unknown> {
  try {
    const value = JSON.parse(body.toString('utf8') || '{}') as unknown;
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {};
  } catch {
    return {};
  }
}

function refusing(run: () => Reply): Reply {
  try {
    return run();
  } catch (error) {
    if (error instanceof SendRefused) return problem(error.status, error.code, error.message);
    throw error;
  }
}

export function inboxRoutes(route: Register): void {
  route('GET', `${P}/conversations`, 'bearer', ({ state, params, query, user }) => {
    const pid = params.project_id!;
    const rows = state.inbox(pid).list(viewerOf(state, pid, user.id), {
      status: text(query, 'status'), assignee: text(query, 'assignee'), tag: text(query, 'tag'), contact: text(query, 'contact'),
      before: text(query, 'before'), before_id: text(query, 'before_id'), limit: limitOf(query, 50, 200),
    });
    return json({ conversations: rows });
  });

  route('GET', `${P}/conversations/queue`, 'bearer', ({ state, params, query, user }) => {
    const pid = params.project_id!;
    return json(state.inbox(pid).queue(viewerOf(state, pid, user.id), text(query, 'after'), limitOf(query, 50, 200)));
  });

  route('GET', CONV, 'bearer', withConversation((_, model, conv) => json(model.record(conv))));

  route('GET', `${CONV}/messages`, 'bearer', withConversation(({ query }, model, conv, viewer) => {
    const after = query.get('after_seq');
    const afterSeq = after === null ? undefined : Number(after);
    if (afterSeq !== undefined && !Number.isFinite(afterSeq)) return problem(400, 'bad_request', 'after_seq is a number');
    return json({
      messages: model.listMessages(conv, viewer, {
        before: text(query, 'before'), before_id: text(query, 'before_id'), after_seq: afterSeq, limit: limitOf(query, 60, 200),
      }),
    });
  }));

  route('GET', `${CONV}/notes`, 'bearer', withConversation(({ query }, model, conv) => {
    const before = query.get('before');
    return json({ notes: model.listNotes(conv, before === null ? undefined : Number(before), limitOf(query, 60, 200)) });
  }));

  route('POST', `${CONV}/read`, 'bearer', ({ state, params, body, user }) => {
    let seq: unknown;
    try {
      seq = (JSON.parse(body.toString('utf8') || '{}') as { seq?: unknown }).seq;
    } catch {
      return problem(400, 'bad_request', 'The request body is not JSON');
    }
    const answer = readConversation(state, params.project_id!, user.id, params.conversation_id!, seq);
    if (answer) return json(answer);
    return state.inbox(params.project_id!).find(params.conversation_id!, viewerOf(state, params.project_id!, user.id))
      ? problem(422, 'validation_failed', 'seq is a whole number', { errors: [{ field: 'body.seq', message: 'Required' }] })
      : notFound('No such conversation');
  });

  route('GET', `${CONV}/peer-photo/link`, 'bearer', withConversation((_, __, conv) =>
    (conv.peer_photo ? json({ url: `https://files.velmor.test/peer/${conv.id}.jpg` }) : notFound('No photo'))));

  route('POST', `${CONV}/messages`, 'bearer', withConversation(({ state, body, user }, model, conv) =>
    refusing(() => {
      const { message, created } = sendReply(state, model, conv, user.id, bodyOf(body), 'rest');
      return json(message, created ? 201 : 200);
    })));

  route('POST', `${CONV}/notes`, 'bearer', withConversation(({ state, params, body, user }, model, conv) =>
    refusing(() => {
      const members = (state.members.get(params.project_id!) ?? []).map((m) => m.user_id);
      const { note, created } = createNote(model, conv, user.id, bodyOf(body), members);
      return json(note, created ? 201 : 200);
    })));

  route('GET', `${P}/automation/conversations/{conversation_id}/run`, 'bearer', withConversation(() => json({ run: null })));
}
