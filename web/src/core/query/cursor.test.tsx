import { QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { VelmorError } from '../api';
import { toast } from '../../kit/toast';
import { createQueryClient, projectKey } from './client';
import { blockingError, cursorFromField, cursorFromLast, mergePages, useCursorList } from './cursor';

interface Item {
  id: number;
  from: string;
}

const networkError = () => new VelmorError({ status: 503, code: 'network_error', title: 'Network error' });
const serverError = () => new VelmorError({ status: 500, code: 'internal_error', title: 'Boom', requestId: 'r1' });

// A list of pages of two, answered by cursor (the id of the last item seen); an Error is thrown.
function server(script: Record<string, (() => Item[] | Error)[]>) {
  const asked: (number | undefined)[] = [];
  const fetchPage = vi.fn(async (cursor: number | undefined) => {
    asked.push(cursor);
    const answers = script[String(cursor ?? 'first')]!;
    const answer = (answers.length > 1 ? answers.shift()! : answers[0]!)();
    if (answer instanceof Error) throw answer;
    return answer;
  });
  return { fetchPage, asked };
}

const page = (from: string, ...ids: number[]) => () => ids.map((id) => ({ id, from }));

function mountList(fetchPage: (cursor: number | undefined) => Promise<Item[]>) {
  const client = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useCursorList<Item[], Item, number>({
    queryKey: projectKey('p1', 'automation', 'runs', { state: 'all' }),
    fetchPage,
    nextCursor: cursorFromLast(2, (item: Item) => item.id),
    items: (items) => items,
    getId: (item) => item.id,
  }), { wrapper });
}

const ids = (items: Item[]) => items.map((item) => `${item.id}${item.from}`);

afterEach(() => {
  for (const { id } of toast.list()) toast.dismiss(id);
});

describe('useCursorList', () => {
  test('merges pages without repeats, asks again after a full page, and an empty page ends the list', async () => {
    const { fetchPage, asked } = server({ first: [page('a', 1, 2)], 2: [page('b', 2, 3)], 3: [page('c')] });
    const { result } = mountList(fetchPage);
    await waitFor(() => expect(result.current.hasMore).toBe(true));
    act(() => result.current.loadMore());
    await waitFor(() => expect(ids(result.current.items)).toEqual(['1a', '2a', '3b']));
    expect(result.current.hasMore).toBe(true);
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.hasMore).toBe(false));
    expect(asked).toEqual([undefined, 2, 3]);
    expect(ids(result.current.items)).toEqual(['1a', '2a', '3b']);
  });

  test('asks for one next page at a time', async () => {
    let release = () => {};
    const { fetchPage } = server({ first: [page('a', 1, 2)], 2: [page('b', 3)] });
    const slow = vi.fn((cursor: number | undefined) => cursor === undefined ? fetchPage(cursor)
      : new Promise<Item[]>((resolve) => { release = () => void fetchPage(cursor).then(resolve); }));
    const { result } = mountList(slow);
    await waitFor(() => expect(result.current.hasMore).toBe(true));
    act(() => result.current.loadMore());
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.isLoadingMore).toBe(true));
    act(() => result.current.loadMore());
    await act(async () => release());
    await waitFor(() => expect(result.current.hasMore).toBe(false));
    expect(slow).toHaveBeenCalledTimes(2);
  });

  test('keeps showing its pages when a later page is lost to the network, and says so in a toast', async () => {
    const { fetchPage } = server({ first: [page('a', 1, 2)], 2: [networkError, page('b', 3)] });
    const { result } = mountList(fetchPage);
    await waitFor(() => expect(result.current.hasMore).toBe(true));
    act(() => result.current.loadMore());
    await waitFor(() => expect(toast.list()).toHaveLength(1));
    expect(toast.list()[0]).toMatchObject({ kind: 'error', text: "Can't reach the server. Check your connection" });
    expect(ids(result.current.items)).toEqual(['1a', '2a']);
    expect(result.current.error).toBeNull();
    expect(result.current.hasMore).toBe(true);

    act(() => result.current.loadMore());
    await waitFor(() => expect(ids(result.current.items)).toEqual(['1a', '2a', '3b']));
  });

  test('a later page failing otherwise is a blocking error, without a toast', async () => {
    const { fetchPage } = server({ first: [page('a', 1, 2)], 2: [serverError] });
    const { result } = mountList(fetchPage);
    await waitFor(() => expect(result.current.hasMore).toBe(true));
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.error).toMatchObject({ code: 'internal_error' }));
    expect(toast.list()).toEqual([]);
  });

  test('a first load lost to the network is the error state; a refetch lost to it keeps the list', async () => {
    const first = mountList(server({ first: [networkError] }).fetchPage);
    await waitFor(() => expect(first.result.current.error).toMatchObject({ code: 'network_error' }));
    expect(first.result.current.items).toEqual([]);

    const { fetchPage } = server({ first: [page('a', 1), networkError] });
    const { result } = mountList(fetchPage);
    await waitFor(() => expect(ids(result.current.items)).toEqual(['1a']));
    act(() => result.current.refetch());
    await waitFor(() => expect(fetchPage).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(result.current.isRefetching).toBe(false));
    expect(ids(result.current.items)).toEqual(['1a']);
    expect(result.current.error).toBeNull();
  });
});

describe('list helpers', () => {
  test('mergePages keeps order, and with ids the first occurrence', () => {
    const pages = [[{ id: 1, v: 'a' }, { id: 2, v: 'a' }], [], [{ id: 2, v: 'b' }, { id: 3, v: 'b' }, { id: 1, v: 'b' }]];
    expect(mergePages(pages, (p) => p).map((i) => `${i.id}${i.v}`)).toEqual(['1a', '2a', '2b', '3b', '1b']);
    expect(mergePages(pages, (p) => p, (i) => i.id).map((i) => `${i.id}${i.v}`)).toEqual(['1a', '2a', '3b']);
  });

  test.each([
    ['a full page: the last item\'s cursor', [{ at: 'x' }, { at: 'y' }], 'y'],
    ['a longer page', [{ at: 'x' }, { at: 'y' }, { at: 'z' }], 'z'],
    ['a short page ends the list', [{ at: 'x' }], undefined],
    ['an empty page ends the list', [], undefined],
    ['a last item without a cursor', [{ at: 'x' }, { at: null }], undefined],
  ])('cursorFromLast: %s', (_, items: { at: string | null }[], cursor) => {
    expect(cursorFromLast(2, (item: { at: string | null }) => item.at)(items)).toBe(cursor);
  });

  test('cursorFromField reads the page\'s field, absent for null', () => {
    const next = cursorFromField<number>('next_before_seq');
    expect(next({ items: [], next_before_seq: 40 })).toBe(40);
    expect(next({ items: [], next_before_seq: 0 })).toBe(0);
    expect(next({ items: [], next_before_seq: null })).toBeUndefined();
    expect(next({ items: [] })).toBeUndefined();
  });

  test.each([
    ['no error', { error: null, data: [1] }, null],
    ['no network, data shown', { error: networkError(), data: [1] }, null],
    ['no network, nothing shown', { error: networkError(), data: undefined }, 'network_error'],
    ['another error, data shown', { error: serverError(), data: [1] }, 'internal_error'],
  ])('blockingError: %s', (_, query, code) => {
    const error = blockingError(query);
    expect(error === null ? null : (error as VelmorError).code).toBe(code);
  });
});
