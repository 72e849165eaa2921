// The rules of the sign-in forms: the e-mail address, a new password, the server's reason for a
// refused password, and where a sign-in goes next.

import { withNext } from '../core/navigation/bridge';
import type { AuthKey } from './messages';

export const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const PASSWORD_MIN = 10;
export const PASSWORD_MAX = 128;

/** What a form shows under a field or in an alert: a key (drawn in the current language) or an error. */
export type Shown =
  | { key: AuthKey; values?: Record<string, string>; reason?: AuthKey }
  | { error: unknown };

export function emailProblem(text: string): Shown | null {
  const email = text.trim();
  if (email === '') return { key: 'emailRequired' };
  return EMAIL_RE.test(email) ? null : { key: 'emailInvalid' };
}

export type PasswordRule = 'length' | 'email' | 'variety';

export interface PasswordCheck {
  rules: { rule: PasswordRule; ok: boolean }[];
  ok: boolean;
}

/** The rules in their order; the e-mail rule only when an address is known (sign-up). */
export function checkPassword(password: string, email?: string): PasswordCheck {
  // Characters, not UTF-16 units: an emoji counts once.
  const chars = Array.from(password);
  const rules: PasswordCheck['rules'] = [
    { rule: 'length', ok: chars.length >= PASSWORD_MIN && chars.length <= PASSWORD_MAX },
  ];
  if (email !== undefined) {
    const address = email.trim().toLowerCase();
    const lower = password.toLowerCase();
    const local = address.split('@')[0] ?? '';
    const fails = password === '' || lower === address || (local.length >= 4 && lower.includes(local));
    rules.push({ rule: 'email', ok: !fails });
  }
  rules.push({ rule: 'variety', ok: new Set(chars).size >= 4 });
  return { rules, ok: rules.every((r) => r.ok) };
}

const REASONS: Record<PasswordRule, AuthKey> = { length: 'weakLength', email: 'weakEmail', variety: 'weakVariety' };

/** The message for a new password that is not acceptable, or null. */
export function passwordProblem(password: string, email?: string): Shown | null {
  if (password === '') return { key: 'passwordRequired' };
  const failed = checkPassword(password, email).rules.find((r) => !r.ok);
  return failed ? { key: 'weakPassword', reason: REASONS[failed.rule] } : null;
}

/** The reason of the server's "weak_password", read from its detail. */
export function weakReason(detail: string | undefined): AuthKey {
  const text = (detail ?? '').toLowerCase();
  if (text.includes('characters long') || text.includes('length')) return 'weakLength';
  if (text.includes('email')) return 'weakEmail';
  if (text.includes('repetitive')) return 'weakVariety';
  return 'weakOther';
}

/** Where a sign-in at `level` goes: the second factor first when one is due. */
export function afterLogin(level: string | undefined, next: string): string {
  const carried = next === '/' ? null : next;
  if (level === 'enrollment') return withNext('/mfa/setup', carried);
  if (level === 'password') return withNext('/mfa', carried);
  return next;
}
