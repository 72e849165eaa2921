// The sign-up status of the signed-in person, and the review of sign-ups by platform
// administrators: a cursor-paged list per state, approve and reject.

import { route } from './api.js';
import { forbidden, invalid, json, notFound, problem, type Reply } from './reply.js';
import { PLATFORM_ADMINS, signupsOf, type SignupRequest, type SignupState } from './signups.js';
import type { State, User } from './state.js';

const STATES: readonly SignupState[] = ['pending', 'approved', 'rejected'];
const MAX_LIMIT = 100;

/** A full session only: a sign-in still waiting for its second factor sees nothing here. */
function fullSession(state: State, session: string): Reply | undefined {
  return state.sessions.get(session)?.level === 'mfa' ? undefined : forbidden('Confirm the sign-in first');
}

function adminOnly(state: State, session: string, user: User): Reply | undefined {
  return fullSession(state, session) ?? (PLATFORM_ADMINS.has(user.id) ? undefined : forbidden('Platform administrators only'));
}

// Newest first; the cursor names the last row shown, so a decision between two pages skips no one.
const order = (a: SignupRequest, b: SignupRequest) => b.created_at.localeCompare(a.created_at) || a.user_id.localeCompare(b.user_id);
const cursorOf = (row: SignupRequest) => Buffer.from(`${row.created_at}|${row.user_id}`).toString('base64url');

function afterCursor(rows: SignupRequest[], cursor: string | null): SignupRequest[] {
  if (!cursor) return rows;
  const [created, userId] = Buffer.from(cursor, 'base64url').toString('utf8').split('|');
  const mark = { created_at: created ?? '', user_id: userId ?? '' } as SignupRequest;
  return rows.filter((row) => order(mark, row) < 0);
}

route('GET', '/v1/auth/signup', 'session', ({ state, session, user }) => {
  const refused = fullSession(state, session);
  if (refused) return refused;
  // Accounts from before the review count as approved.
  const own = signupsOf(state).find((row) => row.user_id === user.id);
  return json({ state: own?.state ?? 'approved', platform_admin: PLATFORM_ADMINS.has(user.id) });
});

route('GET', '/v1/auth/admin/signups', 'session', ({ state, session, user, query }) => {
  const refused = adminOnly(state, session, user);
  if (refused) return refused;
  const wanted = query.get('state') ?? 'pending';
  const limit = Number(query.get('limit') ?? 25);
  if (!STATES.includes(wanted as SignupState) || !Number.isInteger(limit) || limit < 1 || limit > MAX_LIMIT) {
    return invalid([{ field: STATES.includes(wanted as SignupState) ? 'query.limit' : 'query.state', message: 'Invalid value' }]);
  }
  const rows = afterCursor(signupsOf(state).filter((row) => row.state === wanted).sort(order), query.get('after'));
  const page = rows.slice(0, limit);
  return json({
    items: page.map((row) => ({
      user_id: row.user_id,
      email: row.email,
      email_verified: state.users.get(row.user_id)?.verified !== false,
      created_at: row.created_at,
      decided_at: row.decided_at,
    })),
    ...(rows.length > limit ? { next: cursorOf(page[page.length - 1]!) } : {}),
  });
});

for (const [action, decided] of [['approve', 'approved'], ['reject', 'rejected']] as const) {
  route('POST', `/v1/auth/admin/signups/{user_id}/${action}`, 'session', ({ state, session, user, params }) => {
    const refused = adminOnly(state, session, user);
    if (refused) return refused;
    const target = decodeURIComponent(params.user_id!);
    const row = signupsOf(state).find((entry) => entry.user_id === target);
    if (PLATFORM_ADMINS.has(target)) return problem(409, 'conflict', 'Platform administrators are always approved');
    if (!row || !state.users.has(target)) return notFound('No such account');
    row.state = decided;
    row.decided_at = new Date(state.now()).toISOString();
    return json({ user_id: target, state: decided, decided_at: row.decided_at });
  });
}
