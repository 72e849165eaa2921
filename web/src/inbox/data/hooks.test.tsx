import { QueryClientProvider } from '@tanstack/react-query';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { conv, fakeServer, ME, newClient, PID } from './fixtures';
import { InboxDeps, useConversation, useConversationList, useInboxRealtime, useTypingNow } from './hooks';
import { filterOf } from './keys';
import type { RealtimeSource } from './realtime';
import { noteKnown, noteTyping, resetInboxStores } from './stores';
import type { InboxEvent } from './types';

function harness() {
  resetInboxStores();
  const qc = newClient();
  const server = fakeServer();
  const handlers = new Set<(e: InboxEvent) => void>();
  const source: RealtimeSource = {
    onEvent: (_t, h) => {
      handlers.add(h);
      return () => void handlers.delete(h);
    },
    onTyping: () => () => {},
    onResync: () => () => {},
  };
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={qc}>
      <InboxDeps.Provider value={{ server, source }}>{children}</InboxDeps.Provider>
    </QueryClientProvider>
  );
  const emit = (type: string, data: Record<string, unknown>) =>
    act(async () => [...handlers].forEach((h) => h({ id: 'e', cursor: '', time: '', type, data })));
  return { qc, server, wrapper, emit, handlers };
}

function Inbox({ filter }: { filter: 'mine' | 'all' }) {
  useInboxRealtime(PID, ME);
  const list = useConversationList(PID, ME, filterOf({ tab: filter }));
  return <ul>{list.items.map((c) => <li key={c.id}>{`${c.id}:${c.unread}`}</li>)}</ul>;
}

describe('inbox hooks', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test('a list loads, an event updates it live, and two mounted inbox screens apply it once', async () => {
    const { server, wrapper, emit } = harness();
    server.messaging.list_conversations.mockResolvedValue({ conversations: [conv('c1', 10), conv('c2', 5)] });
    render(<><Inbox filter="all" /><Inbox filter="mine" /></>, { wrapper });
    await waitFor(() => expect(screen.getAllByText('c1:0')).toHaveLength(2));
    expect(server.messaging.list_conversations.mock.calls.map(([p]) => p.assignee)).toEqual([undefined, 'me']);
    await emit('messaging.message.created.v1', { conversation_id: 'c2', message_id: 'm', seq: 11, direction: 'in', sent_at: '2026-02-01T00:00:00.000Z' });
    await waitFor(() => expect(screen.getAllByText('c2:1')).toHaveLength(2));
    expect(screen.getAllByRole('listitem')[0]!.textContent).toBe('c2:1');
  });

  test('useConversation: from a list, else the single entry, else a known record that is complete enough, else partial', async () => {
    const { qc, server, wrapper } = harness();
    server.messaging.get_conversation.mockResolvedValue(conv('c9', 3));
    const { result } = renderHook(() => useConversation(PID, 'c9'), { wrapper });
    await waitFor(() => expect(result.current).toEqual({ conv: conv('c9', 3) }));
    noteKnown(PID, { id: 'k1', status: 'open' });
    noteKnown(PID, { id: 'k2', status: 'open', account_id: 'a', last_activity_at: '2026-01-01T00:00:00.000Z' });
    server.messaging.get_conversation.mockRejectedValue(new Error('offline'));
    const partial = renderHook(() => useConversation(PID, 'k1'), { wrapper });
    const whole = renderHook(() => useConversation(PID, 'k2'), { wrapper });
    expect(partial.result.current).toEqual({ partial: { id: 'k1', status: 'open' } });
    expect(whole.result.current).toMatchObject({ conv: { id: 'k2', tag_ids: [] } });
    qc.setQueryData(['p', PID, 'messaging', 'conversations', filterOf({ tab: 'all' })], {
      pages: [{ rows: [conv('k1', 8, { unread: 4 })] }], pageParams: [undefined],
    });
    await waitFor(() => expect(partial.result.current).toMatchObject({ conv: { id: 'k1', unread: 4 } }));
  });

  test('useTypingNow shows the entry until it runs out', () => {
    vi.useFakeTimers();
    const { wrapper } = harness();
    noteTyping(PID, 'c1', { actorKind: 'contact', actorId: null, until: Date.now() + 6_000 });
    const { result } = renderHook(() => useTypingNow(PID, 'c1'), { wrapper });
    expect(result.current).toMatchObject({ actorKind: 'contact' });
    act(() => void vi.advanceTimersByTime(6_031));
    expect(result.current).toBeNull();
  });
});
