// "Stop words": the log of moderation matches, newest first. A new alert only raises a button; the
// list changes when the member asks for it.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { api } from '../../core/api';
import { useLookup } from '../../core/directory';
import { useFormat } from '../../core/i18n';
import { useProjectId } from '../../core/navigation';
import { usePermissions } from '../../core/permissions';
import { projectKey, useCursorList } from '../../core/query';
import { useRealtimeEvent } from '../../core/realtime';
import {
  Badge, Button, Chip, DataTable, EmptyState, ErrorState, Icon, KeyValue, LinkButton, PageBody, PageHeader, Select, Sheet, type Column,
} from '../../kit';
import { useMemberName } from '../scheduled/data';
import { useQueryFilters } from './query';
import { useLiveText, type LiveKey, type LiveText } from './messages';
import './live.css';

export interface Violation {
  id: string;
  detected_at: string;
  rule_name: string;
  category: string;
  action: 'block' | 'alert';
  blocked: boolean;
  fragment: string;
  direction: 'in' | 'out';
  author_kind: string;
  author_id: string | null;
  account_id: string | null;
  conversation_id: string;
  assignee_id: string | null;
  team_id: string | null;
  message_id: string | null;
  source: string;
  kind: string;
  detector: string | null;
}

const PAGE = 50;
const CATEGORIES = ['contacts', 'tone', 'payment', 'links', 'promises', 'discounts'];
const DETECTORS = ['phone', 'email', 'card', 'link', 'messenger', 'username'];

export function categoryLabel(t: LiveText, category: string): string {
  return CATEGORIES.includes(category) ? t.t(`cat.${category}` as LiveKey) : category;
}

export function kindLabel(t: LiveText, violation: Pick<Violation, 'kind' | 'detector'>): string {
  if (violation.kind === 'detector') {
    const detector = violation.detector ?? '';
    return t.t('kind.detector', { name: DETECTORS.includes(detector) ? t.t(`det.${detector}` as LiveKey) : detector });
  }
  return t.t(violation.kind === 'regex' ? 'kind.regex' : 'kind.dictionary');
}

/** The alert notification: a stop-word match that did not stop the message. */
const isAlert = (data: Record<string, unknown>) => data.kind === 'moderation.alert';

export default function ViolationsScreen() {
  const t = useLiveText();
  const format = useFormat();
  const pid = useProjectId();
  const perms = usePermissions();
  const lookup = useLookup(pid);
  const name = useMemberName(pid);
  const qc = useQueryClient();
  const [params, change] = useQueryFilters();
  const author = params.get('author');
  const category = params.get('category');
  const conversation = params.get('conversation');
  const [fresh, setFresh] = useState(false);
  const [open, setOpen] = useState<Violation | null>(null);

  const listKey = projectKey(pid, 'moderation', 'violations', { author, category, conversation });
  const list = useCursorList<Violation[], Violation, string>({
    queryKey: listKey,
    fetchPage: async (before) => (await api.moderation.list_violations({
      project_id: pid, limit: PAGE,
      ...(author ? { author } : {}), ...(category ? { category } : {}), ...(conversation ? { conversation } : {}), ...(before ? { before } : {}),
    })) as Violation[],
    nextCursor: (page) => (page.length < PAGE ? undefined : page[page.length - 1]!.detected_at),
    items: (page) => page,
    getId: (v) => v.id,
  });
  const ruleSets = useQuery({
    queryKey: projectKey(pid, 'moderation', 'rule-sets'),
    queryFn: async () => (await api.moderation.list_rule_sets({ project_id: pid })) as { category?: string }[],
    enabled: perms.has('moderation.rules.view'),
    staleTime: 300_000,
  });

  useRealtimeEvent('notifications.notification.created.v1', (event) => {
    if (isAlert(event.data as Record<string, unknown>)) setFresh(true);
  });
  const show = () => {
    setFresh(false);
    void qc.resetQueries({ queryKey: listKey });
  };

  const categories = useMemo(() => {
    const all = new Set<string>();
    for (const set of Array.isArray(ruleSets.data) ? ruleSets.data : []) if (set.category) all.add(set.category);
    for (const v of list.items) all.add(v.category);
    if (category) all.add(category);
    return [...all].sort();
  }, [ruleSets.data, list.items, category]);

  const filtered = !!author || !!category || !!conversation;
  const reset = () => change({ author: null, category: null, conversation: null });
  const base = `/projects/${encodeURIComponent(pid)}`;
  const accountTitle = (id: string | null) => (id ? lookup.account(id)?.title ?? null : null);
  const who = (v: Violation) => (v.direction === 'in' || v.author_kind === 'contact' ? t.t('who.client')
    : v.author_kind === 'account' ? t.t('who.account') : v.author_id ? name(v.author_id) : '—');
  const when = (at: string) => `${format.time(at)}, ${format.date(at)}`;
  const result = (v: Violation) => t.t(v.direction === 'in' ? 'result.incoming' : v.blocked ? 'result.stopped' : 'result.sent');
  const conversationTitle = lookup.account(open?.account_id)?.title;

  const columns: Column<Violation>[] = [
    { key: 'when', header: t.t('vcol.when'), width: '11%', render: (v) => <time dateTime={v.detected_at}>{when(v.detected_at)}</time> },
    {
      key: 'rule', header: t.t('vcol.rule'), primary: true, width: '17%',
      render: (v) => <div className="now-person"><span>{v.rule_name}</span><span className="now-muted">{categoryLabel(t, v.category)}</span></div>,
    },
    {
      key: 'action', header: t.t('vcol.action'), width: '13%',
      render: (v) => (
        <div className="now-person">
          <Badge tone={v.action === 'block' ? 'signal' : 'amber'}>{t.t(v.action === 'block' ? 'action.block' : 'action.alert')}</Badge>
          <span className="now-muted">{result(v)}</span>
        </div>
      ),
    },
    { key: 'fragment', header: t.t('vcol.fragment'), width: '16%', render: (v) => <span className="live-fragment" dir="auto">«{v.fragment}»</span> },
    {
      key: 'who', header: t.t('vcol.who'), width: '14%',
      render: (v) => (
        <span className="live-who">
          <Icon name={v.direction === 'in' ? 'arrow-left' : 'send'} size={14} title={t.t(v.direction === 'in' ? 'dir.in' : 'dir.out')} />
          {who(v)}
        </span>
      ),
    },
    {
      key: 'conversation', header: t.t('vcol.conversation'), width: '17%',
      render: (v) => (
        <div className="now-person">
          <span>{accountTitle(v.account_id) ?? t.t('open.conversation')}</span>
          {v.assignee_id && <span className="now-muted">{name(v.assignee_id)}</span>}
        </div>
      ),
    },
    { key: 'caught', header: t.t('vcol.caught'), width: '12%', render: (v) => t.t(v.source === 'send' ? 'caught.send' : 'caught.later') },
  ];

  const members = lookup.members.filter((m) => m.kind !== 'managed');
  const convFilterLabel = (() => {
    if (!conversation) return null;
    const seen = list.items.find((v) => v.conversation_id === conversation);
    const title = accountTitle(seen?.account_id ?? null);
    return title ? t.t('vio.convIn', { account: title }) : t.t('vio.oneConv');
  })();

  return (
    <>
      <PageHeader title={t.t('vio.title')} ownTitle subtitle={t.t('vio.subtitle')} />
      <PageBody>
        <div className="live-filters">
          <div className="live-filter">
            <Select<string> aria-label={t.t('vio.author')} size="sm" searchable value={author ?? ''} onChange={(v) => change({ author: v })}
              options={[{ value: '', label: t.t('vio.allAuthors') }, ...members.map((m) => ({ value: m.user_id, label: name(m.user_id) }))]} />
          </div>
          <div className="live-filter">
            <Select<string> aria-label={t.t('vio.category')} size="sm" value={category ?? ''} onChange={(v) => change({ category: v })}
              options={[{ value: '', label: t.t('vio.allCategories') }, ...categories.map((c) => ({
                value: c, label: categoryLabel(t, c), ...(categoryLabel(t, c) !== c ? { hint: c } : {}),
              }))]} />
          </div>
          {convFilterLabel && <Chip onRemove={() => change({ conversation: null })} aria-label={t.t('vio.removeConv')}>{convFilterLabel}</Chip>}
          {filtered && <Button size="sm" variant="ghost" onPress={reset}>{t.t('vio.reset')}</Button>}
          <span className="sched-spacer" />
          {fresh && (
            <Button size="sm" variant="secondary" icon="bell" onPress={show}>{`${t.t('vio.fresh')} · ${t.t('vio.show')}`}</Button>
          )}
        </div>
        {list.error && list.items.length === 0 ? <ErrorState error={list.error} onRetry={list.refetch} /> : (
          <DataTable<Violation>
            caption={t.t('vio.title')}
            rows={list.items}
            rowKey={(v) => v.id}
            columns={columns}
            loading={list.isLoading}
            hasMore={list.hasMore}
            onMore={list.loadMore}
            loadingMore={list.isLoadingMore}
            onRowPress={(v) => setOpen(v)}
            activeKey={open?.id ?? null}
            empty={filtered
              ? <EmptyState icon="search" title={t.t('vio.nothing')} action={<Button variant="secondary" onPress={reset}>{t.t('vio.reset')}</Button>}>{t.t('vio.nothingText')}</EmptyState>
              : <EmptyState icon="block" title={t.t('vio.empty')}>{t.t('vio.emptyText')}</EmptyState>}
          />
        )}
        <p className="now-muted live-note">{t.t('vio.note')}</p>
      </PageBody>
      <Sheet open={!!open} onClose={() => setOpen(null)} title={open ? t.t('sheet.title', { rule: open.rule_name }) : ''} subtitle={open ? when(open.detected_at) : undefined}
        footer={open && (
          <>
            <Button variant="secondary" onPress={() => { change({ conversation: open.conversation_id }); setOpen(null); }}>{t.t('sheet.thisConv')}</Button>
            <LinkButton variant="primary" to={`${base}/conversations/${encodeURIComponent(open.conversation_id)}`}>{t.t('open.conversation')}</LinkButton>
          </>
        )}>
        {open && (
          <div className="live-sheet">
            <p className="live-fragment live-big" dir="auto">«{open.fragment}»</p>
            {open.detector === 'card' && <p className="now-muted">{t.t('sheet.card')}</p>}
            <KeyValue layout="stack" items={[
              { label: t.t('sheet.rule'), value: `${open.rule_name} · ${categoryLabel(t, open.category)}` },
              { label: t.t('sheet.action'), value: `${t.t(open.action === 'block' ? 'action.block' : 'action.alert')} · ${result(open)}` },
              { label: t.t('sheet.kind'), value: kindLabel(t, open) },
              { label: t.t('sheet.direction'), value: t.t(open.direction === 'in' ? 'dir.in' : 'dir.out') },
              { label: t.t('sheet.author'), value: who(open) },
              { label: t.t('sheet.account'), value: conversationTitle ?? t.t('sheet.none') },
              { label: t.t('sheet.assignee'), value: open.assignee_id ? name(open.assignee_id) : t.t('sheet.none') },
              { label: t.t('sheet.team'), value: open.team_id ? lookup.teamName(open.team_id) : t.t('sheet.none') },
              { label: t.t('sheet.message'), value: t.t(open.message_id ? 'sheet.inFeed' : 'sheet.notSaved') },
              { label: t.t('sheet.caught'), value: t.t(open.source === 'send' ? 'caught.send' : 'caught.later') },
            ]} />
          </div>
        )}
      </Sheet>
    </>
  );
}
