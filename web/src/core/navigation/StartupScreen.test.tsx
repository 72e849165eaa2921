import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { api, VelmorError } from '../api';
import { queryClient } from '../query/client';
import { SessionContext, tokens, type SessionState, type SessionValue } from '../session';
import { kv } from '../storage';
import { NavigationContext, type Navigation } from './context';
import { PROJECTS_KEY } from './projects';
import { StartupScreen } from './StartupScreen';

const LIST = [{ id: 'p 1', name: 'One' }, { id: 'p2', name: 'Two' }];
let here: string;
let go: ReturnType<typeof vi.fn>;
let projects: ReturnType<typeof vi.fn>;
let getToken: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  here = '/';
  go = vi.fn((to: string) => {
    here = to;
  });
  projects = vi.fn(async () => LIST);
  vi.spyOn(api.tenancy, 'my_projects').mockImplementation(projects as never);
  getToken = vi.spyOn(tokens, 'get').mockResolvedValue('token');
  kv.remove('velmor.lastProject');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  queryClient.clear();
});

async function show(state: SessionState, loadError: unknown = null) {
  const session: SessionValue = {
    state, loadError, expired: false, reload: async () => {}, logout: async () => {}, applyLogin: async () => {},
  };
  const navigation = { engine: { location: () => ({ pathname: here }), go }, router: {} } as unknown as Navigation;
  render(
    <NavigationContext.Provider value={navigation}>
      <SessionContext.Provider value={session}>
        <StartupScreen />
      </SessionContext.Provider>
    </NavigationContext.Provider>,
  );
  await act(async () => {});
}

const READY: SessionState = { status: 'ready', info: { user_id: 'u1', level: 'mfa' } };

describe('by the session state', () => {
  test.each<[string, SessionState, string | null]>([
    ['loading', { status: 'loading' }, null],
    ['anonymous', { status: 'anonymous' }, '/login'],
    ['partial, enrolment due', { status: 'partial', level: 'enrollment', info: null, methods: [] }, '/mfa/setup'],
    ['partial, a code due', { status: 'partial', level: 'password', info: null, methods: ['totp'] }, '/mfa'],
    ['ready', READY, '/projects/p%201'],
  ])('%s', async (_name, state, target) => {
    await show(state);
    expect(go.mock.calls).toEqual(target ? [[target, { replace: true }]] : []);
    if (!target) expect(screen.getByRole('status')).toBeTruthy();
  });

  test('loading with a problem says the server is being retried', async () => {
    await show({ status: 'loading' }, new TypeError('Failed to fetch'));
    expect(screen.getByRole('status').textContent).toMatch(/Retrying|Повторяем/);
  });
});

describe('the project to open', () => {
  test.each<[string, string | null, typeof LIST, string]>([
    ['the last project', 'p2', LIST, '/projects/p2'],
    ['a last project no longer listed → the first', 'gone', LIST, '/projects/p%201'],
    ['no projects → the list page', 'p2', [], '/projects'],
  ])('%s', async (_name, last, list, target) => {
    if (last) kv.set('velmor.lastProject', last);
    projects.mockResolvedValue(list);
    await show(READY);
    expect(getToken).toHaveBeenCalledWith();
    expect(go.mock.calls).toEqual([[target, { replace: true }]]);
  });

  test.each([
    [5_000, 0],
    [15_000, 1],
  ])('a list %i ms old is asked for %i times', async (age, calls) => {
    queryClient.setQueryData(PROJECTS_KEY, LIST, { updatedAt: Date.now() - age });
    await show(READY);
    expect(projects).toHaveBeenCalledTimes(calls);
    expect(go).toHaveBeenCalledTimes(1);
  });

  test('a link that arrives meanwhile wins', async () => {
    let answer!: (list: typeof LIST) => void;
    projects.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await show(READY);
    here = '/projects/p2/conversations/5';
    await act(async () => answer(LIST));
    expect(go).not.toHaveBeenCalled();
  });

  test('a failure shows the start error; its retry runs the start again', async () => {
    projects.mockRejectedValueOnce(new VelmorError({ status: 500, code: 'internal', title: 'Internal' }));
    await show(READY);
    expect(go).not.toHaveBeenCalled();
    expect(screen.getByRole('heading').textContent).toMatch(/Не удалось открыть панель|Couldn't open the panel/);
    expect(screen.getByRole('alert')).toBeTruthy();
    await act(async () => screen.getByRole('button', { name: /Повторить|Try again/ }).click());
    expect(go.mock.calls).toEqual([['/projects/p%201', { replace: true }]]);
  });
});
