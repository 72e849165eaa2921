// Replies and notes written into the inbox model. A send is kept to one message per conversation
// and client id, whether it came over the gateway or over HTTP, so an HTTP repeat after a realtime
// attempt answers the stored message.

import { templateMessage } from '../scheduled.js';
import type { State } from '../state.js';
import { isClean } from './composing.js';
import type { Conv, InboxModel, Msg, Note } from './model.js';

export const API_MAX_TEXT = 20_000;
export const REST_MAX_TEXT = 200_000;
export const NOTE_MAX_TEXT = 10_000;

export class SendRefused extends Error {
  constructor(readonly status: number, readonly code: string, title: string) {
    super(title);
  }
}

const str = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

const KIND_OF_FILE: Record<string, string> = { image: 'photo', video: 'video', audio: 'audio', document: 'document', voice: 'voice', video_note: 'video_note' };

export function sendReply(state: State, model: InboxModel, conv: Conv, userId: string, d: Record<string, unknown>, via: 'realtime' | 'rest')
  : { message: Msg; created: boolean } {
  const clientId = str(d.client_id);
  if (clientId === null) throw new SendRefused(422, 'validation_failed', 'client_id is required');
  const earlier = (model.messages.get(conv.id) ?? []).find((m) => m.client_id === clientId && m.author_id === userId);
  if (earlier) return { message: earlier, created: false };
  if (d.template !== null && typeof d.template === 'object') return templateMessage(state, model, conv, userId, clientId, d.template as Record<string, unknown>);
  const text = typeof d.text === 'string' ? d.text : '';
  const ids = Array.isArray(d.attachment_ids) ? d.attachment_ids.filter((id): id is string => typeof id === 'string')
    : str(d.attachment_id) ? [d.attachment_id as string] : [];
  if (text.trim() === '' && ids.length === 0) throw new SendRefused(422, 'validation_failed', 'A message needs a text or an attachment');
  const email = d.email !== null && typeof d.email === 'object' ? d.email as Record<string, unknown> : null;
  if ([...text].length > (email ? REST_MAX_TEXT : API_MAX_TEXT)) throw new SendRefused(422, 'validation_failed', 'The text is too long');
  if (via === 'realtime' && (email || ids.length > 1)) throw new SendRefused(422, 'validation_failed', 'Letters and several files go over HTTP');
  const files = state.files.get(model.projectId) ?? [];
  const attachments = ids.map((id) => {
    const file = files.find((f) => f.id === id);
    if (!file || !isClean(model, id)) throw new SendRefused(409, 'conflict', "The file isn't ready yet");
    return {
      id, kind: KIND_OF_FILE[file.kind] ?? 'document', state: 'ready', variants: [], file_name: file.name, mime: file.content_type, size: file.size,
    };
  });
  const replyTo = str(d.reply_to_message_id);
  if (replyTo !== null && !(model.messages.get(conv.id) ?? []).some((m) => m.id === replyTo)) {
    throw new SendRefused(404, 'not_found', 'The message to reply to was not found');
  }
  const message = model.addMessage(conv, {
    direction: 'out', kind: attachments[0]?.kind ?? 'text', text: text === '' ? null : text, client_id: clientId,
    author_kind: 'member', author_id: userId, status: 'sent', reply_to_message_id: replyTo, attachments,
    origin: { source: 'manual', member_id: userId }, ...(email ? { email } : {}),
  });
  return { message, created: true };
}

export function createNote(model: InboxModel, conv: Conv, userId: string, body: Record<string, unknown>, members: readonly string[])
  : { note: Note; created: boolean } {
  const noteId = str(body.note_id);
  if (noteId === null) throw new SendRefused(422, 'validation_failed', 'note_id is required');
  const earlier = (model.notes.get(conv.id) ?? []).find((n) => n.id === noteId);
  if (earlier) return { note: earlier, created: false };
  const text = typeof body.text === 'string' ? body.text : '';
  if (text.trim() === '' || [...text].length > NOTE_MAX_TEXT) throw new SendRefused(422, 'validation_failed', 'A note needs a text of up to 10,000 characters');
  const mentions = Array.isArray(body.mentions) ? body.mentions.map(String) : [];
  if (mentions.length > 20 || mentions.some((id) => !members.includes(id))) {
    throw new SendRefused(422, 'validation_failed', 'Only project members can be mentioned');
  }
  const note = model.addNote(conv, userId, text, mentions, 'normal', noteId);
  return { note, created: true };
}
