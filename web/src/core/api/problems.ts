// Problem documents ("application/problem+json"): the body of every failed answer that leaves the
// fetch pipeline, whether the server wrote it or the page made it up.

import { abortError } from '../transport';
import { VelmorError } from './error';

export { abortError };

export interface Problem {
  type?: string;
  code: string;
  title: string;
  detail?: string;
  status: number;
  request_id?: string;
  errors?: { field: string; message: string }[];
  retry_after?: number;
  handled?: 'session_expired' | 'step_up_cancelled' | 'session_level' | 'project_moving';
  [key: string]: unknown;
}

export const PROBLEM_TYPE = 'urn:velmor:error:';

/** The longest wait, in seconds, after which a rate-limited read is still repeated. */
export const MAX_RETRY_WAIT_S = 60;

const CODES: Record<number, string> = {
  400: 'bad_request',
  401: 'unauthenticated',
  402: 'quota_exceeded',
  403: 'permission_denied',
  404: 'not_found',
  409: 'conflict',
  413: 'payload_too_large',
  421: 'wrong_cell',
  422: 'validation_failed',
  423: 'project_moving',
  429: 'rate_limited',
  500: 'internal_error',
  502: 'dependency_unavailable',
  503: 'dependency_unavailable',
  504: 'dependency_unavailable',
};

export function codeForStatus(status: number): string {
  return CODES[status] ?? (status >= 500 ? 'internal_error' : 'bad_request');
}

export function problemOf(text: string, response: Response): { problem: Problem; synthetic: boolean } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
    const object = parsed as Record<string, unknown>;
    if (typeof object.code === 'string') {
      return {
        problem: {
          ...object,
          code: object.code,
          title: typeof object.title === 'string' ? object.title : response.statusText,
          status: typeof object.status === 'number' ? object.status : response.status,
        },
        synthetic: false,
      };
    }
  }
  const code = codeForStatus(response.status);
  return {
    problem: { type: PROBLEM_TYPE + code, title: response.statusText || code, status: response.status, code },
    synthetic: true,
  };
}

/** The problem of an answer, read from a copy of its body so that the answer stays readable. */
export async function readProblem(response: Response): Promise<Problem> {
  let text = '';
  try {
    text = await response.clone().text();
  } catch {
    // An unreadable body counts as empty.
  }
  return problemOf(text, response).problem;
}

/** A failed answer as the error the client throws: its status and its problem's fields. */
export async function responseError(response: Response): Promise<VelmorError> {
  const problem = await readProblem(response);
  return new VelmorError({
    status: response.status,
    code: problem.code,
    title: problem.title,
    detail: problem.detail,
    requestId: problem.request_id,
    body: problem,
  });
}

// Statuses whose answers cannot carry a body, and the characters a status text may hold.
const NULL_BODY = new Set([204, 205, 304]);
const REASON = /^[\t\x20-\x7e\x80-\xff]*$/;

/** A new answer carrying the problem, with the headers of `answer` when one is given. */
export function problemResponse(problem: Problem, answer?: Response): Response {
  const headers = new Headers(answer?.headers);
  headers.delete('content-length');
  headers.delete('content-encoding');
  headers.set('content-type', 'application/problem+json');
  // The body says the status the answer carries, 503 included when the problem's cannot be used.
  const status = problem.status >= 200 && problem.status <= 599 && !NULL_BODY.has(problem.status)
    ? problem.status : 503;
  const reason = answer ? answer.statusText : problem.title;
  return new Response(JSON.stringify({ ...problem, status }), {
    status,
    statusText: REASON.test(reason) ? reason : '',
    headers,
  });
}

/** The answer standing for a request that never reached the server. */
export function networkProblem(): Response {
  return problemResponse({
    type: `${PROBLEM_TYPE}network_error`,
    title: 'Network error',
    status: 503,
    code: 'network_error',
  });
}

/** Seconds to wait from a Retry-After value (seconds or an HTTP date), or absent. */
export function parseRetryAfter(value: string | number | null | undefined, now = Date.now()): number | undefined {
  if (value === null || value === undefined) return undefined;
  const text = String(value).trim();
  if (text === '') return undefined;
  const seconds = Number(text);
  if (Number.isFinite(seconds)) return Math.max(0, Math.ceil(seconds));
  const date = Date.parse(text);
  if (Number.isNaN(date)) return undefined;
  return Math.max(0, Math.ceil((date - now) / 1000));
}

export function isAbortError(error: unknown): boolean {
  return (error instanceof DOMException && error.name === 'AbortError')
    || (error !== null && typeof error === 'object' && (error as { name?: unknown }).name === 'AbortError');
}


/** Waits `ms`; an abort of `signal` ends the wait at once with the abort error. */
export function sleep(ms: number, signal?: AbortSignal | null): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError(signal));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(signal));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
