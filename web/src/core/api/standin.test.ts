// @vitest-environment node
// The client and the pipeline against the stand-in API server, with faults scripted through its
// control API.

import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { VelmorClient } from './client';
import { VelmorError } from './error';
import { fieldErrors, newKey, retryAfter } from './helpers';
import { baseFetch, createApiFetch } from './pipeline';
import { createUploads } from './uploads';

interface Logged {
  method: string;
  path: string;
  query: Record<string, string[]>;
  headers: Record<string, string>;
  size: number;
}

interface Standin {
  httpUrl: string;
  close(): Promise<void>;
}

// Loaded at run time: the stand-in is a Node program of its own, outside the page's type world.
const standinSource = new URL('../../../../standin/src/server.ts', import.meta.url).pathname;

let standin: Standin;
let base: string;

beforeAll(async () => {
  const { startStandin } = await import(/* @vite-ignore */ standinSource);
  standin = await startStandin({ http: { port: 0 } });
  base = standin.httpUrl;
});

afterAll(() => standin.close());

const control = (path: string, body?: unknown) =>
  fetch(`${base}/_control/${path}`, {
    method: body === undefined && path === 'log' ? 'GET' : 'POST',
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
const script = (method: string, path: string, answers: unknown[]) => control('script', { method, path, answers });
const log = async (path: string): Promise<Logged[]> =>
  ((await (await control('log')).json()) as Logged[]).filter((entry) => entry.path === path);

let client: VelmorClient;
let apiFetch: ReturnType<typeof createApiFetch>;
let signals: string[];
let sleeps: number[];

beforeEach(async () => {
  await control('reset', {});
  const login = await fetch(`${base}/v1/auth/device/login`, {
    method: 'POST',
    body: JSON.stringify({ email: 'demo@velmor.test', password: 'demo-password' }),
  });
  const { session_token: session } = await login.json();
  // Project tokens straight from the server, a new one for every request.
  const issue = async (projectId: string | null) => {
    const answer = await fetch(`${base}/v1/auth/token`, {
      method: 'POST',
      headers: { authorization: `Bearer ${session}` },
      body: JSON.stringify({ project_id: projectId }),
    });
    return (await answer.json()).access_token as string;
  };
  signals = [];
  sleeps = [];
  apiFetch = createApiFetch({
    baseUrl: base,
    sessionFetch: (url, init) => {
      const headers = new Headers(init.headers);
      headers.set('authorization', `Bearer ${session}`);
      return baseFetch(url, { ...init, headers });
    },
    tokens: { get: issue, renew: issue, reissue: issue },
    stepUp: { hasHandler: () => false, request: async () => false },
    emit: (name) => signals.push(name),
    emitProject: (name, projectId) => signals.push(`${name} ${projectId}`),
    activeProject: () => 'p1',
    sleep: async (ms) => {
      sleeps.push(ms);
    },
    random: () => 0,
  });
  client = new VelmorClient({ baseUrl: base, token: '', fetch: apiFetch });
});

const failure = (call: Promise<unknown>) => call.then(() => undefined, (error: unknown) => error as VelmorError);

describe('against the stand-in', () => {
  test('a refused token is renewed once and the call repeated', async () => {
    await script('GET', '/v1/projects/p1/members', [{ status: 401, code: 'unauthenticated' }]);
    const members = await client.tenancy.list_members({ project_id: 'p1' });
    expect(members.map((m: { user_id: string }) => m.user_id)).toEqual(['u1', 'u2', 'u3']);
    const sent = await log('/v1/projects/p1/members');
    expect(sent).toHaveLength(2);
    expect(sent[0]!.headers.authorization).not.toBe(sent[1]!.headers.authorization);
    expect(signals).toEqual([]);
    expect((await client.identity.session_info()).email).toBe('demo@velmor.test');
  });

  test('a rate-limited read waits and repeats; a rate-limited write reports the wait', async () => {
    await script('GET', '/v1/projects/p1/tags', [{ status: 429, code: 'rate_limited', retryAfter: 2 }]);
    expect(await client.messaging.list_tags({ project_id: 'p1' })).toHaveLength(2);
    expect(sleeps).toEqual([2000]);

    await script('POST', '/v1/projects/p1/tags', [{ status: 429, code: 'rate_limited', retryAfter: 75 }]);
    const error = await failure(client.messaging.create_tag({ project_id: 'p1', body: { name: 'New' } }, { idempotencyKey: newKey() }));
    expect(error).toMatchObject({ status: 429, code: 'rate_limited' });
    expect(retryAfter(error)).toBe(75);
    expect(await log('/v1/projects/p1/tags')).toHaveLength(3);
  });

  test('a read answered 503 is repeated once', async () => {
    const unavailable = { status: 503, code: 'dependency_unavailable' };
    await script('GET', '/v1/projects/p1', [unavailable]);
    expect((await client.tenancy.get_project({ project_id: 'p1' })).name).toBe('Velmor Demo');
    await script('GET', '/v1/projects/p1', [unavailable, unavailable]);
    expect(await failure(client.tenancy.get_project({ project_id: 'p1' }))).toMatchObject({ status: 503 });
    expect(await log('/v1/projects/p1')).toHaveLength(4);
  });

  test('a keyed write whose connection dropped is sent once more with the same key', async () => {
    await script('POST', '/v1/projects/p1/tags', [{ drop: 'after' }]);
    const key = newKey();
    const tag = await client.messaging.create_tag({ project_id: 'p1', body: { name: 'Once' } }, { idempotencyKey: key });
    expect(tag.name).toBe('Once');
    const sent = await log('/v1/projects/p1/tags');
    expect(sent.map((entry) => entry.headers['idempotency-key'])).toEqual([key, key]);
    const names = (await client.messaging.list_tags({ project_id: 'p1' })).map((t: { name: string }) => t.name);
    expect(names.filter((name: string) => name === 'Once')).toHaveLength(1);
    expect(signals).toEqual(['project-mutated p1']);

    await script('POST', '/v1/projects/p1/tags', [{ drop: 'before' }]);
    const unkeyed = await failure(client.messaging.create_tag({ project_id: 'p1', body: { name: 'Lost' } }));
    expect(unkeyed).toMatchObject({ status: 503, code: 'network_error', title: 'Network error' });
    expect(await log('/v1/projects/p1/tags')).toHaveLength(4);
  });

  test('an HTML answer to a JSON call is refused', async () => {
    await script('GET', '/v1/projects/p1/tags', [{ html: true }, { html: true }]);
    const error = await failure(client.messaging.list_tags({ project_id: 'p1' }));
    expect(error).toBeInstanceOf(VelmorError);
    expect(error).toMatchObject({ status: 502, code: 'dependency_unavailable', title: 'Unexpected HTML response' });
    expect(await log('/v1/projects/p1/tags')).toHaveLength(2);
  });

  test('field errors and request ids reach the caller', async () => {
    const error = await failure(client.messaging.create_tag({ project_id: 'p1', body: { name: ' ' } }));
    expect(error).toMatchObject({ status: 422, code: 'validation_failed' });
    expect(error!.requestId).toMatch(/^req_/);
    expect(fieldErrors(error)).toEqual({ name: 'Required' });
  });

  test('a file is uploaded with its query, type and key, under the project\'s token', async () => {
    const { uploadFile } = createUploads(apiFetch, base);
    const progress: number[] = [];
    const file = new Blob(['0123456789'], { type: 'image/png' });
    const stored = await uploadFile('p1', file, { kind: 'attachment', name: '', onProgress: (f) => progress.push(f) });
    expect(stored).toMatchObject({ kind: 'attachment', size: 10, content_type: 'image/png', name: null });
    const [sent] = await log('/v1/projects/p1/files');
    expect(Object.keys(sent!.query)).toEqual(['kind', 'file_id']);
    expect(sent!.query.file_id).toEqual([stored.id]);
    expect(sent!.headers['idempotency-key']).toBeTruthy();
    expect(sent!.headers['x-velmor-project']).toBeUndefined();
    expect(progress).toEqual([0, 1]);
  });
});
