import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { VelmorError } from '../api/error';
import { isHandledError } from '../api/helpers';
import type { ApiInit } from '../api/pipeline';
import { createTokens } from './tokens';
import { deferred } from '../desktop/fakeNative';

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

// Tokens over a fake session sender that answers "at<n>" with `expiresIn` seconds, or `answer`.
function setup({ expiresIn = 600, answer }: { expiresIn?: number; answer?: () => Response | Promise<Response> } = {}) {
  const bodies: unknown[] = [];
  const signals: [string, unknown][] = [];
  let n = 0;
  const tokens = createTokens({
    baseUrl: 'https://api.test',
    sessionFetch: async (url: string, init: ApiInit) => {
      expect(url).toBe('https://api.test/v1/auth/token');
      bodies.push(JSON.parse(String(init.body)));
      if (answer) return answer();
      n += 1;
      return json({ access_token: `at${n}`, token_type: 'Bearer', expires_in: expiresIn });
    },
    emit: (name, value) => signals.push([name, value]),
  });
  return { tokens, bodies, signals };
}

// Answers "at<n>"; the first answer waits for `gate`.
function firstHeld() {
  const gate = deferred<void>();
  let n = 0;
  const answer = async () => {
    n += 1;
    if (n === 1) await gate.promise;
    return json({ access_token: `at${n}`, expires_in: 600 });
  };
  return { gate, answer };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('project tokens', () => {
  test('five concurrent gets share one request; a project and no project are apart', async () => {
    const { tokens, bodies } = setup();
    const got = await Promise.all([1, 2, 3, 4, 5].map(() => tokens.get('p1')));
    expect(got).toEqual(['at1', 'at1', 'at1', 'at1', 'at1']);
    expect(await tokens.get(null)).toBe('at2');
    expect(await tokens.get('p1')).toBe('at1');
    expect(bodies).toEqual([{ project_id: 'p1' }, {}]);
    expect(tokens.expiresAt('p1')).toBe(1_000_000 + 600_000);
  });

  test('expires_in 0 is never valid: every get issues anew', async () => {
    const { tokens, bodies } = setup({ expiresIn: 0 });
    expect([await tokens.get('p1'), await tokens.get('p1'), await tokens.get('p1')]).toEqual(['at1', 'at2', 'at3']);
    expect(bodies).toHaveLength(3);
  });

  test('a used 600-second token is renewed in the background at 570 s; an unused one waits for the next get', async () => {
    const { tokens, bodies } = setup();
    await tokens.get('used');
    await tokens.get('idle');
    expect(await tokens.get('used')).toBe('at1');
    await vi.advanceTimersByTimeAsync(569_999);
    expect(bodies).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(bodies).toEqual([{ project_id: 'used' }, { project_id: 'idle' }, { project_id: 'used' }]);
    expect(await tokens.get('used')).toBe('at3');
    expect(await tokens.get('idle')).toBe('at4');
  });

  test.each([
    ['renew with the failed token', (t: ReturnType<typeof createTokens>) => t.renew('p1', 'at1'), 'at2'],
    ['renew with an older token', (t: ReturnType<typeof createTokens>) => t.renew('p1', 'at0'), 'at1'],
    ['refresh', (t: ReturnType<typeof createTokens>) => t.refresh('p1'), 'at2'],
    ['reissue', (t: ReturnType<typeof createTokens>) => t.reissue('p1'), 'at2'],
  ])('%s answers %s', async (_, call, expected) => {
    const { tokens } = setup();
    await tokens.get('p1');
    expect(await call(tokens)).toBe(expected);
  });

  test('reissue waits for an issue in progress, then asks for a new token', async () => {
    const { gate, answer } = firstHeld();
    const { tokens, bodies } = setup({ answer });
    const first = tokens.get('p1');
    const again = tokens.reissue('p1');
    await vi.advanceTimersByTimeAsync(0);
    expect(bodies).toHaveLength(1);
    gate.resolve();
    expect([await first, await again]).toEqual(['at1', 'at2']);
  });

  test('clear while an issue is out: its callers get a handled "Signed out", a get after it issues anew', async () => {
    const { gate, answer } = firstHeld();
    const { tokens, signals } = setup({ answer });
    const joined = [tokens.get('p1'), tokens.get('p1')].map((p) => p.catch((e: unknown) => e));
    await vi.advanceTimersByTimeAsync(0);
    tokens.clear();
    const after = tokens.get('p1');
    gate.resolve();
    for (const error of await Promise.all(joined)) {
      expect(error).toBeInstanceOf(VelmorError);
      expect(error).toMatchObject({ status: 401, code: 'unauthenticated', title: 'Signed out' });
      expect(isHandledError(error)).toBe(true);
    }
    expect(await after).toBe('at2');
    expect(await tokens.get('p1')).toBe('at2');
    expect(signals).toEqual([]);
  });

  test('clear cancels the renewal timers and forgets the tokens', async () => {
    const { tokens, bodies } = setup();
    await tokens.get('p1');
    await tokens.get('p1');
    tokens.clear();
    expect(tokens.expiresAt('p1')).toBeNull();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(bodies).toHaveLength(1);
  });

  test.each([
    ['a 401', 'p1', 401, 'unauthenticated', [['session-expired', undefined]]],
    ['a second factor due', 'p1', 403, 'mfa_required', [['session-level', undefined]]],
    ['a second factor to set up', null, 403, 'mfa_enrollment_required', [['session-level', undefined]]],
    ['a refused project', 'p1', 403, 'permission_denied', [['project-unavailable', { projectId: 'p1' }]]],
    ['an unknown project', 'p1', 404, 'not_found', [['project-unavailable', { projectId: 'p1' }]]],
    ['an invalid project', 'p1', 422, 'validation_failed', [['project-unavailable', { projectId: 'p1' }]]],
    ['a refusal without a project', null, 403, 'permission_denied', []],
    ['a server failure', 'p1', 500, 'internal_error', []],
  ])('%s raises its signal and reaches the caller', async (_, project, status, code, expected) => {
    const { tokens, signals } = setup({ answer: () => json({ code, title: 'No', status }, status) });
    const error = await tokens.get(project).catch((e: unknown) => e);
    expect(error).toMatchObject({ status, code });
    expect(signals).toEqual(expected);
  });
});

describe('project tokens when the server\'s clock differs from the page\'s', () => {
  // A server that stamps each token with its own clock (the page's plus `skew`) and checks it there.
  function skewedServer(skew: number) {
    const server = { skew, issuedAt: [] as number[] };
    const expiry = new Map<string, number>();
    let n = 0;
    const tokens = createTokens({
      baseUrl: 'https://api.test',
      sessionFetch: async () => {
        n += 1;
        expiry.set(`at${n}`, Date.now() + server.skew + 600_000);
        server.issuedAt.push(Date.now() - 1_000_000);
        return json({ access_token: `at${n}`, expires_in: 600 });
      },
      emit: () => {},
    });
    const accepts = (token: string) => Date.now() + server.skew < expiry.get(token)!;
    return { tokens, server, accepts };
  }

  test.each([
    ['ahead by an hour', 3_600_000, 0],
    ['behind by an hour', -3_600_000, 0],
    ['equal', 0, 0],
    ['moved an hour ahead while in use', 0, 3_600_000],
  ])('%s: renewed at 570 s of the page\'s own clock, and every call goes through', async (_, skew, jump) => {
    const { tokens, server, accepts } = skewedServer(skew);
    const refused: number[] = [];
    // A call every 10 s for 30 minutes; a refused token is renewed once, as the pipeline does.
    for (let second = 0; second < 1800; second += 10) {
      if (second === 300) server.skew += jump;
      let token = await tokens.get('p1');
      if (!accepts(token)) {
        refused.push(second);
        token = await tokens.renew('p1', token);
      }
      expect(accepts(token), `the call at ${second} s`).toBe(true);
      await vi.advanceTimersByTimeAsync(10_000);
    }
    const renewals = jump === 0 ? [0, 570_000, 1_140_000, 1_710_000] : [0, 300_000, 870_000, 1_440_000];
    expect(server.issuedAt).toEqual(renewals);
    expect(refused).toEqual(jump === 0 ? [] : [300]);
  });
});
