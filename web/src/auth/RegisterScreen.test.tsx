import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { api } from '../core/api';
import { RegisterScreen } from './RegisterScreen';
import { failure, fill, renderScreen } from './testing';

afterEach(() => vi.restoreAllMocks());

const field = (name: RegExp) => screen.getByLabelText(name, { selector: 'input' }) as HTMLInputElement;

async function register(user: ReturnType<typeof userEvent.setup>, email: string, password: string) {
  fill(field(/^email$/i), email);
  fill(field(/^password$/i), password);
  await user.click(screen.getByRole('button', { name: 'Create account' }));
}

const ruleStates = () => Array.from(document.querySelectorAll('.auth-rule'), (li) => li.className.replace('auth-rule is-', ''));

describe('sign-up', () => {
  test('the rules show as failed only after the first attempt, and nothing is sent', async () => {
    const call = vi.spyOn(api.identity, 'register');
    const user = userEvent.setup({ delay: null });
    renderScreen(<RegisterScreen />);
    fill(field(/^email$/i), 'annalee@example.com');
    fill(field(/^password$/i), 'annalee');
    expect(ruleStates()).toEqual(['open', 'open', 'ok']);
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    expect(ruleStates()).toEqual(['failed', 'failed', 'ok']);
    expect(screen.getByText('The password is too simple: use 10 to 128 characters')).toBeTruthy();
    expect(document.activeElement).toBe(field(/^password$/i));
    expect(call).not.toHaveBeenCalled();
    expect(field(/^password$/i).autocomplete).toBe('new-password');
  });

  test('sends the trimmed address with the language and zone, then asks to check the mail', async () => {
    const call = vi.spyOn(api.identity, 'register').mockResolvedValue(undefined);
    const user = userEvent.setup({ delay: null });
    renderScreen(<RegisterScreen />, { url: '/register?next=%2Fcrm' });
    await register(user, ' ann@example.com ', 'Correct horse 7');
    expect(call).toHaveBeenCalledWith({
      body: { email: 'ann@example.com', password: 'Correct horse 7', locale: 'en', timezone: expect.any(String) },
    });
    expect(await screen.findByRole('heading', { name: 'Check your email' })).toBeTruthy();
    expect(screen.getByText('We sent an email to ann@example.com. Open the link in it — it works for 24 hours.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Sign in' }).getAttribute('href')).toBe('/login?next=%2Fcrm');

    await user.click(screen.getByRole('button', { name: 'Use another address' }));
    expect(field(/^email$/i).value).toBe('ann@example.com');
    expect(field(/^password$/i).value).toBe('');
  });

  test.each([
    ['weak_password', { detail: 'Password is too repetitive' }, 'The password is too simple: it has fewer than 4 different characters'],
    ['validation_failed', { errors: [{ field: 'body.email', message: 'bad' }] }, 'This email looks wrong'],
    ['validation_failed', { errors: [{ field: 'body.password', message: 'bad' }] }, 'The password is too simple: use 10 to 128 characters'],
  ])('the server\'s %s shows under its field', async (code, extra, text) => {
    vi.spyOn(api.identity, 'register').mockRejectedValue(failure(422, code, extra));
    const user = userEvent.setup({ delay: null });
    renderScreen(<RegisterScreen />);
    await register(user, 'ann@example.com', 'Correct horse 7');
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('a rate limit without retry-after waits an hour', async () => {
    vi.spyOn(api.identity, 'register').mockRejectedValue(failure(429, 'rate_limited'));
    const user = userEvent.setup({ delay: null });
    renderScreen(<RegisterScreen />);
    await register(user, 'ann@example.com', 'Correct horse 7');
    expect(await screen.findByRole('button', { name: 'Available in 60:00' })).toBeTruthy();
    expect(screen.getByText('Too many sign-ups from this network. Try again in 60:00')).toBeTruthy();
  });

  test('"Send again" on the mail page has the mail\'s limit', async () => {
    vi.spyOn(api.identity, 'register').mockResolvedValue(undefined);
    const resend = vi.spyOn(api.identity, 'resend').mockRejectedValue(failure(429, 'rate_limited'));
    const user = userEvent.setup({ delay: null });
    renderScreen(<RegisterScreen />);
    await register(user, 'ann@example.com', 'Correct horse 7');
    await user.click(await screen.findByRole('button', { name: 'Send again' }));
    await waitFor(() => expect(resend).toHaveBeenCalledWith({ body: { email: 'ann@example.com' } }));
    expect(await screen.findByRole('button', { name: 'Available in 15:00' })).toBeTruthy();
  });
});
