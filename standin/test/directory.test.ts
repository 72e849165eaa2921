import assert from 'node:assert/strict';
import { test } from 'node:test';
import { privateStandin } from './private.js';

const standin = privateStandin();

async function call(method: string, path: string, token?: string, body?: unknown) {
  const response = await fetch(standin.base() + path, {
    method,
    headers: { ...(token ? { authorization: `Bearer ${token}` } : {}), 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: (await response.json().catch(() => undefined)) as any };
}

async function tokenFor(email: string, password: string, projectId: string): Promise<string> {
  const login = await call('POST', '/v1/auth/device/login', undefined, { email, password, device: { name: 'Test', platform: 'macos' } });
  return (await call('POST', '/v1/auth/token', login.body.session_token, { project_id: projectId })).body.access_token;
}

test('members name their role; the roles list has the built-in and the custom role; roles can be refused', async () => {
  const token = await tokenFor('ivan@velmor.test', 'ivan-password', 'p1');
  const members = (await call('GET', '/v1/projects/p1/members', token)).body as Record<string, unknown>[];
  const pick = ({ user_id, is_owner, role_id, role_name, kind, visibility }: Record<string, unknown>) =>
    ({ user_id, is_owner, role_id, role_name, kind, visibility });
  assert.deepEqual(members.map(pick), [
    { user_id: 'u1', is_owner: true, role_id: null, role_name: 'Владелец', kind: 'regular', visibility: 'all' },
    { user_id: 'u2', is_owner: false, role_id: 'r-manager', role_name: 'Менеджер', kind: 'regular', visibility: 'team' },
    { user_id: 'u3', is_owner: false, role_id: 'r-quality', role_name: 'Проверка качества', kind: 'regular', visibility: 'own' },
    { user_id: 'u4', is_owner: false, role_id: 'r-gone', role_name: 'Аналитик', kind: 'managed', visibility: 'all' },
  ]);
  const roles = (await call('GET', '/v1/projects/p1/roles', token)).body as { id: string; template: string | null; permissions: string[] }[];
  assert.deepEqual(roles.map(({ id, template }) => [id, template]), [['r-manager', 'manager'], ['r-quality', null]]);
  assert.deepEqual(roles[1]!.permissions, ['project.quality.view']);
  assert.ok(!roles.some((role) => role.id === 'r-gone'));

  await call('POST', '/_control/script', undefined, {
    method: 'GET', path: '/v1/projects/p1/roles', answers: [{ status: 403, code: 'permission_denied' }],
  });
  assert.equal((await call('GET', '/v1/projects/p1/roles', token)).status, 403);
  assert.equal((await call('GET', '/v1/projects/p1/roles', token)).status, 200);
  assert.equal((await call('GET', '/v1/projects/p2/roles', token)).status, 403);
});
