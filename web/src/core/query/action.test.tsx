import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { baseFetch, createApiFetch, VelmorClient, VelmorError } from '../api';
import type { ErrorOverrides } from '../i18n/errors';
import type { Locale } from '../i18n/locale';
import { I18nProvider, type I18nEnv } from '../i18n/provider';
import { toast } from '../../kit/toast';
import { useAction, type ActionOptions } from './action';
import { createQueryClient, projectKey } from './client';

function wrapperOf(client: QueryClient, locale: Locale = 'en') {
  const env: Partial<I18nEnv> = {
    store: { get: () => locale, set: () => {} },
    setPageLanguage: () => {},
    onAppVisibleChange: () => () => {},
  };
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}><I18nProvider env={env}>{children}</I18nProvider></QueryClientProvider>
  );
}

const shownToasts = () => toast.list().map(({ kind, text, options }) => ({ kind, text, requestId: options.requestId }));

afterEach(() => {
  for (const { id } of toast.list()) toast.dismiss(id);
});

describe('useAction', () => {
  test('sends a new idempotency key per mutate, and the same one on the pipeline\'s retry', async () => {
    const keys: (string | null)[] = [];
    const answers = ['network', 'ok', 'ok'];
    const transport = async (_url: string, init: RequestInit) => {
      keys.push(new Headers(init.headers).get('idempotency-key'));
      if (answers.shift() === 'network') throw new TypeError('fetch failed');
      return new Response('{"id":"c1"}', { status: 201, headers: { 'content-type': 'application/json' } });
    };
    const send = (url: string, init: RequestInit) => baseFetch(url, { ...init, transport });
    const apiFetch = createApiFetch({
      baseUrl: 'https://api.test',
      sessionFetch: send,
      baseFetch: send,
      tokens: { get: async () => 'token', renew: async () => 'token', reissue: async () => 'token' },
      stepUp: { hasHandler: () => false, request: async () => false },
      emit: () => {},
      emitProject: () => {},
      activeProject: () => null,
      sleep: async () => {},
    });
    const api = new VelmorClient({ baseUrl: 'https://api.test', token: '', fetch: apiFetch });
    const { result } = renderHook(() => useAction((body: { name: string }, { idempotencyKey }) =>
      api.crm.create_contact({ project_id: 'p1', body }, { idempotencyKey })), { wrapper: wrapperOf(createQueryClient()) });

    await act(() => result.current.mutateAsync({ name: 'Ann' }));
    await act(() => result.current.mutateAsync({ name: 'Ann' }));
    expect(keys).toHaveLength(3);
    expect(keys[1]).toBe(keys[0]);
    expect(keys[2]).not.toBe(keys[0]);
    for (const key of keys) expect(key).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  test('finishes only when its invalidations have refetched, after its toast and onSuccess, with the latest options', async () => {
    const client = createQueryClient();
    const events: string[] = [];
    let release = () => {};
    const list = vi.fn(() => (list.mock.calls.length === 1 ? Promise.resolve(['a'])
      : new Promise<string[]>((resolve) => { release = () => resolve(['a', 'b']); })));
    const contacts = projectKey('p1', 'crm', 'contacts');
    const unsubscribe = toast.subscribe(() => events.push('toast'));

    const { result, rerender } = renderHook(({ text }: { text: string }) => ({
      list: useQuery({ queryKey: contacts, queryFn: list }),
      action: useAction(async (name: string) => `id-${name}`, {
        invalidate: () => [projectKey('p1', 'crm')],
        successToast: (id, name) => `${text} ${name} as ${id}`,
        onSuccess: () => events.push('onSuccess'),
      }),
    }), { wrapper: wrapperOf(client), initialProps: { text: 'First' } });
    await waitFor(() => expect(result.current.list.data).toEqual(['a']));
    rerender({ text: 'Saved' });

    let finished = false;
    act(() => void result.current.action.mutateAsync('Bob').then(() => { finished = true; }));
    await waitFor(() => expect(list).toHaveBeenCalledTimes(2));
    expect(events).toEqual(['toast', 'onSuccess']);
    expect(shownToasts()).toEqual([{ kind: 'success', text: 'Saved Bob as id-Bob', requestId: undefined }]);
    expect(finished).toBe(false);
    expect(result.current.action.isPending).toBe(true);

    await act(async () => release());
    await waitFor(() => expect(finished).toBe(true));
    expect(result.current.list.data).toEqual(['a', 'b']);
    unsubscribe();
  });

  test('a throwing onSuccess is logged: the write still succeeds, toasts success and invalidates', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const client = createQueryClient();
    const invalidated = vi.spyOn(client, 'invalidateQueries');
    const onError = vi.fn();
    const { result } = renderHook(() => useAction(async () => 'id-1', {
      invalidate: [projectKey('p1', 'crm')],
      successToast: 'Saved',
      onSuccess: () => { throw new Error('screen gone'); },
      onError,
    }), { wrapper: wrapperOf(client) });
    await act(() => result.current.mutateAsync());
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect([onError.mock.calls, invalidated.mock.calls.length]).toEqual([[], 1]);
    expect(shownToasts()).toEqual([{ kind: 'success', text: 'Saved', requestId: undefined }]);
    expect(String(logged.mock.calls[0]?.[0])).toMatch(/^\[core\]/);
    logged.mockRestore();
  });

  const failure = (code: string, body: object = {}) =>
    new VelmorError({ status: 422, code, title: code, requestId: 'req-1', body: { code, ...body } });
  const rows: [label: string, error: unknown, options: { toastOnError?: boolean; errors?: ErrorOverrides },
    locale: Locale, toast: { text: string; requestId?: string } | null][] = [
    ['a handled error', failure('step_up_required', { handled: 'step_up_cancelled' }), {}, 'en', null],
    ['an abort', new DOMException('stopped', 'AbortError'), {}, 'en', null],
    ['toasts turned off', failure('validation_failed'), { toastOnError: false }, 'en', null],
    ['the screen\'s text for the code', failure('validation_failed'), { errors: { validation_failed: 'Name the deal' } },
      'en', { text: 'Name the deal', requestId: 'req-1' }],
    ['the common text', failure('validation_failed'), { errors: { conflict: 'Taken' } }, 'en',
      { text: 'Check the form fields', requestId: 'req-1' }],
    ['the common text in Russian', failure('validation_failed'), {}, 'ru',
      { text: 'Проверьте поля формы', requestId: 'req-1' }],
    ['an error from elsewhere', new TypeError('boom'), {}, 'en', { text: 'Something went wrong' }],
  ];
  test.each(rows)('on failure runs onError, then toasts: %s', async (_, error, options, locale, expected) => {
    const onError = vi.fn(() => expect(toast.list()).toEqual([]));
    const { result } = renderHook(() => useAction(async () => { throw error; }, { ...options, onError } as ActionOptions<void, unknown>),
      { wrapper: wrapperOf(createQueryClient(), locale) });
    await act(() => result.current.mutateAsync().catch(() => {}));
    expect(onError).toHaveBeenCalledWith(error, undefined);
    expect(shownToasts()).toEqual(expected ? [{ kind: 'error', requestId: undefined, ...expected }] : []);
  });
});
