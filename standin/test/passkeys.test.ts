import assert from 'node:assert/strict';
import { createHash, generateKeyPairSync, randomBytes } from 'node:crypto';
import { describe, test } from 'node:test';
import { cborItem } from '../src/passkeys.js';
import { TOTP_SECRETS } from '../src/state.js';
import { totp } from '../src/totp.js';
import { privateStandin } from './private.js';

const standin = privateStandin();
const ORIGIN = 'http://localhost:5173';

async function call(method: string, path: string, body: unknown, session: string, origin: string | null = ORIGIN) {
  const response = await fetch(standin.base() + path, {
    method,
    headers: { 'content-type': 'application/json', authorization: `Bearer ${session}`, ...(origin ? { origin } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : undefined };
}

// Enough CBOR to write what an authenticator writes: unsigned and negative integers, byte and text
// strings, maps.
function cbor(value: unknown): Buffer {
  const head = (major: number, n: number) => (n < 24 ? Buffer.from([(major << 5) | n])
    : n < 256 ? Buffer.from([(major << 5) | 24, n]) : Buffer.from([(major << 5) | 25, n >> 8, n & 255]));
  if (typeof value === 'number') return value >= 0 ? head(0, value) : head(1, -1 - value);
  if (Buffer.isBuffer(value)) return Buffer.concat([head(2, value.length), value]);
  if (typeof value === 'string') return Buffer.concat([head(3, Buffer.byteLength(value)), Buffer.from(value)]);
  const entries = value instanceof Map ? [...value] : Object.entries(value as object);
  return Buffer.concat([head(5, entries.length), ...entries.flatMap(([k, v]) => [cbor(k), cbor(v)])]);
}

/** What a browser sends for `options`, with any part of the ceremony replaced by `change`. */
function attestation(options: any, change: { challenge?: string; origin?: string; rpId?: string; flags?: number; id?: Buffer } = {}) {
  const id = change.id ?? randomBytes(16);
  const { publicKey } = generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const jwk = publicKey.export({ format: 'jwk' });
  const cose = cbor(new Map<number, unknown>([[1, 2], [3, -7], [-1, 1], [-2, Buffer.from(jwk.x!, 'base64url')], [-3, Buffer.from(jwk.y!, 'base64url')]]));
  const length = Buffer.from([id.length >> 8, id.length & 255]);
  const authData = Buffer.concat([
    createHash('sha256').update(change.rpId ?? options.publicKey.rp.id).digest(),
    Buffer.from([change.flags ?? 0x45]), Buffer.alloc(4), Buffer.alloc(16), length, id, cose,
  ]);
  const client = { type: 'webauthn.create', challenge: change.challenge ?? options.publicKey.challenge, origin: change.origin ?? ORIGIN };
  return {
    id: id.toString('base64url'),
    rawId: id.toString('base64url'),
    type: 'public-key',
    response: {
      clientDataJSON: Buffer.from(JSON.stringify(client)).toString('base64url'),
      attestationObject: cbor({ fmt: 'none', attStmt: {}, authData }).toString('base64url'),
    },
  };
}

async function signedIn() {
  const login = await call('POST', '/v1/auth/device/login', {
    email: 'demo@velmor.test', password: 'demo-password', device: { name: 'Test', platform: 'macos' },
  }, '');
  const session = login.body.session_token as string;
  assert.equal((await call('POST', '/v1/auth/step-up/totp', { code: totp(TOTP_SECRETS.u1!, Date.now()), scope: 'security' }, session)).status, 204);
  return session;
}

describe('adding a passkey', () => {
  test('the options name this origin\'s host and the passkeys already there; a good answer adds one, once', async () => {
    const session = await signedIn();
    const options = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
    assert.equal(options.publicKey.rp.id, 'localhost');
    assert.deepEqual(options.publicKey.excludeCredentials, []);
    const credential = attestation(options);
    const added = await call('POST', '/v1/auth/mfa/passkey/register/verify', { credential, name: '  Work laptop ' }, session);
    assert.equal(added.status, 201);
    assert.equal(added.body.name, 'Work laptop');
    const factors = (await call('GET', '/v1/auth/mfa/factors', undefined, session)).body;
    assert.deepEqual(factors.passkeys.map((p: { name: string }) => p.name), ['MacBook Touch ID', 'Work laptop']);

    const again = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
    assert.deepEqual(again.publicKey.excludeCredentials, [{ type: 'public-key', id: credential.id }]);
    const same = attestation(again, { id: Buffer.from(credential.id, 'base64url') });
    assert.equal((await call('POST', '/v1/auth/mfa/passkey/register/verify', { credential: same, name: 'Again' }, session)).body.code, 'conflict');
    // Removed, the same authenticator may add it again.
    assert.equal((await call('DELETE', `/v1/auth/mfa/passkeys/${added.body.id}`, undefined, session)).status, 204);
    const third = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
    assert.deepEqual(third.publicKey.excludeCredentials, []);
    const back = attestation(third, { id: Buffer.from(credential.id, 'base64url') });
    assert.equal((await call('POST', '/v1/auth/mfa/passkey/register/verify', { credential: back, name: 'Back' }, session)).status, 201);
  });

  for (const [what, change] of [
    ['another challenge', { challenge: 'c29tZXRoaW5nIGVsc2U' }],
    ['another origin', { origin: 'https://evil.example' }],
    ['another relying party', { rpId: 'evil.example' }],
    ['no user present', { flags: 0x44 }],
  ] as const) {
    test(`${what} is refused`, async () => {
      const session = await signedIn();
      const options = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
      const answer = await call('POST', '/v1/auth/mfa/passkey/register/verify', { credential: attestation(options, change), name: 'Key' }, session);
      assert.deepEqual([answer.status, answer.body.code], [400, 'invalid_credential']);
    });
  }

  test('a challenge is good once; names of 1 to 64 characters; the options need the page\'s origin and a step-up', async () => {
    const session = await signedIn();
    const options = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
    const verify = (credential: unknown, name: string) => call('POST', '/v1/auth/mfa/passkey/register/verify', { credential, name }, session);
    assert.equal((await verify(attestation(options), ' ')).status, 422);
    const fresh = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
    assert.equal((await verify(attestation(fresh), '😀'.repeat(65))).status, 422);
    const last = (await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session)).body;
    assert.equal((await verify(attestation(last), '😀'.repeat(64))).status, 201);
    assert.equal((await verify(attestation(last), 'Replayed')).body.code, 'invalid_credential');

    assert.equal((await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, session, null)).status, 400);
    const login = await call('POST', '/v1/auth/device/login', {
      email: 'demo@velmor.test', password: 'demo-password', device: { name: 'Other', platform: 'macos' },
    }, '');
    assert.equal((await call('POST', '/v1/auth/mfa/passkey/register/options', undefined, login.body.session_token)).body.code, 'step_up_required');
  });

  test('CBOR items: integers, strings, lists and maps, and a cut one refused', () => {
    assert.deepEqual(cborItem(Buffer.from('a2616101623a62820120', 'hex')).value, new Map<unknown, unknown>([['a', 1], [':b', [1, -1]]]));
    assert.equal(cborItem(Buffer.from('1903e8', 'hex')).value, 1000);
    assert.throws(() => cborItem(Buffer.from('5803aabb', 'hex')));
  });
});
