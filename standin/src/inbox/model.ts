// The stand-in's inbox: the server's truth for conversations, messages and notes. Every change in
// a conversation takes the next number of its stream and leaves as the event the page reads.

import { deliver, type Delivery, type InboxEvent } from './feed.js';
import { noteEdit } from './versions.js';

export type Visibility = 'own' | 'team' | 'all';

export interface Viewer {
  userId: string;
  visibility: Visibility;
  teamIds: string[];
  /** May see deleted content. */
  viewDeleted: boolean;
}

export interface Conv {
  id: string;
  account_id: string;
  assignee_id: string | null;
  team_id: string | null;
  status: 'open' | 'pending' | 'resolved';
  title: string;
  kind: 'direct' | 'group';
  last_activity_at: string;
  last_seq: number;
  tag_ids: string[];
  contact_id: string | null;
  peer_photo: boolean;
  peer_read_at: string | null;
  first_referral: Record<string, unknown> | null;
  last_referral: Record<string, unknown> | null;
  waiting_since: string;
  last_read_seq: number;
  erased: boolean;
}

export interface Msg {
  id: string;
  seq: number;
  change_seq: number;
  reply_to_message_id: string | null;
  history: boolean;
  referral: Record<string, unknown> | null;
  button_payload: string | null;
  direction: 'in' | 'out';
  kind: string;
  text: string | null;
  transcript: string | null;
  transcript_state: string | null;
  transcript_error: string | null;
  deleted: boolean;
  edited: boolean;
  status: string;
  error_code: string | null;
  author_kind: string;
  author_id: string | null;
  sent_at: string;
  client_id: string | null;
  reactions: { actor_kind: string; actor: string | null; emoji: string }[];
  attachments: Record<string, unknown>[];
  template: unknown;
  origin: Record<string, unknown> | null;
  call: Record<string, unknown> | null;
  form: Record<string, unknown> | null;
  email: Record<string, unknown> | null;
  call_outcome: unknown;
}

export interface Note {
  id: string;
  author_id: string | null;
  text: string | null;
  mentions: string[];
  created_at: string;
  deleted: boolean;
  seq: number;
}

export interface Account {
  id: string;
  channel: 'messenger' | 'email' | 'widget' | 'telephony';
}

/** A deterministic source of numbers, so that the sample data is the same on every start. */
export function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function uuid(next: () => number): string {
  const hex = Array.from({ length: 32 }, () => Math.floor(next() * 16).toString(16));
  hex[12] = '4';
  hex[16] = '89ab'[Math.floor(next() * 4)]!;
  const s = hex.join('');
  return `${s.slice(0, 8)}-${s.slice(8, 12)}-${s.slice(12, 16)}-${s.slice(16, 20)}-${s.slice(20)}`;
}

export const countsUnread = (m: Msg) => m.direction === 'in' && !m.history && m.email?.auto !== true;

const iso = (ms: number) => new Date(ms).toISOString();

export class InboxModel {
  conversations = new Map<string, Conv>();
  messages = new Map<string, Msg[]>();
  notes = new Map<string, Note[]>();
  accounts: Account[] = [];
  private eventNo = 0;
  /** While seeding, changes leave no events. */
  silent = false;
  private idNo = 0;
  private readonly ids: () => number;

  constructor(readonly projectId: string, private readonly now: () => number = Date.now, seed = 22) {
    this.ids = random(seed ^ 0x5eed);
  }

  newId(): string {
    return uuid(this.ids);
  }

  nextName(prefix: string): string {
    this.idNo += 1;
    return `${prefix}${this.idNo}`;
  }

  // Reading, as a member sees it.

  visible(conv: Conv, viewer: Viewer): boolean {
    if (conv.erased) return false;
    if (viewer.visibility === 'all') return true;
    if (conv.assignee_id === viewer.userId) return true;
    return viewer.visibility === 'team' && conv.team_id !== null && viewer.teamIds.includes(conv.team_id);
  }

  unread(conv: Conv): number {
    return (this.messages.get(conv.id) ?? []).filter((m) => m.seq > conv.last_read_seq && countsUnread(m)).length;
  }

  record(conv: Conv) {
    const { waiting_since: _w, last_read_seq: _r, erased: _e, ...fields } = conv;
    return { ...fields, tag_ids: [...conv.tag_ids], unread: this.unread(conv) };
  }

  messageFor(message: Msg, viewer: Viewer): Msg {
    if (!message.deleted || viewer.viewDeleted) return message;
    return { ...message, text: null, transcript: null, attachments: [] };
  }

  find(id: string, viewer: Viewer): Conv | undefined {
    const conv = this.conversations.get(id);
    return conv && this.visible(conv, viewer) ? conv : undefined;
  }

  /** Newest first by (last_activity_at, id), after the keyset cursor. */
  list(viewer: Viewer, query: { status?: string; assignee?: string; tag?: string; contact?: string; before?: string; before_id?: string; limit: number }) {
    const before = query.before ? Date.parse(query.before) : undefined;
    const rows = [...this.conversations.values()].filter((conv) => {
      if (!this.visible(conv, viewer)) return false;
      if (query.status && conv.status !== query.status) return false;
      if (query.assignee === 'me' && conv.assignee_id !== viewer.userId) return false;
      if (query.assignee === 'none' && conv.assignee_id !== null) return false;
      if (query.assignee && query.assignee !== 'me' && query.assignee !== 'none' && conv.assignee_id !== query.assignee) return false;
      if (query.tag && !conv.tag_ids.includes(query.tag)) return false;
      if (query.contact && conv.contact_id !== query.contact) return false;
      if (before !== undefined) {
        const at = Date.parse(conv.last_activity_at);
        if (at > before || (at === before && (query.before_id === undefined || conv.id >= query.before_id))) return false;
      }
      return true;
    });
    rows.sort((a, b) => Date.parse(b.last_activity_at) - Date.parse(a.last_activity_at) || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
    return rows.slice(0, query.limit).map((conv) => this.record(conv));
  }

  /** Unassigned open conversations, the longest waiting first. */
  queue(viewer: Viewer, after: string | undefined, limit: number) {
    const rows = [...this.conversations.values()]
      .filter((conv) => this.visible(conv, viewer) && conv.assignee_id === null && conv.status === 'open')
      .sort((a, b) => Date.parse(a.waiting_since) - Date.parse(b.waiting_since) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const key = (conv: Conv) => `${conv.waiting_since}|${conv.id}`;
    const start = after === undefined ? 0 : rows.findIndex((conv) => key(conv) > after);
    const page = start < 0 ? [] : rows.slice(start, start + limit);
    const last = page[page.length - 1];
    return {
      conversations: page.map((conv) => {
        const feed = this.messages.get(conv.id) ?? [];
        const m = feed[feed.length - 1];
        return {
          id: conv.id, account_id: conv.account_id, assignee_id: conv.assignee_id, team_id: conv.team_id, status: conv.status,
          title: conv.title, unread: this.unread(conv), last_activity_at: conv.last_activity_at, waiting_since: conv.waiting_since,
          last_message: m ? { text: m.text, kind: m.kind, direction: m.direction, sent_at: m.sent_at, deleted: m.deleted } : null,
        };
      }),
      next_cursor: page.length === limit && last && start + limit < rows.length ? key(last) : null,
    };
  }

  /** Newest first before a message id or a time; with `after_seq`, what changed after it, oldest change first. */
  listMessages(conv: Conv, viewer: Viewer, query: { before?: string; before_id?: string; after_seq?: number; limit: number }): Msg[] {
    const feed = this.messages.get(conv.id) ?? [];
    let rows: Msg[];
    if (query.after_seq !== undefined) {
      rows = feed.filter((m) => m.change_seq > query.after_seq!).sort((a, b) => a.change_seq - b.change_seq || a.seq - b.seq);
    } else {
      rows = [...feed].reverse();
      if (query.before_id !== undefined) {
        const edge = feed.find((m) => m.id === query.before_id);
        rows = edge ? rows.filter((m) => m.seq < edge.seq) : [];
      } else if (query.before !== undefined) {
        const edge = Date.parse(query.before);
        rows = rows.filter((m) => Date.parse(m.sent_at) < edge);
      }
    }
    return rows.slice(0, query.limit).map((m) => this.messageFor(m, viewer));
  }

  listNotes(conv: Conv, before: number | undefined, limit: number): Note[] {
    return [...(this.notes.get(conv.id) ?? [])]
      .sort((a, b) => b.seq - a.seq)
      .filter((note) => before === undefined || note.seq < before)
      .slice(0, limit);
  }

  markRead(conv: Conv, seq: number): number {
    conv.last_read_seq = Math.max(conv.last_read_seq, Math.min(seq, conv.last_seq));
    return conv.last_read_seq;
  }

  // Changing: each change takes the next number and leaves as one event.

  private emit(conv: Conv, type: string, data: Record<string, unknown>, delivery: Delivery, seq: number | null): void {
    if (this.silent) return;
    this.eventNo += 1;
    const event: InboxEvent = {
      id: `ev_${this.projectId}_${this.eventNo}`,
      cursor: String(this.eventNo),
      time: iso(this.now()),
      type,
      data: {
        conversation_id: conv.id,
        account_id: conv.account_id,
        assignee_id: conv.assignee_id,
        team_id: conv.team_id,
        ...(seq === null ? {} : { seq }),
        ...data,
      },
    };
    deliver({ kind: 'event', projectId: this.projectId, event }, delivery);
  }

  /** An event about the conversation that changes nothing of its own feed (scheduled messages). */
  notice(conv: Conv, type: string, data: Record<string, unknown>): void {
    this.emit(conv, type, data, 'normal', null);
  }

  private step(conv: Conv): number {
    conv.last_seq += 1;
    return conv.last_seq;
  }

  addMessage(conv: Conv, fields: Partial<Msg>, delivery: Delivery = 'normal'): Msg {
    const seq = this.step(conv);
    const message: Msg = {
      id: this.newId(), seq, change_seq: seq, reply_to_message_id: null, history: false, referral: null, button_payload: null,
      direction: 'in', kind: 'text', text: null, transcript: null, transcript_state: null, transcript_error: null,
      deleted: false, edited: false, status: 'received', error_code: null, author_kind: 'contact', author_id: null,
      sent_at: iso(this.now()), client_id: null, reactions: [], attachments: [], template: null, origin: null, call: null,
      form: null, email: null, call_outcome: null, ...fields,
    };
    if (message.direction === 'out' && fields.status === undefined) message.status = 'sent';
    if (message.direction === 'out' && fields.author_kind === undefined) message.author_kind = 'member';
    const feed = this.messages.get(conv.id) ?? [];
    feed.push(message);
    this.messages.set(conv.id, feed);
    if (!message.history && Date.parse(message.sent_at) > Date.parse(conv.last_activity_at)) conv.last_activity_at = message.sent_at;
    if (countsUnread(message)) {
      conv.status = 'open';
      if (conv.assignee_id === null) conv.waiting_since = conv.waiting_since || message.sent_at;
    }
    if (message.direction === 'in' && message.referral) {
      const referral = { ...message.referral, message_id: message.id, at: message.sent_at };
      if (!conv.first_referral) conv.first_referral = referral;
      conv.last_referral = referral;
    }
    this.emit(conv, 'messaging.message.created.v1', {
      message_id: message.id, direction: message.direction, kind: message.kind, text: message.text, sent_at: message.sent_at,
      history: message.history, client_id: message.client_id, author_kind: message.author_kind, author_id: message.author_id,
      status: message.status, attachments: message.attachments, referral: message.referral, email: message.email,
      call: message.call, form: message.form, origin: message.origin, reply_to_message_id: message.reply_to_message_id,
      contact_id: conv.contact_id, template: message.template, button_payload: message.button_payload,
    }, delivery, seq);
    return message;
  }

  changeMessage(conv: Conv, message: Msg, change: string, fields: Partial<Msg>, delivery: Delivery = 'normal', extra: Record<string, unknown> = {}): void {
    const seq = this.step(conv);
    if (change === 'edited') noteEdit(message, fields.text ?? null, iso(this.now()));
    Object.assign(message, fields, { change_seq: seq });
    const type = change === 'reaction' ? 'messaging.message.reaction.v1'
      : change === 'attachment' ? 'messaging.attachment.changed.v1' : 'messaging.message.changed.v1';
    this.emit(conv, type, { message_id: message.id, ...(type === 'messaging.message.changed.v1' ? { change } : {}), ...extra }, delivery, seq);
  }

  edit(conv: Conv, message: Msg, text: string, delivery?: Delivery): void {
    this.changeMessage(conv, message, 'edited', { text, edited: true }, delivery, { text });
  }

  remove(conv: Conv, message: Msg, delivery?: Delivery): void {
    this.changeMessage(conv, message, 'deleted', { deleted: true }, delivery);
  }

  react(conv: Conv, message: Msg, actorKind: string, actor: string, emoji: string | null, delivery?: Delivery): void {
    const reactions = message.reactions.filter((r) => !(r.actor_kind === actorKind && r.actor === actor));
    if (emoji) reactions.push({ actor_kind: actorKind, actor, emoji });
    const who = actorKind === 'contact' ? { actor_external_id: actor } : { actor_id: actor };
    this.changeMessage(conv, message, 'reaction', { reactions }, delivery, { actor_kind: actorKind, ...who, emoji });
  }

  attach(conv: Conv, message: Msg, attachment: Record<string, unknown> & { id: string }, delivery?: Delivery): void {
    const attachments = message.attachments.some((a) => a.id === attachment.id)
      ? message.attachments.map((a) => (a.id === attachment.id ? { ...a, ...attachment } : a))
      : [...message.attachments, attachment];
    this.changeMessage(conv, message, 'attachment', { attachments }, delivery, { attachment });
  }

  setMessageStatus(conv: Conv, message: Msg, status: string, errorCode: string | null, delivery?: Delivery): void {
    this.changeMessage(conv, message, 'status', { status, error_code: errorCode }, delivery, { status, error_code: errorCode });
  }

  changeConversation(conv: Conv, change: string, fields: Partial<Conv>, delivery: Delivery = 'normal', extra: Record<string, unknown> = {}): void {
    const seq = this.step(conv);
    Object.assign(conv, fields);
    if (change === 'read_by_peer') conv.peer_read_at = iso(this.now());
    this.emit(conv, 'messaging.conversation.changed.v1', { change, ...extra }, delivery, seq);
  }

  setStatus(conv: Conv, status: Conv['status'], delivery?: Delivery): void {
    this.changeConversation(conv, 'status', { status }, delivery, { status });
  }

  assign(conv: Conv, assignee: string | null, delivery?: Delivery): void {
    this.changeConversation(conv, 'assigned', { assignee_id: assignee, waiting_since: assignee === null ? iso(this.now()) : conv.waiting_since }, delivery);
  }

  setTags(conv: Conv, tagIds: string[], delivery?: Delivery): void {
    this.changeConversation(conv, 'tags', { tag_ids: [...tagIds] }, delivery, { tag_ids: [...tagIds] });
  }

  setContact(conv: Conv, contactId: string | null, delivery?: Delivery): void {
    this.changeConversation(conv, 'contact', { contact_id: contactId }, delivery, { contact_id: contactId });
  }

  addNote(conv: Conv, authorId: string, text: string, mentions: string[] = [], delivery: Delivery = 'normal', id?: string): Note {
    const seq = this.step(conv);
    const note: Note = { id: id ?? this.newId(), author_id: authorId, text, mentions, created_at: iso(this.now()), deleted: false, seq };
    const notes = this.notes.get(conv.id) ?? [];
    notes.push(note);
    this.notes.set(conv.id, notes);
    this.emit(conv, 'messaging.note.created.v1', {
      note_id: note.id, author_id: authorId, text, mentions, created_at: note.created_at,
    }, delivery, seq);
    return note;
  }

  deleteNote(conv: Conv, note: Note, delivery: Delivery = 'normal'): void {
    const seq = this.step(conv);
    note.deleted = true;
    note.seq = seq;
    this.emit(conv, 'messaging.note.deleted.v1', { note_id: note.id }, delivery, seq);
  }

  skip(conv: Conv, delivery?: Delivery): void {
    this.emit(conv, 'realtime.conversation.skipped.v1', {}, delivery ?? 'normal', this.step(conv));
  }

  operationFailed(conv: Conv, operationId: string, errorCode: string, delivery?: Delivery): void {
    this.emit(conv, 'messaging.operation.failed.v1', { operation_id: operationId, error_code: errorCode }, delivery ?? 'normal', this.step(conv));
  }

  erase(conv: Conv, delivery?: Delivery): void {
    conv.erased = true;
    this.emit(conv, 'messaging.conversation.erased.v1', {}, delivery ?? 'normal', null);
  }

  typing(conv: Conv, actorKind: string, actorId: string | null): void {
    deliver({ kind: 'typing', projectId: this.projectId, data: { conversation_id: conv.id, actor_kind: actorKind, actor_id: actorId } });
  }
}
