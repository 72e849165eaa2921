// Project tokens: short-lived bearer tokens per project (or without one), issued over the session
// and renewed ahead of time only when someone used them.

import { VelmorClient } from '../api/client';
import { VelmorError } from '../api/error';
import type { ApiInit } from '../api/pipeline';
import type { ProjectSignal, SignalName } from '../api/signals';

export const EARLY_MS = 30_000;

export interface TokensOptions {
  baseUrl: string;
  /** The session-scope sender: the token request carries the session. */
  sessionFetch: (url: string, init: ApiInit) => Promise<Response>;
  emit: (name: SignalName, value?: ProjectSignal) => void;
  now?: () => number;
}

export interface ProjectTokens {
  get(projectId?: string | null): Promise<string>;
  refresh(projectId?: string | null): Promise<string>;
  renew(projectId: string | null | undefined, failedToken: string): Promise<string>;
  reissue(projectId?: string | null): Promise<string>;
  clear(): void;
  expiresAt(projectId?: string | null): number | null;
}

interface Entry {
  token: string;
  issuedAt: number;
  expiresAt: number;
  used: boolean;
  timer: ReturnType<typeof setTimeout> | undefined;
}

const ignore = () => {};

function signedOut(): VelmorError {
  const body = { title: 'Signed out', status: 401, code: 'unauthenticated', handled: 'session_expired' };
  return new VelmorError({ status: 401, code: 'unauthenticated', title: 'Signed out', body });
}

export function createTokens(options: TokensOptions): ProjectTokens {
  const now = options.now ?? Date.now;
  // The private client: it only asks for project tokens.
  const client = new VelmorClient({ baseUrl: options.baseUrl, token: '', fetch: (url, init) => options.sessionFetch(url, init ?? {}) });
  const entries = new Map<string, Entry>();
  const issuing = new Map<string, Promise<string>>();
  // Moves on at every `clear`: an issue that started before it is discarded.
  let generation = 0;

  const keyOf = (projectId: string | null | undefined) => projectId ?? '';
  const valid = (entry: Entry | undefined): entry is Entry => !!entry && now() < entry.expiresAt - EARLY_MS;

  function drop(key: string): void {
    clearTimeout(entries.get(key)?.timer);
    entries.delete(key);
  }

  function signal(error: unknown, key: string): void {
    if (!(error instanceof VelmorError)) return;
    if (error.status === 401) options.emit('session-expired');
    else if (error.code === 'mfa_required' || error.code === 'mfa_enrollment_required') options.emit('session-level');
    else if (key !== '' && (error.code === 'permission_denied' || error.status === 404 || error.status === 422)) {
      options.emit('project-unavailable', { projectId: key });
    }
  }

  function issue(key: string): Promise<string> {
    const shared = issuing.get(key);
    if (shared) return shared;
    const started = generation;
    const request = (async () => {
      let answer: { access_token?: unknown; expires_in?: unknown };
      try {
        answer = await client.identity.access_token({ body: key === '' ? {} : { project_id: key } });
      } catch (error) {
        if (generation !== started) throw signedOut();
        signal(error, key);
        throw error;
      }
      if (generation !== started) throw signedOut();
      const issuedAt = now();
      const seconds = typeof answer.expires_in === 'number' ? answer.expires_in : 0;
      const entry: Entry = {
        token: String(answer.access_token),
        issuedAt,
        expiresAt: issuedAt + 1000 * Math.max(1, seconds),
        used: false,
        timer: undefined,
      };
      drop(key);
      entries.set(key, entry);
      entry.timer = setTimeout(() => {
        if (entries.get(key) === entry && entry.used) issue(key).catch(ignore);
      }, Math.max(0, entry.expiresAt - EARLY_MS - now()));
      return entry.token;
    })();
    issuing.set(key, request);
    const done = () => {
      if (issuing.get(key) === request) issuing.delete(key);
    };
    request.then(done, done);
    return request;
  }

  return {
    async get(projectId) {
      const key = keyOf(projectId);
      const entry = entries.get(key);
      if (valid(entry)) {
        entry.used = true;
        return entry.token;
      }
      return issue(key);
    },
    refresh: (projectId) => issue(keyOf(projectId)),
    async renew(projectId, failedToken) {
      const key = keyOf(projectId);
      const entry = entries.get(key);
      if (valid(entry) && entry.token !== failedToken) {
        entry.used = true;
        return entry.token;
      }
      return issue(key);
    },
    async reissue(projectId) {
      const key = keyOf(projectId);
      await issuing.get(key)?.catch(ignore);
      drop(key);
      return issue(key);
    },
    clear() {
      generation += 1;
      issuing.clear();
      for (const key of [...entries.keys()]) drop(key);
    },
    expiresAt: (projectId) => entries.get(keyOf(projectId))?.expiresAt ?? null,
  };
}
