// The language and time zone of the screens, and the hooks through which screens read their texts
// and formatters.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import {
  localeStore, onAppVisibleChange, setPageLanguage, type LocaleStore,
} from '../seams';
import { errorText, type ErrorOverrides } from './errors';
import { formattersFor, type Formatters } from './format';
import {
  currentLocale, detectLocale, saveLocale, setCurrentLocale, systemLanguages, systemTimeZone, type Locale,
} from './locale';
import { messagesFor, type AnyCatalogue, type Messages } from './messages';

export interface I18nValue {
  locale: Locale;
  timeZone: string;
  setLocale(locale: Locale): void;
}

/** What the provider reads from the platform; the page's own modules by default. */
export interface I18nEnv {
  store: LocaleStore;
  languages(): readonly string[];
  timeZone(): string;
  setPageLanguage(language: Locale): void;
  onAppVisibleChange(handler: (visible: boolean) => void): () => void;
}

const DEFAULT_ENV: I18nEnv = {
  store: localeStore,
  languages: systemLanguages,
  timeZone: systemTimeZone,
  setPageLanguage,
  onAppVisibleChange,
};

// Outside the provider (tests of single screens) the module's copy of the locale serves.
export const I18nContext = createContext<I18nValue>({
  locale: currentLocale(),
  timeZone: systemTimeZone(),
  setLocale(locale) {
    saveLocale(locale);
    setCurrentLocale(locale);
  },
});

export function I18nProvider({ children, env: given }: { children: ReactNode; env?: Partial<I18nEnv> }) {
  const [env] = useState<I18nEnv>(() => ({ ...DEFAULT_ENV, ...given }));
  const [locale, setLocaleState] = useState<Locale>(() => detectLocale(env.store, env.languages()));
  const [timeZone, setTimeZone] = useState(() => env.timeZone());

  useEffect(() => {
    setCurrentLocale(locale);
    env.setPageLanguage(locale);
  }, [env, locale]);

  // The user may change the system's language or zone while the window is away.
  useEffect(() => env.onAppVisibleChange((visible) => {
    if (!visible) return;
    setTimeZone(env.timeZone());
    setLocaleState(detectLocale(env.store, env.languages()));
  }), [env]);

  const setLocale = useCallback((next: Locale) => {
    saveLocale(next, env.store);
    setCurrentLocale(next);
    setLocaleState(next);
  }, [env]);

  const value = useMemo(() => ({ locale, timeZone, setLocale }), [locale, timeZone, setLocale]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18nContext(): I18nValue {
  return useContext(I18nContext);
}

/** The locale and the function that changes it. */
export function useLocale(): [Locale, (locale: Locale) => void] {
  const { locale, setLocale } = useI18nContext();
  return [locale, setLocale];
}

/** The current locale's texts of a catalogue; a new object only when the catalogue or locale changes. */
export function useMessages<K extends string>(catalogue: AnyCatalogue<K>): Messages<K> {
  const { locale } = useI18nContext();
  return useMemo(() => messagesFor(catalogue, locale), [catalogue, locale]);
}

export function useErrorText(): (error: unknown, overrides?: ErrorOverrides) => string {
  const { locale } = useI18nContext();
  return useCallback((error: unknown, overrides?: ErrorOverrides) => errorText(error, locale, overrides), [locale]);
}

export function useFormat(): Formatters {
  const { locale, timeZone } = useI18nContext();
  return formattersFor(locale, timeZone);
}
