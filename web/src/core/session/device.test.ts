import { afterEach, describe, expect, test, vi } from 'vitest';
import type { ApiInit } from '../api/pipeline';
import { createDeviceSession, type DeviceSessionOptions } from './device';
import { deferred } from '../desktop/fakeNative';

const BASE = 'https://api.test';
const KEY = 'velmor.session.https_api_test';
const LOGOUT = `${KEY}.logout`;
const HOUR = 3_600_000;

interface Sent {
  url: string;
  method: string;
  authorization: string | null;
  origin: string | null;
  body: unknown;
}

const json = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json', ...headers } });
const refused = () => json({ code: 'unauthenticated', title: 'Authentication required', status: 401 }, 401);

// Lets every pending promise chain run.
const settle = () => new Promise((done) => setTimeout(done, 0));

function fakeStore(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const faults = { reads: 0, writes: 0 };
  return {
    items,
    faults,
    get: vi.fn(async (key: string) => {
      if (faults.reads > 0) {
        faults.reads -= 1;
        throw new Error('keyring locked');
      }
      return items.get(key) ?? null;
    }),
    set: vi.fn(async (key: string, value: string) => {
      if (faults.writes > 0) {
        faults.writes -= 1;
        throw new Error('keyring full');
      }
      items.set(key, value);
    }),
    remove: vi.fn(async (key: string) => {
      items.delete(key);
    }),
  };
}

const stored = (token: string, level = 'mfa', issuedAt = 0) => JSON.stringify({ token, level, issuedAt });

// A device session over a fake store, sender and clock; `answer` picks each answer.
function setup({ store = fakeStore(), answer = (_: Sent): Response | Promise<Response> => json({ ok: true }),
  canRotate = true, start = 0 } = {}) {
  const sent: Sent[] = [];
  const clock = { now: start };
  const ended = vi.fn();
  const options: DeviceSessionOptions = {
    store,
    key: KEY,
    baseUrl: BASE,
    siteOrigin: 'https://panel.test',
    send: async (url: string, init: ApiInit) => {
      const headers = new Headers(init.headers);
      const call: Sent = {
        url: url.replace(BASE, ''),
        method: init.method ?? 'GET',
        authorization: headers.get('authorization'),
        origin: headers.get('origin'),
        body: init.body === undefined ? undefined : JSON.parse(String(init.body)),
      };
      sent.push(call);
      return answer(call);
    },
    device: async () => ({ name: 'Studio Mac', platform: 'macos' }),
    canRotate: () => canRotate,
    onEnded: ended,
    now: () => clock.now,
    wait: () => new Promise(() => {}),
  };
  const session = createDeviceSession(options);
  const call = (path: string, init: ApiInit = {}) => session.fetch(`${BASE}${path}`, init);
  return { session, call, sent, store, clock, ended };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('signing in', () => {
  test('goes to the device sign-in with the device and no token or origin, and keeps the token from the page', async () => {
    const { call, sent, store } = setup({
      start: 1_000,
      answer: () => json({ session_token: 'S1', expires_at: '2030-01-01T00:00:00Z', level: 'mfa', user_id: 'u1' }, 200,
        { 'content-length': '99', 'content-encoding': 'identity', 'x-request-id': 'r1' }),
    });
    const answer = await call('/v1/auth/login', {
      method: 'POST',
      headers: { authorization: 'Bearer old', 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'a@b.c', password: 'pw' }),
    });
    expect(sent).toEqual([{
      url: '/v1/auth/device/login',
      method: 'POST',
      authorization: null,
      origin: null,
      body: { email: 'a@b.c', password: 'pw', device: { name: 'Studio Mac', platform: 'macos' } },
    }]);
    expect(await answer.json()).toEqual({ level: 'mfa', user_id: 'u1' });
    expect([answer.headers.get('content-length'), answer.headers.get('content-encoding')]).toEqual([null, null]);
    expect(answer.headers.get('x-request-id')).toBe('r1');
    expect(JSON.parse(store.items.get(KEY)!)).toEqual({ token: 'S1', level: 'mfa', issuedAt: 1_000 });
  });

  test.each([
    ['not JSON', () => new Response('<p>hi</p>', { status: 200, headers: { 'content-type': 'text/html' } }), '<p>hi</p>'],
    ['JSON without a token', () => json({ level: 'password', methods: ['totp'] }), '{"level":"password","methods":["totp"]}'],
    ['a token that is not text', () => json({ session_token: 7 }), '{"session_token":7}'],
    ['a refusal', () => json({ code: 'invalid_credentials', title: 'Wrong', status: 401 }, 401),
      '{"code":"invalid_credentials","title":"Wrong","status":401}'],
  ])('an answer with %s is handed on unchanged and stores nothing', async (_, answer, body) => {
    const { call, store } = setup({ answer });
    const got = await call('/v1/auth/login', { method: 'POST', body: '{}' });
    expect(await got.text()).toBe(body);
    expect(store.items.size).toBe(0);
  });

  test('a second-factor check is sent with the token and its new token is captured; 204 has no body', async () => {
    const store = fakeStore({ [KEY]: stored('P1', 'password') });
    const { call, sent } = setup({
      store,
      answer: (c) => (c.url === '/v1/auth/mfa/totp/verify'
        ? json({ session_token: 'M1', level: 'mfa' })
        : new Response(null, { status: 204, headers: { 'content-length': '0' } })),
    });
    const verified = await call('/v1/auth/mfa/totp/verify', { method: 'POST', body: '{"code":"123456"}' });
    expect(await verified.json()).toEqual({ level: 'mfa' });
    expect(sent[0]!.authorization).toBe('Bearer P1');
    expect(JSON.parse(store.items.get(KEY)!)).toMatchObject({ token: 'M1', level: 'mfa' });
    const empty = await call('/v1/auth/mfa/totp/confirm', { method: 'POST', body: '{}' });
    expect([empty.status, empty.body, empty.headers.get('content-length')]).toEqual([204, null, null]);
  });

  test('a store that cannot be written keeps the session in memory, says so once, and removes the key', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = fakeStore({ [KEY]: stored('OLD') });
    store.faults.writes = 2;
    const { call, sent } = setup({ store, answer: (c) => (c.url === '/v1/auth/device/login' ? json({ session_token: 'S2' }) : json({})) });
    await call('/v1/auth/login', { method: 'POST', body: '{}' });
    expect(store.items.has(KEY)).toBe(false);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toBe('[auth] токен сессии не записан: после перезапуска понадобится вход');
    expect(JSON.stringify(error.mock.calls)).not.toContain('S2');
    await call('/v1/auth/session');
    expect(sent.at(-1)!.authorization).toBe('Bearer S2');
  });
});

describe('session calls', () => {
  test.each([
    '/v1/auth/register', '/v1/auth/email/verify', '/v1/auth/email/resend', '/v1/auth/password/reset/request',
    '/v1/auth/password/reset/confirm', '/v1/auth/passkey/login/options', '/v1/auth/passkey/login/verify',
  ])('%s is public: no token, the panel\'s origin', async (path) => {
    const { call, sent } = setup({ store: fakeStore({ [KEY]: stored('S1') }) });
    await call(path, { method: 'POST', headers: { authorization: 'Bearer x' }, body: '{}' });
    expect(sent).toEqual([{ url: path, method: 'POST', authorization: null, origin: 'https://panel.test', body: {} }]);
  });

  test('without a session the answer is a made-up 401 and nothing is sent', async () => {
    const { call, sent } = setup();
    const answer = await call('/v1/auth/session');
    expect(answer.status).toBe(401);
    expect(await answer.json()).toMatchObject({
      type: 'urn:velmor:error:unauthenticated', title: 'No session on this device', code: 'unauthenticated',
    });
    expect(sent).toEqual([]);
  });

  test('a store that cannot be read answers 503 twice, then counts as no session', async () => {
    const store = fakeStore({ [KEY]: stored('S1') });
    store.faults.reads = 5;
    const { call, sent } = setup({ store });
    const statuses = [];
    for (let i = 0; i < 3; i += 1) {
      const answer = await call('/v1/auth/session');
      statuses.push([answer.status, (await answer.json()).code]);
    }
    expect(statuses).toEqual([[503, 'network_error'], [503, 'network_error'], [401, 'unauthenticated']]);
    expect(sent).toEqual([]);
  });

  test('concurrent calls share one read of the store', async () => {
    const { call, store } = setup({ store: fakeStore({ [KEY]: stored('S1') }) });
    await Promise.all([call('/v1/auth/session'), call('/v1/auth/sessions'), call('/v1/auth/mfa/factors')]);
    expect(store.get.mock.calls.filter(([key]) => key === KEY)).toHaveLength(1);
  });

  test.each([
    {
      name: 'from the store',
      begin: async (s: ReturnType<typeof setup>) => {
        s.store.items.set(KEY, stored('B'));
      },
      sends: ['Bearer A', 'Bearer B'],
      status: 200,
      kept: 'B',
    },
    {
      name: 'from memory, after a sign-in meanwhile',
      begin: async (s: ReturnType<typeof setup>) => {
        await s.call('/v1/auth/login', { method: 'POST', body: '{}' });
      },
      sends: ['Bearer A', 'Bearer B'],
      status: 200,
      kept: 'B',
    },
    { name: 'nowhere', begin: async () => {}, sends: ['Bearer A'], status: 401, kept: null },
    {
      name: 'and refused too',
      begin: async (s: ReturnType<typeof setup>) => {
        s.store.items.set(KEY, stored('Z'));
      },
      sends: ['Bearer A', 'Bearer Z'],
      status: 401,
      kept: null,
    },
  ])('a refused token is replaced $name', async ({ begin, sends, status, kept }) => {
    const held = deferred<void>();
    let s!: ReturnType<typeof setup>;
    s = setup({
      store: fakeStore({ [KEY]: stored('A') }),
      answer: async (c) => {
        if (c.url === '/v1/auth/device/login') return json({ session_token: 'B', level: 'mfa' });
        if (c.authorization === 'Bearer A') {
          await held.promise;
          return refused();
        }
        return c.authorization === 'Bearer B' ? json({ ok: true }) : refused();
      },
    });
    const answer = s.call('/v1/auth/sessions');
    await settle();
    await begin(s);
    held.resolve();
    expect((await answer).status).toBe(status);
    expect(s.sent.filter((c) => c.url === '/v1/auth/sessions').map((c) => c.authorization)).toEqual(sends);
    expect(s.store.items.has(KEY) ? JSON.parse(s.store.items.get(KEY)!).token : null).toBe(kept);
  });
});

describe('rotation', () => {
  const rotationCase = async (level: string, age: number, canRotate = true) => {
    const s = setup({
      store: fakeStore({ [KEY]: stored('OLD', level, 0) }),
      start: age,
      canRotate,
      answer: (c) => (c.url === '/v1/auth/device/refresh' ? json({ session_token: 'NEW', expires_at: 'x' }) : json({})),
    });
    await s.call('/v1/auth/session');
    await settle();
    return s;
  };

  test.each([
    ['a day-old "mfa" token', 'mfa', 24 * HOUR, true, 'NEW'],
    ['a token of 23 hours', 'mfa', 23 * HOUR, true, 'OLD'],
    ['a day-old "password" token', 'password', 48 * HOUR, true, 'OLD'],
    ['a day-old token while the window is away or offline', 'mfa', 24 * HOUR, false, 'OLD'],
  ])('%s (level %s, age %i ms, rotation allowed: %s): the token after a successful call is %s', async (_, level, age, canRotate, token) => {
    const { store, sent, clock } = await rotationCase(level, age, canRotate);
    expect(JSON.parse(store.items.get(KEY)!).token).toBe(token);
    if (token === 'NEW') {
      expect(sent.at(-1)).toMatchObject({ url: '/v1/auth/device/refresh', method: 'POST', authorization: 'Bearer OLD' });
      expect(JSON.parse(store.items.get(KEY)!)).toEqual({ token: 'NEW', level, issuedAt: clock.now });
    } else {
      expect(sent.map((c) => c.url)).not.toContain('/v1/auth/device/refresh');
    }
  });

  test('a failed rotation keeps the token and is tried again only an hour later', async () => {
    const s = setup({
      store: fakeStore({ [KEY]: stored('OLD', 'mfa', 0) }),
      start: 24 * HOUR,
      answer: (c) => (c.url === '/v1/auth/device/refresh' ? json({ code: 'internal_error' }, 500) : json({})),
    });
    const rotations = () => s.sent.filter((c) => c.url === '/v1/auth/device/refresh').length;
    await s.call('/v1/auth/session');
    await s.call('/v1/auth/session');
    await settle();
    expect(rotations()).toBe(1);
    s.clock.now += HOUR - 1;
    await s.call('/v1/auth/session');
    await settle();
    expect(rotations()).toBe(1);
    s.clock.now += 1;
    await s.call('/v1/auth/session');
    await settle();
    expect(rotations()).toBe(2);
    expect(JSON.parse(s.store.items.get(KEY)!).token).toBe('OLD');
  });

  test('a rotation refused with 401 ends the session and raises the check', async () => {
    const s = setup({
      store: fakeStore({ [KEY]: stored('OLD', 'mfa', 0) }),
      start: 24 * HOUR,
      answer: (c) => (c.url === '/v1/auth/device/refresh' ? refused() : json({})),
    });
    await s.call('/v1/auth/session');
    await settle();
    expect(s.ended).toHaveBeenCalledTimes(1);
    expect(s.store.items.has(KEY)).toBe(false);
  });

  test('two calls refused while a rotation runs both wait for it and retry with the new token', async () => {
    const rotation = deferred<void>();
    const refusals = deferred<void>();
    let live = 'OLD';
    const s = setup({
      store: fakeStore({ [KEY]: stored('OLD', 'mfa', 0) }),
      start: 24 * HOUR,
      answer: async (c) => {
        if (c.url === '/v1/auth/device/refresh') {
          // The server kills the old token at once, and answers later.
          live = 'NEW';
          refusals.resolve();
          await rotation.promise;
          return json({ session_token: 'NEW' });
        }
        if (c.url === '/v1/auth/sessions') await refusals.promise;
        return c.authorization === `Bearer ${live}` ? json({ ok: c.authorization }) : refused();
      },
    });
    // Two calls are out with the old token when a successful call starts the rotation.
    const calls = [s.call('/v1/auth/sessions'), s.call('/v1/auth/sessions')];
    await settle();
    await s.call('/v1/auth/session');
    await settle();
    rotation.resolve();
    const answers = await Promise.all(calls);
    expect(answers.map((a) => a.status)).toEqual([200, 200]);
    expect(s.sent.filter((c) => c.url === '/v1/auth/sessions').map((c) => c.authorization))
      .toEqual(['Bearer OLD', 'Bearer OLD', 'Bearer NEW', 'Bearer NEW']);
    expect(JSON.parse(s.store.items.get(KEY)!).token).toBe('NEW');
  });
});

describe('exclusive operations', () => {
  test('three never overlap: the third starts only after the second ends', async () => {
    const gates = [deferred<void>(), deferred<void>(), deferred<void>()];
    const events: string[] = [];
    let n = 0;
    const s = setup({
      store: fakeStore({ [KEY]: stored('P', 'password') }),
      answer: async (c) => {
        const i = n++;
        events.push(`start ${i} ${c.url}`);
        await gates[i]!.promise;
        events.push(`end ${i}`);
        return json({ session_token: `T${i}`, level: 'mfa' });
      },
    });
    const all = [
      s.call('/v1/auth/login', { method: 'POST', body: '{}' }),
      s.call('/v1/auth/mfa/totp/verify', { method: 'POST', body: '{}' }),
      s.call('/v1/auth/login', { method: 'POST', body: '{}' }),
    ];
    await settle();
    // Ending them out of order changes nothing: each waits for the one before it.
    gates[2]!.resolve();
    gates[1]!.resolve();
    await settle();
    expect(events).toEqual(['start 0 /v1/auth/device/login']);
    gates[0]!.resolve();
    await Promise.all(all);
    expect(events).toEqual([
      'start 0 /v1/auth/device/login', 'end 0',
      'start 1 /v1/auth/mfa/totp/verify', 'end 1',
      'start 2 /v1/auth/device/login', 'end 2',
    ]);
    expect(s.sent[1]!.authorization).toBe('Bearer T0');
  });
});

describe('signing out', () => {
  test('answered 502: signed out here at once, sent again after the next sign-in\'s first successful call', async () => {
    let logoutStatus = 502;
    const s = setup({
      store: fakeStore({ [KEY]: stored('S1') }),
      answer: (c) => {
        if (c.url === '/v1/auth/logout') return new Response(null, { status: logoutStatus });
        if (c.url === '/v1/auth/device/login') return json({ session_token: 'S2', level: 'mfa' });
        return json({});
      },
    });
    // The re-send armed at load finds nothing pending.
    await s.call('/v1/auth/session');
    const out = await s.call('/v1/auth/logout', { method: 'POST' });
    expect(out.status).toBe(502);
    expect(s.store.items.has(KEY)).toBe(false);
    expect(s.store.items.get(LOGOUT)).toBe('S1');
    logoutStatus = 204;
    await s.call('/v1/auth/login', { method: 'POST', body: '{}' });
    expect(s.sent.filter((c) => c.url === '/v1/auth/logout')).toHaveLength(1);
    await s.call('/v1/auth/session');
    await settle();
    expect(s.sent.filter((c) => c.url === '/v1/auth/logout').map((c) => c.authorization)).toEqual(['Bearer S1', 'Bearer S1']);
    expect(s.store.items.has(LOGOUT)).toBe(false);
    // Sent and gone: later calls send nothing more.
    await s.call('/v1/auth/session');
    await settle();
    expect(s.sent.filter((c) => c.url === '/v1/auth/logout')).toHaveLength(2);
  });

  test('a sign-out left pending before a quit goes out after the first successful call of the next run', async () => {
    const s = setup({ store: fakeStore({ [KEY]: stored('S2'), [LOGOUT]: 'S0' }) });
    await s.call('/v1/auth/session');
    await settle();
    expect(s.sent.map((c) => [c.url, c.authorization])).toEqual([
      ['/v1/auth/session', 'Bearer S2'], ['/v1/auth/logout', 'Bearer S0'],
    ]);
    expect(s.store.items.has(LOGOUT)).toBe(false);
  });

  test('a sign-out answered 502 while the pending one is out keeps its own token under the key', async () => {
    const resend = deferred<Response>();
    let later = 502;
    const s = setup({
      store: fakeStore({ [KEY]: stored('S2'), [LOGOUT]: 'S1' }),
      answer: (c) => {
        if (c.url === '/v1/auth/logout' && c.authorization === 'Bearer S1') return resend.promise;
        if (c.url === '/v1/auth/logout') return new Response(null, { status: later });
        return json({});
      },
    });
    await s.call('/v1/auth/session');
    await settle();
    // The re-send of S1 is on the network; the user signs out of S2 and the server fails.
    expect((await s.call('/v1/auth/logout', { method: 'POST' })).status).toBe(502);
    expect(s.store.items.get(LOGOUT)).toBe('S2');
    resend.resolve(new Response(null, { status: 204 }));
    await settle();
    expect(s.store.items.get(LOGOUT)).toBe('S2');
    // S2's sign-out goes out on the next occasion (here a call that finds no session).
    later = 204;
    await s.call('/v1/auth/session');
    await settle();
    expect(s.sent.filter((c) => c.url === '/v1/auth/logout').map((c) => c.authorization))
      .toEqual(['Bearer S1', 'Bearer S2', 'Bearer S2']);
    expect(s.store.items.has(LOGOUT)).toBe(false);
  });

  test('without a session the sign-out sends nothing and stores nothing', async () => {
    const s = setup();
    expect((await s.call('/v1/auth/logout', { method: 'POST' })).status).toBe(401);
    expect(s.sent).toEqual([]);
    expect(s.store.items.size).toBe(0);
  });
});
