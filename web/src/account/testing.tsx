// Test fixture of the pages outside a project: a chosen language and session, the page's query
// cache, and the kit's links recorded instead of followed.

import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { I18nProvider, type Locale } from '../core/i18n';
import { queryClient } from '../core/query/client';
import { SessionContext, type SessionState, type SessionValue } from '../core/session';
import { setKitRouter } from '../kit/navigation';

export const SIGNED_IN: SessionState = { status: 'ready', info: { user_id: 'u1', level: 'mfa', email: 'demo@velmor.test' } };

export function renderPage(page: ReactElement, { locale = 'en', state = SIGNED_IN }: { locale?: Locale; state?: SessionState } = {}) {
  const stored = new Map<string, string>([['velmor.locale', locale]]);
  const env = {
    store: { get: (key: string) => stored.get(key) ?? null, set: (key: string, value: string) => void stored.set(key, value) },
    languages: () => [locale],
    setPageLanguage: () => {},
    onAppVisibleChange: () => () => {},
  };
  const session: SessionValue = {
    state,
    reload: vi.fn(async () => {}),
    logout: vi.fn(async () => {}),
    applyLogin: vi.fn(async () => {}),
    loadError: null,
    expired: false,
  };
  const navigate = vi.fn();
  const unset = setKitRouter({ navigate, href: (to) => to });
  const view = render(
    <QueryClientProvider client={queryClient}>
      <I18nProvider env={env}>
        <SessionContext.Provider value={session}>{page}</SessionContext.Provider>
      </I18nProvider>
    </QueryClientProvider>,
  );
  return { ...view, session, navigate, unset };
}
