// The account pages' rules: the active tab, what a session's device is, the security log's details,
// the plural texts, and the project list's name and tile.

import { pluralForm, type Locale } from '../core/i18n';
import type { AccountKey } from './messages';

type Text = (key: AccountKey, values?: Record<string, string | number>) => string;

export const ACCOUNT_TABS = [
  { path: '/account', label: 'tabSecurity' },
  { path: '/account/password', label: 'tabPassword' },
  { path: '/account/sessions', label: 'tabSessions' },
  { path: '/account/log', label: 'tabLog' },
  { path: '/account/staff-bot', label: 'tabStaffBot' },
] as const satisfies readonly { path: string; label: AccountKey }[];

/** The last tab whose path is the current one or a parent of it; Security otherwise. */
export function activeTab(pathname: string): string {
  const here = pathname.replace(/\/+$/, '') || '/';
  let found: string = ACCOUNT_TABS[0].path;
  for (const { path } of ACCOUNT_TABS) if (here === path || here.startsWith(`${path}/`)) found = path;
  return found;
}

export interface Device {
  browser: string | null;
  system: string | null;
}

const BROWSERS: [RegExp, string][] = [
  [/^Velmor\//, 'Velmor'],
  [/YaBrowser\//, 'Яндекс Браузер'],
  [/Edg\//, 'Edge'],
  [/OPR\//, 'Opera'],
  [/Firefox\//, 'Firefox'],
  [/(Chrome|CriOS)\//, 'Chrome'],
  [/Safari\//, 'Safari'],
  [/telegram/i, 'Telegram'],
];

const SYSTEMS: [RegExp, string][] = [
  [/iPhone|iPad|iPod|\(iOS/, 'iOS'],
  [/Android/, 'Android'],
  [/Mac OS X|Macintosh|\(macOS/, 'macOS'],
  [/Windows/, 'Windows'],
  [/CrOS/, 'ChromeOS'],
  [/Linux/, 'Linux'],
];

const first = (rules: [RegExp, string][], agent: string) => rules.find(([test]) => test.test(agent))?.[1] ?? null;

/** The browser and system a user agent names, each the first rule that matches. */
export function deviceOf(agent: string | null | undefined): Device {
  const text = agent ?? '';
  return { browser: first(BROWSERS, text), system: first(SYSTEMS, text) };
}

/** "Browser · System", or `unknown` when the agent names neither. */
export function deviceLabel(agent: string | null | undefined, unknown: string): string {
  const { browser, system } = deviceOf(agent);
  return [browser, system].filter(Boolean).join(' · ') || unknown;
}

export type DeviceIcon = 'computer' | 'phone' | 'browser';

export interface SessionLike {
  kind: string;
  device_name?: string | null;
  device_platform?: string | null;
  user_agent?: string | null;
}

export interface SessionDevice {
  icon: DeviceIcon;
  name: string;
  detail: string;
}

const PLATFORMS: Record<string, string> = { ios: 'iOS', android: 'Android', macos: 'macOS', windows: 'Windows' };

/** How a session's device is shown: a program's by its description, a browser's by its agent. */
export function sessionDevice(session: SessionLike, t: Text): SessionDevice {
  if (session.kind === 'device') {
    const raw = session.device_platform ?? '';
    const platform = PLATFORMS[raw] ?? raw;
    return {
      icon: platform === 'macOS' || platform === 'Windows' ? 'computer' : 'phone',
      name: session.device_name || platform || t('appPhone'),
      detail: [t('appSession'), platform].filter(Boolean).join(' · '),
    };
  }
  const { system } = deviceOf(session.user_agent);
  return {
    icon: system === 'iOS' || system === 'Android' ? 'phone' : 'browser',
    name: deviceLabel(session.user_agent, t('unknownDevice')),
    detail: session.user_agent ?? '',
  };
}

export const DETAIL_MAX = 90;

/** A detail cut to 90 characters with "…", and whether it was cut. */
export function cutDetail(text: string): { text: string; cut: boolean } {
  const chars = Array.from(text);
  return chars.length > DETAIL_MAX ? { text: `${chars.slice(0, DETAIL_MAX).join('')}…`, cut: true } : { text, cut: false };
}

const METHODS: Record<string, AccountKey> = { totp: 'method_totp', passkey: 'method_passkey', recovery_code: 'method_recovery_code' };

/** The details of a log entry's changes, joined by " · ". */
export function logDetails(changes: unknown, t: Text): string {
  const c = changes !== null && typeof changes === 'object' ? changes as Record<string, unknown> : {};
  const parts: string[] = [];
  if (typeof c.method === 'string') {
    const known = METHODS[c.method];
    parts.push(t('detailMethod', { method: known ? t(known) : c.method }));
  }
  if (typeof c.scope === 'string') parts.push(t('detailScope', { scope: c.scope === 'security' ? t('scope_security') : c.scope }));
  if (typeof c.revoked_sessions === 'number') parts.push(t('detailRevoked', { n: c.revoked_sessions }));
  if (c.kept_current === true) parts.push(t('detailKept'));
  if (typeof c.name === 'string') parts.push(t('detailKeyName', { name: c.name }));
  if (typeof c.linked === 'boolean') parts.push(t(c.linked ? 'detailLinked' : 'detailLinkExpired'));
  return parts.join(' · ');
}

/** "{n} sessions ended" in its plural form; the words for none at 0. */
export function revokedText(n: number, locale: Locale, t: Text): string {
  if (n === 0) return t('revokedNone');
  const key = pluralForm(locale, n, ['revokedOne', 'revokedFew', 'revokedMany']) as AccountKey;
  return t(key, { n });
}

/** "{n} of 10 codes left" in its plural form. */
export function codesLeftText(n: number, locale: Locale, t: Text): string {
  return t(pluralForm(locale, n, ['codesLeftOne', 'codesLeftFew', 'codesLeftMany']) as AccountKey, { n });
}

export const PROJECT_NAME_MAX = 80;
export const PROJECT_NAME_FIELD_MAX = 100;

export const PASSKEY_NAME_MAX = 64;

/** Whether a name, trimmed, is empty or longer than `max` characters. */
function nameLength(name: string, max: number): 'empty' | 'long' | null {
  const trimmed = Array.from(name.trim());
  if (trimmed.length === 0) return 'empty';
  return trimmed.length > max ? 'long' : null;
}

/** The problem of a new project's name (trimmed), or null. */
export function projectNameProblem(name: string): 'nameRequired' | 'nameTooLong' | null {
  const problem = nameLength(name, PROJECT_NAME_MAX);
  return problem && (problem === 'empty' ? 'nameRequired' : 'nameTooLong');
}

/** The problem of a new passkey's name (trimmed), or null. */
export function passkeyNameProblem(name: string): 'passkeyNameRequired' | 'passkeyNameLong' | null {
  const problem = nameLength(name, PASSKEY_NAME_MAX);
  return problem && (problem === 'empty' ? 'passkeyNameRequired' : 'passkeyNameLong');
}

/** A project's tile: the first character of the trimmed name, upper-cased. */
export const projectTile = (name: string) => (Array.from(name.trim())[0] ?? '').toLocaleUpperCase();
