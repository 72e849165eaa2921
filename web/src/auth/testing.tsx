// Test fixture of the sign-in screens: the frame in a chosen language, a session the test sets,
// navigations recorded instead of made, and the API's failures as the pipeline hands them over.

import { act, fireEvent, render } from '@testing-library/react';
import { StrictMode, type ReactElement } from 'react';
import { vi } from 'vitest';
import { VelmorError } from '../core/api';
import { I18nProvider, type Locale } from '../core/i18n';
import { setNavigator } from '../core/navigation/bridge';
import { NavigationContext, type Navigation } from '../core/navigation/context';
import type { Engine } from '../core/navigation/history';
import { createRouter } from '../core/navigation/router';
import type { RouteContext } from '../core/navigation/routeContext';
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

const noCode = () => Promise.reject(new Error('no route code in these tests'));
const routeCode = Object.assign(noCode, {
  keys: () => ['./index.tsx', './[...rest].tsx'], loaded: () => undefined, failure: () => undefined, load: noCode,
}) as RouteContext;

/** A router over every path, moved as the engine moves one: the History API first, then the router. */
function testNavigation(url: string, state: unknown) {
  const router = createRouter(routeCode);
  const locationStates = new Map<string, unknown>();
  const moveTo = (to: string, usr: unknown) => {
    window.history.pushState({ usr }, '', to);
    locationStates.set(to, usr);
    router.reset(router.stateFor(to)!);
  };
  moveTo(url, state);
  const engine = { locationStates } as unknown as Engine;
  return { navigation: { router, engine } as Navigation, moveTo };
}

export function renderScreen(screen: ReactElement, { url = '/', locale = 'en', state = { status: 'anonymous' }, navState }: {
  url?: string;
  locale?: Locale;
  state?: SessionState;
  navState?: unknown;
} = {}) {
  const env = i18nEnv(locale);
  const session = sessionValue(state);
  const navigate = vi.fn();
  const unset = setNavigator(navigate, () => ({ pathname: location.pathname, search: location.search }));
  const { navigation, moveTo } = testNavigation(url, navState ?? null);
  const view = render(
    <StrictMode>
      <NavigationContext.Provider value={navigation}>
        <I18nProvider env={env}>
          <SessionContext.Provider value={session}>
            <AuthFrame>{screen}</AuthFrame>
          </SessionContext.Provider>
        </I18nProvider>
      </NavigationContext.Provider>
    </StrictMode>,
  );
  return { ...view, session, navigate, unset, moveTo: (to: string, state: unknown = null) => act(() => moveTo(to, state)) };
}

/** Puts a whole text into a field at once: typing key by key costs seconds on a busy machine. */
export function fill(field: HTMLElement, text: string): void {
  fireEvent.change(field, { target: { value: text } });
}
