// /_control/realtime: makes one change of the inbox happen in the model (or a burst of them), its
// event delivered as asked; "release" sends what was held back and, with replays, sends replayed
// events again under new ids.

import { json, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import { DELIVERIES, release, type Delivery } from './feed.js';

export { resetDelivery } from './feed.js';
import type { Conv, InboxModel, Msg } from './model.js';
import { staleLinks } from './media.js';
import { violationControl } from '../scheduled.js';
import { inboxSettingsControl } from './operations.js';
import { composingControl } from './composing.js';

type Input = Record<string, unknown>;

const str = (value: unknown) => (typeof value === 'string' ? value : undefined);

function messageOf(model: InboxModel, conv: Conv, input: Input): Msg | undefined {
  const feed = model.messages.get(conv.id) ?? [];
  const id = str(input.message_id);
  return id === undefined ? feed[feed.length - 1] : feed.find((m) => m.id === id);
}

/** One change; answers what the test needs to refer to it later. */
export function applyChange(model: InboxModel, conv: Conv, action: string, input: Input, delivery: Delivery): Record<string, unknown> | string {
  const message = () => messageOf(model, conv, input);
  switch (action) {
    case 'message_created': {
      const created = model.addMessage(conv, {
        direction: input.direction === 'out' ? 'out' : 'in',
        text: str(input.text) ?? 'Новое сообщение',
        kind: str(input.kind) ?? 'text',
        history: input.history === true,
        client_id: str(input.client_id) ?? null,
        ...(str(input.author_id) ? { author_id: str(input.author_id)! } : {}),
        ...(input.email && typeof input.email === 'object' ? { email: input.email as Record<string, unknown> } : {}),
        ...(input.referral && typeof input.referral === 'object' ? { referral: input.referral as Record<string, unknown> } : {}),
      }, delivery);
      return { message_id: created.id, seq: created.seq };
    }
    case 'message_edited':
    case 'message_deleted':
    case 'message_status':
    case 'reaction':
    case 'attachment': {
      const target = message();
      if (!target) return 'no such message';
      if (action === 'message_edited') model.edit(conv, target, str(input.text) ?? 'Исправлено', delivery);
      if (action === 'message_deleted') model.remove(conv, target, delivery);
      if (action === 'message_status') model.setMessageStatus(conv, target, str(input.status) ?? 'delivered', str(input.error_code) ?? null, delivery);
      if (action === 'reaction') {
        model.react(conv, target, str(input.actor_kind) ?? 'contact', str(input.actor) ?? 'peer', input.emoji === null ? null : str(input.emoji) ?? '👍', delivery);
      }
      if (action === 'attachment') {
        const attachment = { id: str(input.attachment_id) ?? model.newId(), status: str(input.status) ?? 'ready' };
        model.attach(conv, target, attachment, delivery);
      }
      return { message_id: target.id, seq: conv.last_seq };
    }
    case 'status': {
      const status = str(input.status);
      if (status !== 'open' && status !== 'pending' && status !== 'resolved') return 'status is open, pending or resolved';
      model.setStatus(conv, status, delivery);
      break;
    }
    case 'assigned':
      model.assign(conv, str(input.assignee_id) ?? null, delivery);
      break;
    case 'tags':
      model.setTags(conv, Array.isArray(input.tag_ids) ? input.tag_ids.map(String) : [], delivery);
      break;
    case 'contact':
      model.setContact(conv, str(input.contact_id) ?? null, delivery);
      break;
    case 'read_by_peer':
      model.changeConversation(conv, 'read_by_peer', {}, delivery);
      break;
    case 'note_created': {
      const note = model.addNote(conv, str(input.author_id) ?? 'u1', str(input.text) ?? 'Заметка', Array.isArray(input.mentions) ? input.mentions.map(String) : [], delivery);
      return { note_id: note.id, seq: note.seq };
    }
    case 'note_deleted': {
      const notes = model.notes.get(conv.id) ?? [];
      const note = str(input.note_id) ? notes.find((n) => n.id === input.note_id) : notes[notes.length - 1];
      if (!note) return 'no such note';
      model.deleteNote(conv, note, delivery);
      return { note_id: note.id, seq: note.seq };
    }
    case 'skipped':
      model.skip(conv, delivery);
      break;
    case 'operation_failed':
      model.operationFailed(conv, str(input.operation_id) ?? '', str(input.error_code) ?? 'rejected', delivery);
      break;
    case 'erased':
      model.erase(conv, delivery);
      break;
    case 'typing':
      model.typing(conv, str(input.actor_kind) ?? 'contact', str(input.actor_id) ?? null);
      break;
    default:
      return `unknown action ${action}`;
  }
  return { seq: conv.last_seq };
}

export function inboxControl(state: State, input: Input): Reply {
  const model = state.inbox(str(input.project_id) ?? 'p1');
  const action = str(input.action) ?? '';
  const settings = inboxSettingsControl(model, action, input) ?? composingControl(model, action, input);
  if (settings) return settings;
  if (action === 'stale_links') return json({ stale: staleLinks() });
  if (action === 'violation') return violationControl(state, str(input.project_id) ?? 'p1');
  if (action === 'release') {
    release({ replays: input.replays === true });
    return { status: 204 };
  }
  const delivery = (str(input.delivery) ?? 'normal') as Delivery;
  if (!DELIVERIES.includes(delivery)) return problem(400, 'bad_request', `delivery is one of ${DELIVERIES.join(', ')}`);
  if (action === 'burst') {
    // Many new incoming messages over the newest conversations, one after another.
    const count = Math.min(Number(input.count) || 100, 10_000);
    const spread = Math.max(1, Math.min(Number(input.conversations) || 10, model.conversations.size));
    const targets = [...model.conversations.values()].filter((c) => !c.erased).slice(0, spread);
    for (let i = 0; i < count; i += 1) applyChange(model, targets[i % targets.length]!, 'message_created', { text: `#${i}` }, delivery);
    return json({ count });
  }
  const id = str(input.conversation_id);
  const conv = id === undefined ? model.conversations.values().next().value : model.conversations.get(id);
  if (!conv) return problem(404, 'not_found', 'No such conversation');
  const result = applyChange(model, conv, action, input, delivery);
  return typeof result === 'string' ? problem(400, 'bad_request', result) : json({ conversation_id: conv.id, ...result });
}
