// Each account's security log: what was changed, when, from where and with what outcome. The demo
// account starts with more than a page of entries covering every action; every security action
// the stand-in performs adds one.

import type { State } from './state.js';

export interface AuditEntry {
  seq: number;
  occurred_at: string;
  action: string;
  outcome: 'success' | 'denied' | 'failure';
  changes: Record<string, unknown>;
  ip: string | null;
  user_agent: string | null;
}

/** Where a request came from, as the log keeps it. */
export interface Origin {
  headers?: Record<string, string | string[] | undefined>;
  ip?: string | undefined;
}

export const AUDIT_PAGE = 50;
export const AUDIT_PAGE_MAX = 100;

export const SECURITY_ACTIONS = [
  'identity.session.mfa_verified', 'identity.session.step_up', 'identity.session.logout', 'identity.session.logout_all',
  'identity.session.revoke', 'identity.password.change', 'identity.password.reset', 'identity.email.verify',
  'identity.mfa.totp_setup', 'identity.mfa.totp_enabled', 'identity.mfa.totp_removed', 'identity.mfa.passkey_added',
  'identity.mfa.passkey_removed', 'identity.mfa.recovery_regenerated', 'staffbot.link.issue', 'staffbot.link',
  'staffbot.unlink',
] as const;

const SAMPLE_AGENTS = [
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36',
  'Velmor/0.1.0 (macOS)',
  'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.0.0 YaBrowser/24.6.0.0 Safari/537.36',
];
const SAMPLE_IPS = ['185.12.64.7', '31.173.80.22', '2a02:6b8::2:242', '94.25.168.3'];

function sampleChanges(action: string, i: number): Record<string, unknown> {
  switch (action) {
    case 'identity.session.mfa_verified': return { method: ['totp', 'passkey', 'recovery_code'][i % 3] };
    case 'identity.session.step_up': return { method: i % 2 ? 'passkey' : 'totp', scope: 'security' };
    case 'identity.session.logout_all': return { revoked_sessions: 3, kept_current: true };
    case 'identity.session.revoke': return { revoked_sessions: 1 };
    case 'identity.password.change': return { revoked_sessions: 2, kept_current: true };
    case 'identity.password.reset': return { revoked_sessions: 4 };
    case 'identity.mfa.passkey_added':
    case 'identity.mfa.passkey_removed': return { name: i % 2 ? 'MacBook Touch ID' : 'YubiKey 5C' };
    case 'staffbot.link': return { linked: i % 4 !== 0 };
    default: return {};
  }
}

const logs = new WeakMap<State, Map<string, AuditEntry[]>>();

function logOf(state: State, userId: string): AuditEntry[] {
  let book = logs.get(state);
  if (!book) {
    book = new Map();
    logs.set(state, book);
    const demo = state.userByEmail('demo@velmor.test');
    if (demo) book.set(demo.id, seedEntries(state.now()));
  }
  let log = book.get(userId);
  if (!log) {
    log = [];
    book.set(userId, log);
  }
  return log;
}

// Sixty entries over the past two months, oldest first: every action several times, a denied
// step-up, a failed one, a staff bot link that had expired and one action the page has no label for.
function seedEntries(now: number): AuditEntry[] {
  const count = 60;
  return Array.from({ length: count }, (_, i) => {
    const action = i === 40 ? 'identity.session.refresh' : SECURITY_ACTIONS[i % SECURITY_ACTIONS.length]!;
    const changes = sampleChanges(action, i);
    // A staff bot link that had expired did not link: that attempt failed.
    const outcome = i === 18 ? 'denied' : i === 35 || changes.linked === false ? 'failure' : 'success';
    return {
      seq: i + 1,
      occurred_at: new Date(now - (count - i) * 23 * 3600_000).toISOString(),
      action,
      outcome,
      changes,
      ip: i % 9 === 5 ? null : SAMPLE_IPS[i % SAMPLE_IPS.length]!,
      user_agent: i % 11 === 7 ? null : SAMPLE_AGENTS[i % SAMPLE_AGENTS.length]!,
    };
  });
}

/** Adds an entry to the account's log. */
export function audit(state: State, userId: string, action: string, changes: Record<string, unknown> = {},
  origin: Origin = {}, outcome: AuditEntry['outcome'] = 'success'): void {
  const log = logOf(state, userId);
  const agent = origin.headers?.['user-agent'];
  log.push({
    seq: (log.at(-1)?.seq ?? 0) + 1,
    occurred_at: new Date(state.now()).toISOString(),
    action,
    outcome,
    changes,
    ip: origin.ip ?? null,
    user_agent: typeof agent === 'string' ? agent : null,
  });
}

/** One page, newest first: entries before `beforeSeq`, with the cursor of the next page or null. */
export function auditPage(state: State, userId: string, beforeSeq: number | null, limit: number)
  : { items: AuditEntry[]; next_before_seq: number | null } {
  const older = logOf(state, userId).filter((entry) => beforeSeq === null || entry.seq < beforeSeq).reverse();
  const items = older.slice(0, limit);
  return { items, next_before_seq: older.length > limit ? items.at(-1)!.seq : null };
}
