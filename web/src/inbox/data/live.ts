// The one place where the inbox meets the page's API client and realtime client.

import { api } from '../../core/api';
import { bus, gateway } from '../../core/realtime';
import type { RealtimeSource } from './realtime';
import type { InboxServer } from './server';

export const inboxServer: InboxServer = {
  messaging: api.messaging,
  automation: api.automation,
  speech: api.speech,
  noteSeq: (conversationId, seq) => gateway.noteSeq(conversationId, seq),
  command: (type, data) => gateway.command(type, data),
};

export const realtimeSource: RealtimeSource = {
  onEvent: (types, handler) => bus.onEvent([...types], handler),
  onTyping: (handler) => bus.onTyping((data) => {
    if (typeof data === 'object' && data !== null) handler(data as Record<string, unknown>);
  }),
  onResync: (handler) => bus.onResync((reason, conversationId) => handler(reason, conversationId ?? undefined)),
};
