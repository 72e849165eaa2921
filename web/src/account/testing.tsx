// Test fixture of the pages outside a project: a chosen language and session, the page's query
// cache, and the kit's links recorded instead of followed.

import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { I18nProvider, type Locale } from '../core/i18n';
import { queryClient } from '../core/query/client';
import { SessionContext, type SessionState } from '../core/session';
import { i18nEnv, sessionValue } from '../auth/testing';
import { setKitRouter } from '../kit/navigation';

export const SIGNED_IN: SessionState = { status: 'ready', info: { user_id: 'u1', level: 'mfa', email: 'demo@velmor.test' } };

export function renderPage(page: ReactElement, { locale = 'en', state = SIGNED_IN }: { locale?: Locale; state?: SessionState } = {}) {
  const env = i18nEnv(locale);
  const session = sessionValue(state);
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
