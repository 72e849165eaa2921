import { messagesFor, type Locale } from '../core/i18n';
import { ARCHIVED_KEPT_MS, kv, KEYS } from '../core/storage';
import { forget, isPastDeletion, remember } from './archived';
import { accountMessages } from './messages';
import { regionsFor, PINNED_REGIONS, REGIONS, guessRegion } from './regions';
import {
  activeTab, codesLeftText, cutDetail, deviceLabel, logDetails, passkeyNameProblem, projectNameProblem, projectTile, revokedText, sessionDevice,
} from './rules';

const t = (locale: Locale) => messagesFor(accountMessages, locale).t;
const en = t('en');

const AGENTS: [string, string][] = [
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36 Edg/126.0.2592.68', 'Edge · Windows'],
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.0.0 Safari/537.36 OPR/111.0.0.0', 'Opera · Windows'],
  ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 YaBrowser/24.4.0.0 Safari/537.36', 'Яндекс Браузер · macOS'],
  ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.6478.71 Mobile Safari/537.36', 'Chrome · Android'],
  ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1', 'Safari · iOS'],
  ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/126.0.6478.54 Mobile/15E148 Safari/604.1', 'Chrome · iOS'],
  ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 Telegram-iOS/10.12', 'Telegram · iOS'],
  ['Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101 Firefox/127.0', 'Firefox · Linux'],
  ['Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36', 'Chrome · ChromeOS'],
  ['Velmor/0.1.0 (macOS)', 'Velmor · macOS'],
  ['curl/8.5.0', 'Unknown device'],
  ['', 'Unknown device'],
];

describe('the device of a session', () => {
  test.each(AGENTS)('%s → %s', (agent, label) => {
    expect(deviceLabel(agent, en('unknownDevice'))).toBe(label);
    expect(sessionDevice({ kind: 'browser', user_agent: agent }, en).name).toBe(label);
  });

  test.each([
    [{ device_name: 'Dana’s MacBook', device_platform: 'macos' }, 'computer', 'Dana’s MacBook', 'Velmor app · macOS'],
    [{ device_name: null, device_platform: 'windows' }, 'computer', 'Windows', 'Velmor app · Windows'],
    [{ device_name: 'Pixel 8', device_platform: 'android' }, 'phone', 'Pixel 8', 'Velmor app · Android'],
    [{ device_name: '', device_platform: 'ios' }, 'phone', 'iOS', 'Velmor app · iOS'],
    [{ device_name: null, device_platform: 'tizen' }, 'phone', 'tizen', 'Velmor app · tizen'],
    [{ device_name: null, device_platform: null }, 'phone', 'Phone', 'Velmor app'],
  ])('a program: %o', (fields, icon, name, detail) => {
    expect(sessionDevice({ kind: 'device', ...fields }, en)).toEqual({ icon, name, detail });
  });

  test('browser icons: a phone for iOS and Android, else a browser', () => {
    expect(sessionDevice({ kind: 'browser', user_agent: AGENTS[3]![0] }, en).icon).toBe('phone');
    expect(sessionDevice({ kind: 'browser', user_agent: AGENTS[0]![0] }, en).icon).toBe('browser');
  });

  test('a detail over 90 characters is cut with "…"', () => {
    expect(cutDetail('a'.repeat(90))).toEqual({ text: 'a'.repeat(90), cut: false });
    expect(cutDetail('a'.repeat(91))).toEqual({ text: `${'a'.repeat(90)}…`, cut: true });
  });
});

test.each([
  [{ method: 'recovery_code', revoked_sessions: 3 }, 'method: recovery code · sessions ended: 3'],
  [{ method: 'totp', scope: 'security' }, 'method: app · scope: security'],
  [{ method: 'sms', scope: 'billing' }, 'method: sms · scope: billing'],
  [{ revoked_sessions: 2, kept_current: true }, 'sessions ended: 2 · this session stayed'],
  [{ name: 'YubiKey', linked: false }, 'passkey “YubiKey” · the link had expired'],
  [{ linked: true, kept_current: false, revoked_sessions: '2' }, 'linked'],
  [null, ''],
])('log details of %o', (changes, text) => {
  expect(logDetails(changes, en)).toBe(text);
});

test.each([
  ['en', 0, 'There were no other sessions'],
  ['en', 1, '1 session ended'],
  ['en', 2, '2 sessions ended'],
  ['en', 5, '5 sessions ended'],
  ['en', 21, '21 sessions ended'],
  ['ru', 1, 'Завершена 1 сессия'],
  ['ru', 2, 'Завершены 2 сессии'],
  ['ru', 5, 'Завершено 5 сессий'],
  ['ru', 21, 'Завершена 21 сессия'],
] as const)('revoked in %s: %d → %s', (locale, n, text) => {
  expect(revokedText(n, locale, t(locale))).toBe(text);
});

test.each([
  ['ru', 1, 'Остался 1 код из 10'],
  ['ru', 2, 'Осталось 2 кода из 10'],
  ['ru', 5, 'Осталось 5 кодов из 10'],
  ['en', 1, '1 of 10 codes left'],
  ['en', 2, '2 of 10 codes left'],
] as const)('codes left in %s: %d → %s', (locale, n, text) => {
  expect(codesLeftText(n, locale, t(locale))).toBe(text);
});

test.each([
  ['/account', '/account'],
  ['/account/', '/account'],
  ['/account/password', '/account/password'],
  ['/account/sessions//', '/account/sessions'],
  ['/account/log/page-2', '/account/log'],
  ['/account/staff-bot', '/account/staff-bot'],
  ['/account/passwords', '/account'],
  ['/account/unknown', '/account'],
])('the active tab of %s is %s', (path, tab) => {
  expect(activeTab(path)).toBe(tab);
});

describe('the names of a new project and a new passkey', () => {
  test.each([
    ['', 'nameRequired'],
    ['   ', 'nameRequired'],
    ['x'.repeat(81), 'nameTooLong'],
    [`  ${'x'.repeat(80)}  `, null],
    ['😀'.repeat(80), null],
  ])('%j → %s', (name, problem) => {
    expect(projectNameProblem(name)).toBe(problem);
  });

  test.each([
    [' ', 'passkeyNameRequired'],
    ['😀'.repeat(65), 'passkeyNameLong'],
    [`  ${'😀'.repeat(64)}  `, null],
  ])('a passkey named %j → %s', (name, problem) => {
    expect(passkeyNameProblem(name)).toBe(problem);
  });

  test('the tile is the first character of the trimmed name, upper-cased', () => {
    expect(projectTile('  ёлка')).toBe('Ё');
    expect(projectTile('😀 smile')).toBe('😀');
  });
});

describe('archived projects on this device', () => {
  const DAY = 86_400_000;
  const at = (days: number) => new Date(Date.now() + days * DAY).toISOString();
  afterEach(() => localStorage.clear());
  const stored = () => JSON.parse(kv.get(KEYS.archivedProjects) ?? '[]').map((entry: { id: string }) => entry.id);

  test('remember puts an entry first, replacing one with its id; forget removes it', () => {
    remember({ id: 'a', name: 'A', delete_at: at(5) });
    remember({ id: 'b', name: 'B', delete_at: at(5) });
    remember({ id: 'a', name: 'A again', delete_at: at(6) });
    expect(stored()).toEqual(['a', 'b']);
    forget('a');
    expect(stored()).toEqual(['b']);
  });

  test('entries past their date by more than a week are dropped; two days past shows as deleted', () => {
    kv.set(KEYS.archivedProjects, JSON.stringify([{ id: 'old', delete_at: at(-8) }, { id: 'recent', delete_at: at(-2) }]));
    remember({ id: 'new', delete_at: at(3) });
    expect(stored()).toEqual(['new', 'recent']);
    expect(isPastDeletion({ id: 'recent', delete_at: at(-2) })).toBe(true);
    expect(isPastDeletion({ id: 'new', delete_at: at(3) })).toBe(false);
    expect(8 * DAY).toBeGreaterThan(ARCHIVED_KEPT_MS);
  });
});

describe('countries', () => {
  test.each(['en', 'ru'])('in %s: "pinned" first, then the rest by name', (locale) => {
    const list = regionsFor(locale);
    expect(list).toHaveLength(REGIONS.length);
    expect(list.slice(0, 8).map((r) => r.code)).toEqual([...PINNED_REGIONS]);
    const rest = list.slice(8).map((r) => r.name);
    expect(rest).toEqual([...rest].sort(new Intl.Collator(locale).compare));
  });

  test('names are in the page\'s language', () => {
    expect(regionsFor('ru')[1]).toEqual({ code: 'RU', name: 'Россия' });
    expect(regionsFor('en')[0]).toEqual({ code: 'BY', name: 'Belarus' });
    expect(regionsFor('en').findIndex((r) => r.code === 'AF')).toBeLessThan(regionsFor('en').findIndex((r) => r.code === 'ZW'));
  });

  test.each([
    [['ru-RU'], 'RU'],
    [['kk-KZ', 'ru'], 'KZ'],
    [['en-GB'], 'GB'],
    [['ru'], 'RU'],
    [[], null],
    [['x-invalid-'], null],
  ])('the guess from %j is %s', (locales, region) => {
    expect(guessRegion(locales)).toBe(region);
  });
});
