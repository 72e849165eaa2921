import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { api } from '../core/api';
import { ForgotPasswordScreen } from './ForgotPasswordScreen';
import { ResetPasswordScreen } from './ResetPasswordScreen';
import { failure, fill, renderScreen } from './testing';
import { VerifyEmailScreen } from './VerifyEmailScreen';

afterEach(() => vi.restoreAllMocks());

const field = (name: RegExp) => screen.getByLabelText(name, { selector: 'input' }) as HTMLInputElement;

describe('new password', () => {
  test('without a token shows the invalid link and calls nothing', () => {
    const call = vi.spyOn(api.identity, 'confirm_reset');
    renderScreen(<ResetPasswordScreen />, { url: '/reset-password' });
    expect(screen.getByRole('heading', { name: 'The link has expired' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Request a new link' }).getAttribute('href')).toBe('/forgot-password');
    expect(call).not.toHaveBeenCalled();
  });

  test('checks the rules without the e-mail one and the repeat, then saves and reloads the session', async () => {
    const call = vi.spyOn(api.identity, 'confirm_reset').mockResolvedValue(undefined);
    const user = userEvent.setup({ delay: null });
    const { session } = renderScreen(<ResetPasswordScreen />, { url: '/reset-password?token=tok_1' });
    expect(document.querySelectorAll('.auth-rule')).toHaveLength(2);
    fill(field(/^new password$/i), 'Correct horse 7');
    fill(field(/^repeat password$/i), 'Correct horse 8');
    await user.click(screen.getByRole('button', { name: 'Save password' }));
    expect(screen.getByText("The passwords don't match")).toBeTruthy();
    expect(call).not.toHaveBeenCalled();

    await user.clear(field(/^repeat password$/i));
    fill(field(/^repeat password$/i), 'Correct horse 7');
    await user.click(screen.getByRole('button', { name: 'Save password' }));
    expect(call).toHaveBeenCalledWith({ body: { token: 'tok_1', password: 'Correct horse 7' } });
    expect(await screen.findByRole('heading', { name: 'Password changed' })).toBeTruthy();
    expect(session.reload).toHaveBeenCalled();
    expect(document.querySelector('input[type="password"]')).toBeNull();
  });

  test.each(['invalid_token', 'validation_failed'])('the server\'s %s shows the invalid link', async (code) => {
    vi.spyOn(api.identity, 'confirm_reset').mockRejectedValue(failure(400, code));
    const user = userEvent.setup({ delay: null });
    renderScreen(<ResetPasswordScreen />, { url: '/reset-password?token=tok_1' });
    fill(field(/^new password$/i), 'Correct horse 7');
    fill(field(/^repeat password$/i), 'Correct horse 7');
    await user.click(screen.getByRole('button', { name: 'Save password' }));
    expect(await screen.findByText(/it works for 1 hour and only once/)).toBeTruthy();
  });
});

describe('address confirmation', () => {
  test('one call per link, though effects run twice and the link is opened again', async () => {
    const call = vi.spyOn(api.identity, 'verify_email').mockResolvedValue(undefined);
    const first = renderScreen(<VerifyEmailScreen />, { url: '/verify-email?token=tok_a' });
    expect(screen.getByText('Confirming your address…')).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Email confirmed' })).toBeTruthy();
    first.unmount();
    first.unset();
    renderScreen(<VerifyEmailScreen />, { url: '/verify-email?token=tok_a' });
    expect(await screen.findByRole('heading', { name: 'Email confirmed' })).toBeTruthy();
    expect(call).toHaveBeenCalledTimes(1);
    expect(call).toHaveBeenCalledWith({ body: { token: 'tok_a' } });
  });

  test('a spent link offers a new one; "Confirm" asks again after another failure', async () => {
    const call = vi.spyOn(api.identity, 'verify_email')
      .mockRejectedValueOnce(failure(400, 'invalid_token'))
      .mockRejectedValueOnce(failure(500, 'internal_error'))
      .mockResolvedValueOnce(undefined);
    const resend = vi.spyOn(api.identity, 'resend').mockResolvedValue(undefined);
    const user = userEvent.setup({ delay: null });
    const first = renderScreen(<VerifyEmailScreen />, { url: '/verify-email?token=tok_b' });
    expect(await screen.findByText(/only the latest one is valid/)).toBeTruthy();
    fill(field(/^email$/i), 'ann@example.com');
    await user.click(screen.getByRole('button', { name: 'Send a new link' }));
    expect(resend).toHaveBeenCalledWith({ body: { email: 'ann@example.com' } });
    expect(await screen.findByText('If the address is registered and not confirmed yet, a new email is on its way.')).toBeTruthy();
    first.unmount();
    first.unset();

    renderScreen(<VerifyEmailScreen />, { url: '/verify-email?token=tok_c' });
    expect(await screen.findByRole('heading', { name: 'Email confirmation' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(await screen.findByRole('heading', { name: 'Email confirmed' })).toBeTruthy();
    expect(call).toHaveBeenCalledTimes(3);
  });

  test('without a token: the invalid link at once', () => {
    const call = vi.spyOn(api.identity, 'verify_email');
    renderScreen(<VerifyEmailScreen />, { url: '/verify-email' });
    expect(screen.getByRole('heading', { name: 'The link has expired' })).toBeTruthy();
    expect(call).not.toHaveBeenCalled();
  });
});

test('reset request: the same page for any address, back to sign in with it', async () => {
  const call = vi.spyOn(api.identity, 'request_reset').mockResolvedValue(undefined);
  const user = userEvent.setup({ delay: null });
  const { navigate } = renderScreen(<ForgotPasswordScreen />, { url: '/forgot-password?next=%2Fcrm' });
  fill(field(/^email$/i), ' ann@example.com');
  await user.click(screen.getByRole('button', { name: 'Get a link' }));
  expect(call).toHaveBeenCalledWith({ body: { email: 'ann@example.com' } });
  expect(await screen.findByText(/If ann@example.com is registered/)).toBeTruthy();
  await user.click(screen.getByRole('link', { name: 'Back to sign in' }));
  await waitFor(() => expect(navigate).toHaveBeenCalledWith('/login?next=%2Fcrm', { state: { email: 'ann@example.com' } }));
});
