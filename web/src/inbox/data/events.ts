// What one realtime event does to the inbox caches and stores. Every change is guarded by
// sequence: an event no newer than the record it changes leaves that record as it is, since the
// newer copy already has its change (or the reread after its gap brings it).

import type { QueryClient } from '@tanstack/react-query';
import { eraseConversation, findConversation, knownOf, patchConversation } from './conversations';
import { noteGap, noteSeen } from './journal';
import { inboxKeys } from './keys';
import { applyReaction, changeSeqOf, deleteNote, findMessage, messageFromEvent, patchMessage, upsertMessage, upsertNote } from './messages';
import { dropFromQueue, inQueue, patchQueued } from './queue';
import { countsUnread } from './read';
import { clearTyping, dropOp, dropOut, noteKnown, notePreview, notePreviewCall, previewOfMessage, settleOps } from './stores';
import type { Attachment, Conversation, InboxEvent, Message, Referral } from './types';

export const INBOX_EVENT_TYPES = [
  'messaging.message.created.v1',
  'messaging.message.changed.v1',
  'messaging.conversation.changed.v1',
  'messaging.message.reaction.v1',
  'messaging.operation.failed.v1',
  'messaging.note.created.v1',
  'messaging.note.deleted.v1',
  'messaging.attachment.changed.v1',
  'messaging.conversation.erased.v1',
  'realtime.conversation.unavailable.v1',
  'realtime.conversation.skipped.v1',
] as const;

/** What an event asks of the realtime hook beyond the caches. */
export interface EventRequests {
  /** A conversation the event could not place: read it in the next batch. */
  reread(cid: string): void;
  refreshQueueSoon(): void;
  /** A pending edit, deletion or reaction failed on the platform. */
  failed(op: 'edit' | 'delete' | 'react', code: string): void;
  unavailable(cid: string, reason: string): void;
}

export interface EventContext {
  qc: QueryClient;
  pid: string;
  me: string | null;
  canViewDeleted: boolean;
  /** Per conversation, the sequence before a gap that an event opened. */
  gapBases: Map<string, number>;
  requests: EventRequests;
  now?: () => Date;
}

const has = (d: object, key: string) => Object.hasOwn(d, key);
const str = (value: unknown) => (typeof value === 'string' ? value : undefined);
const later = (a: string, b: string) => Date.parse(a) > Date.parse(b);

export function applyInboxEvent(ctx: EventContext, event: InboxEvent): void {
  const { qc, pid, me } = ctx;
  const d = event.data;
  const cid = str(d.conversation_id);
  if (cid === undefined) return;

  const cached = findConversation(qc, pid, cid);
  const knownEntry = knownOf(pid, cid);
  const knownSeq = cached?.last_seq ?? knownEntry?.last_seq;
  const seq = typeof d.seq === 'number' ? d.seq : undefined;
  if (seq !== undefined && typeof knownSeq === 'number' && seq > knownSeq + 1) {
    ctx.gapBases.set(cid, knownSeq);
    noteGap(qc, pid, cid, true);
  } else {
    ctx.gapBases.delete(cid);
  }
  // Not newer than the conversation the cache holds: none of its fields change.
  const stale = seq !== undefined && typeof knownSeq === 'number' && seq <= knownSeq;

  if (!stale && typeof d.account_id === 'string' && !cached) {
    noteKnown(pid, {
      id: cid,
      account_id: d.account_id,
      assignee_id: (d.assignee_id ?? null) as string | null,
      team_id: (d.team_id ?? null) as string | null,
    });
  }
  noteSeen(qc, pid, cid, seq);

  const stamp = (conv: Conversation): Conversation => {
    let next = seq !== undefined && seq > conv.last_seq ? { ...conv, last_seq: seq } : conv;
    if (has(d, 'assignee_id')) next = { ...next, assignee_id: (d.assignee_id ?? null) as string | null };
    if (has(d, 'team_id')) next = { ...next, team_id: (d.team_id ?? null) as string | null };
    return next;
  };
  const patch = (change: (conv: Conversation) => Conversation = (conv) => conv, lift = false) =>
    patchConversation(qc, pid, me, cid, (conv) => (stale ? conv : change(stamp(conv))), { lift: lift && !stale });
  // A message's own fields change only for an event newer than its change sequence.
  const patchMsg = (id: string, change: (message: Message) => Message) =>
    patchMessage(qc, pid, cid, id, (message) => {
      if (seq !== undefined && changeSeqOf(message) >= seq) return message;
      const raised = seq !== undefined ? { ...message, change_seq: seq } : message;
      return change(raised);
    });

  switch (event.type) {
    case 'messaging.message.created.v1': {
      if (typeof d.message_id !== 'string' && typeof d.message_id !== 'number') return;
      const message = messageFromEvent(d, ctx.now);
      if (!message.history) notePreview(pid, cid, previewOfMessage(message));
      const newIncoming = countsUnread(message);
      patch((conv) => {
        let next = conv;
        if (!message.history && later(message.sent_at, conv.last_activity_at)) next = { ...next, last_activity_at: message.sent_at };
        if (newIncoming) next = { ...next, unread: next.unread + 1, status: 'open' };
        if (next.contact_id == null && typeof d.contact_id === 'string') next = { ...next, contact_id: d.contact_id };
        if (message.direction === 'in' && message.referral) next = withReferral(next, message);
        return next;
      }, !message.history);
      if (!cached) ctx.requests.reread(cid);
      if (inQueue(qc, pid, cid)) {
        if (!stale) {
          patchQueued(qc, pid, cid, (entry) => {
            let next = entry;
            if (!message.history && later(message.sent_at, entry.last_activity_at)) next = { ...next, last_activity_at: message.sent_at };
            if (newIncoming) next = { ...next, unread: next.unread + 1 };
            return next;
          });
        }
      } else if (newIncoming && !stale) {
        const assignee = has(d, 'assignee_id') ? d.assignee_id : cached ? cached.assignee_id : knownEntry?.assignee_id;
        if (assignee === null) ctx.requests.refreshQueueSoon();
      }
      // A copy built from an event is no newer than a cached row of the same change sequence.
      const existing = findMessage(qc, pid, cid, message.id);
      if (!(seq !== undefined && existing && changeSeqOf(existing) >= seq)) upsertMessage(qc, pid, cid, message);
      dropOut(pid, cid, message.client_id);
      if (message.direction === 'in') clearTyping(pid, cid, 'contact');
      return;
    }
    case 'messaging.message.changed.v1': {
      const id = str(d.message_id);
      if (id === undefined) return;
      patch();
      const change = d.change;
      patchMsg(id, (message) => {
        switch (change) {
          case 'edited':
            return { ...message, ...(typeof d.text === 'string' ? { text: d.text } : {}), edited: true };
          case 'deleted':
            return ctx.canViewDeleted
              ? { ...message, deleted: true }
              : { ...message, deleted: true, text: null, transcript: null, attachments: [] };
          case 'status':
            return {
              ...message,
              ...(typeof d.status === 'string' ? { status: d.status } : {}),
              error_code: str(d.error_code) ?? null,
              ...(d.email && typeof d.email === 'object' ? { email: d.email as Record<string, unknown> } : {}),
            };
          case 'transcribed':
            return { ...message, transcript: str(d.transcript) ?? null, transcript_state: 'done', transcript_error: null };
          case 'transcript_state':
            return { ...message, transcript_state: str(d.transcript_state) ?? null, transcript_error: str(d.transcript_error) ?? null };
          case 'call':
            return {
              ...message,
              ...(has(d, 'call') ? { call: (d.call ?? null) as Message['call'] } : {}),
              ...(has(d, 'call_outcome') ? { call_outcome: d.call_outcome } : {}),
            };
          default:
            return message;
        }
      });
      if (change === 'edited' || change === 'deleted') {
        settleOps(id, change === 'edited' ? 'edit' : 'delete');
        const message = findMessage(qc, pid, cid, id);
        if (message && !message.history) notePreview(pid, cid, previewOfMessage(message));
      }
      if (change === 'call' && d.call && typeof d.call === 'object') {
        const call = d.call as Record<string, unknown>;
        notePreviewCall(pid, cid, id, { status: call.status ?? null, direction: call.direction ?? null });
      }
      return;
    }
    case 'messaging.conversation.changed.v1': {
      const change = d.change;
      patch((conv) => {
        switch (change) {
          case 'status':
            return typeof d.status === 'string' ? { ...conv, status: d.status } : conv;
          case 'read_by_peer':
            return { ...conv, peer_read_at: event.time };
          case 'tags':
            return Array.isArray(d.tag_ids) ? { ...conv, tag_ids: d.tag_ids as string[] } : conv;
          case 'contact':
            return { ...conv, contact_id: str(d.contact_id) ?? null };
          case 'referral':
            return {
              ...conv,
              ...(has(d, 'first_referral') ? { first_referral: d.first_referral as Referral | null } : {}),
              ...(has(d, 'last_referral') ? { last_referral: d.last_referral as Referral | null } : {}),
            };
          default:
            return conv;
        }
      });
      if (change === 'assigned' && !cached) ctx.requests.reread(cid);
      if ((change === 'assigned' || change === 'status') && !stale) {
        const assignee = has(d, 'assignee_id') ? d.assignee_id : cached ? cached.assignee_id : knownEntry?.assignee_id;
        const status = change === 'status' && typeof d.status === 'string' ? d.status : cached?.status ?? knownEntry?.status ?? null;
        if (typeof assignee === 'string' || (status !== null && status !== 'open')) dropFromQueue(qc, pid, cid);
        else if (assignee === null) ctx.requests.refreshQueueSoon();
      }
      if (change === 'tags' && Array.isArray(d.tag_ids)) {
        const directory = qc.getQueryData<unknown>(inboxKeys.tagDirectory(pid));
        const tags = Array.isArray(directory) ? directory : (directory as { tags?: unknown } | undefined)?.tags;
        const ids = new Set(Array.isArray(tags) ? tags.map((tag: { id?: unknown }) => tag.id) : []);
        if (directory !== undefined && (d.tag_ids as unknown[]).some((id) => !ids.has(id))) {
          void qc.invalidateQueries({ queryKey: inboxKeys.tagDirectory(pid) });
        }
      }
      if (change === 'contact') {
        void qc.invalidateQueries({ queryKey: inboxKeys.contacts(pid) });
        void qc.invalidateQueries({ queryKey: inboxKeys.deals(pid, cid) });
      }
      return;
    }
    case 'messaging.message.reaction.v1': {
      const id = str(d.message_id);
      if (id === undefined) return;
      const actorKind = str(d.actor_kind) ?? 'contact';
      const actor = (actorKind === 'contact' ? str(d.actor_external_id) ?? str(d.actor_id) : str(d.actor_id)) ?? null;
      patch();
      patchMsg(id, (message) => applyReaction(message, actorKind, actor, str(d.emoji) ?? null));
      if (actorKind === 'member' && actor !== null && actor === me) settleOps(id, 'react');
      return;
    }
    case 'messaging.operation.failed.v1': {
      patch();
      const op = typeof d.operation_id === 'string' ? dropOp(d.operation_id) : undefined;
      if (op) ctx.requests.failed(op.op, str(d.error_code) ?? 'unknown');
      return;
    }
    case 'messaging.note.created.v1': {
      patch();
      if (typeof d.note_id !== 'string') return;
      upsertNote(qc, pid, cid, {
        id: d.note_id,
        author_id: str(d.author_id) ?? null,
        text: str(d.text) ?? null,
        mentions: Array.isArray(d.mentions) ? d.mentions as string[] : [],
        created_at: str(d.created_at) ?? event.time,
        deleted: false,
        seq: seq ?? 0,
      });
      return;
    }
    case 'messaging.note.deleted.v1': {
      patch();
      if (typeof d.note_id === 'string') deleteNote(qc, pid, cid, d.note_id, seq ?? null);
      return;
    }
    case 'messaging.attachment.changed.v1': {
      patch();
      const id = str(d.message_id);
      const given = d.attachment as { id?: unknown } | undefined;
      if (id === undefined || !given || typeof given !== 'object' || typeof given.id !== 'string') return;
      const attachment = given as Attachment;
      const attachmentId = attachment.id;
      patchMsg(id, (message) => {
        const at = message.attachments.findIndex((a) => a.id === attachmentId);
        const attachments = at < 0
          ? [...message.attachments, attachment]
          : message.attachments.map((a, i) => (i === at ? { ...a, ...attachment } : a));
        return { ...message, attachments };
      });
      void qc.invalidateQueries({ queryKey: inboxKeys.linksOf(pid, id, attachmentId) });
      return;
    }
    case 'messaging.conversation.erased.v1':
    case 'realtime.conversation.unavailable.v1': {
      eraseConversation(qc, pid, cid);
      dropFromQueue(qc, pid, cid);
      ctx.gapBases.delete(cid);
      const erased = event.type === 'messaging.conversation.erased.v1';
      ctx.requests.unavailable(cid, erased ? 'erased' : str(d.reason) ?? 'unavailable');
      return;
    }
    case 'realtime.conversation.skipped.v1':
      patch();
      return;
    default:
      return;
  }
}

/** The referral of an incoming message as the conversation's first and latest. */
function withReferral(conv: Conversation, message: Message): Conversation {
  const referral: Referral = { ...message.referral, message_id: message.id, at: message.sent_at };
  const first = conv.first_referral;
  const last = conv.last_referral;
  let next = conv;
  if (!first || (first.at && later(first.at, message.sent_at))) next = { ...next, first_referral: referral };
  if (!last || !last.at || later(message.sent_at, last.at) || last.message_id === message.id) next = { ...next, last_referral: referral };
  return next;
}
