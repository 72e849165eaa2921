// Sign-in of a device, the second factor and step-up: the device description, the sign-in level, the
// authenticator checks with their rate limit, and the marks that a fresh step-up leaves on the
// session and on the project tokens issued after it.

import { bodyObject, isReply, requireText, signIn, type RouteHandler, type RouteScope } from './api.js';
import { empty, invalid, json, notFound, problem, type Reply } from './reply.js';
import { ACCESS_TTL_S, secret, type Session, type State, type User } from './state.js';
import { factorsOf, signInLevel } from './factors.js';
import { matchStep } from './totp.js';
import { audit } from './audit.js';

/** How long a confirmed step-up counts. */
export const STEP_UP_MS = 10 * 60_000;
/** Wrong codes in a row after which checks stop, and for how long. */
export const MAX_WRONG_CODES = 5;
export const LOCK_S = 300;
const SESSION_DAYS = 30;

interface AuthState {
  tokenLifetimeS: number;
  wrongCodes: Map<string, number>;
  lockedUntil: Map<string, number>;
  lastStep: Map<string, number>;
}

// Kept beside each state, so that a reset of the state resets these too.
const extras = new WeakMap<State, AuthState>();

function authOf(state: State): AuthState {
  let auth = extras.get(state);
  if (!auth) {
    auth = { tokenLifetimeS: ACCESS_TTL_S, wrongCodes: new Map(), lockedUntil: new Map(), lastStep: new Map() };
    extras.set(state, auth);
  }
  return auth;
}

/** The `expires_in` of project tokens issued from now on (the control API). */
export function setTokenLifetime(state: State, seconds: number): void {
  authOf(state).tokenLifetimeS = seconds;
}

// Every expiry is on the stand-in's clock (`state.now`, moved by the control API), never the
// real one: a token stamped on one clock and checked on the other is dead on arrival once moved.
const expiresAt = (state: State) => new Date(state.now() + SESSION_DAYS * 86_400_000).toISOString();
const fresh = (state: State, until: number | undefined) => until !== undefined && until > state.now();
const stepUpRequired = () => problem(403, 'step_up_required', 'Confirm this action with your second factor');

/** The refusal of a security change on a session without a fresh step-up, or undefined. */
export function needsStepUp(state: State, session: Session | undefined): Reply | undefined {
  return fresh(state, session?.stepUpUntil) ? undefined : stepUpRequired();
}

function deviceFault(device: unknown): Reply | undefined {
  const errors = [];
  const record = device !== null && typeof device === 'object' && !Array.isArray(device)
    ? device as Record<string, unknown> : undefined;
  const name = record?.name;
  if (typeof name !== 'string' || name.length < 1 || [...name].length > 64) {
    errors.push({ field: 'body.device.name', message: 'From 1 to 64 characters' });
  }
  if (typeof record?.platform !== 'string' || record.platform === '') {
    errors.push({ field: 'body.device.platform', message: 'Required' });
  }
  return errors.length > 0 ? invalid(errors) : undefined;
}

/** Checks an authenticator code of the user; answers the refusal, or undefined when it is good. */
function checkCode(state: State, user: User, code: unknown): Reply | undefined {
  const auth = authOf(state);
  // Codes follow the real time, as the user's authenticator does.
  const now = Date.now();
  const locked = auth.lockedUntil.get(user.id) ?? 0;
  if (locked > now) {
    const retryAfter = Math.ceil((locked - now) / 1000);
    return { ...problem(429, 'rate_limited', 'Too many attempts', { retry_after: retryAfter }),
      headers: { 'content-type': 'application/problem+json', 'retry-after': String(retryAfter) } };
  }
  const secret = factorsOf(state, user).totp?.secret;
  if (!secret) return problem(400, 'invalid_code', 'No authenticator app is set up');
  const step = matchStep(secret, typeof code === 'string' ? code : '', now, auth.lastStep.get(user.id));
  if (step === null) {
    const wrong = (auth.wrongCodes.get(user.id) ?? 0) + 1;
    auth.wrongCodes.set(user.id, wrong);
    if (wrong >= MAX_WRONG_CODES) {
      auth.wrongCodes.delete(user.id);
      auth.lockedUntil.set(user.id, now + LOCK_S * 1000);
      return { ...problem(429, 'rate_limited', 'Too many attempts', { retry_after: LOCK_S }),
        headers: { 'content-type': 'application/problem+json', 'retry-after': String(LOCK_S) } };
    }
    return problem(400, 'invalid_code', 'The code is wrong or has already been used');
  }
  auth.wrongCodes.delete(user.id);
  auth.lastStep.set(user.id, step);
  return undefined;
}

type Route = (method: string, template: string, scope: RouteScope, handler: RouteHandler) => void;

export function registerAuthRoutes(route: Route): void {
  route('POST', '/v1/auth/device/login', 'public', (context) => {
    const result = signIn(context, context.state);
    if (isReply(result)) return result;
    const fault = deviceFault(result.body.device);
    if (fault) return fault;
    const reached = signInLevel(context.state, result.user);
    const token = context.state.openSession(result.user.id, result.body.device, reached.level);
    return json({ session_token: token, expires_at: expiresAt(context.state), ...reached, user_id: result.user.id });
  });

  // The second factor of a sign-in: the session is lifted to "mfa" under a new token.
  route('POST', '/v1/auth/mfa/totp/verify', 'session', (context) => {
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const refusal = checkCode(context.state, context.user, body.code);
    if (refusal) return refusal;
    const { state, session } = context;
    const record = state.sessions.get(session)!;
    state.sessions.delete(session);
    const token = secret('sess');
    state.sessions.set(token, { ...record, level: 'mfa', createdAt: state.now() });
    audit(state, context.user.id, 'identity.session.mfa_verified', { method: 'totp' }, context);
    return json({ session_token: token, expires_at: expiresAt(state), level: 'mfa', user_id: context.user.id });
  });

  route('POST', '/v1/auth/step-up/totp', 'session', (context) => {
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const missing = requireText(body, 'code', 'scope');
    if (missing) return missing;
    if (body.scope !== 'security') return invalid([{ field: 'body.scope', message: 'Must be "security"' }]);
    const refusal = checkCode(context.state, context.user, body.code);
    if (refusal) return refusal;
    const record: Session = context.state.sessions.get(context.session)!;
    record.stepUpUntil = context.state.now() + STEP_UP_MS;
    audit(context.state, context.user.id, 'identity.session.step_up', { method: 'totp', scope: 'security' }, context);
    return empty();
  });

  route('POST', '/v1/auth/token', 'session', (context) => {
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const { state, user } = context;
    const record = state.sessions.get(context.session)!;
    if (record.level !== 'mfa') return problem(403, 'mfa_required', 'The second factor is due');
    const projectId = body.project_id === undefined || body.project_id === null ? null : String(body.project_id);
    if (projectId !== null) {
      if (!state.projects.has(projectId)) return notFound('No such project');
      // A project the user is not in is one they cannot see.
      if (!state.isMember(projectId, user.id)) return notFound('No such project');
    }
    const lifetime = authOf(state).tokenLifetimeS;
    const token = state.issueToken(user.id, projectId);
    const access = state.tokens.get(token)!;
    access.expiresAt = state.now() + lifetime * 1000;
    // A token issued after a step-up carries its mark.
    if (fresh(state, record.stepUpUntil)) access.stepUpUntil = record.stepUpUntil;
    access.sessionId = record.id;
    return json({ access_token: token, token_type: 'Bearer', expires_in: lifetime });
  });

  route('POST', '/v1/projects/{project_id}/api-keys', 'bearer', (context) => {
    const access = context.state.tokens.get(context.token)!;
    if (!fresh(context.state, access.stepUpUntil)) return stepUpRequired();
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const missing = requireText(body, 'name');
    if (missing) return missing;
    return json({ id: context.state.nextId('key'), name: body.name, key: secret('vk'), created_at: new Date().toISOString() },
      201);
  });
}
