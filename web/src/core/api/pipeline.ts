// The fetch pipeline: every request of the page to the API server passes through `apiFetch`, which
// picks the credentials from the path, mends what the server asks it to mend (an expired token, a
// second factor, a moved project, a rate limit, a gateway failure, a lost keyed write), and hands
// everything else to the caller as an answer carrying a problem document.

import { platformFetch } from './platform';
import {
  isAbortError, MAX_RETRY_WAIT_S, networkProblem, parseRetryAfter, problemOf, problemResponse, readProblem,
  sleep as defaultSleep, PROBLEM_TYPE, type Problem,
} from './problems';
import type { SignalName } from './signals';

export type Scope =
  | { kind: 'cookie' }
  | { kind: 'bearer'; projectId: string | null }
  | { kind: 'active' };

/** Names the project whose token a call uses; never sent on the wire. */
export const PROJECT_HEADER = 'x-velmor-project';

/** The request options of the pipeline: the platform's, plus a replacement for the platform fetch. */
export type ApiInit = RequestInit & { transport?: Transport };

export type Transport = (url: string, init: RequestInit) => Promise<Response>;

export interface Tokens {
  get(projectId: string | null): Promise<string>;
  renew(projectId: string | null, failedToken: string): Promise<string>;
  reissue(projectId: string | null): Promise<string>;
}

export interface StepUp {
  hasHandler(): boolean;
  request(): Promise<boolean>;
}

export interface ApiFetchOptions {
  baseUrl: string;
  sessionFetch: (url: string, init: ApiInit) => Promise<Response>;
  tokens: Tokens;
  stepUp: StepUp;
  emit(name: SignalName): void;
  emitProject(name: SignalName, projectId: string): void;
  activeProject(): string | null;
  baseFetch?: (input: string, init: ApiInit) => Promise<Response>;
  sleep?: (ms: number, signal?: AbortSignal | null) => Promise<void>;
  random?: () => number;
}

export type ApiFetch = (input: string | URL | Request, init?: ApiInit) => Promise<Response>;

const OUTSIDE_PROJECT = /^\/v1\/(projects\/?|audit\/mine\/?|(invitations|partner-invitations|partners|me)(\/.*)?)$/;

export function scopeOf(path: string): Scope {
  if (path.startsWith('/v1/auth/') || path === '/v1/embed/token') return { kind: 'cookie' };
  const project = /^\/v1\/projects\/([^/]+)/.exec(path);
  if (project) return { kind: 'bearer', projectId: decoded(project[1]!) };
  if (OUTSIDE_PROJECT.test(path)) return { kind: 'bearer', projectId: null };
  if (path.startsWith('/v1/realtime')) return { kind: 'active' };
  return { kind: 'bearer', projectId: null };
}

// A hand-built path may hold a malformed escape: the segment then names the project as it stands.
function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** A copy of `options` whose headers name the project whose token the call uses. */
export function withProject<T extends object>(projectId: string | null, options?: T & { headers?: Record<string, string> })
  : T & { headers: Record<string, string> } {
  return { ...(options as T), headers: { ...options?.headers, [PROJECT_HEADER]: projectId ?? '' } };
}

// Paths of the session itself: their 401 means "signed out", not "the session ended".
const SESSION_OWN = /^\/v1\/auth\/(session|logout|login|register|token)$|^\/v1\/auth\/(passkey\/login|password\/reset|email)\//;

export function createApiFetch(options: ApiFetchOptions): ApiFetch {
  const send = options.baseFetch ?? baseFetch;
  const wait = options.sleep ?? defaultSleep;
  const random = options.random ?? Math.random;

  return async function apiFetch(input, init = {}) {
    const request = input instanceof Request ? input : undefined;
    const url = new URL(request ? request.url : String(input), options.baseUrl);
    const method = (init.method ?? request?.method ?? 'GET').toUpperCase();
    const read = method === 'GET' || method === 'HEAD';
    const headers = new Headers(init.headers ?? request?.headers);
    const path = url.pathname;

    let scope = scopeOf(path);
    if (headers.has(PROJECT_HEADER)) {
      const named = headers.get(PROJECT_HEADER)!;
      headers.delete(PROJECT_HEADER);
      if (scope.kind !== 'cookie') scope = { kind: 'bearer', projectId: named || null };
    }
    if (scope.kind === 'active') scope = { kind: 'bearer', projectId: options.activeProject() };
    const project = scope.kind === 'bearer' ? scope.projectId : null;
    const keyed = headers.has('idempotency-key');

    const used = new Set<'renew' | 'step-up' | 'cell' | 'rate' | 'gateway' | 'replay'>();
    let token = '';

    const attempt = async (): Promise<Response> => {
      const copy = new Headers(headers);
      if (scope.kind === 'cookie') return options.sessionFetch(url.href, { ...init, method, headers: copy });
      token = await tokenCall(() => options.tokens.get(project));
      copy.set('authorization', `Bearer ${token}`);
      return send(url.href, { ...init, method, headers: copy, credentials: 'same-origin' });
    };

    // A marked answer keeps the status of the answer received, whatever its body says.
    const answer = (problem: Problem, response: Response, extra: Partial<Problem>) =>
      problemResponse({ ...problem, ...extra, status: response.status }, response);

    // The answer in hand is dropped before the call is repeated.
    const repeat = async (response: Response) => {
      await response.body?.cancel().catch(() => {});
      return attempt();
    };

    try {
      let response = await attempt();
      for (;;) {
        if (response.ok) {
          if (!read && project !== null) options.emitProject('project-mutated', project);
          return response;
        }
        const problem = await readProblem(response);
        const { status } = response;
        const { code } = problem;

        if (status === 401 && code === 'unauthenticated' && scope.kind === 'cookie') {
          if (!SESSION_OWN.test(path)) options.emit('session-check');
          return response;
        }
        if (status === 401 && code === 'unauthenticated' && scope.kind === 'bearer') {
          if (!used.has('renew')) {
            used.add('renew');
            await tokenCall(() => options.tokens.renew(project, token));
            response = await repeat(response);
            continue;
          }
          options.emit('session-expired');
          return answer(problem, response, { handled: 'session_expired' });
        }
        if (status === 403 && code === 'step_up_required' && !used.has('step-up')) {
          used.add('step-up');
          if (!options.stepUp.hasHandler()) return response;
          if (!(await options.stepUp.request())) return answer(problem, response, { handled: 'step_up_cancelled' });
          if (scope.kind === 'bearer') await tokenCall(() => options.tokens.reissue(project));
          response = await repeat(response);
          continue;
        }
        if (status === 403 && (code === 'mfa_required' || code === 'mfa_enrollment_required')) {
          options.emit('session-level');
          return answer(problem, response, { handled: 'session_level' });
        }
        if (status === 403 && code === 'permission_denied' && project !== null) {
          options.emitProject('project-check', project);
          return response;
        }
        if (status === 403 && code === 'origin_not_allowed') {
          console.error('[api] origin_not_allowed: домен панели не входит в allowed_origins identity', path,
            problem.request_id);
          return response;
        }
        if (status === 421 && scope.kind === 'bearer' && !used.has('cell')) {
          used.add('cell');
          await tokenCall(() => options.tokens.reissue(project));
          if (project !== null) options.emitProject('wrong-cell', project);
          response = await repeat(response);
          continue;
        }
        if (status === 423) {
          if (project !== null) options.emitProject('project-moving', project);
          return answer(problem, response, { handled: 'project_moving' });
        }
        if (status === 429) {
          const seconds = parseRetryAfter(response.headers.get('retry-after'))
            ?? (typeof problem.retry_after === 'number' ? problem.retry_after : undefined);
          if (read && !used.has('rate') && seconds !== undefined && seconds <= MAX_RETRY_WAIT_S) {
            used.add('rate');
            await wait(seconds * 1000, init.signal);
            response = await repeat(response);
            continue;
          }
          return seconds === undefined ? response : answer(problem, response, { retry_after: seconds });
        }
        if ((status === 502 || status === 503 || status === 504) && read && !used.has('gateway')) {
          used.add('gateway');
          await wait(800 + Math.round(700 * random()), init.signal);
          response = await repeat(response);
          continue;
        }
        if (!read && keyed && (code === 'network_error' || code === 'idempotency_conflict') && !used.has('replay')) {
          used.add('replay');
          await wait(1000 + Math.round(1000 * random()), init.signal);
          response = await repeat(response);
          continue;
        }
        return response;
      }
    } catch (error) {
      if (error instanceof TokenFailure) return error.answer;
      throw error;
    }
  };
}

// A failure of the project tokens ends the call at once with an answer made from that error; any
// other failure (an abort among them) propagates.
class TokenFailure {
  constructor(readonly answer: Response) {}
}

async function tokenCall(call: () => Promise<string>): Promise<string> {
  try {
    return await call();
  } catch (error) {
    if (error instanceof Error && error.name === 'VelmorError') throw new TokenFailure(tokenProblem(error));
    throw error;
  }
}

function tokenProblem(error: Error): Response {
  const failure = error as Error & {
    status: number; code: string; title: string; detail?: string; requestId?: string; body?: unknown;
  };
  const body = failure.body !== null && typeof failure.body === 'object' ? failure.body : {};
  const handled = failure.status === 401 ? 'session_expired'
    : failure.code === 'mfa_required' || failure.code === 'mfa_enrollment_required' ? 'session_level' : undefined;
  return problemResponse({
    ...body,
    title: failure.title,
    status: failure.status,
    code: failure.code,
    detail: failure.detail,
    request_id: failure.requestId,
    ...(handled ? { handled } : {}),
  });
}

/** Sends once; network failures and unexpected HTML become problem answers. Throws only for an abort. */
export async function baseFetch(input: string, init: ApiInit = {}): Promise<Response> {
  const { transport = platformFetch, ...rest } = init;
  let response: Response;
  try {
    response = await transport(input, rest);
  } catch (error) {
    if (isAbortError(error) || init.signal?.aborted) throw error;
    return networkProblem();
  }
  if (response.ok) {
    if (!(response.headers.get('content-type') ?? '').includes('text/html')) return response;
    const accept = new Headers(init.headers).get('accept') ?? '';
    const policy = response.headers.get('content-security-policy') ?? '';
    if (accept.includes('text/html') && /(^|;)\s*sandbox(?=[\s;]|$)/i.test(policy)) return response;
    await response.body?.cancel().catch(() => {});
    return problemResponse({
      type: `${PROBLEM_TYPE}dependency_unavailable`,
      title: 'Unexpected HTML response',
      status: 502,
      code: 'dependency_unavailable',
    });
  }
  let text = '';
  try {
    text = await response.text();
  } catch {
    // An unreadable body counts as empty.
  }
  const { problem } = problemOf(text, response);
  return problemResponse({ ...problem, status: response.status }, response);
}
