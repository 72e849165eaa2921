// The device session: the one place that holds the session token of the desktop program. It turns
// the sign-in into a device sign-in, cuts the token out of the answers that carry one, sends the
// session's calls with it, replaces it once a day and re-sends a sign-out the server did not take.

import type { ApiInit } from '../api/pipeline';
import { networkProblem, PROBLEM_TYPE, problemResponse, readProblem } from '../api/problems';
import type { SecureStore } from '../secure';

export interface DeviceDescription {
  name: string;
  platform: 'macos';
}

export interface SessionRecord {
  token: string;
  level: string;
  issuedAt: number;
}

export type Send = (url: string, init: ApiInit) => Promise<Response>;

export interface DeviceSessionOptions {
  store: SecureStore;
  /** The session key; the pending sign-out lives under this key plus ".logout". */
  key: string;
  baseUrl: string;
  siteOrigin: string;
  send: Send;
  device: () => DeviceDescription | Promise<DeviceDescription>;
  /** Whether the window is visible and the machine online. */
  canRotate: () => boolean;
  /** The session ended on the server's word (a refused rotation). */
  onEnded: () => void;
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
}

export interface DeviceSession {
  fetch: Send;
}

export const ROTATION_PERIOD_MS = 86_400_000;
export const ROTATION_RETRY_MS = 3_600_000;
export const REPLACEMENT_WAIT_MS = 10_000;
// The third failed read of the store counts as no session.
const READ_FAILURES_AS_ABSENT = 3;

const SIGN_IN = '/v1/auth/login';
const DEVICE_SIGN_IN = '/v1/auth/device/login';
const SIGN_OUT = '/v1/auth/logout';
const REFRESH = '/v1/auth/device/refresh';
const SECOND_FACTOR_CHECKS = new Set([
  '/v1/auth/mfa/totp/verify', '/v1/auth/mfa/totp/confirm', '/v1/auth/mfa/recovery/verify',
  '/v1/auth/mfa/passkey/verify', '/v1/auth/mfa/passkey/register/verify',
]);
const PUBLIC_CALLS = new Set([
  '/v1/auth/register', '/v1/auth/email/verify', '/v1/auth/email/resend', '/v1/auth/password/reset/request',
  '/v1/auth/password/reset/confirm', '/v1/auth/passkey/login/options', '/v1/auth/passkey/login/verify',
]);
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

const ignore = () => {};

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function parseRecord(text: string | null): SessionRecord | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (!isObject(value) || typeof value.token !== 'string') return null;
    return {
      token: value.token,
      level: typeof value.level === 'string' ? value.level : '',
      issuedAt: typeof value.issuedAt === 'number' ? value.issuedAt : 0,
    };
  } catch {
    return null;
  }
}

function noSession(): Response {
  return problemResponse({
    type: `${PROBLEM_TYPE}unauthenticated`,
    title: 'No session on this device',
    status: 401,
    code: 'unauthenticated',
  });
}

async function unauthenticated(response: Response): Promise<boolean> {
  return response.status === 401 && (await readProblem(response)).code === 'unauthenticated';
}

function withToken(init: ApiInit, token: string): ApiInit {
  const headers = new Headers(init.headers);
  headers.set('authorization', `Bearer ${token}`);
  return { ...init, headers };
}

const drop = (response: Response) => response.body?.cancel().catch(ignore);

export function createDeviceSession(options: DeviceSessionOptions): DeviceSession {
  const { store, key, send } = options;
  const logoutKey = `${key}.logout`;
  const now = options.now ?? Date.now;
  const wait = options.wait ?? ((ms: number) => new Promise<void>((done) => setTimeout(done, ms)));
  const at = (path: string) => new URL(path, options.baseUrl).href;

  // undefined: not loaded yet; null: no session.
  let record: SessionRecord | null | undefined;
  let loading: Promise<SessionRecord | null> | null = null;
  let failedReads = 0;
  let queue: Promise<void> = Promise.resolve();
  let running: Promise<unknown> | null = null;
  let nextRotation = 0;
  // Armed at load, so that a sign-out left pending before a quit goes out in this run.
  let logoutArmed = true;
  let logoutRun: Promise<void> | null = null;
  // Counts the writes of the pending-sign-out key, so that a re-send in flight sees a newer one.
  let logoutWrites = 0;

  function load(): Promise<SessionRecord | null> {
    if (record !== undefined) return Promise.resolve(record);
    loading ??= (async () => {
      let text: string | null;
      try {
        text = await store.get(key);
      } catch (error) {
        failedReads += 1;
        if (failedReads < READ_FAILURES_AS_ABSENT) throw error;
        text = null;
      }
      // A sign-in captured meanwhile wins over what the store held before it.
      if (record === undefined) record = parseRecord(text);
      return record;
    })().finally(() => {
      loading = null;
    });
    return loading;
  }

  async function save(next: SessionRecord): Promise<void> {
    record = next;
    const text = JSON.stringify(next);
    try {
      await store.set(key, text);
    } catch {
      try {
        await store.set(key, text);
      } catch (error) {
        console.error('[auth] токен сессии не записан: после перезапуска понадобится вход', String(error));
        await store.remove(key).catch(ignore);
      }
    }
  }

  async function forget(token: string): Promise<void> {
    if (record?.token !== token) return;
    record = null;
    await store.remove(key).catch(ignore);
  }

  // A record whose token differs from the refused one: from memory, else from the store.
  async function replacementFor(refused: string): Promise<SessionRecord | null> {
    if (record && record.token !== refused) return record;
    let stored: SessionRecord | null = null;
    try {
      stored = parseRecord(await store.get(key));
    } catch {
      return null;
    }
    if (!stored || stored.token === refused) return null;
    record = stored;
    return stored;
  }

  // Sign-ins, second-factor checks and rotations run one after another, in the order they came.
  function exclusive<T>(operation: () => Promise<T>): Promise<T> {
    const result = queue.then(() => {
      const started = operation();
      running = started;
      const ended = () => {
        if (running === started) running = null;
      };
      started.then(ended, ended);
      return started;
    });
    queue = result.then(ignore, ignore);
    return result;
  }

  async function awaitRunning(limitMs?: number): Promise<void> {
    const current = running;
    if (!current) return;
    const ended = current.then(ignore, ignore);
    await (limitMs === undefined ? ended : Promise.race([ended, wait(limitMs)]));
  }

  async function authorisedSend(url: string, init: ApiInit, inExclusive = false): Promise<Response> {
    if (!inExclusive) await awaitRunning(REPLACEMENT_WAIT_MS);
    let current: SessionRecord | null;
    try {
      current = await load();
    } catch {
      return networkProblem();
    }
    if (!current) {
      resendLogout();
      return noSession();
    }
    const response = await send(url, withToken(init, current.token));
    if (!(await unauthenticated(response))) return response;

    if (!inExclusive) await awaitRunning();
    const replacement = await replacementFor(current.token);
    if (!replacement) {
      await forget(current.token);
      return response;
    }
    await drop(response);
    const again = await send(url, withToken(init, replacement.token));
    if (await unauthenticated(again)) await forget(replacement.token);
    return again;
  }

  // The answer handed on has no session token: it goes to the store instead.
  async function capture(response: Response): Promise<Response> {
    if (!response.ok) return response;
    const text = await response.text();
    const headers = new Headers(response.headers);
    headers.delete('content-length');
    headers.delete('content-encoding');
    const rebuilt = (body: string) => new Response(NULL_BODY.has(response.status) ? null : body, {
      status: response.status,
      statusText: response.statusText,
      headers,
    });
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return rebuilt(text);
    }
    if (!isObject(value) || typeof value.session_token !== 'string') return rebuilt(text);
    const { session_token: token, expires_at: _expires, ...rest } = value;
    const level = rest.level === undefined || rest.level === null ? '' : String(rest.level);
    await save({ token, level, issuedAt: now() });
    return rebuilt(JSON.stringify(rest));
  }

  async function signIn(url: URL, init: ApiInit): Promise<Response> {
    const headers = new Headers(init.headers);
    headers.delete('authorization');
    let body = init.body;
    try {
      const parsed: unknown = JSON.parse(String(init.body ?? '{}'));
      if (isObject(parsed)) body = JSON.stringify({ ...parsed, device: await options.device() });
    } catch {
      // Not JSON: sent as it stands, and the server says what is wrong with it.
    }
    return capture(await send(new URL(DEVICE_SIGN_IN, url.origin).href, { ...init, headers, body }));
  }

  function rotationDue(): boolean {
    return !!record && record.level === 'mfa' && now() - record.issuedAt >= ROTATION_PERIOD_MS
      && now() >= nextRotation && options.canRotate();
  }

  async function rotate(): Promise<void> {
    // The token current when it runs: a sign-in queued before it may have replaced the old one.
    const current = record;
    if (!current || current.level !== 'mfa') return;
    const response = await send(at(REFRESH), { method: 'POST', headers: { authorization: `Bearer ${current.token}` } });
    if (response.ok) {
      let value: unknown;
      try {
        value = await response.json();
      } catch {
        return;
      }
      if (isObject(value) && typeof value.session_token === 'string') {
        await save({ token: value.session_token, level: current.level, issuedAt: now() });
      }
      return;
    }
    if (await unauthenticated(response)) {
      if (await replacementFor(current.token)) return;
      await forget(current.token);
      options.onEnded();
    }
  }

  function resendLogout(): void {
    if (!logoutArmed || logoutRun) return;
    logoutArmed = false;
    logoutRun = (async () => {
      const token = await store.get(logoutKey).catch(() => null);
      if (!token) return;
      const writes = logoutWrites;
      const response = await send(at(SIGN_OUT), { method: 'POST', headers: { authorization: `Bearer ${token}` } });
      await drop(response);
      if (response.status >= 500) {
        logoutArmed = true;
        return;
      }
      // A sign-out answered 500 or more while this one was out may have put its own token under
      // the key: removing that would lose it, and its session would stay valid on the server.
      if (logoutWrites !== writes) return;
      await store.remove(logoutKey).catch(ignore);
    })().catch(ignore).finally(() => {
      logoutRun = null;
    });
  }

  async function signOut(url: string, init: ApiInit): Promise<Response> {
    const loaded = await load().catch(() => null);
    const response = await authorisedSend(url, init);
    if (!loaded) return response;
    const token = record?.token ?? loaded.token;
    if (response.status >= 500) {
      logoutWrites += 1;
      logoutArmed = true;
      await store.set(logoutKey, token).catch(ignore);
    }
    await forget(token);
    return response;
  }

  return {
    async fetch(input, init = {}) {
      const url = new URL(input, options.baseUrl);
      const method = (init.method ?? 'GET').toUpperCase();
      const path = url.pathname;
      if (method === 'POST' && path === SIGN_IN) return exclusive(() => signIn(url, init));
      if (method === 'POST' && SECOND_FACTOR_CHECKS.has(path)) {
        return exclusive(async () => capture(await authorisedSend(url.href, init, true)));
      }
      if (method === 'POST' && path === SIGN_OUT) return signOut(url.href, init);
      if (PUBLIC_CALLS.has(path)) {
        const headers = new Headers(init.headers);
        headers.delete('authorization');
        headers.set('origin', options.siteOrigin);
        return send(url.href, { ...init, headers });
      }
      const response = await authorisedSend(url.href, init);
      if (response.ok) {
        resendLogout();
        if (rotationDue()) {
          nextRotation = now() + ROTATION_RETRY_MS;
          exclusive(rotate).catch(ignore);
        }
      }
      return response;
    },
  };
}
