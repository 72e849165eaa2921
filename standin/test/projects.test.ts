import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callJson } from './private.js';
import { privateStandin } from './private.js';

const standin = privateStandin();
const call = (method: string, path: string, body?: unknown, token?: string) => callJson(standin.base(), method, path, body, token);

async function sessionOf(email: string, password: string): Promise<string> {
  return (await call('POST', '/v1/auth/device/login', { email, password, device: { name: 'Test', platform: 'macos' } })).body.session_token;
}
const tokenFor = async (session: string, projectId: string | null) =>
  call('POST', '/v1/auth/token', { project_id: projectId }, session);

test('the directory lists: accounts with and without disabled ones, profiles and photos by repeated user_id', async () => {
  const session = await sessionOf('demo@velmor.test', 'demo-password');
  const token = (await tokenFor(session, 'p1')).body.access_token;
  const accounts = async (query: string) =>
    (await call('GET', `/v1/projects/p1/channels/accounts${query}`, undefined, token)).body.map((account: { id: string }) => account.id);
  assert.deepEqual((await accounts('')).slice(0, 4), ['acc1', 'acc2', 'acc_wa', 'acc_tg']);
  assert.deepEqual((await accounts('?include_disabled=true')).slice(0, 4), ['acc1', 'acc2', 'acc3', 'acc_wa']);

  const all = (await call('GET', '/v1/projects/p1/members/profiles', undefined, token)).body;
  assert.deepEqual(all.map((profile: { user_id: string }) => profile.user_id), ['u1', 'u2', 'u3', 'u4']);
  const asked = (await call('GET', '/v1/projects/p1/members/profiles?user_id=u9&user_id=u2', undefined, token)).body;
  assert.deepEqual(asked, [{ user_id: 'u2', name: 'Иван Петров', former: false }, { user_id: 'u9', name: null, former: true }]);

  const photos = (await call('GET', '/v1/projects/p1/files/photos/members?user_id=u1&user_id=u3', undefined, token)).body;
  assert.deepEqual(photos.map(({ user_id, state }: { user_id: string; state: string }) => [user_id, state]), [['u1', 'ready'], ['u3', 'processing']]);
  const ready = photos[0];
  assert.ok(ready.expires_at * 1000 > Date.now());
  // The picture is served from the API origin, without a token.
  const url = new URL(ready.url);
  assert.equal(url.origin, standin.base());
  const picture = await fetch(ready.url);
  assert.equal(picture.headers.get('content-type'), 'image/png');
  assert.deepEqual([...new Uint8Array(await picture.arrayBuffer()).subarray(1, 4)], [...Buffer.from('PNG')]);
});

test('a membership taken away: the token answers 404 and the list drops the project; given back, both return', async () => {
  const session = await sessionOf('demo@velmor.test', 'demo-password');
  const projects = async () => {
    const token = (await tokenFor(session, null)).body.access_token;
    return (await call('GET', '/v1/projects', undefined, token)).body.map((project: { id: string }) => project.id);
  };
  assert.deepEqual(await projects(), ['p1', 'p2', 'p3']);
  const membership = (member: boolean) => call('POST', '/_control/membership', { project_id: 'p2', user_id: 'u1', member });
  assert.equal((await membership(false)).status, 204);
  const refused = await tokenFor(session, 'p2');
  assert.deepEqual([refused.status, refused.body.code], [404, 'not_found']);
  assert.deepEqual(await projects(), ['p1', 'p3']);
  assert.equal((await membership(true)).status, 204);
  assert.equal((await tokenFor(session, 'p2')).status, 200);
  assert.deepEqual(await projects(), ['p1', 'p2', 'p3']);
});

test('the third project has another owner', async () => {
  const session = await sessionOf('ivan@velmor.test', 'ivan-password');
  const token = (await tokenFor(session, 'p3')).body.access_token;
  const members = (await call('GET', '/v1/projects/p3/members', undefined, token)).body;
  assert.deepEqual(members.map(({ user_id, is_owner }: { user_id: string; is_owner: boolean }) => [user_id, is_owner]), [['u2', true], ['u1', false]]);
});
