// Signed-in sessions: the demo account's sample ones, how a session is described to its owner, and
// ending sessions together with the project tokens they asked for.

import { secret, type Session, type State } from './state.js';

const iso = (ms: number) => new Date(ms).toISOString();
const DAY = 86_400_000;

// The demo account's other sessions: browsers of several kinds and an older session of the app.
const DEMO_SESSIONS: { device: unknown; userAgent: string; ip: string; daysAgo: number; seenHoursAgo: number }[] = [
  { device: null, daysAgo: 1, seenHoursAgo: 2, ip: '185.12.64.7',
    userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36 Edg/126.0.2592.68' },
  { device: null, daysAgo: 3, seenHoursAgo: 30, ip: '31.173.80.22',
    userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1' },
  { device: null, daysAgo: 6, seenHoursAgo: 100, ip: '2a02:6b8::2:242',
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.0.0 YaBrowser/24.6.0.0 Safari/537.36' },
  { device: { name: 'Pixel 8', platform: 'android' }, daysAgo: 40, seenHoursAgo: 400, ip: '94.25.168.3',
    userAgent: 'Velmor/0.1.0 (Android 14)' },
];

/** The sample sessions of the demo account, beside whatever the tests sign in. */
export function seedAccount(state: State): void {
  const demo = state.userByEmail('demo@velmor.test');
  if (!demo) return;
  const now = state.now();
  for (const sample of DEMO_SESSIONS) {
    state.sessions.set(secret('sess'), {
      id: state.nextId('s'),
      userId: demo.id,
      level: 'mfa',
      device: sample.device,
      createdAt: now - sample.daysAgo * DAY,
      lastSeenAt: now - sample.seenHoursAgo * 3600_000,
      userAgent: sample.userAgent,
      ip: sample.ip,
    });
  }
}

export function describeSession(session: Session, current: boolean) {
  const device = session.device !== null && typeof session.device === 'object' ? session.device as Record<string, unknown> : null;
  return {
    id: session.id,
    current,
    kind: device ? 'device' : 'browser',
    device_name: typeof device?.name === 'string' ? device.name : null,
    device_platform: typeof device?.platform === 'string' ? device.platform : null,
    user_agent: session.userAgent ?? null,
    created_at: iso(session.createdAt),
    last_seen_at: iso(session.lastSeenAt ?? session.createdAt),
    ip: session.ip ?? null,
  };
}

/** Ends the sessions that `which` picks, with their project tokens at once; answers how many. */
export function endSessions(state: State, which: (session: Session, token: string) => boolean): number {
  const ended = new Set<string>();
  for (const [token, session] of state.sessions) {
    if (!which(session, token)) continue;
    state.sessions.delete(token);
    ended.add(session.id);
  }
  for (const [token, access] of state.tokens) if (access.sessionId && ended.has(access.sessionId)) state.tokens.delete(token);
  return ended.size;
}
