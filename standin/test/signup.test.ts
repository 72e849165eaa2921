import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEMO_USER } from '../src/state.js';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();
const post = (path: string, body: unknown, token?: string) => callJson(standin.base(), 'POST', path, body, token);

interface Letter { to: string; kind: string; link: string; token?: string }

async function mail(): Promise<Letter[]> {
  return (await fetch(`${standin.base()}/_control/mail`)).json() as Promise<Letter[]>;
}

const clock = (seconds: number) => post('/_control/clock', { seconds });
const login = (email: string, password: string) => post('/v1/auth/device/login', { email, password, device: { name: 'Test', platform: 'macos' } });
const NEW = { email: 'lena@example.com', password: 'Correct horse 7' };

describe('sign-up and confirmation', () => {
  test('a new account waits for its confirmation; only the right password learns it', async () => {
    assert.equal((await post('/v1/auth/register', { ...NEW, locale: 'en', timezone: 'UTC' })).status, 202);
    assert.equal((await login(NEW.email, 'wrong password')).body.code, 'invalid_credentials');
    assert.equal((await login(NEW.email, NEW.password)).body.code, 'email_not_verified');

    const [letter] = await mail();
    assert.equal(letter!.kind, 'confirm');
    assert.equal(letter!.link, `/verify-email?token=${letter!.token}`);
    assert.equal((await post('/v1/auth/email/verify', { token: letter!.token })).status, 200);
    assert.equal((await post('/v1/auth/email/verify', { token: letter!.token })).body.code, 'invalid_token');
    assert.equal((await login(NEW.email, NEW.password)).status, 200);
  });

  test('register, resend and reset answer alike for known and unknown addresses', async () => {
    const pairs: [string, Record<string, unknown>][] = [
      ['/v1/auth/register', { password: 'Correct horse 7', locale: 'ru', timezone: 'UTC' }],
      ['/v1/auth/email/resend', {}],
      ['/v1/auth/password/reset/request', {}],
    ];
    for (const [path, extra] of pairs) {
      const known = await post(path, { ...extra, email: DEMO_USER.email });
      const unknown = await post(path, { ...extra, email: `nobody${path.length}@example.com` });
      assert.deepEqual(known, unknown, path);
    }
  });

  test('only the latest confirmation link works, and only for 24 hours', async () => {
    await post('/v1/auth/register', { ...NEW, locale: 'en', timezone: 'UTC' });
    await post('/v1/auth/email/resend', { email: NEW.email });
    const [first, second] = await mail();
    assert.equal((await post('/v1/auth/email/verify', { token: first!.token })).body.code, 'invalid_token');
    await clock(24 * 3600 + 1);
    assert.equal((await post('/v1/auth/email/verify', { token: second!.token })).body.code, 'invalid_token');
  });

  test('three letters per 15 minutes, for any address', async () => {
    for (const email of ['nina@velmor.test', 'nobody@example.com']) {
      for (let i = 0; i < 3; i += 1) assert.equal((await post('/v1/auth/email/resend', { email })).status, 202);
      const limited = await post('/v1/auth/email/resend', { email });
      assert.equal(limited.status, 429);
      assert.equal(limited.body.code, 'rate_limited');
      assert.equal(limited.retryAfter, String(limited.body.retry_after));
      assert.ok(limited.body.retry_after > 890 && limited.body.retry_after <= 900);
    }
    await clock(15 * 60);
    assert.equal((await post('/v1/auth/email/resend', { email: 'nina@velmor.test' })).status, 202);
  });

  test('weak passwords are refused in words the page reads', async () => {
    const cases: [string, string][] = [
      ['short1', 'characters long'],
      ['aaaaaaaaaaaaa', 'repetitive'],
      ['LENA@example.com', 'email'],
    ];
    for (const [password, words] of cases) {
      const answer = await post('/v1/auth/register', { email: NEW.email, password, locale: 'en', timezone: 'UTC' });
      assert.equal(answer.body.code, 'weak_password', password);
      assert.match(answer.body.detail.toLowerCase(), new RegExp(words), password);
    }
    assert.equal((await post('/v1/auth/register', { email: 'lena@', password: NEW.password })).body.code, 'validation_failed');
    assert.deepEqual(await mail(), []);
  });
});

describe('password reset', () => {
  async function resetLink(): Promise<string> {
    await post('/v1/auth/password/reset/request', { email: DEMO_USER.email });
    return (await mail()).at(-1)!.token!;
  }

  test('a link sets the password once and ends every session', async () => {
    const session = (await login(DEMO_USER.email, DEMO_USER.password)).body.session_token as string;
    const token = await resetLink();
    assert.equal((await post('/v1/auth/password/reset/confirm', { token, password: 'New horse 77' })).status, 200);
    assert.equal((await callJson(standin.base(), 'GET', '/v1/auth/session', undefined, session)).status, 401);
    assert.equal((await post('/v1/auth/password/reset/confirm', { token, password: 'Other horse 8' })).body.code, 'invalid_token');
    assert.equal((await login(DEMO_USER.email, DEMO_USER.password)).body.code, 'invalid_credentials');
    assert.equal((await login(DEMO_USER.email, 'New horse 77')).status, 200);
  });

  test('a link ends after an hour; a weak password leaves it unspent', async () => {
    const token = await resetLink();
    assert.equal((await post('/v1/auth/password/reset/confirm', { token, password: 'aaaaaaaaaaaa' })).body.code, 'weak_password');
    await clock(3601);
    assert.equal((await post('/v1/auth/password/reset/confirm', { token, password: 'New horse 77' })).body.code, 'invalid_token');
    assert.equal((await post('/v1/auth/password/reset/confirm', { password: 'New horse 77' })).body.code, 'validation_failed');
  });
});
