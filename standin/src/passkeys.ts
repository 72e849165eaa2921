// Adding a passkey to a signed-in account: the creation options with a one-time challenge, then the
// browser's answer checked as a relying party would (the ceremony's type, the challenge, the page's
// origin, the hash of the relying party's id, a present user and a credential not yet known).
// Attestation statements are not judged: passkeys are asked for with attestation "none".

import { createHash, randomBytes } from 'node:crypto';
import { bodyObject, isReply, type RouteHandler, type RouteScope } from './api.js';
import { audit } from './audit.js';
import { factorsOf } from './factors.js';
import { invalid, json, problem, type Reply } from './reply.js';
import type { State, User } from './state.js';

type Context = Parameters<RouteHandler>[0];
type Route = (method: string, template: string, scope: RouteScope, handler: RouteHandler) => void;

export interface Passkey {
  id: string;
  name: string;
  created_at: string;
  last_used_at: string | null;
}

export const PASSKEY_NAME_MAX = 64;
const CHALLENGE_MS = 5 * 60_000;

interface Book {
  /** The open challenge of each account. */
  challenges: Map<string, { challenge: string; origin: string; until: number }>;
  /** Credential id → the account and the credential's public key (COSE). */
  credentials: Map<string, { userId: string; passkeyId: string; publicKey: Buffer }>;
}

const books = new WeakMap<State, Book>();

function bookOf(state: State): Book {
  let book = books.get(state);
  if (!book) {
    book = { challenges: new Map(), credentials: new Map() };
    books.set(state, book);
  }
  return book;
}

const b64url = (bytes: Buffer) => bytes.toString('base64url');

/** One CBOR item at `at`: its value and where the next one begins (RFC 8949, definite lengths). */
export function cborItem(bytes: Buffer, at = 0): { value: unknown; end: number } {
  if (at >= bytes.length) throw new Error('CBOR ends early');
  const head = bytes[at]!;
  const major = head >> 5;
  const info = head & 31;
  let length: number;
  let next = at + 1;
  if (info < 24) length = info;
  else if (info <= 27) {
    const size = 1 << (info - 24);
    if (next + size > bytes.length) throw new Error('CBOR ends early');
    length = Number(bytes.readUIntBE(next, Math.min(size, 6)));
    if (size === 8) length = Number(bytes.readBigUInt64BE(next));
    next += size;
  } else throw new Error('indefinite CBOR lengths are not used here');
  switch (major) {
    case 0: return { value: length, end: next };
    case 1: return { value: -1 - length, end: next };
    case 2:
    case 3: {
      if (next + length > bytes.length) throw new Error('CBOR ends early');
      const slice = bytes.subarray(next, next + length);
      return { value: major === 2 ? Buffer.from(slice) : slice.toString('utf8'), end: next + length };
    }
    case 4: {
      const list: unknown[] = [];
      for (let i = 0; i < length; i += 1) {
        const item = cborItem(bytes, next);
        list.push(item.value);
        next = item.end;
      }
      return { value: list, end: next };
    }
    case 5: {
      const map = new Map<unknown, unknown>();
      for (let i = 0; i < length; i += 1) {
        const key = cborItem(bytes, next);
        const value = cborItem(bytes, key.end);
        map.set(key.value, value.value);
        next = value.end;
      }
      return { value: map, end: next };
    }
    case 7: return { value: info === 20 ? false : info === 21 ? true : null, end: next };
    default: throw new Error('CBOR tags are not used here');
  }
}

const failed = (title: string) => problem(400, 'invalid_credential', title);

/** The credential of an attestation answer, or why it is refused. */
function checkAttestation(response: Record<string, unknown>, expected: { challenge: string; origin: string }):
  { id: Buffer; publicKey: Buffer } | Reply {
  if (typeof response.clientDataJSON !== 'string' || typeof response.attestationObject !== 'string') {
    return failed('The answer has no client data or attestation');
  }
  let client: Record<string, unknown>;
  let attestation: unknown;
  try {
    client = JSON.parse(Buffer.from(response.clientDataJSON, 'base64url').toString('utf8'));
    attestation = cborItem(Buffer.from(response.attestationObject, 'base64url')).value;
  } catch {
    return failed('The answer cannot be read');
  }
  if (client.type !== 'webauthn.create') return failed('Not a creation');
  if (client.challenge !== expected.challenge) return failed('Another challenge');
  if (client.origin !== expected.origin) return failed('Another origin');
  const authData = attestation instanceof Map ? attestation.get('authData') : undefined;
  if (!Buffer.isBuffer(authData) || authData.length < 55) return failed('No authenticator data');
  const rpId = new URL(expected.origin).hostname;
  if (!authData.subarray(0, 32).equals(createHash('sha256').update(rpId).digest())) return failed('Another relying party');
  const flags = authData[32]!;
  // User present, and credential data attached.
  if ((flags & 0x01) === 0 || (flags & 0x40) === 0) return failed('No user or no credential');
  const idLength = authData.readUInt16BE(53);
  const id = authData.subarray(55, 55 + idLength);
  if (id.length !== idLength) return failed('The credential id is cut');
  try {
    const key = cborItem(authData, 55 + idLength);
    if (!(key.value instanceof Map)) return failed('No public key');
    return { id: Buffer.from(id), publicKey: Buffer.from(authData.subarray(55 + idLength, key.end)) };
  } catch {
    return failed('The public key cannot be read');
  }
}

/** The page's origin: the Origin header, which a browser sets on these POSTs. */
function originOf(context: Context): string | undefined {
  const value = context.headers.origin;
  return typeof value === 'string' && /^https?:\/\//.test(value) ? value : undefined;
}

/** The credential ids of the account's passkeys that are still there (a removed one can come back). */
function liveCredentials(state: State, user: User, passkeysOf: (state: State, user: User) => Passkey[]): string[] {
  const live = new Set(passkeysOf(state, user).map((passkey) => passkey.id));
  return [...bookOf(state).credentials].filter(([, entry]) => entry.userId === user.id && live.has(entry.passkeyId)).map(([id]) => id);
}

export function registerPasskeyRoutes(
  route: Route,
  passkeysOf: (state: State, user: User) => Passkey[],
  secured: (handler: (context: Context) => Reply) => RouteHandler,
): void {
  route('POST', '/v1/auth/mfa/passkey/register/options', 'session', secured((context) => {
    const { state, user } = context;
    const origin = originOf(context);
    if (!origin) return problem(400, 'bad_request', 'Passkeys are added from a web page');
    const challenge = b64url(randomBytes(32));
    bookOf(state).challenges.set(user.id, { challenge, origin, until: state.now() + CHALLENGE_MS });
    const known = liveCredentials(state, user, passkeysOf);
    return json({
      publicKey: {
        challenge,
        rp: { id: new URL(origin).hostname, name: 'Velmor' },
        user: { id: b64url(Buffer.from(user.id)), name: user.email, displayName: user.name },
        pubKeyCredParams: [{ type: 'public-key', alg: -7 }, { type: 'public-key', alg: -257 }],
        timeout: CHALLENGE_MS,
        attestation: 'none',
        authenticatorSelection: { residentKey: 'preferred', userVerification: 'preferred' },
        excludeCredentials: known.map((id) => ({ type: 'public-key', id })),
      },
    });
  }));

  route('POST', '/v1/auth/mfa/passkey/register/verify', 'session', secured((context) => {
    const { state, user } = context;
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const name = typeof body.name === 'string' ? body.name.trim() : '';
    if (name === '' || [...name].length > PASSKEY_NAME_MAX) {
      return invalid([{ field: 'body.name', message: `From 1 to ${PASSKEY_NAME_MAX} characters` }]);
    }
    const book = bookOf(state);
    const open = book.challenges.get(user.id);
    // A challenge is good once.
    book.challenges.delete(user.id);
    if (!open || open.until <= state.now()) return failed('No challenge is open');
    const credential = body.credential !== null && typeof body.credential === 'object' ? body.credential as Record<string, unknown> : {};
    const response = credential.response !== null && typeof credential.response === 'object' ? credential.response as Record<string, unknown> : {};
    const checked = checkAttestation(response, open);
    if (isReply(checked)) return checked;
    const id = b64url(checked.id);
    if (credential.id !== id) return failed('The credential id does not match');
    if (liveCredentials(state, user, passkeysOf).includes(id)) return problem(409, 'conflict', 'This passkey is already added');
    const list = passkeysOf(state, user);
    const passkey: Passkey = { id: `pk-${user.id}-${list.length + 1}-${b64url(randomBytes(3))}`, name, created_at: new Date(state.now()).toISOString(), last_used_at: null };
    list.push(passkey);
    factorsOf(state, user).passkeys = list.length;
    book.credentials.set(id, { userId: user.id, passkeyId: passkey.id, publicKey: checked.publicKey });
    audit(state, user.id, 'identity.mfa.passkey_added', { name }, context);
    return json(passkey, 201);
  }));
}
