import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { I18nContext } from '../i18n/provider';
import { canUsePasskey } from './passkey';
import StepUpDialog from './StepUpDialog';

// Inside the desktop program.
vi.mock('../platform', async (original) => ({ ...(await original<typeof import('../platform')>()), isDesktop: true }));

afterEach(cleanup);

test('in the program, passkeys alone are no way to confirm: the warning says where they work', async () => {
  expect(canUsePasskey).toBe(false);
  render(
    <I18nContext.Provider value={{ locale: 'en', timeZone: 'UTC', setLocale: () => {} }}>
      <StepUpDialog request={{ id: 1, origin: null, factors: { totp: false, passkeys: [{ id: 'pk' }] }, error: null, resolve: () => {} }} />
    </I18nContext.Provider>,
  );
  expect(screen.getByRole('alert').textContent).toBe(
    'Passkeys only work in a browser. Open the panel there, or add an authenticator app in it to confirm actions here too.',
  );
  const dialog = screen.getByRole('dialog');
  expect(within(dialog).getAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label'))).toEqual(['Close', 'Cancel']);
});
