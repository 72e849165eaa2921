// What the inbox caches need of the server: the API's operations and the realtime facade. The
// hooks pass the real ones; tests pass their own.

import type { CallOptions, Params } from '../../core/api/client';

type Operation = (params?: Params, options?: CallOptions) => Promise<any>;

export interface InboxServer {
  messaging: Record<'list_conversations' | 'get_conversation' | 'conversation_queue' | 'list_messages'
    | 'list_notes' | 'mark_read' | 'peer_photo_link', Operation>;
  automation: Record<'get_conversation_run', Operation>;
  speech: Record<'get_settings', Operation>;
  /** Tells the realtime gap tracker a sequence number loaded over HTTP. */
  noteSeq(conversationId: string, seq: number): void;
  /** Sends a realtime command; fails with the gateway's offline error when it cannot. */
  command(type: string, data: Record<string, unknown>): Promise<any>;
}

/** A cache operation's reach: the query client, the server and, for copies found stale, a reread. */
export interface InboxEnv {
  qc: import('@tanstack/react-query').QueryClient;
  server: InboxServer;
  /** Asks for a batched reread of a conversation whose copy was dropped as stale. */
  reread?(pid: string, cid: string): void;
}
