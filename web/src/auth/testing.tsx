// Test fixture of the sign-in screens: the frame in a chosen language, a session the test sets,
// navigations recorded instead of made, and the API's failures as the pipeline hands them over.

import { act, fireEvent, render } from '@testing-library/react';
import { StrictMode, type ReactElement } from 'react';
import { vi } from 'vitest';
import { VelmorError } from '../core/api';
import { I18nProvider, type Locale } from '../core/i18n';
import { setNavigator } from '../core/navigation/bridge';
import { NavigationContext, type Navigation } from '../core/navigation/context';
import { SessionContext, type SessionState, type SessionValue } from '../core/session';
import { AuthFrame } from './AuthFrame';

// A screen test renders the whole frame: beside the other suites on a small machine the first
// render alone can take seconds, with nothing wrong.
vi.setConfig({ testTimeout: 20_000 });

export function failure(status: number, code: string, extra: Record<string, unknown> = {}): VelmorError {
  return new VelmorError({
    status, code, title: code, detail: typeof extra.detail === 'string' ? extra.detail : undefined, body: { code, ...extra },
  });
}

/** The language settings of a page shown in `locale`, kept in memory. */
export function i18nEnv(locale: Locale) {
  const stored = new Map<string, string>([['velmor.locale', locale]]);
  return {
    store: { get: (key: string) => stored.get(key) ?? null, set: (key: string, value: string) => void stored.set(key, value) },
    languages: () => [locale],
    setPageLanguage: () => {},
    onAppVisibleChange: () => () => {},
  };
}

/** A session in the given state whose actions are recorded. */
export function sessionValue(state: SessionState): SessionValue {
  return {
    state,
    reload: vi.fn(async () => {}),
    logout: vi.fn(async () => {}),
    applyLogin: vi.fn(async () => {}),
    loadError: null,
    expired: false,
  };
}

export function renderScreen(screen: ReactElement, { url = '/', locale = 'en', state = { status: 'anonymous' }, navState }: {
  url?: string;
  locale?: Locale;
  state?: SessionState;
  navState?: unknown;
} = {}) {
  window.history.replaceState({ usr: navState ?? null }, '', url);
  const env = i18nEnv(locale);
  const session = sessionValue(state);
  const navigate = vi.fn();
  const unset = setNavigator(navigate, () => ({ pathname: location.pathname, search: location.search }));
  // The router as the screens meet it: it moves the History API and then says that it moved.
  const moved = new Set<() => void>();
  const router = { subscribe: (listener: () => void) => (moved.add(listener), () => void moved.delete(listener)) };
  const moveTo = (to: string, usr: unknown = null) => act(() => {
    window.history.pushState({ usr }, '', to);
    for (const listener of [...moved]) listener();
  });
  const view = render(
    <StrictMode>
      <NavigationContext.Provider value={{ router } as unknown as Navigation}>
        <I18nProvider env={env}>
          <SessionContext.Provider value={session}>
            <AuthFrame>{screen}</AuthFrame>
          </SessionContext.Provider>
        </I18nProvider>
      </NavigationContext.Provider>
    </StrictMode>,
  );
  return { ...view, session, navigate, unset, moveTo };
}

/** Puts a whole text into a field at once: typing key by key costs seconds on a busy machine. */
export function fill(field: HTMLElement, text: string): void {
  fireEvent.change(field, { target: { value: text } });
}
