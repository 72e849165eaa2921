// The inbox: tabs and filters in the query string, the conversation list or the unassigned queue,
// message search, and the conversation chosen on the right.

import { useQueryClient } from '@tanstack/react-query';
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api, isApiError } from '../core/api';
import { useNavigate, useParams, useProjectId, useSearchParams } from '../core/navigation';
import { usePermissions } from '../core/permissions';
import { useAction } from '../core/query';
import { useSession } from '../core/session';
import {
  Button, Chip, EmptyState, ErrorState, Menu, SkeletonList, Spinner, SplitView, Tabs, type MenuItem,
} from '../kit';
import { ListOnDemand, loadList } from '../kit/listOnDemand';
import { useConversationList, useInboxRealtime, useLiveExtras, useQueue, type PagedList } from './data/hooks';
import { filterOf, inboxKeys } from './data/keys';
import type { Conversation, QueueEntry, Tab } from './data/types';
import { useProjectMoving, useTags } from '../core/directory';
import { useDeferredRows } from './deferredRows';
import { tagName, useInboxLookup } from './lookup';
import { useInboxText } from './messages';
import { lostTake, takeErrors, tookConversation } from './operations';
import { QueueSummary } from './QueueSummary';
import { Row } from './Row';
import { SearchBox, SearchResults, type Hit } from './Search';
import { prefetchAfterPaint, prefetchWhenIdle } from '../kit/idle';
import './inbox.css';

const loadView = () => import('./DialogLeaf');
const DialogLeaf = lazy(loadView);
// Shown only once the mailboxes are known, so its code (and the mail texts) can come after the list's.
const StartLetterButton = lazy(() => import('./mail/StartLetter').then((m) => ({ default: m.StartLetterButton })));

export const QUEUE_TICK_MS = 60_000;
export const TAG_RELOAD_MS = 60_000;
const STATUSES = ['open', 'pending', 'resolved'] as const;
/** The keys a conversation link carries along. */
const CARRIED = ['tab', 'status', 'tag', 'q'] as const;

export interface ScreenState {
  tab: Tab;
  status: string | null;
  tag: string | null;
  q: string | null;
  at: string | null;
  mid: string | null;
}

/** The screen's state from the query string; "own" visibility has no "none" tab. */
export function readState(params: URLSearchParams, own: boolean): ScreenState {
  const tab = params.get('tab');
  const status = params.get('status');
  return {
    tab: tab === 'all' ? 'all' : tab === 'none' && !own ? 'none' : 'mine',
    status: status && (STATUSES as readonly string[]).includes(status) ? status : null,
    tag: params.get('tag') || null,
    q: params.get('q') || null,
    at: params.get('at'),
    mid: params.get('mid'),
  };
}

/** The query string after a filter change: "mine" is the absent tab; the shown hit is dropped. */
export function withFilter(params: URLSearchParams, patch: Partial<Record<'tab' | 'status' | 'tag' | 'q', string | null>>): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const [key, value] of Object.entries(patch)) {
    if (value === null || value === undefined || (key === 'tab' && value === 'mine')) next.delete(key);
    else next.set(key, value);
  }
  next.delete('at');
  next.delete('mid');
  return next;
}

export function conversationHref(pid: string, cid: string, params: URLSearchParams, extra: Record<string, string> = {}): string {
  const carried = new URLSearchParams();
  for (const key of CARRIED) {
    const value = params.get(key);
    if (value) carried.set(key, value);
  }
  for (const [key, value] of Object.entries(extra)) carried.set(key, value);
  const search = carried.toString();
  return `/projects/${encodeURIComponent(pid)}/conversations/${encodeURIComponent(cid)}${search ? `?${search}` : ''}`;
}

type Lock = 'unavailable' | 'erased';

/** Keeps the screen's bottom at the window's: whatever the frame puts above it (a top bar, a banner) is left out. */
function useFitBelowTop(): (element: HTMLElement | null) => void {
  const [element, setElement] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!element) return undefined;
    const fit = () => element.style.setProperty('--inbox-top', `${Math.max(0, element.getBoundingClientRect().top + window.scrollY)}px`);
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(document.body);
    return () => observer.disconnect();
  }, [element]);
  return setElement;
}

export default function InboxScreen() {
  const t = useInboxText();
  const pid = useProjectId();
  const { conversationId = null } = useParams();
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const perms = usePermissions();
  const { state: session } = useSession();
  const me = session.status === 'ready' ? session.info.user_id : null;
  const own = perms.me?.visibility === 'own';
  const state = readState(params, own);
  const lookup = useInboxLookup();
  const fitBelowTop = useFitBelowTop();
  const moving = useProjectMoving();
  const tagsLoaded = useTags(pid).isSuccess;
  const canTake = perms.has('chats.conversations.take') && !own && !moving;

  const [lock, setLock] = useState<{ id: string; kind: Lock } | null>(null);
  const selected = useRef(conversationId);
  selected.current = conversationId;
  useInboxRealtime(pid, me, {
    canViewDeleted: perms.has('chats.messages.view_deleted'),
    onUnavailable: (id, reason) => {
      if (id === selected.current) setLock({ id, kind: reason === 'erased' ? 'erased' : 'unavailable' });
    },
  });
  useLiveExtras(pid);

  const setFilter = useCallback((patch: Parameters<typeof withFilter>[1]) => {
    setParams((current) => withFilter(current, patch), { replace: true });
  }, [setParams]);

  const filter = filterOf({ tab: state.tab, status: state.status, tag: state.tag });
  const mine = useConversationList(pid, me, filterOf({ tab: 'mine', status: state.tab === 'mine' ? state.status : null, tag: state.tab === 'mine' ? state.tag : null }), me !== null);
  const main = useConversationList(pid, me, filter, state.tab === 'all' && me !== null);
  const queue = useQueue(pid, !own);
  const list = state.tab === 'mine' ? mine : main;
  // The conversation view's code comes once the list is on screen, not before it.
  const listShown = !list.isLoading;
  useEffect(() => (listShown ? prefetchWhenIdle(loadView) : undefined), [listShown]);
  // The list's own code comes once the screen is drawn, while its rows load.
  useEffect(() => prefetchAfterPaint(loadList), []);
  const mineUnread = mine.items.filter((conv) => conv.unread > 0).length;

  // Waiting times move on while the queue is shown.
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (state.tab !== 'none') return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), QUEUE_TICK_MS);
    return () => clearInterval(timer);
  }, [state.tab]);

  // Rows naming tags the directory lacks reload it, at most once a minute.
  const tagReload = useRef(-Infinity);
  useEffect(() => {
    if (!tagsLoaded) return;
    const missing = list.items.some((conv) => (conv.tag_ids ?? []).some((id) => !lookup.tag(id)));
    if (missing && Date.now() - tagReload.current >= TAG_RELOAD_MS) {
      tagReload.current = Date.now();
      void qc.invalidateQueries({ queryKey: inboxKeys.tagDirectory(pid) });
    }
  }, [list.items, lookup, tagsLoaded, qc, pid]);

  const [taking, setTaking] = useState<string | null>(null);
  const take = useAction<string, unknown>((cid, options) => api.messaging.take({ project_id: pid, conversation_id: cid }, options), {
    successToast: t.t('take.done'),
    errors: takeErrors(t),
    onSuccess: (_, cid) => {
      if (me) tookConversation(qc, pid, me, cid);
      navigate(conversationHref(pid, cid, withFilter(params, { tab: 'mine' })));
    },
    onError: (error, cid) => {
      if (isApiError(error, 'conflict')) lostTake(qc, pid, me, cid);
    },
  });
  const onTake = useCallback((cid: string) => {
    setTaking(cid);
    take.mutate(cid, { onSettled: () => setTaking(null) });
  }, [take]);

  const hrefOf = (cid: string) => conversationHref(pid, cid, params);
  const hitHref = (hit: Hit) => conversationHref(pid, hit.conversation_id, params, { at: hit.sent_at, mid: hit.message_id });

  const tabs = [
    { value: 'mine' as const, label: t.t('tab.mine'), count: mineUnread || undefined },
    ...(own ? [] : [{ value: 'none' as const, label: t.t('tab.none'), count: queue.items.length || undefined }]),
    { value: 'all' as const, label: t.t('tab.all') },
  ];
  const chosenTag = state.tag ? tagName(lookup, state.tag) : null;
  const tagItems: MenuItem[] = [
    ...(state.tag ? [{ label: t.t('filter.allTags'), onSelect: () => setFilter({ tag: null }) }] : []),
    ...lookup.tags.map((tag) => ({ label: tag.name ?? tag.id, checked: tag.id === state.tag, onSelect: () => setFilter({ tag: tag.id }) })),
  ];

  const filters = state.tab !== 'none' && (
    <div className="inbox-filters">
      {STATUSES.map((status) => (
        <Chip key={status} size="sm" pressed={state.status === status}
          onPress={() => setFilter({ status: state.status === status ? null : status })}>
          {t.t(`status.${status}`)}
        </Chip>
      ))}
      {lookup.tags.length > 0 && (
        <Menu label={t.t('filter.tag')} items={tagItems} placement="bottom-start"
          trigger={<Button size="sm" variant="ghost" icon="filter">{t.t('filter.tag')}</Button>} />
      )}
      {chosenTag && <Chip size="sm" onRemove={() => setFilter({ tag: null })} aria-label={t.t('filter.removeTag', { name: chosenTag })}>{chosenTag}</Chip>}
    </div>
  );

  const header = (
    <div className="inbox-head">
      <div className="inbox-head-row">
        <SearchBox active={state.q} onSearch={(q) => setFilter({ q })} />
        <Suspense fallback={null}><StartLetterButton pid={pid} /></Suspense>
      </div>
      {!state.q && (
        <>
          <Tabs label={t.t('tabs.label')} value={state.tab} items={tabs} onChange={(tab) => setFilter({ tab })} />
          {filters}
          {state.tab === 'none' && <div className="inbox-queue-order">{t.t('queue.order')}</div>}
        </>
      )}
    </div>
  );

  let body;
  if (state.q) {
    body = <div className="inbox-scroll"><SearchResults pid={pid} q={state.q} lookup={lookup} hrefOf={hitHref} /></div>;
  } else if (state.tab === 'none') {
    body = (
      <ListBody<QueueEntry> name="queue" list={queue} empty={<EmptyState title={t.t('empty.none')}>{t.t('empty.noneHint')}</EmptyState>}
        render={(entry) => (
          <Row pid={pid} conv={entry} href={hrefOf(entry.id)} selected={entry.id === conversationId} lookup={lookup} me={me}
            showAssignee={false} queued={{ now, taking: taking === entry.id, canTake, onTake }} />
        )} />
    );
  } else {
    const filtered = state.status !== null || state.tag !== null;
    const empty = filtered ? (
      <EmptyState title={t.t('empty.filtered')} action={<Button size="sm" onPress={() => setFilter({ status: null, tag: null })}>{t.t('empty.reset')}</Button>}>
        {t.t('empty.filteredHint')}
      </EmptyState>
    ) : state.tab === 'mine' ? (
      <EmptyState title={t.t('empty.mine')} action={canTake ? <Button size="sm" onPress={() => setFilter({ tab: 'none' })}>{t.t('empty.openQueue')}</Button> : undefined}>
        {t.t('empty.mineHint')}
      </EmptyState>
    ) : (
      <EmptyState title={t.t('empty.all')} action={perms.has('channels.accounts.connect')
        ? <Button size="sm" onPress={() => navigate(`/projects/${encodeURIComponent(pid)}/settings/channels`)}>{t.t('empty.connect')}</Button> : undefined}>
        {t.t('empty.allHint')}
      </EmptyState>
    );
    body = (
      <ListBody<Conversation> name={JSON.stringify([state.tab, state.status, state.tag])} list={list} empty={empty}
        render={(conv) => (
          <Row pid={pid} conv={conv} href={hrefOf(conv.id)} selected={conv.id === conversationId} lookup={lookup} me={me}
            showAssignee={state.tab === 'all'} />
        )} />
    );
  }

  const shownLock = lock && lock.id === conversationId ? lock.kind : null;
  const backToList = () => navigate(`/projects/${encodeURIComponent(pid)}/conversations${toQuery(params)}`);
  let detail = null;
  if (shownLock) {
    detail = (
      <div className="inbox-placeholder">
        <EmptyState icon="lock" title={t.t(shownLock === 'erased' ? 'lock.erased' : 'lock.unavailable')}
          action={<Button size="sm" onPress={backToList}>{t.t('conversation.back')}</Button>}>
          {t.t(shownLock === 'erased' ? 'lock.erasedHint' : 'lock.unavailableHint')}
        </EmptyState>
      </div>
    );
  } else if (conversationId) {
    detail = (
      <Suspense fallback={<div className="inbox-center"><Spinner /></div>}>
        <DialogLeaf key={conversationId} id={conversationId} onBack={backToList} jump={state.at && state.mid ? { at: state.at, mid: state.mid } : null} />
      </Suspense>
    );
  }

  return (
    <div className="inbox-screen" ref={fitBelowTop}>
      <QueueSummary pid={pid} queue={queue} onOpenQueue={() => setFilter({ tab: 'none', q: null })} />
      <SplitView
        listWidth={336}
        listLabel={t.t('tabs.label')}
        listHeader={header}
        list={body}
        listVirtual={!state.q}
        open={conversationId !== null}
        selectedKey={conversationId ?? undefined}
        detail={detail}
        emptyDetail={(
          <div className="inbox-placeholder">
            <EmptyState icon="bubble" title={t.t('detail.pick')}>{t.t('detail.pickHint')}</EmptyState>
          </div>
        )}
      />
    </div>
  );
}

const toQuery = (params: URLSearchParams) => {
  const text = withFilter(params, {}).toString();
  return text ? `?${text}` : '';
};

function ListBody<T extends { id: string }>({ name, list, empty, render }: {
  /** Which list this is: another one is drawn at once, never after the rows of the one before. */
  name: string;
  list: PagedList<T>;
  empty: React.ReactNode;
  render(item: T): React.ReactNode;
}) {
  const items = useDeferredRows(name, list.items);
  const skeleton = <SkeletonList rows={8} />;
  if (list.isLoading) return skeleton;
  if (list.error && list.items.length === 0) return <ErrorState size="sm" error={list.error} onRetry={list.refetch} />;
  if (list.items.length === 0) return <div className="inbox-empty">{empty}</div>;
  return (
    <ListOnDemand<T> placeholder={skeleton} data={items} keyExtractor={(item) => item.id} renderItem={({ item }) => render(item)}
      onEndReached={list.loadMore} onEndReachedThreshold={0.8} padTop={4} padBottom={8} padX={6}
      footer={list.isLoadingMore ? <div className="inbox-center"><Spinner size={16} /></div> : undefined} />
  );
}

