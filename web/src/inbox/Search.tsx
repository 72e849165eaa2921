// Message search: the box with its checks and hints, and the hits, each a link to its message.

import { useInfiniteQuery } from '@tanstack/react-query';
import { useEffect, useState, type KeyboardEvent } from 'react';
import { api, isApiError, retryAfter } from '../core/api';
import { useFormat } from '../core/i18n';
import { Button, ChannelBadge, EmptyState, ErrorState, IconButton, Input, Link, Spinner } from '../kit';
import { inboxKeys } from './data/keys';
import { useStore, type Table } from './data/store';
import { convKey, known, type Known } from './data/stores';
import type { Page } from './data/types';
import type { InboxLookup } from './lookup';
import { useInboxText, type InboxText } from './messages';
import { markedParts } from './preview';
import { conversationTitle } from './Row';

export const SEARCH_MAX = 200;
export const SEARCH_PAGE = 20;
export const SEARCH_STALE_MS = 30_000;

export interface Hit {
  message_id: string;
  conversation_id: string;
  sent_at: string;
  direction: string;
  kind: string;
  snippet: string;
  marks: [number, number][];
}

interface HitCursor { before: string; before_id: string }

/** What Enter does with the typed text: search it, clear the search, or say what is wrong. */
export function submitSearch(typed: string): { q: string | null } | { problem: 'tooShort' | 'tooLong' } {
  const text = typed.trim();
  if (text === '') return { q: null };
  if (Array.from(text).length > SEARCH_MAX) return { problem: 'tooLong' };
  if (Array.from(text).length < 2) return { problem: 'tooShort' };
  return { q: text };
}

export function SearchBox({ active, onSearch }: { active: string | null; onSearch(q: string | null): void }) {
  const t = useInboxText();
  const [typed, setTyped] = useState(active ?? '');
  const [problem, setProblem] = useState<'tooShort' | 'tooLong' | null>(null);
  useEffect(() => setTyped(active ?? ''), [active]);
  const change = (text: string) => {
    setTyped(text);
    setProblem(null);
    if (text === '' && active) onSearch(null);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape' && typed !== '') {
      event.preventDefault();
      event.stopPropagation();
      change('');
      onSearch(null);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const outcome = submitSearch(typed);
      if ('problem' in outcome) setProblem(outcome.problem);
      else onSearch(outcome.q);
    }
  };
  const hint = problem ? t.t(problem === 'tooShort' ? 'search.tooShort' : 'search.tooLong')
    : typed.trim() !== '' && typed.trim() !== (active ?? '') ? t.t('search.hint') : null;
  return (
    <div className="inbox-search">
      <Input type="search" icon="search" value={typed} onChangeText={change} onKeyDown={onKeyDown} maxLength={SEARCH_MAX + 1}
        placeholder={t.t('search.placeholder')} aria-label={t.t('search.placeholder')} invalid={problem !== null}
        aria-describedby={hint ? 'inbox-search-hint' : undefined}
        suffix={typed !== '' ? <IconButton icon="close" size="sm" variant="ghost" label={t.t('search.clear')}
          onPress={() => { change(''); onSearch(null); }} /> : undefined} />
      {hint && <div id="inbox-search-hint" className={problem ? 'inbox-search-problem' : 'inbox-search-hint'} role={problem ? 'alert' : undefined}>{hint}</div>}
    </div>
  );
}

export function searchErrorText(t: InboxText, error: unknown): string | null {
  if (!isApiError(error, 'rate_limited')) return null;
  const seconds = retryAfter(error);
  return seconds !== undefined ? t.t('search.rateLimited', { seconds: Math.ceil(seconds) }) : t.t('search.rateLimitedWait');
}

/** Pages of hits, each message once. */
export function useSearch(pid: string, q: string) {
  return useInfiniteQuery<Page<Hit, HitCursor>, unknown, { pages: Page<Hit, HitCursor>[] }, readonly unknown[], HitCursor | undefined>({
    queryKey: inboxKeys.search(pid, q),
    queryFn: async ({ pageParam, signal }) => {
      const answer = await api.messaging.search_messages({ project_id: pid, q, size: SEARCH_PAGE, ...pageParam }, { signal });
      const rows = (answer?.hits ?? answer?.messages ?? []) as Hit[];
      const last = rows[rows.length - 1];
      return rows.length >= SEARCH_PAGE && last ? { rows, next: { before: last.sent_at, before_id: last.message_id } } : { rows };
    },
    initialPageParam: undefined,
    getNextPageParam: (page) => page.next,
    staleTime: SEARCH_STALE_MS,
    retry: false,
  });
}

function Snippet({ text, marks }: { text: string; marks: Hit['marks'] }) {
  return <>{markedParts(text, marks).map((part, i) => (part.marked ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>))}</>;
}

function HitRow({ hit, pid, lookup, hrefOf }: { hit: Hit; pid: string; lookup: InboxLookup; hrefOf(hit: Hit): string }) {
  const t = useInboxText();
  const fmt = useFormat();
  const entry = useStore(known, (all: Table<Known>) => all.get(convKey(pid, hit.conversation_id)));
  const title = entry ? conversationTitle(t, entry) : t.t('search.conversation');
  const account = lookup.account(entry?.account_id);
  return (
    <Link to={hrefOf(hit)} className="inbox-hit">
      <span className="inbox-hit-top">
        {account?.channel && <ChannelBadge type={account.channel} size={16} />}
        <span className="inbox-hit-title">{title}</span>
        <span className="inbox-row-time">{fmt.dateTime(hit.sent_at)}</span>
      </span>
      <span className="inbox-hit-snippet">
        {hit.direction === 'out' && <span className="inbox-preview-you">{t.t('preview.you')} </span>}
        <Snippet text={hit.snippet} marks={hit.marks} />
      </span>
    </Link>
  );
}

export function SearchResults({ pid, q, lookup, hrefOf }: { pid: string; q: string; lookup: InboxLookup; hrefOf(hit: Hit): string }) {
  const t = useInboxText();
  const query = useSearch(pid, q);
  const seen = new Set<string>();
  const hits = (query.data?.pages ?? []).flatMap((page) => page.rows).filter((hit) => !seen.has(hit.message_id) && !!seen.add(hit.message_id));
  if (query.isLoading) return <div className="inbox-center"><Spinner /></div>;
  if (query.error && hits.length === 0) {
    return <ErrorState size="sm" error={query.error} text={searchErrorText(t, query.error) ?? undefined} onRetry={() => void query.refetch()} />;
  }
  if (hits.length === 0) return <EmptyState icon="search" title={t.t('search.nothing')}>{t.t('search.nothingHint')}</EmptyState>;
  return (
    <section className="inbox-hits" aria-label={t.t('search.heading')}>
      <h2 className="inbox-hits-heading">{t.t('search.heading')}</h2>
      {hits.map((hit) => <HitRow key={hit.message_id} hit={hit} pid={pid} lookup={lookup} hrefOf={hrefOf} />)}
      {query.error ? <div className="inbox-search-problem" role="alert">{searchErrorText(t, query.error)}</div> : null}
      {query.hasNextPage && (
        <Button variant="ghost" size="sm" loading={query.isFetchingNextPage} onPress={() => void query.fetchNextPage()}>{t.t('search.more')}</Button>
      )}
    </section>
  );
}
