import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { TOTP_SECRETS } from '../src/state.js';
import { totp } from '../src/totp.js';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();
const call = (method: string, path: string, body?: unknown, token?: string) => callJson(standin.base(), method, path, body, token);
const control = (path: string, body: unknown) => fetch(`${standin.base()}/_control/${path}`, {
  method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
});

const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };
const IVAN = { email: 'ivan@velmor.test', password: 'ivan-password' };

async function signIn(account: { email: string; password: string }, device: unknown = { name: 'Dana’s Mac', platform: 'macos' }) {
  return (await call('POST', '/v1/auth/device/login', { ...account, device })).body.session_token as string;
}
const stepUp = (session: string) =>
  call('POST', '/v1/auth/step-up/totp', { code: totp(TOTP_SECRETS.u1!, Date.now()), scope: 'security' }, session);
const token = async (session: string, projectId: string | null) =>
  (await call('POST', '/v1/auth/token', { project_id: projectId }, session)).body.access_token as string;

describe('factors', () => {
  test('the demo account: the app, a passkey, two codes; changes want a step-up; the last factor stays', async () => {
    const session = await signIn(DEMO);
    const factors = (await call('GET', '/v1/auth/mfa/factors', undefined, session)).body;
    assert.equal(factors.totp, true);
    assert.equal(factors.recovery_codes_left, 2);
    assert.deepEqual(factors.passkeys.map((p: { name: string }) => p.name), ['MacBook Touch ID']);

    assert.equal((await call('DELETE', '/v1/auth/mfa/totp', undefined, session)).body.code, 'step_up_required');
    assert.equal((await stepUp(session)).status, 204);
    assert.equal((await call('DELETE', '/v1/auth/mfa/totp', undefined, session)).status, 204);
    assert.equal((await call('DELETE', '/v1/auth/mfa/totp', undefined, session)).body.code, 'not_found');
    const passkey = factors.passkeys[0].id;
    assert.equal((await call('DELETE', `/v1/auth/mfa/passkeys/${passkey}`, undefined, session)).body.code, 'last_factor');
    const codes = (await call('POST', '/v1/auth/mfa/recovery/regenerate', undefined, session)).body.recovery_codes;
    assert.equal(codes.length, 10);
    assert.equal((await call('GET', '/v1/auth/mfa/factors', undefined, session)).body.recovery_codes_left, 10);
  });

  test('the password: wrong, weak with its reason, then changed with the other sessions ended', async () => {
    const session = await signIn(DEMO);
    const other = await signIn(DEMO);
    const otherToken = await token(other, 'p1');
    await stepUp(session);
    const change = (current: string, next: string) =>
      call('POST', '/v1/auth/password/change', { current_password: current, new_password: next }, session);
    assert.equal((await change('nope', 'fresh-secret-42')).body.code, 'invalid_credentials');
    const weak = await change(DEMO.password, 'demodemodemo');
    assert.deepEqual([weak.body.code, weak.body.detail], ['weak_password', 'Password is too similar to the email']);
    assert.equal((await change(DEMO.password, 'fresh-secret-42')).status, 204);
    assert.equal((await call('GET', '/v1/auth/session', undefined, other)).status, 401);
    assert.equal((await call('GET', '/v1/projects/p1/tags', undefined, otherToken)).status, 401);
    assert.equal((await call('GET', '/v1/auth/session', undefined, session)).status, 200);
  });
});

describe('sessions', () => {
  test('listed newest first with what each device said; ending one ends its project tokens at once', async () => {
    const session = await signIn(IVAN);
    const browser = (await call('POST', '/v1/auth/login', IVAN)).body;
    assert.equal(browser.level, 'mfa');
    const list = (await call('GET', '/v1/auth/sessions', undefined, session)).body;
    assert.equal(list.length, 2);
    const mine = list.find((s: { current: boolean }) => s.current);
    assert.deepEqual([mine.kind, mine.device_name, mine.device_platform], ['device', 'Dana’s Mac', 'macos']);
    assert.equal(mine.ip, '127.0.0.1');

    const second = await signIn(IVAN, { name: 'Office PC', platform: 'windows' });
    const access = await token(second, 'p1');
    const target = (await call('GET', '/v1/auth/sessions', undefined, session)).body.find((s: { device_name: string }) => s.device_name === 'Office PC');
    assert.equal((await call('DELETE', `/v1/auth/sessions/${target.id}`, undefined, session)).status, 204);
    assert.equal((await call('GET', '/v1/projects/p1/tags', undefined, access)).status, 401);
    assert.equal((await call('DELETE', `/v1/auth/sessions/${target.id}`, undefined, session)).body.code, 'not_found');
    assert.deepEqual((await call('POST', '/v1/auth/logout-all', { keep_current: true }, session)).body, { revoked: 1 });
    assert.equal((await call('GET', '/v1/auth/sessions', undefined, session)).body.length, 1);
  });

  test('the control action ends every session of an account and its tokens', async () => {
    const session = await signIn(IVAN);
    const access = await token(session, 'p1');
    assert.equal((await control('sessions/end', { email: IVAN.email })).status, 204);
    assert.equal((await call('GET', '/v1/auth/session', undefined, session)).status, 401);
    assert.equal((await call('GET', '/v1/projects/p1/tags', undefined, access)).status, 401);
  });
});

test('the security log: pages of the seeded entries, then the new ones on top', async () => {
  const session = await signIn(DEMO);
  const account = await token(session, null);
  const first = (await call('GET', '/v1/audit/mine?limit=50', undefined, account)).body;
  assert.equal(first.items.length, 50);
  assert.equal(first.next_before_seq, first.items.at(-1).seq);
  const second = (await call('GET', `/v1/audit/mine?limit=50&before_seq=${first.next_before_seq}`, undefined, account)).body;
  assert.equal(second.next_before_seq, null);
  const all = [...first.items, ...second.items];
  assert.equal(new Set(all.map((entry: { action: string }) => entry.action)).size, 18);
  // An outcome agrees with what was done: a staff bot link that had expired did not succeed.
  const links: { outcome: string; changes: { linked: boolean } }[] = all.filter((entry: { action: string }) => entry.action === 'staffbot.link');
  assert.ok(links.some((entry) => !entry.changes.linked));
  for (const entry of links) assert.equal(entry.outcome, entry.changes.linked ? 'success' : 'failure');
  await stepUp(session);
  const top = (await call('GET', '/v1/audit/mine?limit=1', undefined, account)).body.items[0];
  assert.deepEqual([top.action, top.changes], ['identity.session.step_up', { method: 'totp', scope: 'security' }]);
});

test('the staff bot: a one-time link bound by "Start", unlinked; "not set up" refuses links', async () => {
  const account = await token(await signIn(DEMO), null);
  const link = (await call('POST', '/v1/me/staff-bot/link', undefined, account)).body;
  assert.match(link.url, /^https:\/\/t\.me\/\w+\?start=/);
  assert.ok(Math.abs(Date.parse(link.expires_at) - Date.now() - 15 * 60_000) < 5000);
  assert.equal((await control('staffbot', { action: 'start', email: DEMO.email, username: 'dana' })).status, 204);
  const status = (await call('GET', '/v1/me/staff-bot', undefined, account)).body;
  assert.deepEqual([status.linked, status.username], [true, 'dana']);
  assert.equal((await control('staffbot', { action: 'start', email: DEMO.email })).status, 409);
  assert.equal((await call('DELETE', '/v1/me/staff-bot', undefined, account)).status, 204);
  assert.equal((await call('GET', '/v1/me/staff-bot', undefined, account)).body.linked, false);
  await control('staffbot', { action: 'unconfigured' });
  assert.equal((await call('POST', '/v1/me/staff-bot/link', undefined, account)).body.code, 'not_found');
});

describe('invitations and projects', () => {
  test('accepted once; revoked ones are gone; a member gets "conflict"', async () => {
    const account = await token(await signIn(DEMO), null);
    const names = async () => (await call('GET', '/v1/invitations', undefined, account)).body.map((i: { project_name: string }) => i.project_name);
    assert.deepEqual(await names(), ['Кофейня «Зерно»', 'Northwind Travel']);
    assert.deepEqual((await call('POST', '/v1/invitations/inv2/accept', undefined, account)).body, { project_id: 'p5' });
    assert.deepEqual(await names(), ['Кофейня «Зерно»']);
    await control('invitations', { id: 'inv1', status: 'revoked' });
    assert.equal((await call('POST', '/v1/invitations/inv1/accept', undefined, account)).body.code, 'not_found');
    await control('invitations', { id: 'inv1', status: 'open' });
    await control('membership', { project_id: 'p4', user_id: 'u1', member: true });
    assert.equal((await call('POST', '/v1/invitations/inv1/accept', undefined, account)).body.code, 'conflict');
  });

  test('creating: a trimmed name of 1 to 80, a known region, an approved sign-up; leaving: not the only owner', async () => {
    const account = await token(await signIn(DEMO), null);
    const create = (body: unknown) => call('POST', '/v1/projects', body, account);
    assert.deepEqual((await create({ name: '   ', region: null })).body.errors.map((e: { field: string }) => e.field), ['body.name']);
    assert.equal((await create({ name: 'x'.repeat(81), region: null })).status, 422);
    assert.deepEqual((await create({ name: 'Ok', region: 'XX' })).body.errors.map((e: { field: string }) => e.field), ['body.region']);
    const made = await create({ name: '  Coffee  ', region: 'KZ' });
    assert.deepEqual([made.status, made.body.name, made.body.region], [201, 'Coffee', 'KZ']);

    const kirill = await token(await signIn({ email: 'kirill@velmor.test', password: 'kirill-password-1' }), null);
    assert.equal((await call('POST', '/v1/projects', { name: 'Mine', region: null }, kirill)).body.code, 'signup_not_approved');

    const session = await signIn(DEMO);
    assert.equal((await call('POST', '/v1/projects/p2/leave', undefined, await token(session, 'p2'))).body.code, 'last_owner');
    assert.equal((await call('POST', '/v1/projects/p3/leave', undefined, await token(session, 'p3'))).status, 204);
  });
});
