import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { LoggedRequest } from '../src/server.js';
import { privateStandin } from './private.js';
import { DEMO_USER, TOTP_SECRETS } from '../src/state.js';
import { totp } from '../src/totp.js';

const standin = privateStandin();

async function call(method: string, path: string, options: { token?: string; body?: unknown; key?: string } = {}) {
  const response = await fetch(standin.base() + path, {
    method,
    headers: {
      ...(options.token ? { authorization: `Bearer ${options.token}` } : {}),
      ...(options.key ? { 'idempotency-key': options.key } : {}),
    },
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const text = await response.text();
  return { status: response.status, headers: response.headers, body: text ? JSON.parse(text) : undefined };
}

const DEVICE = { name: 'Рабочий Mac', platform: 'macos' };
const OLGA = { email: 'olga@velmor.test', password: 'olga-password' };
// The code of a sample user's authenticator, `steps` steps from now.
const code = (userId: string, steps = 0) => totp(TOTP_SECRETS[userId]!, Date.now() + steps * 30_000);

const signIn = async (user: object = DEMO_USER) =>
  (await call('POST', '/v1/auth/device/login', { body: { ...user, device: DEVICE } })).body;
const projectToken = async (session: string, projectId: string | null = 'p1') =>
  (await call('POST', '/v1/auth/token', { token: session, body: { project_id: projectId } })).body;

describe('device sign-in', () => {
  test('needs a device of 1 to 64 characters with a platform, and logs it', async () => {
    const cases: [unknown, string[]][] = [
      [undefined, ['body.device.name', 'body.device.platform']],
      ['Mac', ['body.device.name', 'body.device.platform']],
      [{ name: '', platform: 'macos' }, ['body.device.name']],
      [{ name: 'x'.repeat(65), platform: 'macos' }, ['body.device.name']],
      [{ name: 'Mac' }, ['body.device.platform']],
    ];
    for (const [device, fields] of cases) {
      const answer = await call('POST', '/v1/auth/device/login', { body: { ...DEMO_USER, device } });
      assert.equal(answer.status, 422, JSON.stringify(device));
      assert.equal(answer.body.code, 'validation_failed');
      assert.deepEqual(answer.body.errors.map((e: { field: string }) => e.field), fields, JSON.stringify(device));
    }
    const longest = { name: '🔑'.repeat(64), platform: 'macos' };
    const ok = await call('POST', '/v1/auth/device/login', { body: { ...DEMO_USER, device: longest } });
    assert.equal(ok.status, 200);
    assert.equal(ok.body.level, 'mfa');
    assert.match(ok.body.session_token, /^sess_/);
    const log: LoggedRequest[] = (await call('GET', '/_control/log')).body;
    assert.deepEqual(JSON.parse(log.at(-1)!.body).device, longest);
  });

  test('the password-level sample user is lifted to "mfa" by the app code, under a new token', async () => {
    const partial = await signIn(OLGA);
    assert.deepEqual([partial.level, partial.methods], ['password', ['totp']]);
    assert.equal((await call('POST', '/v1/auth/token', { token: partial.session_token, body: {} })).body.code, 'mfa_required');
    assert.equal((await call('GET', '/v1/auth/session', { token: partial.session_token })).body.level, 'password');

    const wrong = await call('POST', '/v1/auth/mfa/totp/verify', { token: partial.session_token, body: { code: '000000' } });
    assert.deepEqual([wrong.status, wrong.body.code], [400, 'invalid_code']);
    const lifted = await call('POST', '/v1/auth/mfa/totp/verify', { token: partial.session_token, body: { code: code('u3') } });
    assert.equal(lifted.status, 200);
    assert.equal(lifted.body.level, 'mfa');
    assert.notEqual(lifted.body.session_token, partial.session_token);
    assert.equal((await call('GET', '/v1/auth/session', { token: partial.session_token })).status, 401);
    assert.equal((await call('GET', '/v1/auth/session', { token: lifted.body.session_token })).body.level, 'mfa');
    assert.deepEqual(
      (await call('GET', '/v1/auth/mfa/factors', { token: lifted.body.session_token })).body,
      { totp: true, passkeys: [], recovery_codes_left: 0 },
    );
  });
});

describe('step-up', () => {
  test('marks the session for the password change and the tokens issued after it for a new API key', async () => {
    const { session_token: session } = await signIn();
    const before = (await projectToken(session)).access_token;
    const change = (key: string) => call('POST', '/v1/auth/password/change', {
      token: session, key, body: { current_password: DEMO_USER.password, new_password: 'a-new-password' },
    });
    const createKey = (token: string, key: string) =>
      call('POST', '/v1/projects/p1/api-keys', { token, key, body: { name: 'CRM export' } });

    assert.equal((await change('k-change')).body.code, 'step_up_required');
    assert.equal((await createKey(before, 'k-key')).body.code, 'step_up_required');

    const badScope = await call('POST', '/v1/auth/step-up/totp', { token: session, body: { code: code('u1'), scope: 'all' } });
    assert.equal(badScope.status, 422);
    const stepUp = await call('POST', '/v1/auth/step-up/totp', { token: session, body: { code: code('u1'), scope: 'security' } });
    assert.equal(stepUp.status, 204);

    // The refused attempts were not kept under their keys: the repeats run.
    const changed = await change('k-change');
    assert.equal(changed.status, 204);
    assert.equal(changed.headers.get('idempotent-replayed'), null);
    assert.equal((await createKey(before, 'k-key')).body.code, 'step_up_required', 'a token from before the step-up');
    const after = (await projectToken(session)).access_token;
    const created = await createKey(after, 'k-key');
    assert.equal(created.status, 201);
    assert.match(created.body.key, /^vk_/);
    // An operation that ran is replayed.
    const again = await createKey(after, 'k-key');
    assert.deepEqual([again.status, again.body, again.headers.get('idempotent-replayed')], [201, created.body, 'true']);
  });

  test('a used step is refused, and the fifth wrong code locks the checks for 300 seconds', async () => {
    const { session_token: session } = await signIn();
    const check = (value: string) => call('POST', '/v1/auth/step-up/totp', { token: session, body: { code: value, scope: 'security' } });
    const current = code('u1');
    assert.equal((await check(current)).status, 204);
    assert.equal((await check(current)).body.code, 'invalid_code', 'the same code again');
    for (let i = 0; i < 3; i += 1) assert.equal((await check('000000')).body.code, 'invalid_code');
    const locked = await check('000000');
    assert.deepEqual([locked.status, locked.body.code, locked.body.retry_after], [429, 'rate_limited', 300]);
    assert.equal(locked.headers.get('retry-after'), '300');
    const stillLocked = await check(code('u1', 1));
    assert.equal(stillLocked.status, 429);
    assert.ok(stillLocked.body.retry_after > 0 && stillLocked.body.retry_after <= 300);
  });
});

describe('the control API for sessions', () => {
  test('sets the lifetime of project tokens', async () => {
    const { session_token: session } = await signIn();
    assert.equal((await projectToken(session)).expires_in, 600);
    assert.equal((await call('POST', '/_control/tokens', { body: { expires_in: 0 } })).status, 204);
    const short = await projectToken(session);
    assert.equal(short.expires_in, 0);
    assert.equal((await call('GET', '/v1/projects/p1/tags', { token: short.access_token })).status, 401);
    await call('POST', '/_control/tokens', { body: { expires_in: 120 } });
    const token = await projectToken(session);
    assert.equal(token.expires_in, 120);
    assert.equal((await call('GET', '/v1/projects/p1/tags', { token: token.access_token })).status, 200);
  });

  test('project tokens live their stated lifetime on the stand-in\'s clock, wherever it is moved', async () => {
    const { session_token: session } = await signIn();
    const tags = (token: string) => call('GET', '/v1/projects/p1/tags', { token });
    for (const seconds of [3600, -7200]) {
      const before = (await projectToken(session)).access_token;
      await call('POST', '/_control/clock', { body: { seconds } });
      const after = await projectToken(session);
      assert.equal(after.expires_in, 600);
      assert.equal((await tags(after.access_token)).status, 200, `a token issued after a move of ${seconds} s`);
      // A token from before a move ahead has run out; one from before a move back lives on.
      assert.equal((await tags(before)).status, seconds > 0 ? 401 : 200, `a token from before a move of ${seconds} s`);
      await call('POST', '/_control/clock', { body: { seconds: 599 } });
      assert.equal((await tags(after.access_token)).status, 200);
      await call('POST', '/_control/clock', { body: { seconds: 2 } });
      assert.equal((await tags(after.access_token)).status, 401);
    }
  });
});
