import { act, cleanup, render, screen } from '@testing-library/react';
import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createSignalBus, VelmorError } from '../api';
import { setNavigator } from '../navigation/bridge';
import { clearOnSignOut } from '../query/client';
import { deferred } from '../desktop/fakeNative';
import {
  onSessionExpired, RequireSession, SessionContext, SessionProvider, sessionKnown, useSession, type SessionEnv, type SessionInfo,
  type SessionValue,
} from './provider';

const ready = (user = 'u1'): SessionInfo => ({ user_id: user, level: 'mfa' });
const unauthenticated = () => new VelmorError({ status: 401, code: 'unauthenticated', title: 'Signed out' });
const unreachable = () => new VelmorError({ status: 503, code: 'network_error', title: 'Network error' });

// A provider over fake services; `loads` answers the loads in turn (the last one repeats).
function setup(loads: (() => Promise<SessionInfo>)[], extra: Partial<SessionEnv> = {}) {
  const log: string[] = [];
  const bus = createSignalBus();
  const online = new Set<(on: boolean) => void>();
  const visible = new Set<(on: boolean) => void>();
  let calls = 0;
  const env: Partial<SessionEnv> = {
    loadInfo: vi.fn(() => {
      const load = loads[Math.min(calls, loads.length - 1)]!;
      calls += 1;
      return load();
    }),
    signOut: vi.fn(async () => {
      log.push('sign-out sent');
    }),
    tokens: { clear: vi.fn(() => log.push('tokens cleared')) },
    clearCache: vi.fn(() => log.push('cache cleared')),
    signals: bus,
    navigate: vi.fn((to: string, opts) => log.push(`navigate ${to}${opts.replace ? ' (replace)' : ''}`)),
    currentNext: () => '/projects/7/deals?x=1',
    onOnline: (handler) => {
      online.add(handler);
      return () => online.delete(handler);
    },
    onVisible: (handler) => {
      visible.add(handler);
      return () => visible.delete(handler);
    },
    ...extra,
  };
  let value!: SessionValue;
  function Probe() {
    value = useSession();
    const { state } = value;
    log.push(`render ${state.status}${'info' in state && state.info ? ` ${state.info.user_id}` : ''}`);
    return <p data-testid="state">{state.status}</p>;
  }
  const view = render(<SessionProvider env={env}><Probe /></SessionProvider>);
  return {
    view, log, bus, env, value: () => value, loads: () => calls,
    goOnline: () => online.forEach((h) => h(true)),
    becomeVisible: () => visible.forEach((h) => h(true)),
  };
}

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the session state', () => {
  test.each([
    ['level "mfa"', async () => ready(), { status: 'ready', info: ready() }],
    ['level "password"', async () => ({ user_id: 'u1', level: 'password' }),
      { status: 'partial', level: 'password', info: { user_id: 'u1', level: 'password' }, methods: [] }],
    ['a 401', async () => Promise.reject(unauthenticated()), { status: 'anonymous' }],
  ])('a load that finds %s', async (_, load, expected) => {
    const s = setup([load]);
    expect(s.value().state).toEqual({ status: 'loading' });
    await flush();
    expect(s.value().state).toEqual(expected);
    expect(s.value().loadError).toBeNull();
  });

  test('a failed load keeps the splash state and retries after 1, 2, 4, 8, 16, then 30 seconds', async () => {
    const s = setup([async () => Promise.reject(unreachable())]);
    await flush();
    expect(s.value().state.status).toBe('loading');
    expect(s.value().loadError).toBeInstanceOf(VelmorError);
    const at: number[] = [];
    let elapsed = 0;
    for (const pause of [1000, 2000, 4000, 8000, 16000, 30000, 30000]) {
      const before = s.loads();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(pause - 1);
      });
      expect(s.loads()).toBe(before);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      elapsed += pause;
      at.push(elapsed);
      expect(s.loads()).toBe(before + 1);
    }
    expect(at).toEqual([1000, 3000, 7000, 15000, 31000, 61000, 91000]);
  });

  test('coming online or into view retries at once; success and unmount stop the retries', async () => {
    let fail = true;
    const s = setup([async () => (fail ? Promise.reject(unreachable()) : ready())]);
    await flush();
    act(() => s.goOnline());
    await flush();
    expect(s.loads()).toBe(2);
    act(() => s.becomeVisible());
    await flush();
    expect(s.loads()).toBe(3);
    fail = false;
    act(() => s.becomeVisible());
    await flush();
    expect(s.value().state.status).toBe('ready');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120_000);
    });
    act(() => s.goOnline());
    expect(s.loads()).toBe(4);

    fail = true;
    await act(async () => {
      await s.value().reload();
    });
    expect(s.value().loadError).not.toBeNull();
    s.view.unmount();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(s.loads()).toBe(5);
  });

  test('another user\'s session clears the cache and the tokens before it is shown', async () => {
    const s = setup([async () => ready('u1'), async () => ready('u2')]);
    await flush();
    await act(() => s.value().reload());
    const from = s.log.indexOf('render ready u1');
    expect(s.log.slice(from).filter((line) => !line.startsWith('render ready u1')))
      .toEqual(['cache cleared', 'tokens cleared', 'render ready u2']);
  });

  test('an expiry seen five times at once: one change, one navigation with next, listeners once', async () => {
    const s = setup([async () => ready()]);
    await flush();
    const heard = vi.fn();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stops = [onSessionExpired(() => {
      throw new Error('broken listener');
    }), onSessionExpired(heard)];
    const renders = s.log.length;
    act(() => {
      for (let i = 0; i < 5; i += 1) s.bus.emit('session-expired');
    });
    expect(s.value().state).toEqual({ status: 'anonymous' });
    expect(s.value().expired).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('[core] обработчик конца сессии упал', expect.any(Error));
    expect(s.log.filter((line) => line.startsWith('navigate')))
      .toEqual(['navigate /session-expired?next=%2Fprojects%2F7%2Fdeals%3Fx%3D1 (replace)']);
    expect(s.log.slice(renders).filter((line) => line.startsWith('render'))).toEqual(['render anonymous']);

    // Already anonymous: nothing more.
    act(() => s.bus.emit('session-expired'));
    expect(heard).toHaveBeenCalledTimes(1);
    expect(s.log.filter((line) => line.startsWith('navigate'))).toHaveLength(1);
    stops.forEach((stop) => stop());
  });

  test('a session check that finds the session gone counts as an expiry', async () => {
    const s = setup([async () => ready(), async () => Promise.reject(unauthenticated())]);
    await flush();
    const heard = vi.fn();
    const stop = onSessionExpired(heard);
    act(() => s.bus.emit('session-check'));
    await flush();
    expect([s.value().state.status, s.value().expired]).toEqual(['anonymous', true]);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(s.log.filter((line) => line.startsWith('navigate'))).toEqual([
      'navigate /session-expired?next=%2Fprojects%2F7%2Fdeals%3Fx%3D1 (replace)',
    ]);
    stop();
  });

  test('signing out: the sign-out is sent, tokens cleared, "logout" raised once, the cache emptied in the next turn', async () => {
    const cache = new QueryClient();
    cache.setQueryData(['me', 'profile'], { name: 'Dana' });
    const s = setup([async () => ready()]);
    clearOnSignOut(cache, s.bus);
    const raised = vi.fn();
    s.bus.on('logout', raised);
    await flush();
    await act(() => s.value().logout());
    expect(s.value().state).toEqual({ status: 'anonymous' });
    expect(raised).toHaveBeenCalledTimes(1);
    expect(s.log.filter((line) => !line.startsWith('render')))
      .toEqual(['sign-out sent', 'tokens cleared', 'navigate /login (replace)']);
    expect(cache.getQueryData(['me', 'profile'])).toEqual({ name: 'Dana' });
    await vi.advanceTimersByTimeAsync(0);
    expect(cache.getQueryData(['me', 'profile'])).toBeUndefined();
    expect(s.env.clearCache).not.toHaveBeenCalled();
  });

  test('a sign-in answer: partial at once with its methods, then the load decides', async () => {
    const s = setup([async () => Promise.reject(unauthenticated()), async () => ({ user_id: 'u3', level: 'password' })]);
    await flush();
    act(() => {
      void s.value().applyLogin({ level: 'password', methods: ['totp'] });
    });
    expect(s.value().state).toEqual({ status: 'partial', level: 'password', info: null, methods: ['totp'] });
    await flush();
    expect(s.value().state).toEqual({
      status: 'partial', level: 'password', info: { user_id: 'u3', level: 'password' }, methods: ['totp'],
    });
  });

  test('reloads after a sign-in wait for a load sent before it and share one follow-up', async () => {
    const before = deferred<SessionInfo>();
    const s = setup([() => before.promise, async () => ready('u1')]);
    await flush();
    let joined: Promise<void>[] = [];
    act(() => {
      joined = [s.value().applyLogin({ level: 'mfa' }), s.value().reload(), s.value().reload()];
    });
    expect(s.value().state.status).toBe('loading');
    // The load sent before the sign-in says "no session": that answer must not count.
    before.reject(unauthenticated());
    await act(async () => {
      await Promise.all(joined);
    });
    expect(s.loads()).toBe(2);
    expect(s.value().state).toEqual({ status: 'ready', info: ready('u1') });
    expect(s.log).not.toContain('render anonymous');
  });
});

describe('RequireSession', () => {
  const given = (state: SessionValue['state'], more: Partial<SessionValue> = {}) => {
    const value: SessionValue = {
      state, reload: async () => {}, logout: async () => {}, applyLogin: async () => {}, loadError: null, expired: false,
      ...more,
    };
    const went: [string, unknown][] = [];
    const unset = setNavigator(
      (to, opts) => went.push([typeof to === 'string' ? to : `${to.pathname ?? ''}${to.search ?? ''}`, opts]),
      () => ({ pathname: '/projects/7/deals', search: '?x=1' }),
    );
    render(
      <SessionContext.Provider value={value}>
        <RequireSession><p>signed-in routes</p></RequireSession>
      </SessionContext.Provider>,
    );
    unset();
    return went;
  };

  test.each([
    ['anonymous', { status: 'anonymous' as const }, {}, '/login?next=%2Fprojects%2F7%2Fdeals%3Fx%3D1'],
    ['expired', { status: 'anonymous' as const }, { expired: true }, '/session-expired?next=%2Fprojects%2F7%2Fdeals%3Fx%3D1'],
    ['a second factor due', { status: 'partial' as const, level: 'password', info: null, methods: [] }, {},
      '/mfa?next=%2Fprojects%2F7%2Fdeals%3Fx%3D1'],
    ['a second factor to set up', { status: 'partial' as const, level: 'enrollment', info: null, methods: [] }, {},
      '/mfa/setup?next=%2Fprojects%2F7%2Fdeals%3Fx%3D1'],
  ])('%s: redirects, replacing the entry, with next', (_, state, more, target) => {
    expect(given(state, more)).toEqual([[target, { replace: true }]]);
    expect(screen.queryByText('signed-in routes')).toBeNull();
  });

  test('ready shows the routes; loading shows the splash, with the server problem when there is one', () => {
    expect(given({ status: 'ready', info: ready() })).toEqual([]);
    expect(screen.getByText('signed-in routes')).toBeTruthy();
    cleanup();
    given({ status: 'loading' });
    expect(screen.getByRole('status').textContent).toMatch(/Загружаем|Loading/);
    cleanup();
    given({ status: 'loading' }, { loadError: unreachable() });
    expect(screen.getByRole('status').textContent).toMatch(/Повторяем|Retrying/);
  });
});

test('code outside components learns the session once decided: a failed load counts as not ready, a later success as ready', async () => {
  const harness = setup([async () => { throw unreachable(); }, async () => ready(), async () => { throw unauthenticated(); }]);
  await flush();
  await expect(sessionKnown()).resolves.toBe(false);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(1000);
  });
  expect(screen.getByTestId('state').textContent).toBe('ready');
  await expect(sessionKnown()).resolves.toBe(true);
  // Signing in again leaves it undecided until the new load answers.
  let answered: boolean | null = null;
  await act(async () => {
    void harness.value().applyLogin({ level: 'mfa' } as never);
    void sessionKnown().then((known) => { answered = known; });
  });
  await flush();
  expect(screen.getByTestId('state').textContent).toBe('anonymous');
  expect(answered).toBe(false);
});
