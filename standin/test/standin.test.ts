import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startStandin, type LoggedRequest, type Standin } from '../src/server.js';
import { DEMO_USER } from '../src/state.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const dev = join(root, '.dev');

let standin: Standin;
let base: string;
let web: string;

before(async () => {
  if (!existsSync(join(dev, 'localhost.pem'))) execFileSync(join(root, 'scripts/dev-ca.sh'));
  web = mkdtempSync(join(tmpdir(), 'standin-web-'));
  writeFileSync(join(web, 'index.html'), '<!doctype html><title>Velmor</title>');
  standin = await startStandin({
    http: { port: 0 },
    https: { port: 0, cert: join(dev, 'localhost.pem'), key: join(dev, 'localhost.key') },
    webRoot: web,
  });
  base = standin.httpUrl!;
});

after(async () => {
  await standin.close();
  rmSync(web, { recursive: true, force: true });
});

beforeEach(async () => {
  await fetch(`${base}/_control/reset`, { method: 'POST' });
});

async function call(method: string, path: string, options: { token?: string; body?: unknown; headers?: Record<string, string> } = {}) {
  const response = await fetch(base + path, {
    method,
    headers: {
      ...(options.token ? { authorization: `Bearer ${options.token}` } : {}),
      ...(options.body !== undefined ? { 'content-type': 'application/json' } : {}),
      ...options.headers,
    },
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const text = await response.text();
  return { status: response.status, headers: response.headers, body: text ? JSON.parse(text) : undefined };
}

async function signIn(): Promise<string> {
  const { body } = await call('POST', '/v1/auth/device/login', { body: { ...DEMO_USER, device: { name: 'Test', platform: 'macos' } } });
  return body.session_token;
}

async function projectToken(session: string, projectId: string | null): Promise<string> {
  const { body } = await call('POST', '/v1/auth/token', { token: session, body: { project_id: projectId } });
  return body.access_token;
}

describe('origins', () => {
  test('the API answers over https with the local certificate and over http, and the page is served at "/"', async () => {
    const ca = readFileSync(join(dev, 'ca.pem'));
    const secure = await new Promise<{ status: number; body: string }>((done, fail) => {
      const port = new URL(standin.httpsUrl!).port;
      httpsRequest({ host: 'localhost', port, path: '/v1/auth/session', ca }, (response) => {
        let body = '';
        response.on('data', (chunk) => (body += chunk));
        response.on('end', () => done({ status: response.statusCode!, body }));
      }).on('error', fail).end();
    });
    assert.equal(secure.status, 401);
    assert.equal(JSON.parse(secure.body).code, 'unauthenticated');

    for (const path of ['/', '/projects/p1/conversations', '/../../etc/passwd']) {
      const page = await fetch(base + path);
      assert.equal(page.status, 200, path);
      assert.match(await page.text(), /<title>Velmor<\/title>/, path);
    }
  });
});

describe('the API', () => {
  test('refuses calls without the right credentials', async () => {
    const session = await signIn();
    const p1 = await projectToken(session, 'p1');
    const cases: [string, string, string | undefined, number, string][] = [
      ['GET', '/v1/auth/session', undefined, 401, 'unauthenticated'],
      ['GET', '/v1/projects/p1/members', undefined, 401, 'unauthenticated'],
      ['GET', '/v1/projects/p1/members', session, 401, 'unauthenticated'],
      ['GET', '/v1/projects/p2/members', p1, 403, 'permission_denied'],
      ['GET', '/v1/projects/p1/nothing-here', p1, 404, 'not_found'],
    ];
    for (const [method, path, token, status, code] of cases) {
      const answer = await call(method, path, token ? { token } : {});
      assert.equal(answer.status, status, `${method} ${path}`);
      assert.equal(answer.body.code, code, `${method} ${path}`);
      assert.equal(answer.headers.get('content-type'), 'application/problem+json');
      assert.equal(answer.body.request_id, answer.headers.get('x-request-id'));
    }
    assert.equal((await call('GET', '/v1/projects/p1/members', { token: p1 })).status, 200);
    assert.deepEqual((await call('GET', '/v1/projects', { token: p1 })).body.map((p: { id: string }) => p.id), ['p1', 'p2', 'p3']);
  });

  test('signs in with the sample user and reports field errors', async () => {
    const wrong = await call('POST', '/v1/auth/device/login', { body: { email: DEMO_USER.email, password: 'nope' } });
    assert.equal(wrong.body.code, 'invalid_credentials');
    const incomplete = await call('POST', '/v1/auth/device/login', { body: { email: '' } });
    assert.equal(incomplete.status, 422);
    assert.deepEqual(incomplete.body.errors.map((e: { field: string }) => e.field), ['body.email', 'body.password']);

    const session = await signIn();
    const info = await call('GET', '/v1/auth/session', { token: session });
    assert.equal(info.body.email, DEMO_USER.email);
    const refreshed = await call('POST', '/v1/auth/device/refresh', { token: session });
    assert.equal((await call('GET', '/v1/auth/session', { token: session })).status, 401);
    assert.equal((await call('GET', '/v1/auth/session', { token: refreshed.body.session_token })).status, 200);
  });

  test('answers a repeated keyed write once', async () => {
    const token = await projectToken(await signIn(), 'p1');
    const write = (name: string) =>
      call('POST', '/v1/projects/p1/tags', { token, body: { name }, headers: { 'idempotency-key': 'k-1' } });
    const first = await write('Returning');
    const again = await write('Returning');
    assert.equal(first.status, 201);
    assert.equal(again.status, 201);
    assert.deepEqual(again.body, first.body);
    assert.equal(again.headers.get('idempotent-replayed'), 'true');
    assert.equal((await write('Other')).body.code, 'idempotency_key_reused');
    const tags = await call('GET', '/v1/projects/p1/tags', { token });
    assert.equal(tags.body.filter((tag: { name: string }) => tag.name === 'Returning').length, 1);
  });
});

describe('the control API', () => {
  test('plays a scripted sequence, then answers normally, and logs what it received', async () => {
    const token = await projectToken(await signIn(), 'p1');
    await call('POST', '/_control/script', {
      body: {
        method: 'GET',
        path: '/v1/projects/p1/tags',
        answers: [{ status: 429, code: 'rate_limited', retryAfter: 7 }, { status: 503, code: 'unavailable' }],
      },
    });
    const statuses = [];
    for (let i = 0; i < 3; i += 1) statuses.push(await call('GET', '/v1/projects/p1/tags?limit=5', { token }));
    assert.deepEqual(statuses.map((s) => s.status), [429, 503, 200]);
    assert.equal(statuses[0]!.headers.get('retry-after'), '7');
    assert.equal(statuses[0]!.body.code, 'rate_limited');

    const log: LoggedRequest[] = (await call('GET', '/_control/log')).body;
    const tags = log.filter((entry) => entry.path === '/v1/projects/p1/tags');
    assert.equal(tags.length, 3);
    assert.deepEqual(tags[0]!.query, { limit: ['5'] });
    assert.equal(tags[0]!.headers.authorization, `Bearer ${token}`);
  });

  test('drops a connection before or after handling the request', async () => {
    const token = await projectToken(await signIn(), 'p1');
    await call('POST', '/_control/script', {
      body: { method: 'POST', path: '/v1/projects/p1/tags', answers: [{ drop: 'before' }, { drop: 'after' }] },
    });
    const write = (name: string) => call('POST', '/v1/projects/p1/tags', { token, body: { name } });
    await assert.rejects(write('Lost'), TypeError);
    await assert.rejects(write('Kept'), TypeError);
    const names = (await call('GET', '/v1/projects/p1/tags', { token })).body.map((tag: { name: string }) => tag.name);
    assert.ok(!names.includes('Lost'));
    assert.ok(names.includes('Kept'));
  });

  test('delays an answer', async () => {
    await call('POST', '/_control/script', {
      body: { method: 'GET', path: '/v1/auth/session', answers: [{ delayMs: 300, pass: true }] },
    });
    const started = Date.now();
    const answer = await call('GET', '/v1/auth/session');
    assert.ok(Date.now() - started >= 280);
    assert.equal(answer.status, 401);
  });
});
