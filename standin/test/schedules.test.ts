import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();
const call = (method: string, path: string, token?: string, body?: unknown) => callJson(standin.base(), method, path, body, token);

async function tokenFor(email: string, password: string): Promise<string> {
  const login = await call('POST', '/v1/auth/device/login', undefined, { email, password, device: { name: 'Test', platform: 'macos' } });
  return (await call('POST', '/v1/auth/token', login.body.session_token, { project_id: 'p1' })).body.access_token;
}

const OWNER = '/v1/projects/p1/routing/schedules';

test('samples: the project week in Moscow with exceptions, a night-shift team, a team and a member without one', async () => {
  const token = await tokenFor('demo@velmor.test', 'demo-password');
  const project = await call('GET', `${OWNER}/project/p1`, token);
  assert.equal(project.status, 200);
  assert.equal(project.body.week.timezone, 'Europe/Moscow');
  assert.deepEqual(project.body.week.days.mon, [['09:00', '18:00']]);
  assert.equal(Object.keys(project.body.exceptions).length, 4);
  assert.deepEqual((await call('GET', `${OWNER}/team/t1`, token)).body.week.days.sat, [['00:00', '02:00']]);
  for (const path of ['team/t2', 'member/u1']) assert.equal((await call('GET', `${OWNER}/${path}`, token)).body.code, 'not_found');
  assert.equal((await call('GET', `${OWNER}/team/t9`, token)).status, 404);
  assert.deepEqual((await call('GET', '/v1/projects/p1/teams', token)).body.map((t: { id: string }) => t.id), ['t1', 't2']);
});

test('saving a week, then an exception; an exception without a week is not_found; bad input is validation_failed with fields', async () => {
  const token = await tokenFor('demo@velmor.test', 'demo-password');
  assert.equal((await call('PUT', `${OWNER}/team/t2/exceptions/2026-12-31`, token, { intervals: [], note: null })).body.code, 'not_found');
  const saved = await call('PUT', `${OWNER}/team/t2`, token, { timezone: 'Asia/Tokyo', days: { mon: [['09:00', '24:00']] } });
  assert.equal(saved.status, 200);
  assert.deepEqual(saved.body.exceptions, {});
  const exception = await call('PUT', `${OWNER}/team/t2/exceptions/2026-12-31`, token, { intervals: [['10:00', '14:00']], note: 'short day' });
  assert.deepEqual(exception.body.exceptions, { '2026-12-31': [['10:00', '14:00']] });
  assert.equal(exception.body.notes, undefined, 'the note is kept but not shown');

  const bad = await call('PUT', `${OWNER}/team/t2`, token, {
    timezone: 'Mars/Base', days: { mon: [['09:00', '13:00'], ['12:00', '18:00']], tue: [['9:00', '18:00']], fun: [] },
  });
  assert.equal(bad.body.code, 'validation_failed');
  assert.deepEqual(bad.body.errors.map((e: { field: string }) => e.field).sort(), ['days.fun', 'days.mon', 'days.tue.0', 'timezone']);
  const long = await call('PUT', `${OWNER}/team/t2/exceptions/2026-13-01`, token, { intervals: [['10:00', '09:00']], note: 'x'.repeat(201) });
  assert.deepEqual(long.body.errors.map((e: { field: string }) => e.field).sort(), ['day', 'intervals.0', 'note']);
});

test('a view-only member reads but cannot write; a member without the right cannot read', async () => {
  const ivan = await tokenFor('ivan@velmor.test', 'ivan-password');
  assert.equal((await call('GET', `${OWNER}/project/p1`, ivan)).status, 200);
  const refused = await call('PUT', `${OWNER}/project/p1`, ivan, { timezone: 'UTC', days: {} });
  assert.equal(refused.body.code, 'permission_denied');
  assert.equal((await call('PUT', `${OWNER}/project/p1/exceptions/2026-12-31`, ivan, { intervals: [], note: null })).status, 403);
  const artem = await tokenFor('artem@velmor.test', 'artem-password');
  assert.equal((await call('GET', `${OWNER}/project/p1`, artem)).status, 403);
});
