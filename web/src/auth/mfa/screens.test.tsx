import { fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { api } from '../../core/api';
import type { SessionState } from '../../core/session';
import { failure, fill, renderScreen } from '../testing';
import { MfaScreen } from './MfaScreen';
import { MfaSetupScreen } from './MfaSetupScreen';

const saveWithDialog = vi.hoisted(() => vi.fn());
vi.mock('../../core/desktop/save', () => ({ saveWithDialog }));

afterEach(() => {
  vi.restoreAllMocks();
  saveWithDialog.mockReset();
});

const partial = (level: 'password' | 'enrollment', methods: string[] = ['totp', 'recovery_code']): SessionState =>
  ({ status: 'partial', level, info: null, methods });

const codeField = () => screen.getByRole('textbox', { name: /6 digits from your authenticator app|code from the app/i }) as HTMLInputElement;

describe('/mfa', () => {
  test.each([
    [['recovery_code', 'totp'], 'Recovery code', false],
    [['totp', 'recovery_code'], 'App', false],
  ])('methods %j start on %s', (methods, first, alert) => {
    renderScreen(<MfaScreen />, { url: '/mfa', state: partial('password', methods) });
    expect(screen.getByRole('radio', { checked: true }).textContent).toBe(first);
    expect(Boolean(screen.queryByText(/Passkeys only work in a browser/))).toBe(alert);
  });

  test('passkeys only: the recovery code is the one way, with the note', () => {
    renderScreen(<MfaScreen />, { url: '/mfa', state: partial('password', ['passkey']) });
    expect(screen.queryByRole('radiogroup')).toBeNull();
    expect(screen.getByText(/Passkeys only work in a browser\. Use a recovery code here/)).toBeTruthy();
    expect(screen.getByLabelText('Recovery code')).toBeTruthy();
  });

  test('a pasted "12 3456" fills the field and submits it', async () => {
    const verify = vi.spyOn(api.identity, 'verify_totp').mockResolvedValue({ level: 'mfa' });
    const { session, navigate } = renderScreen(<MfaScreen />, { url: '/mfa?next=%2Fcrm', state: partial('password') });
    fireEvent.change(codeField(), { target: { value: '12 3456' } });
    await waitFor(() => expect(verify).toHaveBeenCalledTimes(1));
    expect(verify.mock.calls[0]![0]).toEqual({ body: { code: '123456' } });
    expect(verify.mock.calls[0]![1]?.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
    await waitFor(() => expect(navigate).toHaveBeenCalledWith('/crm', { replace: true }));
    expect(session.applyLogin).toHaveBeenCalledWith({ level: 'mfa' });
  });

  test('a wrong code empties the field; the error follows the language', async () => {
    vi.spyOn(api.identity, 'verify_totp').mockRejectedValue(failure(400, 'invalid_code'));
    const user = userEvent.setup({ delay: null });
    renderScreen(<MfaScreen />, { url: '/mfa', state: partial('password') });
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(screen.getByText('Enter all 6 digits')).toBeTruthy();
    fill(codeField(), '654321');
    expect(await screen.findByText('The code is wrong or has already been used')).toBeTruthy();
    expect(codeField().value).toBe('');
    await user.click(screen.getByRole('button', { name: 'Русский' }));
    expect(screen.getByText('Код неверен или уже использован')).toBeTruthy();
  });

  test('a recovery code in lower case with blanks and dashes is sent clean; an "O" is refused here', async () => {
    const verify = vi.spyOn(api.identity, 'verify_recovery').mockResolvedValue({ level: 'mfa' });
    const user = userEvent.setup({ delay: null });
    renderScreen(<MfaScreen />, { url: '/mfa', state: partial('password', ['recovery_code']) });
    const field = screen.getByLabelText('Recovery code') as HTMLInputElement;
    fill(field, 'k7m2p-q9r4o');
    expect(field.value).toBe('K7M2P-Q9R4O');
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(screen.getByText('A code has 10 characters: letters A–Z without I and O, digits 2–9')).toBeTruthy();
    expect(verify).not.toHaveBeenCalled();
    await user.clear(field);
    fill(field, 'k7m2p q9r-4t');
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(verify).toHaveBeenCalled());
    expect(verify.mock.calls[0]![0]).toEqual({ body: { code: 'K7M2PQ9R4T' } });
  });

  test('"conflict" counts as confirmed; a limit waits 5:00 by default', async () => {
    vi.spyOn(api.identity, 'verify_totp')
      .mockRejectedValueOnce(failure(429, 'rate_limited'))
      .mockRejectedValueOnce(failure(409, 'conflict'));
    const { session, navigate, unmount, unset } = renderScreen(<MfaScreen />, { url: '/mfa', state: partial('password') });
    fireEvent.change(codeField(), { target: { value: '111111' } });
    expect(await screen.findByRole('button', { name: 'Available in 5:00' })).toBeTruthy();
    expect(screen.getByText('No attempts left for 5 minutes. Try again in 5:00')).toBeTruthy();
    unmount();
    unset();
    const again = renderScreen(<MfaScreen />, { url: '/mfa', state: partial('password') });
    fireEvent.change(codeField(), { target: { value: '222222' } });
    await waitFor(() => expect(again.navigate).toHaveBeenCalledWith('/', { replace: true }));
    expect(again.session.applyLogin).toHaveBeenCalledWith({ level: 'mfa' });
    expect(session.applyLogin).not.toHaveBeenCalled();
    expect(navigate).not.toHaveBeenCalled();
  });

  test.each([
    [{ status: 'anonymous' } as SessionState, '/login?next=%2Fcrm'],
    [partial('enrollment'), '/mfa/setup?next=%2Fcrm'],
    [{ status: 'ready', info: { user_id: 'u1', level: 'mfa' } } as SessionState, '/crm'],
  ])('a session in state %o goes to %s', (state, to) => {
    const { navigate, session } = renderScreen(<MfaScreen />, { url: '/mfa?next=%2Fcrm', state });
    expect(session.reload).toHaveBeenCalled();
    expect(navigate).toHaveBeenCalledWith(to, { replace: true });
  });
});

describe('/mfa/setup', () => {
  const SETUP = { otpauth_uri: 'otpauth://totp/Velmor:ann%40example.com?secret=JBSWY3DPEHPK3PXPJBSWY3DP&issuer=Velmor', secret: 'JBSWY3DPEHPK3PXP JBSWY3DP' };
  const CODES = ['k7m2pq9r4t', 'ABCDEFGHJK', '2345678923', 'ZZZZZYYYYY', 'QWERTYUPAS', 'DFGHJKLZXC', 'VBNMQWERTY', 'UPASDFGHJK', 'LZXCVBNMQW', 'ERTYUPASDF'];

  async function enrol(answer: unknown) {
    const setup = vi.spyOn(api.identity, 'totp_setup').mockResolvedValue(SETUP);
    const confirm = vi.spyOn(api.identity, 'totp_confirm').mockResolvedValue(answer);
    const user = userEvent.setup({ delay: null });
    const view = renderScreen(<MfaSetupScreen />, { url: '/mfa/setup?next=%2Fcrm', state: partial('enrollment') });
    await user.click(screen.getByRole('button', { name: /Authenticator app/ }));
    expect(await screen.findByText('JBSW Y3DP EHPK 3PXP JBSW Y3DP')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Scan the QR code in your authenticator app' })).toBeTruthy();
    fill(codeField(), '123456');
    await waitFor(() => expect(confirm).toHaveBeenCalledWith({ body: { code: '123456' } }, expect.anything()));
    expect(setup).toHaveBeenCalledTimes(1);
    return { ...view, user };
  }

  test('without codes in the answer the sign-in finishes at once', async () => {
    const { session, navigate } = await enrol({});
    await waitFor(() => expect(navigate).toHaveBeenCalledWith('/crm', { replace: true }));
    expect(session.applyLogin).toHaveBeenCalledWith({ level: 'mfa' });
  });

  test('ten codes: shown formatted, downloaded as a file, "Continue" only after the tick', async () => {
    const { session, navigate, user } = await enrol({ recovery_codes: CODES });
    expect(await screen.findByRole('heading', { name: 'Recovery codes' })).toBeTruthy();
    const list = screen.getByRole('list', { name: 'List of recovery codes' });
    expect(list.querySelectorAll('li')).toHaveLength(10);
    expect(list.textContent).toContain('K7M2P-Q9R4T');
    expect(screen.getByText('The codes are shown once. Later you can only generate new ones.')).toBeTruthy();

    saveWithDialog.mockResolvedValueOnce(true).mockRejectedValueOnce(new Error('disk full'));
    await user.click(screen.getByRole('button', { name: 'Download' }));
    const [{ name, data }] = saveWithDialog.mock.calls[0]! as [{ name: string; data: Blob }];
    expect(name).toBe('velmor-recovery-codes.txt');
    expect(data.type).toBe('text/plain;charset=utf-8');
    const lines = (await data.text()).split('\n');
    expect(lines.slice(2, 4)).toEqual(['', 'K7M2P-Q9R4T']);
    expect(lines.at(-1)).toBe('');
    await user.click(screen.getByRole('button', { name: 'Download' }));
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(list.isConnected).toBe(true);

    const done = screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
    expect(done.disabled).toBe(true);
    expect(navigate).not.toHaveBeenCalled();
    await user.click(screen.getByLabelText("I've saved the codes"));
    await user.click(done);
    expect(session.applyLogin).toHaveBeenCalledWith({ level: 'mfa' });
    expect(navigate).toHaveBeenCalledWith('/crm', { replace: true });
    expect(screen.queryByText('K7M2P-Q9R4T')).toBeNull();
  });

  test('a failed setup offers a new QR code; a conflict says the app is there', async () => {
    vi.spyOn(api.identity, 'totp_setup')
      .mockRejectedValueOnce(failure(500, 'internal_error'))
      .mockRejectedValueOnce(failure(409, 'conflict'));
    const user = userEvent.setup({ delay: null });
    renderScreen(<MfaSetupScreen />, { url: '/mfa/setup', state: partial('enrollment') });
    await user.click(screen.getByRole('button', { name: /Authenticator app/ }));
    expect(await screen.findByRole('alert')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Show a new QR code' }));
    expect(await screen.findByText('The app is already connected')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
