import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, expect, test, vi } from 'vitest';
import { api } from '../api';
import { bus } from '../realtime/bus';
import { useDirectoryResync, useLookup } from './hooks';

afterEach(() => vi.restoreAllMocks());

function wrapper(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

test('lookups by id from the loaded lists; a resync reads profiles and photos again', async () => {
  const client = new QueryClient();
  vi.spyOn(api.tenancy, 'list_members').mockResolvedValue([{ user_id: 'u2', name: 'Ivan', email: 'ivan@x' }]);
  vi.spyOn(api.tenancy, 'list_teams').mockResolvedValue([{ id: 't1', name: 'Sales' }]);
  vi.spyOn(api.channels, 'list_accounts').mockResolvedValue([{ id: 'a1', title: 'Bot' }]);
  vi.spyOn(api.messaging, 'list_tags').mockResolvedValue([{ id: 'g1', name: 'VIP' }]);
  const profiles = vi.spyOn(api.tenancy, 'member_profiles').mockResolvedValue([
    { user_id: 'u2', name: 'Иван Петров' }, { user_id: 'u9', name: null, former: true },
  ]);
  const photos = vi.spyOn(api.media, 'member_photos').mockResolvedValue([
    { user_id: 'u2', state: 'ready', url: 'https://api.test/u2.png', expires_at: null },
    { user_id: 'u3', state: 'processing', url: null, expires_at: null },
  ]);
  const { result } = renderHook(() => {
    useDirectoryResync('p1');
    return useLookup('p1');
  }, { wrapper: wrapper(client) });
  await waitFor(() => expect(result.current.photo('u2')).toBe('https://api.test/u2.png'));
  await waitFor(() => expect(result.current.memberName('u9')).toBe('Former member'));
  const lookup = result.current;
  expect([lookup.memberName('u2'), lookup.memberName(null), lookup.teamName('t1'), lookup.teamName('t-gone-1')])
    .toEqual(['Иван Петров', '—', 'Sales', '· t-go']);
  expect([lookup.photo('u3'), lookup.account('a1')?.title, lookup.tag('g1')?.name, lookup.member('u2')?.email])
    .toEqual([undefined, 'Bot', 'VIP', 'ivan@x']);
  expect([profiles.mock.calls.length, photos.mock.calls.length]).toEqual([1, 1]);
  act(() => bus.publishResync('server'));
  await waitFor(() => expect([profiles.mock.calls.length, photos.mock.calls.length]).toEqual([2, 2]));
});
