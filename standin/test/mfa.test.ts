import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SAMPLE_FACTORS } from '../src/factors.js';
import { DEMO_USER } from '../src/state.js';
import { STEP_S, totpCode } from '../src/totp.js';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();
const call = (method: string, path: string, body?: unknown, token?: string) =>
  callJson(standin.base(), method, path, body, token);

const login = async ({ email, password }: { email: string; password: string }) =>
  (await call('POST', '/v1/auth/device/login', { email, password, device: { name: 'Test', platform: 'macos' } })).body;
const session = (token: string) => call('GET', '/v1/auth/session', undefined, token);
const { app, passkeys, enrol } = SAMPLE_FACTORS;

test('each sign-in answers the level and the methods of its account', async () => {
  const cases: [{ email: string; password: string }, string, string[]][] = [
    [DEMO_USER, 'mfa', []],
    [app, 'password', ['totp', 'recovery_code']],
    [passkeys, 'password', ['passkey', 'recovery_code']],
    [enrol, 'enrollment', []],
  ];
  for (const [account, level, methods] of cases) {
    const answer = await login(account);
    assert.deepEqual([answer.level, answer.methods], [level, methods], account.email);
    assert.equal((await session(answer.session_token)).body.level, level);
  }
});

describe('recovery codes', () => {
  test('a code raises the session under a new token once; the partial token dies', async () => {
    const partial = (await login(app)).session_token;
    const raised = await call('POST', '/v1/auth/mfa/recovery/verify', { code: 'k7m2p-q9r4t' }, partial);
    assert.equal(raised.status, 200);
    assert.equal(raised.body.level, 'mfa');
    assert.notEqual(raised.body.session_token, partial);
    assert.equal((await session(partial)).status, 401);
    assert.equal((await session(raised.body.session_token)).body.level, 'mfa');

    const again = (await login(app)).session_token;
    const second = await call('POST', '/v1/auth/mfa/recovery/verify', { code: 'K7M2PQ9R4T' }, again);
    assert.equal(second.body.code, 'invalid_code');
    assert.equal((await session(again)).body.level, 'password');
  });

  test('five wrong codes lock the checks for 300 s', async () => {
    const partial = (await login(app)).session_token;
    for (let i = 0; i < 5; i += 1) {
      assert.equal((await call('POST', '/v1/auth/mfa/recovery/verify', { code: 'ZZZZZZZZZZ' }, partial)).body.code, 'invalid_code');
    }
    const locked = await call('POST', '/v1/auth/mfa/recovery/verify', { code: app.recovery[1] }, partial);
    assert.equal(locked.status, 429);
    assert.equal(locked.body.retry_after, 300);
  });
});

test('a partial session ends after ten minutes; a full one does not', async () => {
  const partial = (await login(app)).session_token;
  const full = (await login(DEMO_USER)).session_token;
  await call('POST', '/_control/clock', { seconds: 9 * 60 });
  assert.equal((await session(partial)).status, 200);
  await call('POST', '/_control/clock', { seconds: 61 });
  assert.equal((await session(partial)).status, 401);
  assert.equal((await session(full)).status, 200);
});

describe('app enrolment', () => {
  async function enrolApp(account: { email: string; password: string }) {
    const partial = (await login(account)).session_token;
    const setup = await call('POST', '/v1/auth/mfa/totp/setup', undefined, partial);
    assert.equal(Buffer.from(setup.body.secret, 'ascii').length, 32); // 160 bits in base32
    assert.match(setup.body.otpauth_uri, new RegExp(`^otpauth://totp/.+\\?secret=${setup.body.secret}&issuer=Velmor`));
    const step = Math.floor(Date.now() / 1000 / STEP_S);
    assert.equal((await call('POST', '/v1/auth/mfa/totp/confirm', { code: totpCode(setup.body.secret, step + 3) }, partial)).body.code,
      'invalid_code');
    const confirmed = await call('POST', '/v1/auth/mfa/totp/confirm', { code: totpCode(setup.body.secret, step) }, partial);
    assert.equal(confirmed.status, 200);
    assert.equal((await session(partial)).status, 401);
    return { confirmed: confirmed.body, secret: setup.body.secret as string };
  }

  test('a new account gets ten single-use codes and signs in with the app from then on', async () => {
    const { confirmed } = await enrolApp(enrol);
    assert.equal(confirmed.level, 'mfa');
    assert.equal(confirmed.recovery_codes.length, 10);
    for (const code of confirmed.recovery_codes) assert.match(code, /^[A-HJ-NP-Z2-9]{10}$/);
    const next = await login(enrol);
    assert.deepEqual([next.level, next.methods], ['password', ['totp', 'recovery_code']]);
    const used = await call('POST', '/v1/auth/mfa/recovery/verify', { code: confirmed.recovery_codes[9] }, next.session_token);
    assert.equal(used.body.level, 'mfa');
  });

  test('an account that holds codes gets none; a second app is a conflict', async () => {
    const { confirmed } = await enrolApp(passkeys);
    assert.equal(confirmed.recovery_codes, undefined);
    const full = (await login(app)).session_token;
    assert.equal((await call('POST', '/v1/auth/mfa/totp/setup', undefined, full)).body.code, 'conflict');
  });
});
