// Sign-up and the links from the mail: registration, confirmation of the address, a new
// confirmation letter, and the password reset. Every letter lands in an outbox that tests read
// through the control API. Answers never tell whether an address has an account.

import { createHash, randomBytes } from 'node:crypto';
import { route, type ApiRequest } from './api.js';
import { audit } from './audit.js';
import { requireEnrolment } from './factors.js';
import { addSignup } from './signups.js';
import { invalid, json, problem, type Reply } from './reply.js';
import type { State, User } from './state.js';

export const CONFIRM_TTL_MS = 24 * 3600_000;
export const RESET_TTL_MS = 3600_000;
const RESEND_LIMIT = 3;
const RESEND_WINDOW_MS = 15 * 60_000;
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export interface Letter {
  to: string;
  kind: 'confirm' | 'reset' | 'sign-in';
  /** The page path the letter links to; the token is the link's only secret. */
  link: string;
  token?: string;
  sent_at: string;
}

interface LinkToken {
  userId: string;
  expiresAt: number;
  used: boolean;
}

/** What sign-up keeps beside the shared state; a new state (a reset) starts a new book. */
class Book {
  outbox: Letter[] = [];
  // By the token's hash: the stand-in holds no link in the clear beyond the outbox.
  confirm = new Map<string, LinkToken>();
  latestConfirm = new Map<string, string>();
  reset = new Map<string, LinkToken>();
  resends = new Map<string, number[]>();
}

const books = new WeakMap<State, Book>();

export function bookOf(state: State): Book {
  let book = books.get(state);
  if (!book) {
    book = new Book();
    books.set(state, book);
  }
  return book;
}

const hash = (token: string) => createHash('sha256').update(token).digest('hex');

function body(request: ApiRequest): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(request.body.toString('utf8') || '{}');
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {};
  } catch {
    return {};
  }
}

function emailOf(input: Record<string, unknown>): string | Reply {
  const email = typeof input.email === 'string' ? input.email.trim() : '';
  return EMAIL_RE.test(email) ? email : invalid([{ field: 'body.email', message: 'Enter a valid email address' }]);
}

/** The server's refusal of a password, in the words the page reads. */
export function weakPassword(password: string, email?: string): Reply | undefined {
  const chars = Array.from(password);
  const weak = (detail: string) => problem(422, 'weak_password', 'The password is too weak', { detail });
  if (chars.length < 10 || chars.length > 128) return weak('Password must be 10 to 128 characters long');
  if (email) {
    const address = email.toLowerCase();
    const local = address.split('@')[0]!;
    const lower = password.toLowerCase();
    if (lower === address || (local.length >= 4 && lower.includes(local))) return weak('Password is too similar to the email');
  }
  if (new Set(chars).size < 4) return weak('Password is too repetitive');
  return undefined;
}

const accepted = () => json({ status: 'accepted' }, 202);

function send(state: State, letter: Omit<Letter, 'sent_at'>): void {
  bookOf(state).outbox.push({ ...letter, sent_at: new Date(state.now()).toISOString() });
}

function sendConfirmation(state: State, user: User): void {
  const book = bookOf(state);
  const token = randomBytes(24).toString('base64url');
  const previous = book.latestConfirm.get(user.id);
  if (previous) book.confirm.delete(previous);
  book.confirm.set(hash(token), { userId: user.id, expiresAt: state.now() + CONFIRM_TTL_MS, used: false });
  book.latestConfirm.set(user.id, hash(token));
  send(state, { to: user.email, kind: 'confirm', link: `/verify-email?token=${token}`, token });
}

/** A link token that is known, unused and in time; spent once taken. */
function take(tokens: Map<string, LinkToken>, token: unknown, now: number): LinkToken | undefined {
  if (typeof token !== 'string' || token === '') return undefined;
  const entry = tokens.get(hash(token));
  if (!entry || entry.used || entry.expiresAt <= now) return undefined;
  entry.used = true;
  return entry;
}

route('POST', '/v1/auth/register', 'public', (request) => {
  const { state } = request;
  const input = body(request);
  const email = emailOf(input);
  if (typeof email !== 'string') return email;
  const password = typeof input.password === 'string' ? input.password : '';
  const weak = weakPassword(password, email);
  if (weak) return weak;

  const known = state.userByEmail(email);
  if (known) {
    // The owner of the address gets a way in; the caller learns nothing.
    send(state, { to: known.email, kind: 'sign-in', link: '/login' });
    return accepted();
  }
  // The counter starts below the seeded ids: a new account must never take a sample user's place.
  let id = state.nextId('u');
  while (state.users.has(id)) id = state.nextId('u');
  const user: User = { id, email, name: email.split('@')[0]!, password, verified: false };
  state.users.set(user.id, user);
  requireEnrolment(state, user);
  addSignup(state, user, input.locale === 'en' ? 'en' : 'ru');
  sendConfirmation(state, user);
  return accepted();
});

route('POST', '/v1/auth/email/resend', 'public', (request) => {
  const { state } = request;
  const email = emailOf(body(request));
  if (typeof email !== 'string') return email;
  // Counted per address, known or not, so that the limit tells nothing either.
  const book = bookOf(state);
  const key = email.toLowerCase();
  const now = state.now();
  const recent = (book.resends.get(key) ?? []).filter((at) => at > now - RESEND_WINDOW_MS);
  if (recent.length >= RESEND_LIMIT) {
    const retry = Math.ceil((recent[0]! + RESEND_WINDOW_MS - now) / 1000);
    const reply = problem(429, 'rate_limited', 'Too many emails', { retry_after: retry });
    return { ...reply, headers: { ...reply.headers, 'retry-after': String(retry) } };
  }
  book.resends.set(key, [...recent, now]);
  const user = state.userByEmail(email);
  if (user && user.verified === false) sendConfirmation(state, user);
  return accepted();
});

route('POST', '/v1/auth/email/verify', 'public', (request) => {
  const { state } = request;
  const entry = take(bookOf(state).confirm, body(request).token, state.now());
  const user = entry && state.users.get(entry.userId);
  if (!user) return problem(400, 'invalid_token', 'The link is invalid or has expired');
  user.verified = true;
  audit(state, user.id, 'identity.email.verify', {}, request);
  return json({ status: 'verified' });
});

route('POST', '/v1/auth/password/reset/request', 'public', (request) => {
  const { state } = request;
  const email = emailOf(body(request));
  if (typeof email !== 'string') return email;
  const user = state.userByEmail(email);
  if (user) {
    const token = randomBytes(24).toString('base64url');
    bookOf(state).reset.set(hash(token), { userId: user.id, expiresAt: state.now() + RESET_TTL_MS, used: false });
    send(state, { to: user.email, kind: 'reset', link: `/reset-password?token=${token}`, token });
  }
  return accepted();
});

route('POST', '/v1/auth/password/reset/confirm', 'public', (request) => {
  const { state } = request;
  const input = body(request);
  if (typeof input.token !== 'string' || input.token === '' || typeof input.password !== 'string') {
    return invalid([{ field: 'body.token', message: 'Required' }]);
  }
  const weak = weakPassword(input.password);
  if (weak) return weak;
  const entry = take(bookOf(state).reset, input.token, state.now());
  const user = entry && state.users.get(entry.userId);
  if (!user) return problem(400, 'invalid_token', 'The link is invalid or has expired');
  user.password = input.password;
  // A new password ends every session of the account.
  let ended = 0;
  for (const [token, session] of state.sessions) {
    if (session.userId !== user.id) continue;
    state.sessions.delete(token);
    ended += 1;
  }
  audit(state, user.id, 'identity.password.reset', { revoked_sessions: ended }, request);
  return json({ status: 'changed' });
});

/** The letters sent since the last reset, oldest first. */
export function outbox(state: State): Letter[] {
  return bookOf(state).outbox;
}
