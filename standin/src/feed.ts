// The realtime side of the stand-in's state: conversations with per-conversation sequence numbers,
// the project event feed with its global cursor and bounded log, cells and gateway tickets.
// Other modules (the inbox, HTTP fallbacks of the commands) register conversations and push
// events through `feedOf(state)`, so that everything a gateway subscriber sees comes from here.

import { randomBytes } from 'node:crypto';
import type { State } from './state.js';

export interface Message {
  id: string;
  conversation_id: string;
  seq: number;
  author_id: string;
  text: string;
  attachment_id: string | null;
  reply_to_message_id: string | null;
  client_id: string | null;
  created_at: string;
  edited_at: string | null;
  deleted: boolean;
  reactions: Record<string, string[]>;
}

export interface Conversation {
  id: string;
  project_id: string;
  title: string;
  last_seq: number;
  /** By user id. */
  last_read_seq: Map<string, number>;
  messages: Message[];
}

export interface FeedEvent {
  id: string;
  /** The global event number. */
  cursor: number;
  time: string;
  type: string;
  data: Record<string, unknown>;
  project_id: string;
}

export interface Ticket {
  userId: string;
  projectId: string;
  cell: string;
  expiresAt: number;
  used: boolean;
}

/** A refused command: the gateway sends it as an "error" frame (the HTTP side as a problem). */
export class FeedError extends Error {
  constructor(readonly status: number, readonly code: string, title: string) {
    super(title);
  }
}

export const TICKET_TTL_S = 30;
/** How many events the feed keeps for replays. */
export const LOG_LIMIT = 10_000;

export const EVENT = {
  created: 'messaging.message.created.v1',
  changed: 'messaging.message.changed.v1',
  reaction: 'messaging.message.reaction.v1',
} as const;

type Listener = (event: FeedEvent) => void;

export class Feed {
  cursor = 0;
  readonly conversations = new Map<string, Conversation>();
  readonly cells = new Map<string, string>();
  readonly tickets = new Map<string, Ticket>();
  /** Conversations whose next sequence number skips one. */
  readonly gaps = new Set<string>();
  #log: FeedEvent[] = [];
  #listeners = new Set<Listener>();
  // Repeated commands get their first answer again: by client_id for sends, operation_id otherwise.
  #done = new Map<string, Record<string, unknown>>();
  #counter = 0;

  constructor(private readonly now: () => number = Date.now) {
    this.seed();
  }

  // Events.

  /** Adds an event to the project's feed and hands it to the gateway's subscribers. */
  pushEvent(projectId: string, type: string, data: Record<string, unknown>, id = `evt_${this.cursor + 1}`): FeedEvent {
    this.cursor += 1;
    const event: FeedEvent = {
      id,
      cursor: this.cursor,
      time: new Date(this.now()).toISOString(),
      type,
      data,
      project_id: projectId,
    };
    this.#log.push(event);
    if (this.#log.length >= 2 * LOG_LIMIT) this.#log.splice(0, this.#log.length - LOG_LIMIT);
    for (const listener of this.#listeners) listener(event);
    return event;
  }

  /** Calls `listener` with every pushed event; answers the remover. */
  onEvent(listener: Listener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** The project's events after `cursor`, or null when the log no longer reaches back that far. */
  since(projectId: string, cursor: number): FeedEvent[] | null {
    const oldest = this.#log.length > LOG_LIMIT ? this.#log[this.#log.length - LOG_LIMIT]! : this.#log[0];
    const floor = oldest ? oldest.cursor - 1 : this.cursor;
    if (!Number.isSafeInteger(cursor) || cursor < floor || cursor > this.cursor) return null;
    return this.#log.filter((event) => event.cursor > cursor && event.project_id === projectId);
  }

  event(id: string): FeedEvent | undefined {
    return this.#log.find((event) => event.id === id);
  }

  /** The conversation's next sequence number (one more is skipped after a `gap`). */
  nextSeq(conversationId: string): number {
    const conversation = this.conversations.get(conversationId);
    if (!conversation) throw new FeedError(404, 'not_found', 'No such conversation');
    if (this.gaps.delete(conversationId)) conversation.last_seq += 1;
    conversation.last_seq += 1;
    return conversation.last_seq;
  }

  registerConversation(projectId: string, id: string, title: string): Conversation {
    const conversation: Conversation = {
      id, project_id: projectId, title, last_seq: 0, last_read_seq: new Map(), messages: [],
    };
    this.conversations.set(id, conversation);
    return conversation;
  }

  // Cells and tickets.

  cellOf(projectId: string): string {
    let cell = this.cells.get(projectId);
    if (!cell) this.cells.set(projectId, (cell = `cell-${projectId}`));
    return cell;
  }

  issueTicket(userId: string, projectId: string): string {
    const cell = this.cellOf(projectId);
    const ticket = `${cell}.${randomBytes(24).toString('base64url')}`;
    this.tickets.set(ticket, { userId, projectId, cell, expiresAt: this.now() + TICKET_TTL_S * 1000, used: false });
    return ticket;
  }

  /** Uses a ticket once: its record, or undefined when it is unknown, used or expired. */
  redeem(ticket: unknown): Ticket | undefined {
    const record = typeof ticket === 'string' ? this.tickets.get(ticket) : undefined;
    if (!record || record.used || record.expiresAt <= this.now()) return undefined;
    record.used = true;
    return record;
  }

  // Commands, shared by the gateway and the HTTP fallbacks.

  sendMessage(userId: string, projectId: string, d: Record<string, unknown>): Record<string, unknown> {
    const conversation = this.#conversation(projectId, d.conversation_id);
    const clientId = requireText(d, 'client_id');
    const text = typeof d.text === 'string' ? d.text : '';
    const attachment = optionalText(d, 'attachment_id');
    if (text.trim() === '' && attachment === null) throw new FeedError(422, 'validation_failed', 'A message needs a text or an attachment');
    return this.#once(`send ${userId} ${conversation.id} ${clientId}`, () => {
      const message: Message = {
        id: this.#nextId('msg'),
        conversation_id: conversation.id,
        seq: this.nextSeq(conversation.id),
        author_id: userId,
        text,
        attachment_id: attachment,
        reply_to_message_id: optionalText(d, 'reply_to_message_id'),
        client_id: clientId,
        created_at: new Date(this.now()).toISOString(),
        edited_at: null,
        deleted: false,
        reactions: {},
      };
      conversation.messages.push(message);
      this.pushEvent(projectId, EVENT.created, { conversation_id: conversation.id, seq: message.seq, message: { ...message } });
      return { message: { ...message } };
    });
  }

  editMessage(userId: string, projectId: string, d: Record<string, unknown>): Record<string, unknown> {
    const text = requireText(d, 'text');
    return this.#change(userId, projectId, d, 'edit', (message) => {
      message.text = text;
      message.edited_at = new Date(this.now()).toISOString();
    });
  }

  deleteMessage(userId: string, projectId: string, d: Record<string, unknown>): Record<string, unknown> {
    return this.#change(userId, projectId, d, 'delete', (message) => {
      message.deleted = true;
      message.text = '';
    });
  }

  reactToMessage(userId: string, projectId: string, d: Record<string, unknown>): Record<string, unknown> {
    const emoji = requireText(d, 'emoji');
    return this.#change(userId, projectId, d, 'react', (message) => {
      const users = message.reactions[emoji] ?? [];
      if (!users.includes(userId)) message.reactions[emoji] = [...users, userId];
    }, EVENT.reaction);
  }

  readConversation(userId: string, projectId: string, d: Record<string, unknown>): Record<string, unknown> {
    const conversation = this.#conversation(projectId, d.conversation_id);
    if (typeof d.seq !== 'number' || !Number.isInteger(d.seq) || d.seq < 0) {
      throw new FeedError(422, 'validation_failed', 'seq must be a whole number');
    }
    const last = Math.max(conversation.last_read_seq.get(userId) ?? 0, Math.min(d.seq, conversation.last_seq));
    conversation.last_read_seq.set(userId, last);
    return { last_read_seq: last };
  }

  #change(userId: string, projectId: string, d: Record<string, unknown>, kind: string,
    apply: (message: Message) => void, type: string = EVENT.changed): Record<string, unknown> {
    const conversation = this.#conversation(projectId, d.conversation_id);
    const operation = requireText(d, 'operation_id');
    const messageId = requireText(d, 'message_id');
    return this.#once(`${kind} ${userId} ${operation}`, () => {
      const message = conversation.messages.find((m) => m.id === messageId);
      if (!message) throw new FeedError(404, 'not_found', 'No such message');
      apply(message);
      const seq = this.nextSeq(conversation.id);
      this.pushEvent(projectId, type, { conversation_id: conversation.id, seq, operation_id: operation, message: { ...message } });
      return { message: { ...message } };
    });
  }

  #once(key: string, run: () => Record<string, unknown>): Record<string, unknown> {
    const earlier = this.#done.get(key);
    if (earlier) return earlier;
    const answer = run();
    this.#done.set(key, answer);
    return answer;
  }

  #conversation(projectId: string, id: unknown): Conversation {
    const conversation = typeof id === 'string' ? this.conversations.get(id) : undefined;
    if (!conversation || conversation.project_id !== projectId) throw new FeedError(404, 'not_found', 'No such conversation');
    return conversation;
  }

  #nextId(prefix: string): string {
    this.#counter += 1;
    return `${prefix}_${this.#counter}`;
  }

  private seed(): void {
    const at = (minutes: number) => new Date(Date.UTC(2026, 0, 12, 9, minutes)).toISOString();
    const samples: [string, string, [string, string][]][] = [
      ['conv_anna', 'Анна Смирнова', [
        ['contact', 'Здравствуйте! Подскажите, заказ №1042 уже отправлен?'],
        ['u1', 'Добрый день, Анна! Да, сегодня передали в доставку.'],
        ['contact', 'Спасибо, жду 🙌'],
      ]],
      ['conv_john', 'John Carter', [
        ['contact', 'Hi! Do you ship to Canada?'],
        ['u2', 'Hello John, yes — delivery takes 7 to 10 days.'],
      ]],
      ['conv_maria', 'Мария Козлова', [
        ['contact', 'Можно поменять размер на M?'],
      ]],
    ];
    samples.forEach(([id, title, lines], index) => {
      const conversation = this.registerConversation('p1', id, title);
      lines.forEach(([author, text], i) => {
        conversation.last_seq += 1;
        conversation.messages.push({
          id: `${id}_m${i + 1}`, conversation_id: id, seq: conversation.last_seq, author_id: author, text,
          attachment_id: null, reply_to_message_id: null, client_id: null, created_at: at(index * 10 + i),
          edited_at: null, deleted: false, reactions: {},
        });
      });
    });
  }
}

function requireText(d: Record<string, unknown>, field: string): string {
  const value = d[field];
  if (typeof value !== 'string' || value === '') throw new FeedError(422, 'validation_failed', `${field} is required`);
  return value;
}

function optionalText(d: Record<string, unknown>, field: string): string | null {
  return typeof d[field] === 'string' ? d[field] as string : null;
}

const feeds = new WeakMap<State, Feed>();

/** The realtime feed of a stand-in state (a reset starts a new state, and with it a new feed). */
export function feedOf(state: State): Feed {
  let feed = feeds.get(state);
  if (!feed) feeds.set(state, (feed = new Feed()));
  return feed;
}
