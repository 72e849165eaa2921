// The second-factor checks of a partial sign-in and the authenticator-app enrolment: recovery
// codes, the app's setup and first code, and raising a partial session to a full one.

import { randomInt } from 'node:crypto';
import { route, SESSION_COOKIE, type Handler } from './api.js';
import { audit } from './audit.js';
import { factorsOf, hash, type Factors } from './factors.js';
import { json, problem, type Reply } from './reply.js';
import { checkTotp, newSecret, type TotpAccount } from './totp.js';

const WRONG_LIMIT = 5;
const LOCK_S = 300;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

function body(raw: Buffer): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(raw.toString('utf8') || '{}');
    return value !== null && typeof value === 'object' ? value as Record<string, unknown> : {};
  } catch {
    return {};
  }
}

function limited(factors: Factors, now: number): Reply | undefined {
  if (factors.lockedUntil <= now) return undefined;
  const retry = Math.ceil((factors.lockedUntil - now) / 1000);
  const reply = problem(429, 'rate_limited', 'Too many codes', { retry_after: retry });
  return { ...reply, headers: { ...reply.headers, 'retry-after': String(retry) } };
}

function wrongCode(factors: Factors, now: number): Reply {
  factors.wrong += 1;
  if (factors.wrong >= WRONG_LIMIT) {
    factors.wrong = 0;
    factors.lockedUntil = now + LOCK_S * 1000;
  }
  return problem(400, 'invalid_code', 'The code is wrong or has already been used');
}

/** A partial session becomes a full one under a new token; the partial token dies. */
function raise(context: Parameters<Handler>[0], extra: Record<string, unknown> = {}): Reply {
  const { state, session } = context;
  const record = state.sessions.get(session)!;
  if (record.level === 'mfa') return json({ level: 'mfa', ...extra });
  state.sessions.delete(session);
  const token = state.openSession(record.userId, record.device);
  const cookie = typeof context.headers.cookie === 'string' && context.headers.cookie.includes(`${SESSION_COOKIE}=`);
  return json({
    level: 'mfa',
    session_token: token,
    expires_at: new Date(state.now() + 30 * 86_400_000).toISOString(),
    ...extra,
  }, 200, cookie ? { 'set-cookie': `${SESSION_COOKIE}=${token}; Path=/; HttpOnly; SameSite=Lax` } : {});
}

route('POST', '/v1/auth/mfa/recovery/verify', 'session', (context) => {
  const { state, user } = context;
  const factors = factorsOf(state, user);
  const now = state.now();
  const locked = limited(factors, now);
  if (locked) return locked;
  const code = String(body(context.body).code ?? '').replace(/[\s-]+/g, '').toUpperCase();
  const index = factors.recovery.indexOf(hash(code));
  if (index < 0) return wrongCode(factors, now);
  factors.recovery.splice(index, 1);
  factors.wrong = 0;
  audit(state, user.id, 'identity.session.mfa_verified', { method: 'recovery_code' }, context);
  return raise(context);
});

route('POST', '/v1/auth/mfa/totp/setup', 'session', (context) => {
  const { state, user } = context;
  const factors = factorsOf(state, user);
  if (factors.totp) return problem(409, 'conflict', 'The app is already connected');
  factors.pending = newSecret();
  audit(state, user.id, 'identity.mfa.totp_setup', {}, context);
  const label = encodeURIComponent(`Velmor:${user.email}`);
  return json({
    secret: factors.pending,
    otpauth_uri: `otpauth://totp/${label}?secret=${factors.pending}&issuer=Velmor&algorithm=SHA1&digits=6&period=30`,
  });
});

route('POST', '/v1/auth/mfa/totp/confirm', 'session', (context) => {
  const { state, user } = context;
  const factors = factorsOf(state, user);
  if (factors.totp) return problem(409, 'conflict', 'The app is already connected');
  const now = state.now();
  const locked = limited(factors, now);
  if (locked) return locked;
  if (!factors.pending) return problem(400, 'invalid_code', 'Start the setup first');
  const account: TotpAccount = { secret: factors.pending };
  if (checkTotp(account, body(context.body).code, now) === undefined) return wrongCode(factors, now);
  factors.totp = account;
  factors.pending = undefined;
  factors.wrong = 0;
  factors.mustEnrol = false;
  audit(state, user.id, 'identity.mfa.totp_enabled', {}, context);
  // Codes only for an account that holds none: an enrolment never replaces them silently.
  if (factors.recovery.length > 0) return raise(context);
  const codes = Array.from({ length: 10 }, () => Array.from({ length: 10 }, () => CODE_ALPHABET[randomInt(CODE_ALPHABET.length)]).join(''));
  factors.recovery = codes.map(hash);
  return raise(context, { recovery_codes: codes });
});
