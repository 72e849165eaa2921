import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, configure, render, screen, waitFor } from '@testing-library/react';
import { api } from '../api';
import { messagesFor } from '../i18n';
import { SessionContext, tokens, type SessionValue } from '../session';
import { navigateTo } from './bridge';
import { RouterRoot, Stage } from './context';
import { createEngine } from './history';
import { LEGACY_PATHS } from './nav';
import { createRouteContext, routeKey } from './routeContext';
import { createRouter } from './router';
import { RouterBridge } from './RouterBridge';
import { screenMessages } from './screenMessages';

// Each route file is compiled on its first load here, which takes a while on a busy machine.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 30_000 });

const routes = Object.fromEntries(
  Object.entries(import.meta.glob(['../../app/**/*.tsx', '!../../app/_layout.tsx'])).map(([path, load]) => [routeKey(path, '/app/'), load]),
);

const SIGNED_IN: SessionValue = {
  state: { status: 'ready', info: { user_id: 'u1', level: 'mfa' } },
  reload: async () => {},
  logout: async () => {},
  applyLogin: async () => {},
  loadError: null,
  expired: false,
};

/** The real route tree under a root that is signed in as u1 with the given keys in project 7 (null: not known yet). */
function start(permissions: string[] | null) {
  // The project's token is granted; the shell's own requests never answer.
  vi.spyOn(tokens, 'get').mockResolvedValue('token');
  vi.spyOn(globalThis, 'fetch').mockReturnValue(new Promise(() => {}));
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  if (permissions) {
    client.setQueryData(['p', '7', 'core', 'access', 'u1'], { mode: 'known', permissions: new Set(permissions), isOwner: false, source: 'role' });
  }
  const Root = () => (
    <QueryClientProvider client={client}>
      <SessionContext.Provider value={SIGNED_IN}>
        <RouterBridge />
        <Stage />
      </SessionContext.Provider>
    </QueryClientProvider>
  );
  const router = createRouter(createRouteContext(routes, { './_layout.tsx': { default: Root } }));
  const engine = createEngine(router, { holdUnsaved: () => () => {} });
  render(<RouterRoot navigation={{ engine, router }} />);
  return client;
}

const here = () => window.location.pathname + window.location.search;
const texts = (key: 'noAccessTitle' | 'notFoundTitle') => [messagesFor(screenMessages, 'ru')[key], messagesFor(screenMessages, 'en')[key]];
const shownRoute = () => [...document.querySelectorAll('[data-route]')].map((element) => element.getAttribute('data-route'));

async function open(path: string) {
  await act(async () => navigateTo(path));
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

describe('the project home', () => {
  test.each([
    [['project.quality.view'], 'analytics/quality'],
    [['chats.conversations.view', 'crm.deals.view'], 'conversations'],
    [['crm.deals.report'], 'analytics/funnel'],
    [['crm.contacts.view', 'crm.deals.view'], 'deals'],
    [[], 'conversations'],
  ])('%j lands on %s, keeping the query', async (permissions, home) => {
    start(permissions);
    await open('/projects/7?x=1');
    await waitFor(() => expect(here()).toBe(`/projects/7/${home}?x=1`));
  });

  test('waits for the permissions: no move, and a guarded route shows the inline splash', async () => {
    vi.spyOn(api.tenancy, 'list_members').mockReturnValue(new Promise(() => {}));
    start(null);
    await open('/projects/7');
    await open('/projects/7/contacts');
    await screen.findByRole('status');
    expect(shownRoute()).toEqual([]);
    window.history.back();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(here()).toBe('/projects/7');
  });

  test('a move made while it waits stands once the permissions come', async () => {
    const client = start(null);
    await open('/projects/7');
    // The next page's code is still on its way: the home stays drawn meanwhile.
    void navigateTo('/projects/7/conversations/c9');
    act(() => client.setQueryData(['p', '7', 'core', 'access', 'u1'], {
      mode: 'known', permissions: new Set(['chats.conversations.view']), isOwner: false, source: 'role',
    }));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(here()).toBe('/projects/7/conversations/c9');
  });
});

test.each(Object.entries(LEGACY_PATHS))('the old path %s goes to %s', async (old, path) => {
  start(['chats.conversations.view']);
  await open(`/projects/7/${old}?y=2`);
  await waitFor(() => expect(here()).toBe(`/projects/7/${path}?y=2`));
});

describe('the integrations section', () => {
  test.each([
    [['project.ai.view'], 'settings/integrations/ai'],
    [['project.webhooks.view', 'project.settings.view'], 'settings/integrations/webhooks'],
  ])('%j opens %s', async (permissions, path) => {
    start(permissions);
    await open('/projects/7/settings/integrations');
    await waitFor(() => expect(here()).toBe(`/projects/7/${path}`));
  });

  test('without any of its keys: no access, and the path stays', async () => {
    start(['chats.conversations.view']);
    await open('/projects/7/settings/integrations');
    expect(texts('noAccessTitle')).toContain((await screen.findByRole('heading')).textContent);
    expect(here()).toBe('/projects/7/settings/integrations');
  });
});

describe('guards', () => {
  test.each([
    ['/projects/7/contacts', ['chats.conversations.view'], null],
    ['/projects/7/contacts/5', ['chats.conversations.view'], null],
    ['/projects/7/contacts/5', ['crm.contacts.view'], './projects/[projectId]/contacts/(list)/_layout.tsx'],
    ['/projects/7/deals/9', ['crm.deals.view'], './projects/[projectId]/deals/(list)/_layout.tsx'],
    ['/projects/7/campaigns/3', ['crm.deals.view'], null],
    ['/projects/7/settings/fields', ['crm.fields.manage'], './projects/[projectId]/settings/fields.tsx'],
    ['/projects/7/settings/pipelines', ['crm.fields.manage'], null],
    ['/projects/7/reminders', [], './projects/[projectId]/reminders.tsx'],
  ])('%s with %j', async (path, permissions, route) => {
    start(permissions);
    await open(path);
    if (route) await waitFor(() => expect(shownRoute()).toEqual([route]));
    else expect(texts('noAccessTitle')).toContain((await screen.findByRole('heading')).textContent);
    expect(here()).toBe(path);
  });
});

test('a path no route knows inside a project: not found in the project, no "404"', async () => {
  start(['chats.conversations.view']);
  await open('/projects/7/no-such-page');
  expect(texts('notFoundTitle')).toContain((await screen.findByRole('heading')).textContent);
  expect(screen.queryByText('404')).toBeNull();
  await open('/no-such-page');
  await screen.findByText('404');
});

test.each(['/kit/controls', '/kit/data', '/kit/overlays', '/kit/router', '/kit/sign-in'])('%s goes to the start', async (path) => {
  start(null);
  await open(path);
  await waitFor(() => expect(here()).toBe('/'));
  // The start page waits for the project list, which never comes here.
  await screen.findByRole('status');
  expect(here()).toBe('/');
});

test('/login is served by its own file', async () => {
  start(null);
  await open('/login');
  // The sign-in frame and its form, not a placeholder or the not-found screen.
  await waitFor(() => expect(document.querySelector('.auth-page form[method="post"]')).not.toBeNull());
});
