import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { signals } from '../api';
import * as seams from '../seams';
import { connectQueryEnv, createQueryClient, meKey, projectKey, queryClient, removeProjectQueries } from './client';

// Visibility and the online flag, moved by hand.
function fakeEnv() {
  const state = { visible: true, online: true };
  const watchers = { visible: new Set<(v: boolean) => void>(), online: new Set<(v: boolean) => void>() };
  connectQueryEnv({
    isAppVisible: () => state.visible,
    onAppVisibleChange: (h) => (watchers.visible.add(h), () => void watchers.visible.delete(h)),
    isOnline: () => state.online,
    onOnlineChange: (h) => (watchers.online.add(h), () => void watchers.online.delete(h)),
  });
  return {
    setVisible: (visible: boolean) => act(() => { state.visible = visible; watchers.visible.forEach((h) => h(visible)); }),
    setOnline: (online: boolean) => act(() => { state.online = online; watchers.online.forEach((h) => h(online)); }),
  };
}

function wrapperOf(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

afterEach(() => {
  vi.useRealTimers();
  connectQueryEnv(seams);
});

describe('the query client', () => {
  test('runs interval refetches only while the application is visible, and refetches nothing on return', async () => {
    vi.useFakeTimers();
    const env = fakeEnv();
    const client = createQueryClient();
    const polled = vi.fn(async () => 'polled');
    const stale = vi.fn(async () => 'stale');
    renderHook(() => [
      useQuery({ queryKey: meKey('polled'), queryFn: polled, refetchInterval: 1000 }),
      useQuery({ queryKey: meKey('stale'), queryFn: stale, staleTime: 0 }),
    ], { wrapper: wrapperOf(client) });
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect([polled.mock.calls.length, stale.mock.calls.length]).toEqual([2, 1]);

    env.setVisible(false);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    env.setVisible(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect([polled.mock.calls.length, stale.mock.calls.length]).toEqual([2, 1]);

    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(polled).toHaveBeenCalledTimes(3);
  });

  test('sends while offline, does not retry, and refetches when the network comes back', async () => {
    const env = fakeEnv();
    env.setOnline(false);
    const client = createQueryClient();
    const queryFn = vi.fn(async () => {
      if (queryFn.mock.calls.length === 1) throw new Error('no network');
      return 'back';
    });
    const { result } = renderHook(() => useQuery({ queryKey: meKey('x'), queryFn }), { wrapper: wrapperOf(client) });
    await waitFor(() => expect(result.current.isError).toBe(true));
    expect(queryFn).toHaveBeenCalledTimes(1);

    env.setOnline(true);
    await waitFor(() => expect(result.current.data).toBe('back'));
    expect(queryFn).toHaveBeenCalledTimes(2);
  });

  test('leaving a project drops its queries only, so that opening it again loads anew', async () => {
    fakeEnv();
    const client = createQueryClient();
    const queryFn = vi.fn(async () => 'contacts');
    const contacts = projectKey('p1', 'crm', 'contacts');
    const open = () => renderHook(() => useQuery({ queryKey: contacts, queryFn }), { wrapper: wrapperOf(client) });

    const first = open();
    await waitFor(() => expect(first.result.current.data).toBe('contacts'));
    first.unmount();
    const again = open();
    expect(again.result.current.data).toBe('contacts');
    again.unmount();
    expect(queryFn).toHaveBeenCalledTimes(1);

    client.setQueryData(projectKey('p1', 'messaging', 'conversations', { tab: 'mine' }), []);
    client.setQueryData(projectKey('p2', 'crm', 'contacts'), []);
    client.setQueryData(meKey('projects'), []);
    removeProjectQueries('p1', client);
    expect(client.getQueryCache().getAll().map((q) => q.queryKey)).toEqual([
      ['p', 'p2', 'crm', 'contacts'], ['me', 'projects'],
    ]);
    const reopened = open();
    await waitFor(() => expect(reopened.result.current.isSuccess).toBe(true));
    expect(queryFn).toHaveBeenCalledTimes(2);
  });

  test('signing out clears the shared cache in the next turn', async () => {
    queryClient.setQueryData(projectKey('p1', 'crm', 'contacts'), ['a']);
    queryClient.setQueryData(meKey('projects'), ['p1']);
    signals.emit('logout');
    expect(queryClient.getQueryData(meKey('projects'))).toEqual(['p1']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(queryClient.getQueryCache().getAll()).toEqual([]);
  });
});
