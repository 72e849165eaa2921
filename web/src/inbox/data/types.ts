// Records of the inbox as the server sends them; only the fields the caches read are named.

import type { InfiniteData } from '@tanstack/react-query';

export type Status = 'open' | 'pending' | 'resolved';

export interface Referral {
  message_id?: string;
  at?: string;
  [field: string]: unknown;
}

export interface Conversation {
  id: string;
  account_id: string;
  assignee_id: string | null;
  team_id: string | null;
  status: Status | string;
  title: string;
  kind?: string;
  unread: number;
  last_activity_at: string;
  last_seq: number;
  tag_ids?: string[];
  contact_id: string | null;
  peer_photo?: unknown;
  peer_read_at?: string | null;
  first_referral?: Referral | null;
  last_referral?: Referral | null;
}

export interface Attachment {
  id: string;
  file_name?: string | null;
  duration_ms?: number | null;
  [field: string]: unknown;
}

export interface Reaction {
  actor_kind: string;
  actor: string | null;
  emoji: string;
}

export interface Message {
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
  reactions: Reaction[];
  attachments: Attachment[];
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

export interface QueueEntry {
  id: string;
  account_id: string;
  assignee_id: string | null;
  team_id: string | null;
  status: string;
  title: string;
  unread: number;
  last_activity_at: string;
  waiting_since: string;
  last_message: { text: string | null; kind: string; direction: string; sent_at: string; deleted: boolean } | null;
}

export type Tab = 'mine' | 'none' | 'all';

/** A list's filter; absent parts are null so that equal filters make equal keys. */
export interface Filter {
  tab: Tab;
  status: string | null;
  tag: string | null;
  contact: string | null;
}

export interface ListCursor {
  before: string;
  before_id: string;
}

/** One page of a paged list: its rows, newest first, and the cursor of the older page. */
export interface Page<T, C = unknown> {
  rows: T[];
  next?: C;
}

export type Paged<T, C = unknown> = InfiniteData<Page<T, C>, C | undefined>;
export type ConversationPages = Paged<Conversation, ListCursor>;
export type MessagePages = Paged<Message, string>;
export type NotePages = Paged<Note, number>;
export type QueuePages = Paged<QueueEntry, string>;

/** A realtime event as the bus delivers it. */
export interface InboxEvent {
  id: string;
  cursor: string;
  time: string;
  type: string;
  data: Record<string, unknown>;
}
