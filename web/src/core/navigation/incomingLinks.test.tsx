import { renderHook } from '@testing-library/react';
import { setNavigator } from './bridge';
import { useIncomingLinks, useOpenedPaths } from './incomingLinks';

const feeds = vi.hoisted(() => ({ link: null as ((link: string) => void) | null, opened: null as ((path: string) => void) | null }));

vi.mock('../desktop/links', async (original) => ({
  ...(await original<typeof import('../desktop/links')>()),
  onIncomingLink: (handler: (link: string) => void) => {
    feeds.link = handler;
    return () => (feeds.link = null);
  },
}));
vi.mock('../desktop/state', async (original) => ({
  ...(await original<typeof import('../desktop/state')>()),
  opened: {
    subscribe: (handler: (path: string) => void) => {
      feeds.opened = handler;
      return () => (feeds.opened = null);
    },
  },
}));

test('links and opened paths navigate; development links and paths off the page do not', () => {
  const moves: unknown[] = [];
  const unset = setNavigator((to) => moves.push(to), () => ({ pathname: '/', search: '' }));
  const { unmount } = renderHook(() => {
    useIncomingLinks();
    useOpenedPaths();
  });
  for (const link of ['velmor://projects/p1/contacts', 'velmor://dev?x=1', 'velmor:/\t/evil.example', 'https://evil.example/x']) feeds.link!(link);
  for (const path of ['/projects/p1/notifications', '/\t/evil.example', '//evil.example', '/a\nb']) feeds.opened!(path);
  expect(moves).toEqual(['/projects/p1/contacts', '/projects/p1/notifications']);
  unmount();
  expect([feeds.link, feeds.opened]).toEqual([null, null]);
  unset();
});
