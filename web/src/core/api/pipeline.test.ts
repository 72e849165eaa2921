import { describe, expect, test, vi } from 'vitest';
import { VelmorError } from './error';
import { baseFetch, createApiFetch, PROJECT_HEADER, scopeOf, withProject, type ApiFetchOptions } from './pipeline';

type Answer = Response | 'network';

const problem = (status: number, code: string, headers: Record<string, string> = {}, extra: object = {}) =>
  new Response(JSON.stringify({ code, title: code, status, ...extra }), {
    status, headers: { 'content-type': 'application/problem+json', ...headers },
  });
const ok = () => new Response('{}', { status: 200, headers: { 'content-type': 'application/json' } });

interface Setup {
  answers: (() => Answer)[];
  stepUp?: 'none' | 'cancel' | 'confirm';
  tokens?: Partial<ApiFetchOptions['tokens']>;
  active?: string | null;
  /** The session hands on the answers as they came, without `baseFetch`. */
  raw?: boolean;
}

// A pipeline over scripted answers, with fake tokens, sleep and random numbers.
function pipeline(setup: Setup) {
  const sent: { url: string; headers: Headers; method: string }[] = [];
  const signals: string[] = [];
  const sleeps: number[] = [];
  const tokenCalls: string[] = [];
  let issued = 0;
  const transport = async (url: string, init: RequestInit) => {
    sent.push({ url, headers: new Headers(init.headers), method: init.method! });
    const answer = setup.answers[Math.min(sent.length, setup.answers.length) - 1]!();
    if (answer === 'network') throw new TypeError('fetch failed');
    return answer;
  };
  const through = (url: string, init: RequestInit) => baseFetch(url, { ...init, transport });
  const apiFetch = createApiFetch({
    baseUrl: 'https://api.test',
    sessionFetch: setup.raw ? transport : through,
    baseFetch: through,
    tokens: {
      get: async (project) => { tokenCalls.push(`get ${project}`); return `token-${++issued}`; },
      renew: async (project, failed) => { tokenCalls.push(`renew ${project} ${failed}`); return 'renewed'; },
      reissue: async (project) => { tokenCalls.push(`reissue ${project}`); return 'reissued'; },
      ...setup.tokens,
    },
    stepUp: {
      hasHandler: () => (setup.stepUp ?? 'none') !== 'none',
      request: async () => setup.stepUp === 'confirm',
    },
    emit: (name) => signals.push(name),
    emitProject: (name, projectId) => signals.push(`${name} ${projectId}`),
    activeProject: () => setup.active ?? null,
    sleep: async (ms) => { sleeps.push(ms); },
    random: () => 0.5,
  });
  return { apiFetch, sent, signals, sleeps, tokenCalls };
}

interface Row {
  label: string;
  call: [method: string, path: string, keyed?: boolean];
  answers: (() => Answer)[];
  stepUp?: Setup['stepUp'];
  raw?: boolean;
  attempts: number;
  signals?: string[];
  handled?: string;
  status: number;
  code?: string;
  retryAfter?: number;
  sleeps?: number[];
  tokens?: string[];
}

const rows: Row[] = [
  { label: 'project 401 twice', call: ['GET', '/v1/projects/p1/tags'], answers: [() => problem(401, 'unauthenticated')],
    attempts: 2, signals: ['session-expired'], handled: 'session_expired', status: 401,
    tokens: ['get p1', 'renew p1 token-1', 'get p1'] },
  { label: 'project 401, renewed', call: ['GET', '/v1/projects/p1/tags'],
    answers: [() => problem(401, 'unauthenticated'), ok], attempts: 2, status: 200 },
  { label: 'session 401', call: ['GET', '/v1/auth/sessions'], answers: [() => problem(401, 'unauthenticated')],
    attempts: 1, signals: ['session-check'], status: 401, tokens: [] },
  ...['/v1/auth/session', '/v1/auth/logout', '/v1/auth/token', '/v1/auth/passkey/login/options',
    '/v1/auth/password/reset/request', '/v1/auth/email/verify'].map((path): Row => ({
    label: `session 401 on ${path}`, call: ['POST', path], answers: [() => problem(401, 'unauthenticated')],
    attempts: 1, signals: [], status: 401,
  })),
  { label: 'step-up without a handler', call: ['POST', '/v1/auth/password/change'],
    answers: [() => problem(403, 'step_up_required')], attempts: 1, status: 403, code: 'step_up_required' },
  { label: 'step-up cancelled', call: ['DELETE', '/v1/projects/p1/api-keys/k'], stepUp: 'cancel',
    answers: [() => problem(403, 'step_up_required')], attempts: 1, handled: 'step_up_cancelled', status: 403 },
  { label: 'step-up cancelled on an answer the session handed on as it came', call: ['POST', '/v1/auth/password/change'],
    stepUp: 'cancel', raw: true, answers: [() => problem(403, 'step_up_required', {}, { status: 500 })], attempts: 1,
    handled: 'step_up_cancelled', status: 403 },
  { label: 'step-up confirmed', call: ['DELETE', '/v1/projects/p1/api-keys/k'], stepUp: 'confirm',
    answers: [() => problem(403, 'step_up_required'), ok], attempts: 2, status: 200,
    signals: ['project-mutated p1'], tokens: ['get p1', 'reissue p1', 'get p1'] },
  { label: 'step-up demanded again', call: ['POST', '/v1/auth/mfa/totp/setup'], stepUp: 'confirm',
    answers: [() => problem(403, 'step_up_required')], attempts: 2, status: 403, code: 'step_up_required', tokens: [] },
  { label: 'second factor due', call: ['GET', '/v1/projects/p1/tags'], answers: [() => problem(403, 'mfa_required')],
    attempts: 1, signals: ['session-level'], handled: 'session_level', status: 403 },
  { label: 'enrolment due', call: ['GET', '/v1/auth/sessions'],
    answers: [() => problem(403, 'mfa_enrollment_required')], attempts: 1, signals: ['session-level'],
    handled: 'session_level', status: 403 },
  { label: 'permission denied in a project', call: ['GET', '/v1/projects/p1/tags'],
    answers: [() => problem(403, 'permission_denied')], attempts: 1, signals: ['project-check p1'], status: 403 },
  { label: 'permission denied outside projects', call: ['GET', '/v1/projects'],
    answers: [() => problem(403, 'permission_denied')], attempts: 1, signals: [], status: 403 },
  { label: 'wrong cell twice', call: ['GET', '/v1/projects/p1/tags'], answers: [() => problem(421, 'wrong_cell')],
    attempts: 2, signals: ['wrong-cell p1'], status: 421, tokens: ['get p1', 'reissue p1', 'get p1'] },
  { label: 'project moving', call: ['PATCH', '/v1/projects/p1'], answers: [() => problem(423, 'project_moving')],
    attempts: 1, signals: ['project-moving p1'], handled: 'project_moving', status: 423 },
  { label: 'read rate-limited for 61 s', call: ['GET', '/v1/projects/p1/tags'],
    answers: [() => problem(429, 'rate_limited', { 'retry-after': '61' })], attempts: 1, status: 429, retryAfter: 61,
    sleeps: [] },
  { label: 'read rate-limited for 0 s', call: ['GET', '/v1/projects/p1/tags'],
    answers: [() => problem(429, 'rate_limited', { 'retry-after': '0' })], attempts: 2, status: 429, retryAfter: 0,
    sleeps: [0] },
  { label: 'read rate-limited by the problem', call: ['GET', '/v1/projects/p1/tags'],
    answers: [() => problem(429, 'rate_limited', {}, { retry_after: 3 }), ok], attempts: 2, status: 200,
    sleeps: [3000] },
  { label: 'write rate-limited', call: ['POST', '/v1/projects/p1/tags', true],
    answers: [() => problem(429, 'rate_limited', {}, { retry_after: 5 })], attempts: 1, status: 429, retryAfter: 5 },
  { label: 'rate-limited without a wait', call: ['GET', '/v1/projects/p1/tags'],
    answers: [() => problem(429, 'rate_limited')], attempts: 1, status: 429 },
  { label: 'read 503 twice', call: ['GET', '/v1/projects/p1/tags'], answers: [() => problem(503, 'unavailable')],
    attempts: 2, status: 503, sleeps: [1150] },
  { label: 'read 502, then answered', call: ['HEAD', '/v1/projects/p1/tags'], answers: [() => new Response(null,
    { status: 502 }), ok], attempts: 2, status: 200, signals: [] },
  { label: 'read 304 twice', call: ['GET', '/v1/projects/p1/tags'], answers: [() => new Response(null, { status: 304 })],
    attempts: 2, status: 503, sleeps: [1150] },
  { label: 'write 503', call: ['POST', '/v1/projects/p1/tags', true], answers: [() => problem(503, 'unavailable')],
    attempts: 1, status: 503, sleeps: [] },
  { label: 'read network failure twice', call: ['GET', '/v1/projects/p1/tags'], answers: [() => 'network'],
    attempts: 2, status: 503, code: 'network_error', sleeps: [1150] },
  { label: 'keyed write network failure twice', call: ['POST', '/v1/projects/p1/tags', true],
    answers: [() => 'network'], attempts: 2, status: 503, code: 'network_error', sleeps: [1500] },
  { label: 'unkeyed write network failure', call: ['POST', '/v1/projects/p1/tags'], answers: [() => 'network'],
    attempts: 1, status: 503, code: 'network_error', sleeps: [] },
  { label: 'keyed write in conflict, then done', call: ['POST', '/v1/projects/p1/tags', true],
    answers: [() => problem(409, 'idempotency_conflict'), ok], attempts: 2, status: 200,
    signals: ['project-mutated p1'] },
  { label: 'plain conflict', call: ['POST', '/v1/projects/p1/tags', true], answers: [() => problem(409, 'conflict')],
    attempts: 1, status: 409, signals: [] },
  { label: 'origin not allowed', call: ['POST', '/v1/auth/login'], answers: [() => problem(403, 'origin_not_allowed')],
    attempts: 1, status: 403, signals: [] },
  { label: 'read succeeds', call: ['GET', '/v1/projects/p1/tags'], answers: [ok], attempts: 1, status: 200,
    signals: [] },
  { label: 'write outside projects succeeds', call: ['POST', '/v1/projects'], answers: [ok], attempts: 1, status: 200,
    signals: [] },
];

describe('the pipeline\'s rules', () => {
  test.each(rows)('$label', async (row) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { apiFetch, sent, signals, sleeps, tokenCalls } = pipeline({ answers: row.answers, stepUp: row.stepUp, raw: row.raw });
    const [method, path, keyed] = row.call;
    const response = await apiFetch(path, { method, headers: keyed ? { 'idempotency-key': 'k-1' } : {} });

    expect(sent).toHaveLength(row.attempts);
    expect(response.status).toBe(row.status);
    if (row.signals) expect(signals).toEqual(row.signals);
    if (row.sleeps) expect(sleeps).toEqual(row.sleeps);
    if (row.tokens) expect(tokenCalls).toEqual(row.tokens);
    if (keyed) expect(new Set(sent.map((s) => s.headers.get('idempotency-key')))).toEqual(new Set(['k-1']));
    if (response.ok) return;
    expect(response.headers.get('content-type')).toBe('application/problem+json');
    const body = await response.json();
    expect(body.status).toBe(row.status);
    expect(body.handled).toBe(row.handled);
    expect(body.retry_after).toBe(row.retryAfter);
    if (row.code) expect(body.code).toBe(row.code);
  });

  test('a project call carries the project\'s token; a session call never does', async () => {
    const { apiFetch, sent, tokenCalls } = pipeline({ answers: [ok] });
    await apiFetch('https://api.test/v1/projects/p%201/tags');
    await apiFetch(new URL('/v1/auth/session', 'https://api.test'));
    expect(sent[0]!.headers.get('authorization')).toBe('Bearer token-1');
    expect(sent[1]!.headers.has('authorization')).toBe(false);
    expect(tokenCalls).toEqual(['get p 1']);
  });

  test('the project header picks the token and never goes out', async () => {
    const { apiFetch, sent, tokenCalls } = pipeline({ answers: [ok], active: 'p9' });
    await apiFetch('/v1/realtime/tickets', { method: 'POST' });
    await apiFetch('/v1/realtime/tickets', withProject(null, { method: 'POST' }));
    await apiFetch('/v1/projects/p1/tags', withProject('p2'));
    await apiFetch('/v1/auth/session', withProject('p2'));
    expect(tokenCalls).toEqual(['get p9', 'get null', 'get p2']);
    expect(sent.every((s) => !s.headers.has(PROJECT_HEADER))).toBe(true);
  });

  test('a failure of the tokens ends the call with a problem answer, unless it is no VelmorError', async () => {
    const cases: [status: number, code: string, handled: string | undefined][] = [
      [401, 'unauthenticated', 'session_expired'],
      [403, 'mfa_required', 'session_level'],
      [404, 'not_found', undefined],
    ];
    for (const [status, code, handled] of cases) {
      const get = async (): Promise<string> => {
        throw new VelmorError({ status, code, title: 'Refused', detail: 'why', requestId: 'r7', body: { extra: 1 } });
      };
      const { apiFetch, sent } = pipeline({ answers: [ok], tokens: { get } });
      const response = await apiFetch('/v1/projects/p1/tags');
      expect(sent).toHaveLength(0);
      expect(response.status).toBe(status);
      expect(await response.json()).toEqual({
        extra: 1, title: 'Refused', status, code, detail: 'why', request_id: 'r7', ...(handled ? { handled } : {}),
      });
    }
    const broken = pipeline({ answers: [ok], tokens: { get: async () => { throw new Error('store broke'); } } });
    await expect(broken.apiFetch('/v1/projects/p1/tags')).rejects.toThrow('store broke');
  });

  test('an abort during a wait propagates', async () => {
    const controller = new AbortController();
    const apiFetch = createApiFetch({
      baseUrl: 'https://api.test',
      sessionFetch: async () => problem(503, 'unavailable'),
      tokens: { get: async () => 't', renew: async () => 't', reissue: async () => 't' },
      stepUp: { hasHandler: () => false, request: async () => false },
      emit: () => {},
      emitProject: () => {},
      activeProject: () => null,
      baseFetch: async () => problem(503, 'unavailable'),
    });
    const call = apiFetch('/v1/projects/p1/tags', { signal: controller.signal });
    setTimeout(() => controller.abort(), 10);
    await expect(call).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('scopeOf', () => {
  test.each([
    ['/v1/auth/session', { kind: 'cookie' }],
    ['/v1/embed/token', { kind: 'cookie' }],
    ['/v1/projects/a%2Fb/tags', { kind: 'bearer', projectId: 'a/b' }],
    ['/v1/projects/%E0%A4%A/tags', { kind: 'bearer', projectId: '%E0%A4%A' }],
    ['/v1/projects/p1', { kind: 'bearer', projectId: 'p1' }],
    ['/v1/projects', { kind: 'bearer', projectId: null }],
    ['/v1/projects/', { kind: 'bearer', projectId: null }],
    ['/v1/partners/x/quotas', { kind: 'bearer', projectId: null }],
    ['/v1/me/staff-bot', { kind: 'bearer', projectId: null }],
    ['/v1/audit/mine/', { kind: 'bearer', projectId: null }],
    ['/v1/realtime/tickets', { kind: 'active' }],
    ['/v1/realtime', { kind: 'active' }],
    ['/v1/embed/tokens', { kind: 'bearer', projectId: null }],
    ['/v1/authx', { kind: 'bearer', projectId: null }],
  ])('%s', (path, scope) => {
    expect(scopeOf(path)).toEqual(scope);
  });
});
