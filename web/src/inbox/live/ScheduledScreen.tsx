// "Scheduled": every scheduled or held message of the project the member can see, by state, with
// the rows and actions of the conversation view. Tab and filters live in the query string.

import { useQuery } from '@tanstack/react-query';
import { api } from '../../core/api';
import { useLookup } from '../../core/directory';
import { useProjectId } from '../../core/navigation';
import { usePermissions } from '../../core/permissions';
import { useCursorList } from '../../core/query';
import {
  Button, ChannelBadge, useChannelLabel, EmptyState, ErrorState, Link, LinkButton, PageBody, PageHeader, Select, SkeletonList, Tabs,
} from '../../kit';
import { useConversation, useLiveExtras } from '../data/hooks';
import { inboxKeys } from '../data/keys';
import { ApprovalItem } from '../scheduled/approvals';
import { useMemberName } from '../scheduled/data';
import type { ScheduledRecord, ScheduledState } from '../scheduled/logic';
import { ScheduledItem } from '../scheduled/ScheduledItem';
import { useQueryFilters } from './query';
import { useLiveText, type LiveKey } from './messages';
import './live.css';

export const TABS: readonly ScheduledState[] = ['scheduled', 'awaiting_approval', 'failed', 'sent', 'cancelled', 'rejected', 'expired'];
const APPROVAL_TABS: readonly ScheduledState[] = ['awaiting_approval', 'rejected', 'expired'];
const PAGE = 50;

/** The tab the query string names ("tab", else the older "state"), else the first. */
export function tabOf(params: URLSearchParams): ScheduledState {
  const named = params.get('tab') ?? params.get('state');
  return TABS.includes(named as ScheduledState) ? named as ScheduledState : 'scheduled';
}

const EMPTY: Record<ScheduledState, [LiveKey, LiveKey | null]> = {
  scheduled: ['empty.scheduled', 'empty.scheduledText'],
  awaiting_approval: ['empty.awaiting_approval', 'empty.awaitingText'],
  failed: ['empty.failed', null],
  sent: ['empty.sent', null],
  cancelled: ['empty.cancelled', null],
  rejected: ['empty.rejected', null],
  expired: ['empty.expired', null],
};


function ConversationCell({ pid, cid }: { pid: string; cid: string }) {
  const read = useConversation(pid, cid);
  const lookup = useLookup(pid);
  const conv = read && 'conv' in read ? read.conv : null;
  const account = lookup.account(conv?.account_id);
  return (
    <Link to={`/projects/${encodeURIComponent(pid)}/conversations/${encodeURIComponent(cid)}`} className="live-conv">
      {account?.channel && <ChannelBadge type={account.channel} size={16} />}
      <span>{conv?.title || account?.title || cid.slice(0, 8)}</span>
    </Link>
  );
}

export default function ScheduledScreen() {
  const t = useLiveText();
  const pid = useProjectId();
  const perms = usePermissions();
  const lookup = useLookup(pid);
  const name = useMemberName(pid);
  const channelName = useChannelLabel();
  const [params, change] = useQueryFilters();
  useLiveExtras(pid);

  const tab = tabOf(params);
  const approval = APPROVAL_TABS.includes(tab);
  const author = approval ? null : params.get('author');
  const account = params.get('account');

  const held = useQuery({
    queryKey: inboxKeys.scheduledQueueOf(pid, 'count'),
    queryFn: async () => ((await api.messaging.project_queue({ project_id: pid, state: 'awaiting_approval', limit: 200 })) as ScheduledRecord[]).length,
    staleTime: 30_000,
  });

  const list = useCursorList<ScheduledRecord[], ScheduledRecord, { send_at: string; id: string }>({
    queryKey: [...inboxKeys.scheduledQueueOf(pid, tab), { author, account }],
    fetchPage: async (cursor) => (await api.messaging.project_queue({
      project_id: pid, state: tab, limit: PAGE,
      ...(author ? { author_id: author } : {}),
      ...(account ? { account_id: account } : {}),
      ...(cursor ? { after_send_at: cursor.send_at, after_id: cursor.id } : {}),
    })) as ScheduledRecord[],
    nextCursor: (page) => (page.length < PAGE ? undefined : { send_at: page[page.length - 1]!.send_at, id: page[page.length - 1]!.id }),
    items: (page) => page,
    getId: (row) => row.id,
    staleTime: 30_000,
  });

  const filtered = !!author || !!account;
  const [emptyTitle, emptyText] = EMPTY[tab];
  const members = lookup.members.filter((m) => m.kind !== 'managed');
  const openLink = (record: ScheduledRecord) => (
    <LinkButton size="sm" variant="ghost" to={`/projects/${encodeURIComponent(pid)}/conversations/${encodeURIComponent(record.conversation_id)}`}>
      {t.t(approval ? 'open.theConversation' : 'open.conversation')}
    </LinkButton>
  );

  let body;
  if (list.error) body = <ErrorState error={list.error} onRetry={list.refetch} />;
  else if (list.isLoading) body = <SkeletonList rows={5} avatar={false} />;
  else if (list.items.length === 0) {
    body = filtered
      ? <EmptyState icon="search" title={t.t(emptyTitle)} />
      : <EmptyState icon="clock" title={t.t(emptyTitle)}>{emptyText ? t.t(emptyText) : null}</EmptyState>;
  } else {
    body = (
      <div className="live-rows">
        <div className="sched-item sched-wide live-head" aria-hidden="true">
          <span>{t.t('col.when')}</span>
          <span>{t.t('col.text')}</span>
          <span>{t.t('col.conversation')}</span>
          <span>{t.t(approval ? (tab === 'awaiting_approval' ? 'col.decideBy' : 'col.decision') : 'col.author')}</span>
          <span>{t.t('col.actions')}</span>
        </div>
        <div role="list" aria-label={t.t(`tab.${tab}`)}>
          {list.items.map((record) => (approval
            ? <ApprovalItem key={record.id} pid={pid} record={record} conversation={<ConversationCell pid={pid} cid={record.conversation_id} />} openLink={openLink(record)} />
            : <ScheduledItem key={record.id} pid={pid} record={record} conversation={<ConversationCell pid={pid} cid={record.conversation_id} />} openLink={openLink(record)} />))}
        </div>
        {list.hasMore && <Button variant="secondary" onPress={list.loadMore} loading={list.isLoadingMore}>{t.t('more')}</Button>}
      </div>
    );
  }

  return (
    <>
      <PageHeader title={t.t('sched.title')} />
      <PageBody>
        <div className="live-bar">
          <Tabs<ScheduledState> value={tab} label={t.t('sched.title')} onChange={(next) => change({ tab: next, state: null })}
            items={TABS.map((value) => ({ value, label: t.t(`tab.${value}`), ...(value === 'awaiting_approval' && held.data ? { count: held.data } : {}) }))} />
        </div>
        <p className="live-lead">
          {t.t(approval ? 'lead.approval' : 'lead.scheduled')}
          {approval && perms.has('project.settings.view') && (
            <> <Link to={`/projects/${encodeURIComponent(pid)}/settings/project/approval`}>{t.t('lead.settings')}</Link></>
          )}
        </p>
        <div className="live-filters">
          {!approval && (
            <div className="live-filter">
              <Select<string> aria-label={t.t('filter.author')} size="sm" searchable value={author ?? ''} onChange={(v) => change({ author: v })}
                options={[{ value: '', label: t.t('filter.allAuthors') }, ...members.map((m) => ({ value: m.user_id, label: name(m.user_id) }))]} />
            </div>
          )}
          <div className="live-filter">
            <Select<string> aria-label={t.t('filter.account')} size="sm" value={account ?? ''} onChange={(v) => change({ account: v })}
              options={[{ value: '', label: t.t('filter.allAccounts') }, ...lookup.accounts.map((a) => ({
                value: a.id, label: a.title ?? a.id, hint: a.channel ? channelName(a.channel).split(',')[0]!.trim() : '',
              }))]} />
          </div>
        </div>
        {body}
      </PageBody>
    </>
  );
}
