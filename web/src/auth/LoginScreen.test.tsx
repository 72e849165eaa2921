import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { api } from '../core/api';
import { LoginScreen } from './LoginScreen';
import { failure, fill, renderScreen } from './testing';

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const field = (name: RegExp) => screen.getByLabelText(name, { selector: 'input' }) as HTMLInputElement;

async function signIn(user: ReturnType<typeof userEvent.setup>, email: string, password: string) {
  if (email) fill(field(/^email$|^почта$/i), email);
  if (password) fill(field(/^password$|^пароль$/i), password);
  await user.click(screen.getByRole('button', { name: /^sign in$|^войти$/i }));
}

describe('sign-in', () => {
  test('wrong credentials empty and focus the password; the error follows the language', async () => {
    const login = vi.spyOn(api.identity, 'login').mockRejectedValue(failure(401, 'invalid_credentials'));
    const user = userEvent.setup({ delay: null });
    renderScreen(<LoginScreen />);
    await signIn(user, '  ann@example.com ', 'secret-one');

    expect(login).toHaveBeenCalledWith({ body: { email: 'ann@example.com', password: 'secret-one' } });
    const password = field(/^password$/i);
    await waitFor(() => expect(screen.getByText('Wrong email or password')).toBeTruthy());
    expect(password.value).toBe('');
    expect(document.activeElement).toBe(password);
    expect(password.getAttribute('aria-invalid')).toBe('true');

    await user.click(screen.getByRole('button', { name: 'Русский' }));
    expect(screen.getByText('Неверная почта или пароль')).toBeTruthy();
  });

  test('nothing is sent while a field has an error', async () => {
    const login = vi.spyOn(api.identity, 'login');
    const user = userEvent.setup({ delay: null });
    renderScreen(<LoginScreen />);
    await signIn(user, 'ann@example', '');
    expect(screen.getByText('This email looks wrong')).toBeTruthy();
    expect(screen.getByText('Enter your password')).toBeTruthy();
    expect(login).not.toHaveBeenCalled();
  });

  test('the form posts nowhere, and the password field asks for the saved password', () => {
    renderScreen(<LoginScreen />);
    const form = document.querySelector('form')!;
    expect(form.getAttribute('method')).toBe('post');
    const password = field(/^password$/i);
    expect(password.type).toBe('password');
    expect(password.autocomplete).toBe('current-password');
    expect(password.maxLength).toBe(128);
    const submitted = new Event('submit', { cancelable: true, bubbles: true });
    act(() => void form.dispatchEvent(submitted));
    expect(submitted.defaultPrevented).toBe(true);
  });

  test('success applies the answer and goes to the second factor with next', async () => {
    vi.spyOn(api.identity, 'login').mockResolvedValue({ level: 'password', methods: ['totp'] });
    const user = userEvent.setup({ delay: null });
    const { session, navigate } = renderScreen(<LoginScreen />, { url: '/login?next=%2Finbox%3Ftab%3Dmine' });
    await signIn(user, 'ann@example.com', 'secret-one');
    await waitFor(() => expect(navigate).toHaveBeenCalled());
    expect(session.applyLogin).toHaveBeenCalledWith({ level: 'password', methods: ['totp'] });
    expect(navigate).toHaveBeenCalledWith('/mfa?next=%2Finbox%3Ftab%3Dmine', { replace: true });
  });

  test('a move to the same screen with a new next and address is read: the screen stays drawn', async () => {
    vi.spyOn(api.identity, 'login').mockResolvedValue({ level: 'mfa' });
    const user = userEvent.setup({ delay: null });
    const { navigate, moveTo } = renderScreen(<LoginScreen />, { url: '/login' });
    const email = field(/^email$/i);
    moveTo('/login?next=%2Fprojects%2Fp1%2Fsettings', { email: 'ann@example.com' });
    expect(field(/^email$/i)).toBe(email);
    expect(email.value).toBe('ann@example.com');
    await signIn(user, '', 'secret-one');
    await waitFor(() => expect(navigate).toHaveBeenCalledWith('/projects/p1/settings', { replace: true }));
  });

  test.each([
    ['//evil.example', '/'],
    ['https://evil.example/', '/'],
    ['/inbox?tab=mine', '/inbox?tab=mine'],
  ])('a ready session goes on at once: next %s → %s', (next, to) => {
    const { navigate } = renderScreen(<LoginScreen />, {
      url: `/login?next=${encodeURIComponent(next)}`, state: { status: 'ready', info: { user_id: 'u1', level: 'mfa' } },
    });
    expect(navigate).toHaveBeenCalledWith(to, { replace: true });
  });

  test('the address handed over by another screen is filled in', () => {
    renderScreen(<LoginScreen />, { navState: { email: 'ann@example.com' } });
    expect(field(/^email$/i).value).toBe('ann@example.com');
    expect(document.activeElement).toBe(field(/^password$/i));
  });

  test('a rate limit without retry-after waits 15:00 and the button counts down', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const login = vi.spyOn(api.identity, 'login').mockRejectedValue(failure(429, 'rate_limited'));
    const user = userEvent.setup({ delay: null, advanceTimers: vi.advanceTimersByTime });
    renderScreen(<LoginScreen />);
    await signIn(user, 'ann@example.com', 'secret-one');
    const button = await screen.findByRole('button', { name: 'Available in 15:00' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Too many sign-in attempts. Try again in 15:00')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByRole('button', { name: /Available in 14:5[89]/ })).toBeTruthy();
    await user.keyboard('{Enter}');
    expect(login).toHaveBeenCalledTimes(1);
  });

  test('an unconfirmed address offers the mail again, with its own limit', async () => {
    vi.spyOn(api.identity, 'login').mockRejectedValue(failure(403, 'email_not_verified'));
    const resend = vi.spyOn(api.identity, 'resend')
      .mockResolvedValueOnce(undefined)
      .mockRejectedValueOnce(failure(429, 'rate_limited', { retry_after: 125 }));
    const user = userEvent.setup({ delay: null });
    renderScreen(<LoginScreen />);
    await signIn(user, 'ann@example.com', 'secret-one');
    expect(await screen.findByText('Confirm your email.')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Send the email again' }));
    expect(resend).toHaveBeenLastCalledWith({ body: { email: 'ann@example.com' } });
    expect(await screen.findByText('Email sent. The link in it works for 24 hours.')).toBeTruthy();

    await signIn(user, '', 'secret-one');
    await user.click(await screen.findByRole('button', { name: 'Send the email again' }));
    expect(await screen.findByText('You can send 3 emails per 15 minutes. Try again in 2:05')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Available in 2:05' })).toBeTruthy();
    // Sign-in itself is not held back by the mail's limit.
    expect((screen.getByRole('button', { name: 'Sign in' }) as HTMLButtonElement).disabled).toBe(false);
  });

  test('an error the pipeline handled shows nothing; another shows its text', async () => {
    vi.spyOn(api.identity, 'login')
      .mockRejectedValueOnce(failure(401, 'unauthenticated', { handled: 'session_expired' }))
      .mockRejectedValueOnce(failure(503, 'dependency_unavailable'));
    const user = userEvent.setup({ delay: null });
    renderScreen(<LoginScreen />);
    await signIn(user, 'ann@example.com', 'secret-one');
    await waitFor(() => expect((screen.getByRole('button', { name: 'Sign in' }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(await screen.findByRole('alert')).toBeTruthy();
  });
});
