import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SAMPLE_FACTORS } from '../src/factors.js';
import { SAMPLE_SIGNUPS } from '../src/signups.js';
import { DEMO_USER } from '../src/state.js';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();
const call = (method: string, path: string, token?: string, body?: unknown) => callJson(standin.base(), method, path, body, token);

async function signIn(email: string, password: string): Promise<string> {
  const answer = await call('POST', '/v1/auth/device/login', undefined, { email, password, device: { name: 'Test', platform: 'macos' } });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body.session_token as string;
}

const admin = () => signIn(DEMO_USER.email, DEMO_USER.password);

interface Row { user_id: string; email: string; email_verified: boolean; created_at: string; decided_at: string | null }

async function all(token: string, state: string): Promise<Row[]> {
  const rows: Row[] = [];
  let after: string | undefined;
  do {
    const answer = await call('GET', `/v1/auth/admin/signups?state=${state}&limit=10${after ? `&after=${after}` : ''}`, token);
    assert.equal(answer.status, 200);
    rows.push(...answer.body.items);
    after = answer.body.next;
  } while (after);
  return rows;
}

describe('sign-up status', () => {
  for (const [who, email, password, expected] of [
    ['the administrator', DEMO_USER.email, DEMO_USER.password, { state: 'approved', platform_admin: true }],
    ['an account from before the review', 'ivan@velmor.test', 'ivan-password', { state: 'approved', platform_admin: false }],
    ['a sign-up under review', SAMPLE_SIGNUPS.pending.email, SAMPLE_SIGNUPS.pending.password, { state: 'pending', platform_admin: false }],
    ['a declined sign-up', SAMPLE_SIGNUPS.rejected.email, SAMPLE_SIGNUPS.rejected.password, { state: 'rejected', platform_admin: false }],
  ] as const) {
    test(who, async () => {
      assert.deepEqual((await call('GET', '/v1/auth/signup', await signIn(email, password))).body, expected);
    });
  }

  test('a sign-in still waiting for its second factor sees neither status nor list', async () => {
    const partial = await signIn(SAMPLE_FACTORS.app.email, SAMPLE_FACTORS.app.password);
    assert.equal((await call('GET', '/v1/auth/signup', partial)).status, 403);
    assert.equal((await call('GET', '/v1/auth/admin/signups?state=pending', partial)).status, 403);
  });
});

describe('sign-up review', () => {
  test('pages of the pending list: newest first, each row once, over 25 in all', async () => {
    const token = await admin();
    const first = await call('GET', '/v1/auth/admin/signups?state=pending', token);
    assert.equal(first.body.items.length, 25);
    assert.ok(first.body.next);
    const rows = await all(token, 'pending');
    assert.ok(rows.length > 25);
    assert.equal(new Set(rows.map((row) => row.user_id)).size, rows.length);
    const times = rows.map((row) => row.created_at);
    assert.deepEqual(times, [...times].sort().reverse());
    assert.ok(rows.some((row) => !row.email_verified) && rows.some((row) => row.email_verified));
    assert.ok(rows.some((row) => /[а-я]/.test(row.email) || row.email.endsWith('mail.example')));
  });

  test('a decision between two pages skips no one', async () => {
    const token = await admin();
    const first = await call('GET', '/v1/auth/admin/signups?state=pending&limit=5', token);
    await call('POST', `/v1/auth/admin/signups/${first.body.items[1].user_id}/approve`, token);
    const second = await call('GET', `/v1/auth/admin/signups?state=pending&limit=5&after=${first.body.next}`, token);
    const everyone = (await all(token, 'pending')).map((row) => row.user_id);
    assert.deepEqual(second.body.items.map((row: Row) => row.user_id), everyone.slice(4, 9));
  });

  test('approve on the declined list moves the row and dates the decision', async () => {
    const token = await admin();
    const [declined] = await all(token, 'rejected');
    const answer = await call('POST', `/v1/auth/admin/signups/${declined!.user_id}/approve`, token);
    assert.equal(answer.status, 200);
    assert.ok(!(await all(token, 'rejected')).some((row) => row.user_id === declined!.user_id));
    const moved = (await all(token, 'approved')).find((row) => row.user_id === declined!.user_id);
    assert.ok(moved && moved.decided_at && moved.decided_at !== declined!.decided_at);
  });

  test('refusals: an unknown account, an administrator, someone who is not one, a bad state', async () => {
    const token = await admin();
    assert.equal((await call('POST', '/v1/auth/admin/signups/nobody/approve', token)).body.code, 'not_found');
    assert.equal((await call('POST', '/v1/auth/admin/signups/u1/reject', token)).body.code, 'conflict');
    const ivan = await signIn('ivan@velmor.test', 'ivan-password');
    const refused = await call('GET', '/v1/auth/admin/signups?state=pending', ivan);
    assert.deepEqual([refused.status, refused.body.code], [403, 'permission_denied']);
    assert.equal((await call('POST', '/v1/auth/admin/signups/us1/approve', ivan)).status, 403);
    assert.equal((await call('GET', '/v1/auth/admin/signups?state=declined', token)).status, 422);
  });

  test('a new sign-up waits for review, and the decision reaches its status', async () => {
    const token = await admin();
    const email = 'new.person@example.com';
    await call('POST', '/v1/auth/register', undefined, { email, password: 'Correct horse 7', locale: 'en', timezone: 'UTC' });
    const row = (await all(token, 'pending')).find((entry) => entry.email === email);
    assert.ok(row && row.email_verified === false);
    await call('POST', `/v1/auth/admin/signups/${row.user_id}/reject`, token);
    assert.ok((await all(token, 'rejected')).some((entry) => entry.user_id === row.user_id));
  });
});

test('a new account never takes a sample user\'s place', async () => {
  await call('POST', '/v1/auth/register', undefined, { email: 'first.new@example.com', password: 'Correct horse 7', locale: 'ru', timezone: 'UTC' });
  assert.equal((await call('GET', '/v1/auth/signup', await admin())).body.platform_admin, true);
});
