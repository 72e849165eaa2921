// Cursor-paged lists over an infinite query: pages merged without repeats, and data kept on screen
// when only the network failed.

import { useInfiniteQuery, type InfiniteData, type QueryKey } from '@tanstack/react-query';
import { useCallback, useLayoutEffect, useMemo, useRef } from 'react';
import { isApiError } from '../api';
import { COMMON_ERRORS } from '../i18n/errorMessages';
import { useI18nContext } from '../i18n/provider';
import { toast } from '../../kit/toast';

export interface CursorListOptions<P, I, C> {
  queryKey: QueryKey;
  /** The first page gets no cursor. */
  fetchPage(cursor: C | undefined, context: { signal: AbortSignal }): Promise<P>;
  /** The cursor of the page after this one; absent when there is none. */
  nextCursor(page: P): C | null | undefined;
  items(page: P): readonly I[];
  /** With it, an item seen on an earlier page is shown only there. */
  getId?(item: I): unknown;
  enabled?: boolean;
  staleTime?: number;
  refetchInterval?: number | false;
  /** Accepted for the screens' sake; the desktop program has no return to refresh on. */
  refreshOnReturn?: boolean;
}

export interface CursorList<I> {
  items: I[];
  hasMore: boolean;
  loadMore(): void;
  isLoading: boolean;
  /** A next page is being fetched. */
  isLoadingMore: boolean;
  /** A refetch that is not a next page. */
  isRefetching: boolean;
  /** The error that should replace the list, or null. */
  error: unknown;
  refetch(): void;
}

/** The items of all pages in order; with `getId`, the first occurrence of an id wins. */
export function mergePages<P, I>(pages: readonly P[], items: (page: P) => readonly I[], getId?: (item: I) => unknown): I[] {
  const all = pages.flatMap((page) => items(page));
  if (!getId) return all;
  const seen = new Set<unknown>();
  return all.filter((item) => {
    const id = getId(item);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/** Next cursor from the last item of a full page; a shorter page ends the list. */
export function cursorFromLast<I, C>(pageSize: number, cursorOf: (item: I) => C | null | undefined)
  : (page: readonly I[]) => C | undefined {
  return (page) => (page.length === 0 || page.length < pageSize ? undefined : cursorOf(page[page.length - 1]!) ?? undefined);
}

/** Next cursor from a field of the page. */
export function cursorFromField<C = string | number>(field: string): (page: object) => C | undefined {
  return (page) => ((page as Record<string, C | null | undefined>)[field] ?? undefined);
}

/** The error that should replace a screen's content: none when data stays and only the network failed. */
export function blockingError(query: { error: unknown; data?: unknown }): unknown {
  if (query.error === null || query.error === undefined) return null;
  if (query.data !== undefined && isApiError(query.error, 'network_error')) return null;
  return query.error;
}

/** What `useLoadMore` needs of an infinite query's result. */
export interface PagedQuery {
  hasNextPage: boolean;
  isFetchingNextPage: boolean;
  fetchNextPage(): Promise<{ isFetchNextPageError: boolean; error: unknown }>;
}

/** Fetches the next page when there is one and none is on its way; a lost connection is a toast. */
export function useLoadMore(query: PagedQuery): () => void {
  const { locale } = useI18nContext();
  const latest = useRef(query);
  useLayoutEffect(() => {
    latest.current = query;
  });
  const busy = useRef(false);

  return useCallback(() => {
    const { hasNextPage, isFetchingNextPage, fetchNextPage } = latest.current;
    if (!hasNextPage || isFetchingNextPage || busy.current) return;
    busy.current = true;
    void fetchNextPage().then((result) => {
      if (result.isFetchNextPageError && isApiError(result.error, 'network_error')) {
        toast.error(COMMON_ERRORS[locale].network_error);
      }
    }).finally(() => {
      busy.current = false;
    });
  }, [locale]);
}

export function useCursorList<P, I, C = unknown>(options: CursorListOptions<P, I, C>): CursorList<I> {
  const { queryKey, fetchPage, nextCursor, enabled, staleTime, refetchInterval } = options;
  const query = useInfiniteQuery<P, unknown, InfiniteData<P, C | undefined>, QueryKey, C | undefined>({
    queryKey,
    queryFn: ({ pageParam, signal }) => fetchPage(pageParam as C | undefined, { signal }),
    initialPageParam: undefined,
    getNextPageParam: (last) => nextCursor(last) ?? undefined,
    // Set only when given, so that the cache's defaults hold otherwise.
    ...(enabled === undefined ? {} : { enabled }),
    ...(staleTime === undefined ? {} : { staleTime }),
    ...(refetchInterval === undefined ? {} : { refetchInterval }),
    refetchIntervalInBackground: false,
  });
  const loadMore = useLoadMore(query);
  const { data } = query;
  // Merged anew only when the pages change; the item functions are taken as fixed for a list.
  const items = useMemo(() => mergePages(data?.pages ?? [], options.items, options.getId), [data]);

  return {
    items,
    hasMore: query.hasNextPage,
    loadMore,
    isLoading: query.isLoading,
    isLoadingMore: query.isFetchingNextPage,
    isRefetching: query.isRefetching,
    error: blockingError(query),
    refetch: () => void query.refetch(),
  };
}
