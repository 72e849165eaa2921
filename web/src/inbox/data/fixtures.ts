// Small records for the inbox's tests.

import { QueryClient } from '@tanstack/react-query';
import { vi, type Mock } from 'vitest';
import type { InboxServer } from './server';
import type { Conversation, ConversationPages, ListCursor, Message, Page } from './types';

export const PID = 'p1';
export const ME = 'u1';

const minute = (n: number) => new Date(Date.UTC(2026, 0, 1, 12, 0) + n * 60_000).toISOString();
export const at = minute;

export function conv(id: string, atMinute: number, extra: Partial<Conversation> = {}): Conversation {
  return {
    id, account_id: 'acc1', assignee_id: ME, team_id: null, status: 'open', title: `T ${id}`, unread: 0,
    last_activity_at: minute(atMinute), last_seq: 10, tag_ids: [], contact_id: null, ...extra,
  };
}

export function msg(id: string, seq: number, extra: Partial<Message> = {}): Message {
  return {
    id, seq, change_seq: seq, reply_to_message_id: null, history: false, referral: null, button_payload: null,
    direction: 'in', kind: 'text', text: `text ${id}`, transcript: null, transcript_state: null, transcript_error: null,
    deleted: false, edited: false, status: 'received', error_code: null, author_kind: 'contact', author_id: null,
    sent_at: minute(seq), client_id: null, reactions: [], attachments: [], template: null, origin: null, call: null,
    form: null, email: null, call_outcome: null, ...extra,
  };
}

/** A cursor page: full pages carry the cursor of their last row. */
export function listPage(rows: Conversation[], cursor?: ListCursor | 'auto'): Page<Conversation, ListCursor> {
  if (cursor === 'auto') {
    const last = rows[rows.length - 1]!;
    return { rows, next: { before: last.last_activity_at, before_id: last.id } };
  }
  return cursor ? { rows, next: cursor } : { rows };
}

export function listData(...pages: Page<Conversation, ListCursor>[]): ConversationPages {
  return { pages, pageParams: pages.map((_, i) => (i === 0 ? undefined : pages[i - 1]!.next)) };
}

export function newClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity, gcTime: Infinity, structuralSharing: false } } });
}

type Op = Mock<(params?: any, options?: any) => Promise<any>>;

export interface FakeServer extends InboxServer {
  messaging: Record<keyof InboxServer['messaging'], Op>;
  automation: Record<keyof InboxServer['automation'], Op>;
  speech: Record<keyof InboxServer['speech'], Op>;
  noteSeq: Mock<(conversationId: string, seq: number) => void>;
  command: Mock<(type: string, data: Record<string, unknown>) => Promise<any>>;
}

/** A server whose every operation is a mock; tests give the answers they need. */
export function fakeServer(): FakeServer {
  const op = (): Op => vi.fn(async () => ({}));
  return {
    messaging: {
      list_conversations: op(), get_conversation: op(), conversation_queue: op(), list_messages: op(),
      list_notes: op(), mark_read: op(), peer_photo_link: op(),
    },
    automation: { get_conversation_run: op() },
    speech: { get_settings: op() },
    noteSeq: vi.fn(),
    command: vi.fn(async () => ({})),
  };
}
