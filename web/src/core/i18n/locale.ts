// The interface language: the user's stored choice, else the system's languages, else English.

import { localeStore, type LocaleStore } from '../seams';
import { KEYS } from '../storage';

export type Locale = 'ru' | 'en';

export const LOCALE_KEY = KEYS.locale;

// Languages whose speakers get the Russian interface rather than the English one.
const RUSSIAN_READERS = new Set(['ru', 'uk', 'be', 'kk', 'ky', 'uz', 'hy', 'az', 'tg']);

export function isLocale(value: unknown): value is Locale {
  return value === 'ru' || value === 'en';
}

/** The system's preferred languages, most preferred first. */
export function systemLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  if (navigator.languages?.length) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

export function detectLocale(store: LocaleStore = localeStore, languages: readonly string[] = systemLanguages()): Locale {
  const stored = store.get(LOCALE_KEY);
  if (isLocale(stored)) return stored;
  for (const tag of languages) {
    const code = tag.split(/[-_]/)[0]!.toLowerCase();
    if (code === 'en') return 'en';
    if (RUSSIAN_READERS.has(code)) return 'ru';
  }
  return 'en';
}

export function saveLocale(locale: Locale, store: LocaleStore = localeStore): void {
  store.set(LOCALE_KEY, locale);
}

/** The time zone of the system, "UTC" when the platform names none. */
export function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

// The locale for code outside the screens, which cannot read the provider's context.
let current: Locale = detectLocale();

export function currentLocale(): Locale {
  return current;
}

export function setCurrentLocale(locale: Locale): void {
  current = locale;
}
