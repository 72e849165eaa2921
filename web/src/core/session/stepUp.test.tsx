import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { api, connectSession, isHandledError, type ApiInit } from '../api';
import { I18nContext } from '../i18n/provider';
import type { Locale } from '../i18n/locale';
import { clock } from './clock';
import StepUpDialog from './StepUpDialog';
import { StepUpHost } from './StepUpHost';
import { requestStepUp, type Factors, type StepUpRequest } from './stepUp';
import { createStepUpRegistry } from './stepUpRegistry';
import { stepUp } from './services';

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), {
    status, headers: { 'content-type': status < 300 ? 'application/json' : 'application/problem+json' },
  });
const problem = (status: number, code: string, extra: object = {}) => json({ code, title: code, status, ...extra }, status);

interface Call { method: string; path: string; body: unknown }

// The session-scope calls of the page go to `answer`.
function serve(answer: (call: Call) => Response | Promise<Response>) {
  const calls: Call[] = [];
  connectSession({
    sessionFetch: async (url: string, init: ApiInit) => {
      const call = {
        method: init.method ?? 'GET',
        path: new URL(url).pathname,
        body: init.body === undefined ? undefined : JSON.parse(String(init.body)),
      };
      calls.push(call);
      return answer(call);
    },
  });
  return calls;
}

function request(factors: Factors | null, error: unknown = null) {
  const resolve = vi.fn();
  const value: StepUpRequest = { id: 1, origin: null, factors, error, resolve };
  return { value, resolve };
}

const i18n = (locale: Locale) => ({ locale, timeZone: 'UTC', setLocale: () => {} });

function show(factors: Factors | null, options: { error?: unknown; now?: () => number; passkeys?: boolean;
  assert?: (o: unknown) => Promise<unknown>; locale?: Locale } = {}) {
  const { value, resolve } = request(factors, options.error);
  render(
    <I18nContext.Provider value={i18n(options.locale ?? 'en')}>
      <button type="button">pressed before</button>
      <StepUpDialog
        request={value}
        now={options.now}
        passkeysSupported={options.passkeys ?? false}
        assertPasskey={options.assert ?? (async () => ({}))}
      />
    </I18nContext.Provider>,
  );
  return resolve;
}

const APP: Factors = { totp: true, passkeys: [] };
const field = () => screen.getByLabelText('6 digits from your authenticator app') as HTMLInputElement;

let user: ReturnType<typeof userEvent.setup>;

beforeEach(() => {
  user = userEvent.setup({ delay: null });
});

afterEach(() => {
  cleanup();
  connectSession({ sessionFetch: () => Promise.reject(new Error('no session in this test')) });
});

describe('clock', () => {
  test.each([[245, '4:05'], [300, '5:00'], [59.2, '1:00'], [0, '0:00'], [-3, '0:00'], [3600, '60:00']])(
    '%s s reads %s', (seconds, text) => expect(clock(seconds)).toBe(text),
  );
});

// Each case opens the kit's modal dialog (focus manager, layers) several times: room for a loaded machine.
describe('the step-up dialog', { timeout: 15_000 }, () => {
  test('six digits submit themselves and the answer is true', async () => {
    const calls = serve(() => new Response(null, { status: 204 }));
    const resolve = show(APP);
    await waitFor(() => expect(document.activeElement).toBe(field()));
    await user.type(field(), '12a34 56');
    await waitFor(() => expect(resolve).toHaveBeenCalledWith(true));
    expect(calls).toEqual([{ method: 'POST', path: '/v1/auth/step-up/totp', body: { code: '123456', scope: 'security' } }]);
  });

  test('fewer than six digits are not sent', async () => {
    const calls = serve(() => new Response(null, { status: 204 }));
    show(APP);
    await user.type(field(), '123{Enter}');
    expect(screen.getByRole('alert').textContent).toBe('Enter all 6 digits');
    expect(calls).toEqual([]);
  });

  test('a used code says when the next one comes; the field is emptied', async () => {
    serve(() => problem(400, 'invalid_code'));
    // 1,700,000,027 s: 17 s into its 30-second window, so 13 s are left.
    show(APP, { now: () => 1_700_000_027_400 });
    await user.type(field(), '654321');
    expect(1_700_000_027 % 30).toBe(17);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The code is wrong or has already been used. If you just signed in with this code, wait for the next one: it changes in 13 s',
    );
    expect(field().value).toBe('');
  });

  test.each([
    [{ retry_after: 245 }, '4:05'],
    [{}, '5:00'],
    [{ retry_after: 0 }, '0:01'],
  ])('a rate limit %o starts a cooldown of %s shown on the button and above', async (extra, time) => {
    serve(() => problem(429, 'rate_limited', extra));
    const clockNow = { ms: 1_000_000 };
    show(APP, { now: () => clockNow.ms });
    await user.type(field(), '111111');
    const button = await screen.findByRole('button', { name: `Available in ${time}` });
    expect(button.hasAttribute('disabled')).toBe(true);
    expect(screen.getByText(`No attempts left for 5 minutes. Try again in ${time}`)).toBeTruthy();
    expect(field().disabled).toBe(true);
    clockNow.ms += 300_000;
    await waitFor(() => expect(screen.getByRole('button', { name: 'Confirm' }).hasAttribute('disabled')).toBe(false),
      { timeout: 2000 });
  });

  test('another failure shows its common text; a failure already handled answers false', async () => {
    let next = problem(500, 'internal_error');
    serve(() => next);
    const resolve = show(APP);
    await user.type(field(), '222222');
    expect((await screen.findByRole('alert')).textContent).not.toBe('');
    expect(resolve).not.toHaveBeenCalled();
    next = problem(401, 'unauthenticated', { handled: 'session_expired' });
    await user.type(field(), '333333');
    await waitFor(() => expect(resolve).toHaveBeenCalledWith(false));
  });

  test('Escape, Cancel and the scrim answer false, but not while a check runs', async () => {
    let finish!: (r: Response) => void;
    serve(() => new Promise<Response>((done) => {
      finish = done;
    }));
    const resolve = show(APP);
    await user.type(field(), '444444');
    await user.keyboard('{Escape}');
    fireEvent.pointerDown(document.querySelector('.kit-scrim')!);
    expect(screen.getByRole('button', { name: 'Cancel' }).hasAttribute('disabled')).toBe(true);
    expect(resolve).not.toHaveBeenCalled();
    await act(async () => finish(problem(400, 'invalid_code')));
    await user.keyboard('{Escape}');
    expect(resolve).toHaveBeenCalledWith(false);
    cleanup();

    for (const leave of [
      () => user.click(screen.getByRole('button', { name: 'Cancel' })),
      async () => fireEvent.pointerDown(document.querySelector('.kit-scrim')!),
    ]) {
      const answer = show(APP);
      await leave();
      expect(answer).toHaveBeenCalledWith(false);
      cleanup();
    }
  });

  test('the focus stays inside: Tab from the last control goes to the first', async () => {
    show(APP);
    const dialog = screen.getByRole('dialog', { name: 'Confirm this action' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    for (let i = 0; i < 5; i += 1) {
      await user.tab();
      // The focus guards hand the focus on in the next frame.
      await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    }
    await user.tab({ shift: true });
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
  });

  test.each([
    ['no factor', { totp: false, passkeys: [] }, 'Nothing to confirm with: your account has no app or passkey'],
    ['only passkeys, in a browser without them', { totp: false, passkeys: [{ id: 'pk1' }] },
      'This browser doesn\'t support passkeys'],
  ])('%s: the warning and only Cancel', (_, factors, text) => {
    show(factors);
    expect(screen.getByRole('alert').textContent).toBe(text);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label'))).toEqual(['Close', 'Cancel']);
  });

  test('factors that could not be read: the error and a retry that brings the code field', async () => {
    serve(() => json({ totp: true, passkeys: [] }));
    show(null, { error: new Error('offline') });
    expect(screen.queryByLabelText('6 digits from your authenticator app')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByLabelText('6 digits from your authenticator app')).toBeTruthy();
  });

  test('in a browser with passkeys: a choice when both exist; the passkey is asserted and sent', async () => {
    const calls = serve((call) => (call.path.endsWith('/options') ? json({ publicKey: { challenge: 'c1' } }) : new Response(null, { status: 204 })));
    const assert = vi.fn(async (options: unknown) => ({ id: 'cred', seen: options }));
    const resolve = show({ totp: true, passkeys: [{ id: 'pk1' }] }, { passkeys: true, assert });
    const group = screen.getByRole('radiogroup', { name: 'Confirmation method' });
    expect(group.textContent).toBe('AppPasskey');
    expect((screen.getByRole('radio', { name: 'App' }) as HTMLInputElement).checked).toBe(true);
    await user.click(screen.getByRole('radio', { name: 'Passkey' }));
    await user.click(screen.getByRole('button', { name: 'Confirm with passkey' }));
    await waitFor(() => expect(resolve).toHaveBeenCalledWith(true));
    expect(calls.map((c) => c.path)).toEqual(['/v1/auth/step-up/passkey/options', '/v1/auth/step-up/passkey/verify']);
    expect(calls[1]!.body).toEqual({ credential: { id: 'cred', seen: { publicKey: { challenge: 'c1' } } }, scope: 'security' });
  });

  test('a passkey the server no longer knows switches to the app', async () => {
    serve((call) => (call.path.endsWith('/options') ? json({}) : problem(404, 'not_found')));
    show({ totp: true, passkeys: [{ id: 'pk1' }] }, { passkeys: true });
    await user.click(screen.getByRole('radio', { name: 'Passkey' }));
    await user.click(screen.getByRole('button', { name: 'Confirm with passkey' }));
    expect(await screen.findByLabelText('6 digits from your authenticator app')).toBeTruthy();
    expect(screen.queryByRole('radiogroup')).toBeNull();
  });

  test('speaks Russian', () => {
    show(APP, { locale: 'ru' });
    expect(screen.getByRole('dialog', { name: 'Подтвердите действие' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Подтвердить' })).toBeTruthy();
  });
});

describe('step-up requests', () => {
  beforeEach(() => {
    stepUp.setHandler(requestStepUp);
  });

  afterEach(() => {
    stepUp.setHandler(null);
  });

  test('two calls refused at once share one dialog and are repeated once each after the code', async () => {
    const marked = { done: false };
    const calls = serve((call) => {
      if (call.path === '/v1/auth/mfa/factors') return json({ totp: true, passkeys: [] });
      if (call.path === '/v1/auth/step-up/totp') {
        marked.done = true;
        return new Response(null, { status: 204 });
      }
      return marked.done ? new Response(null, { status: 204 }) : problem(403, 'step_up_required');
    });
    render(<I18nContext.Provider value={i18n('en')}><StepUpHost /></I18nContext.Provider>);
    const both = Promise.all([
      api.identity.change_password({ body: { new_password: 'a' } }),
      api.identity.revoke_session({ session_id: 's2' }),
    ]);
    const input = await screen.findByLabelText('6 digits from your authenticator app');
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    await user.type(input, '123456');
    await both;
    expect(calls.map((c) => c.path)).toEqual([
      '/v1/auth/password/change', '/v1/auth/sessions/s2', '/v1/auth/mfa/factors', '/v1/auth/step-up/totp',
      '/v1/auth/password/change', '/v1/auth/sessions/s2',
    ]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  test('cancelling makes the call fail, marked "step_up_cancelled"', async () => {
    serve((call) => (call.path === '/v1/auth/mfa/factors' ? json({ totp: true, passkeys: [] }) : problem(403, 'step_up_required')));
    render(<I18nContext.Provider value={i18n('en')}><StepUpHost /></I18nContext.Provider>);
    const failure = api.identity.change_password({ body: {} }).catch((e: unknown) => e);
    await user.click(await screen.findByRole('button', { name: 'Cancel' }));
    const error = await failure;
    expect(isHandledError(error)).toBe(true);
    expect((error as { body: { handled: string } }).body.handled).toBe('step_up_cancelled');
  });

  test('a handled failure to read the factors answers false without a dialog', async () => {
    serve(() => problem(401, 'unauthenticated', { handled: 'session_expired' }));
    expect(await requestStepUp()).toBe(false);
  });

  test('a newer request answers the open one false; a throwing handler is logged and answers false', async () => {
    serve(() => json({ totp: true, passkeys: [] }));
    const first = requestStepUp();
    await new Promise((done) => setTimeout(done, 0));
    const second = requestStepUp();
    expect(await first).toBe(false);

    const registry = createStepUpRegistry();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    registry.setHandler(async () => {
      throw new Error('broken');
    });
    expect(await Promise.all([registry.request(), registry.request()])).toEqual([false, false]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toBe('[core] окно подтверждения упало');
    expect(await createStepUpRegistry().request()).toBe(false);
    void second;
  });
});
