// The account's own pages: second factors (removing the app or a passkey, new recovery codes), the
// password change, the signed-in sessions, the security log and the staff bot in Telegram; with the
// control actions that end an account's sessions and press "Start" in the bot.

import { randomBytes, randomInt } from 'node:crypto';
import { bodyObject, isReply, requireText, route, type RouteHandler, type RouteScope } from './api.js';
import { AUDIT_PAGE, AUDIT_PAGE_MAX, audit, auditPage } from './audit.js';
import { needsStepUp } from './auth.js';
import { factorsOf, hash } from './factors.js';
import { empty, json, notFound, problem, type Reply } from './reply.js';
import { type Passkey, registerPasskeyRoutes } from './passkeys.js';
import { weakPassword } from './signup.js';
import { describeSession, endSessions } from './sessions.js';
import type { State, User } from './state.js';

type Context = Parameters<RouteHandler>[0];
type Route = (method: string, template: string, scope: RouteScope, handler: RouteHandler) => void;

export const RECOVERY_COUNT = 10;
export const STAFFBOT_LINK_MS = 15 * 60_000;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

interface StaffBot {
  linked: boolean;
  username: string | null;
  bound_at: string | null;
  pending: { token: string; expiresAt: number } | null;
}

interface AccountBook {
  passkeys: Map<string, Passkey[]>;
  bots: Map<string, StaffBot>;
  /** False: the platform has no staff bot, and links are "not_found". */
  botConfigured: boolean;
}

const books = new WeakMap<State, AccountBook>();

function bookOf(state: State): AccountBook {
  let book = books.get(state);
  if (!book) {
    book = { passkeys: new Map(), bots: new Map(), botConfigured: true };
    books.set(state, book);
  }
  return book;
}

const iso = (ms: number) => new Date(ms).toISOString();
const DAY = 86_400_000;

/** The account's passkeys; accounts seeded with a count get that many named ones. */
function passkeysOf(state: State, user: User): Passkey[] {
  const { passkeys } = bookOf(state);
  let list = passkeys.get(user.id);
  if (!list) {
    const now = state.now();
    const names = ['MacBook Touch ID', 'iPhone', 'YubiKey 5C'];
    list = Array.from({ length: factorsOf(state, user).passkeys }, (_, i) => ({
      id: `pk-${user.id}-${i + 1}`,
      name: names[i % names.length]!,
      created_at: iso(now - (120 - i * 30) * DAY),
      last_used_at: i === 0 ? iso(now - 2 * DAY) : null,
    }));
    passkeys.set(user.id, list);
  }
  return list;
}

function newCodes(): string[] {
  return Array.from({ length: RECOVERY_COUNT }, () =>
    Array.from({ length: 10 }, () => CODE_ALPHABET[randomInt(CODE_ALPHABET.length)]).join(''));
}

const lastFactor = () => problem(409, 'last_factor', 'The last second factor cannot be removed');

function botOf(state: State, user: User): StaffBot {
  const { bots } = bookOf(state);
  let bot = bots.get(user.id);
  if (!bot) {
    bot = { linked: false, username: null, bound_at: null, pending: null };
    bots.set(user.id, bot);
  }
  return bot;
}

function registerAccountRoutes(route: Route): void {
  // Security changes want a fresh step-up of this session.
  const secured = (handler: (context: Context) => Reply): RouteHandler => (context) =>
    needsStepUp(context.state, context.state.sessions.get(context.session)) ?? handler(context);

  registerPasskeyRoutes(route, passkeysOf, secured);

  route('GET', '/v1/auth/mfa/factors', 'session', ({ state, user }) => {
    const factors = factorsOf(state, user);
    return json({ totp: Boolean(factors.totp), passkeys: passkeysOf(state, user), recovery_codes_left: factors.recovery.length });
  });

  route('DELETE', '/v1/auth/mfa/totp', 'session', secured((context) => {
    const { state, user } = context;
    const factors = factorsOf(state, user);
    if (!factors.totp) return notFound('The app is not connected');
    if (passkeysOf(state, user).length === 0) return lastFactor();
    factors.totp = undefined;
    audit(state, user.id, 'identity.mfa.totp_removed', {}, context);
    return empty();
  }));

  route('DELETE', '/v1/auth/mfa/passkeys/{passkey_id}', 'session', secured((context) => {
    const { state, user, params } = context;
    const factors = factorsOf(state, user);
    const list = passkeysOf(state, user);
    const at = list.findIndex((passkey) => passkey.id === params.passkey_id);
    if (at < 0) return notFound('No such passkey');
    if (!factors.totp && list.length === 1) return lastFactor();
    const [removed] = list.splice(at, 1);
    factors.passkeys = list.length;
    audit(state, user.id, 'identity.mfa.passkey_removed', { name: removed!.name }, context);
    return empty();
  }));

  route('POST', '/v1/auth/mfa/recovery/regenerate', 'session', secured((context) => {
    const { state, user } = context;
    const factors = factorsOf(state, user);
    // Codes back up a factor: without one there is nothing to recover.
    if (!factors.totp && passkeysOf(state, user).length === 0) return problem(409, 'conflict', 'Connect a second factor first');
    const codes = newCodes();
    factors.recovery = codes.map(hash);
    audit(state, user.id, 'identity.mfa.recovery_regenerated', {}, context);
    return json({ recovery_codes: codes });
  }));

  route('POST', '/v1/auth/password/change', 'session', secured((context) => {
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const missing = requireText(body, 'current_password', 'new_password');
    if (missing) return missing;
    const { state, user, session } = context;
    if (body.current_password !== user.password) return problem(400, 'invalid_credentials', 'The current password is wrong');
    const weak = weakPassword(String(body.new_password), user.email);
    if (weak) return weak;
    user.password = String(body.new_password);
    const revoked = endSessions(state, (other, token) => other.userId === user.id && token !== session);
    audit(state, user.id, 'identity.password.change', { revoked_sessions: revoked, kept_current: true }, context);
    return empty();
  }));

  route('GET', '/v1/auth/sessions', 'session', ({ state, user, session }) => json(
    [...state.sessions].filter(([, record]) => record.userId === user.id && record.level === 'mfa')
      .sort(([, a], [, b]) => b.createdAt - a.createdAt)
      .map(([token, record]) => describeSession(record, token === session)),
  ));

  route('DELETE', '/v1/auth/sessions/{session_id}', 'session', (context) => {
    const { state, user, params } = context;
    const ended = endSessions(state, (record) => record.userId === user.id && record.id === params.session_id);
    if (ended === 0) return notFound('The session has already ended');
    audit(state, user.id, 'identity.session.revoke', { revoked_sessions: 1 }, context);
    return empty();
  });

  route('POST', '/v1/auth/logout-all', 'session', (context) => {
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const { state, user, session } = context;
    const keep = body.keep_current === true;
    const revoked = endSessions(state, (record, token) => record.userId === user.id && (!keep || token !== session));
    audit(state, user.id, 'identity.session.logout_all', { revoked_sessions: revoked, kept_current: keep }, context);
    return json({ revoked: keep ? revoked : Math.max(0, revoked - 1) });
  });

  route('GET', '/v1/audit/mine', 'bearer', ({ state, user, query }) => {
    const before = query.get('before_seq');
    const limit = Math.min(AUDIT_PAGE_MAX, Math.max(1, Number(query.get('limit') ?? AUDIT_PAGE) || AUDIT_PAGE));
    return json(auditPage(state, user.id, before === null ? null : Number(before), limit));
  });

  route('GET', '/v1/me/staff-bot', 'bearer', ({ state, user }) => {
    const { linked, username, bound_at: boundAt } = botOf(state, user);
    return json({ linked, username, bound_at: boundAt });
  });

  route('POST', '/v1/me/staff-bot/link', 'bearer', (context) => {
    const { state, user } = context;
    if (!bookOf(state).botConfigured) return notFound('The staff bot is not set up on the platform');
    const bot = botOf(state, user);
    const token = randomBytes(12).toString('base64url');
    bot.pending = { token, expiresAt: state.now() + STAFFBOT_LINK_MS };
    audit(state, user.id, 'staffbot.link.issue', {}, context);
    return json({ url: `https://t.me/velmor_staff_bot?start=${token}`, expires_at: iso(bot.pending.expiresAt) });
  });

  route('DELETE', '/v1/me/staff-bot', 'bearer', (context) => {
    const { state, user } = context;
    Object.assign(botOf(state, user), { linked: false, username: null, bound_at: null, pending: null });
    audit(state, user.id, 'staffbot.unlink', {}, context);
    return empty();
  });
}

registerAccountRoutes(route);

/** POST /_control/sessions/end {email}: every session of the account ends, with its project tokens. */
export function endSessionsControl(state: State, input: { email?: unknown }): Reply {
  const user = typeof input.email === 'string' ? state.userByEmail(input.email) : undefined;
  if (!user) return notFound('No such account');
  endSessions(state, (session) => session.userId === user.id);
  for (const [token, access] of state.tokens) if (access.userId === user.id) state.tokens.delete(token);
  return empty();
}

/**
 * POST /_control/staffbot {email, action "start", username?}: the account's pending link is used
 * (the person pressed "Start"); {action "unconfigured"} or {action "configured"}: the platform's bot
 * goes away or comes back.
 */
export function staffBotControl(state: State, input: { email?: unknown; action?: unknown; username?: unknown }): Reply {
  const book = bookOf(state);
  if (input.action === 'unconfigured' || input.action === 'configured') {
    book.botConfigured = input.action === 'configured';
    return empty();
  }
  const user = typeof input.email === 'string' ? state.userByEmail(input.email) : undefined;
  if (input.action !== 'start' || !user) return problem(400, 'bad_request', 'An action and a known email are required');
  const bot = botOf(state, user);
  if (!bot.pending || bot.pending.expiresAt <= state.now()) return problem(409, 'conflict', 'No link is pending');
  Object.assign(bot, {
    linked: true,
    username: typeof input.username === 'string' ? input.username : null,
    bound_at: iso(state.now()),
    pending: null,
  });
  audit(state, user.id, 'staffbot.link', { linked: true }, { ip: '149.154.167.220' });
  return empty();
}
