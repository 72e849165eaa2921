// Operations on one message besides editing: its text versions, transcribing a voice message, and
// the outcome of a call. Transcription finishes a moment later, as its event.

import { json, notFound, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import { composingOf } from './composing.js';
import type { Conv, InboxModel, Msg } from './model.js';
import { viewerOf, type Register } from './routes.js';
import { versionsOf } from './versions.js';

const CALL_OUTCOMES = ['reached', 'no_answer', 'busy', 'call_back', 'declined', 'meeting', 'other'];
const ENDED = ['completed', 'missed', 'busy', 'failed'];
export const TRANSCRIBE_MS = 1_500;

function found(state: State, params: Record<string, string>, userId: string): { model: InboxModel; conv: Conv; message: Msg } | Reply {
  const pid = params.project_id!;
  const model = state.inbox(pid);
  const conv = model.find(params.conversation_id!, viewerOf(state, pid, userId));
  const message = conv ? (model.messages.get(conv.id) ?? []).find((m) => m.id === params.message_id) : undefined;
  return conv && message ? { model, conv, message } : notFound('No such message');
}

const isReply = (value: unknown): value is Reply => !!value && typeof value === 'object' && 'status' in value;

export function messageOpsRoutes(route: Register): void {
  const MSG = '/v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}';

  route('GET', `${MSG}/versions`, 'bearer', ({ state, params, user }) => {
    const hit = found(state, params, user.id);
    return isReply(hit) ? hit : json(versionsOf(hit.message));
  });

  route('POST', `${MSG}/transcribe`, 'bearer', ({ state, params, user }) => {
    const hit = found(state, params, user.id);
    if (isReply(hit)) return hit;
    const { model, conv, message } = hit;
    if (composingOf(model).speech.mode === 'off') return problem(409, 'transcription_off', 'Transcription is off in the project');
    const voice = message.attachments.find((a) => ['voice', 'video_note', 'audio', 'recording'].includes(String(a.kind)));
    if (!voice || voice.state !== 'ready') return problem(409, 'voice_not_ready', 'The voice message is still loading');
    if (message.transcript_state === 'pending') return json({ state: 'pending' });
    model.changeMessage(conv, message, 'transcript_state', { transcript_state: 'pending', transcript_error: null }, 'normal',
      { transcript_state: 'pending', transcript_error: null });
    setTimeout(() => {
      if (message.transcript_state !== 'pending') return;
      const russian = /[а-яё]/i.test(JSON.stringify(conv.title)) || /[а-яё]/i.test(String(message.text ?? ''));
      const transcript = russian ? 'Здравствуйте, перезвоните мне, пожалуйста, после обеда.' : 'Hello, please call me back after lunch.';
      model.changeMessage(conv, message, 'transcribed', { transcript, transcript_state: 'done', transcript_error: null }, 'normal', { transcript });
    }, TRANSCRIBE_MS).unref();
    return json({ state: 'pending' });
  });

  route('PUT', `${MSG}/call-outcome`, 'bearer', ({ state, params, user, body }) => {
    const hit = found(state, params, user.id);
    if (isReply(hit)) return hit;
    const { model, conv, message } = hit;
    let outcome: unknown;
    try {
      outcome = (JSON.parse(body.toString('utf8') || '{}') as { outcome?: unknown }).outcome;
    } catch {
      return problem(400, 'bad_request', 'The request body is not JSON');
    }
    if (message.kind !== 'call' || !message.call) return notFound('Call not found');
    if (!CALL_OUTCOMES.includes(String(outcome))) return problem(422, 'validation_failed', 'Unknown outcome');
    if (!ENDED.includes(String(message.call.status))) return problem(409, 'conflict', 'The call has not ended');
    if (message.call_outcome != null) return problem(409, 'conflict', 'The outcome is already chosen');
    model.changeMessage(conv, message, 'call', { call_outcome: outcome }, 'normal', { call: message.call, call_outcome: outcome });
    return json({ outcome });
  });
}
