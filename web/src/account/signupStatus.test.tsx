import { act, cleanup, fireEvent, renderHook, screen, waitFor } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { api, VelmorError } from '../core/api';
import { queryClient } from '../core/query/client';
import { SessionContext, type SessionState } from '../core/session';
import { sessionValue } from '../auth/testing';
import { kv } from '../core/storage';
import { AccountFrame } from './AccountFrame';
import { createSignupApi, isSignupNotApproved, signupApi } from './signupApi';
import { renderPage, SIGNED_IN } from './testing';
import { useSignupStatus } from './useSignupStatus';

const problem = (status: number, code: string) => new Response(
  JSON.stringify({ code, title: code, status, request_id: 'req-7' }),
  { status, headers: { 'content-type': 'application/problem+json' } },
);

describe('the sign-up client', () => {
  const calls: { url: string; init: RequestInit }[] = [];
  let answer: () => Response;
  const client = createSignupApi(async (url, init = {}) => {
    calls.push({ url: String(url), init });
    return answer();
  }, 'https://api.example/');
  beforeEach(() => {
    calls.length = 0;
    answer = () => new Response('{"ok":true}', { status: 200 });
  });

  test.each<[string, () => Promise<unknown>, string, string]>([
    ['status', () => client.status(), 'GET', 'https://api.example/v1/auth/signup'],
    ['first page', () => client.page({ state: 'pending' }), 'GET', 'https://api.example/v1/auth/admin/signups?state=pending&limit=25'],
    ['next page', () => client.page({ state: 'rejected', after: 'c/2', limit: 5 }), 'GET',
      'https://api.example/v1/auth/admin/signups?state=rejected&limit=5&after=c%2F2'],
    ['approve', () => client.decide('u 9/x', true), 'POST', 'https://api.example/v1/auth/admin/signups/u%209%2Fx/approve'],
    ['reject', () => client.decide('u9', false), 'POST', 'https://api.example/v1/auth/admin/signups/u9/reject'],
  ])('%s', async (_name, run, method, url) => {
    expect(await run()).toEqual({ ok: true });
    expect(calls).toHaveLength(1);
    expect(calls[0]!.url).toBe(url);
    expect(calls[0]!.init.method).toBe(method);
    expect(calls[0]!.init.headers).toEqual({ accept: 'application/json' });
  });

  test('a failure is thrown as the problem it carries; 204 gives nothing', async () => {
    answer = () => problem(404, 'not_found');
    const error = await client.decide('u9', true).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(VelmorError);
    expect(error).toMatchObject({ status: 404, code: 'not_found', requestId: 'req-7' });
    answer = () => new Response(null, { status: 204 });
    expect(await client.decide('u9', true)).toBeUndefined();
  });

  test('only "signup_not_approved" counts as a refused sign-up', () => {
    expect(isSignupNotApproved(new VelmorError({ status: 403, code: 'signup_not_approved', title: '' }))).toBe(true);
    expect(isSignupNotApproved(new VelmorError({ status: 403, code: 'permission_denied', title: '' }))).toBe(false);
    expect(isSignupNotApproved(new Error('signup_not_approved'))).toBe(false);
  });
});

function mountStatus(state: SessionState) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={queryClient}>
      <SessionContext.Provider value={sessionValue(state)}>{children}</SessionContext.Provider>
    </QueryClientProvider>
  );
  return renderHook(() => useSignupStatus(), { wrapper });
}

describe('the sign-up status', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    queryClient.clear();
  });

  test('is not asked for before the session is ready', async () => {
    const status = vi.spyOn(signupApi, 'status');
    const { result } = mountStatus({ status: 'loading' });
    await act(async () => {});
    expect(status).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ data: undefined, isLoading: false });
  });

  test('a ready session waits for the answer, then reads it', async () => {
    vi.spyOn(signupApi, 'status').mockResolvedValue({ state: 'pending', platform_admin: true });
    const { result } = mountStatus(SIGNED_IN);
    expect(result.current.isLoading).toBe(true);
    await waitFor(() => expect(result.current.data).toEqual({ state: 'pending', platform_admin: true }));
    expect(result.current.isLoading).toBe(false);
  });

  // A broken endpoint never blocks anyone: the person counts as approved and no administrator.
  test.each<[string, unknown, number]>([
    ['a refusal is not tried again', new VelmorError({ status: 403, code: 'permission_denied', title: '' }), 1],
    ['a server fault is tried once more', new VelmorError({ status: 503, code: 'unavailable', title: '' }), 2],
    ['no network is tried once more', new TypeError('Failed to fetch'), 2],
  ])('%s, then fails open', async (_name, error, tries) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const status = vi.spyOn(signupApi, 'status').mockRejectedValue(error);
    const { result } = mountStatus(SIGNED_IN);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current.data).toEqual({ state: 'approved', platform_admin: false });
    expect(result.current.isLoading).toBe(false);
    expect(status).toHaveBeenCalledTimes(tries);
  });
});

describe('the account frame', () => {
  beforeEach(() => {
    vi.spyOn(api.tenancy, 'my_projects').mockResolvedValue([{ id: 'p1', name: 'Velmor Demo' }, { id: 'p 2', name: 'Second Shop' }] as never);
    kv.remove('velmor.lastProject');
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    queryClient.clear();
  });

  async function openMenu(locale: 'en' | 'ru' = 'en') {
    const view = renderPage(<AccountFrame><p>page</p></AccountFrame>, { locale });
    fireEvent.click(await screen.findByRole('button', { name: locale === 'en' ? 'Account menu' : 'Меню учётной записи' }));
    await screen.findByRole('menu');
    return view;
  }

  const entries = () => screen.getAllByRole('menuitem').concat(screen.queryAllByRole('menuitemcheckbox'))
    .concat(screen.queryAllByRole('menuitemradio')).map((item) => item.textContent?.trim());

  test.each<[string, () => Promise<unknown>, boolean]>([
    ['an administrator', () => Promise.resolve({ state: 'approved', platform_admin: true }), true],
    ['anyone else', () => Promise.resolve({ state: 'approved', platform_admin: false }), false],
    ['a failing status', () => Promise.reject(new VelmorError({ status: 403, code: 'permission_denied', title: '' })), false],
  ])('the menu of %s', async (_name, answer, offered) => {
    vi.spyOn(signupApi, 'status').mockImplementation(answer as never);
    const { navigate, unset } = await openMenu();
    await waitFor(() => expect(signupApi.status).toHaveBeenCalled());
    await act(async () => {});
    if (offered) await waitFor(() => expect(entries()).toContain('Sign-up requests'));
    else expect(entries()).not.toContain('Sign-up requests');
    expect(entries()).toEqual(expect.arrayContaining(['Account', 'Projects', 'Русский', 'English', 'Sign out']));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Projects' }));
    expect(navigate).toHaveBeenCalledWith('/projects', {});
    unset();
  });

  test.each<[string, string | null, string, string]>([
    ['the last project opened', 'p 2', 'Back to Second Shop', '/projects/p%202'],
    ['the first project when the last is gone', 'gone', 'Back to Velmor Demo', '/projects/p1'],
  ])('the way back goes to %s', async (_name, last, label, href) => {
    if (last) kv.set('velmor.lastProject', last);
    vi.spyOn(signupApi, 'status').mockResolvedValue({ state: 'approved', platform_admin: false });
    const { unset } = renderPage(<AccountFrame><p>page</p></AccountFrame>);
    const link = await screen.findByRole('link', { name: label });
    expect(link.getAttribute('href')).toBe(href);
    expect(screen.getByRole('link', { name: 'Home' }).getAttribute('href')).toBe('/');
    unset();
  });

  test('no project, no way back; the page shows only once the session is ready', async () => {
    vi.spyOn(api.tenancy, 'my_projects').mockResolvedValue([] as never);
    vi.spyOn(signupApi, 'status').mockResolvedValue({ state: 'approved', platform_admin: false });
    const { unset } = renderPage(<AccountFrame><p>page</p></AccountFrame>);
    await screen.findByText('page');
    await act(async () => {});
    expect(screen.queryByRole('link', { name: /Back to/ })).toBeNull();
    unset();
    cleanup();
    const loading = renderPage(<AccountFrame><p>page</p></AccountFrame>, { state: { status: 'loading' } });
    expect(screen.queryByText('page')).toBeNull();
    loading.unset();
  });
});
