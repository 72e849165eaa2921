// "Now": the live board of the queue, today's counters and the people with their presence and
// load. Both reads poll every 30 s through the query cache, whose focus is the application's
// visibility, so polling stops while the window is away and a return with old data fetches at once.

import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { api } from '../../core/api';
import { useLookup } from '../../core/directory';
import { useFormat, useI18nContext } from '../../core/i18n';
import { useProjectId } from '../../core/navigation';
import { usePermissions } from '../../core/permissions';
import {
  Badge, Button, Card, Chip, DataTable, EmptyState, ErrorState, LinkButton, PageBody, PageHeader, Section, Select, type Column,
} from '../../kit';
import { inboxKeys } from '../data/keys';
import { useMe } from '../data/hooks';
import { useMemberName } from '../scheduled/data';
import { peopleNow, sameDay, sortPeople, type Person, type PersonColumn, type PersonLoad, type PresenceStatus } from '../scheduled/logic';
import { useLiveText } from './messages';
import './live.css';

export const NOW_POLL_MS = 30_000;
const PRESENCE_STALE_MS = 10_000;
const CLOCK_MS = 15_000;

interface Board {
  as_of?: string;
  timezone?: string;
  waiting?: number;
  open?: number;
  unassigned?: number;
  pending?: number;
  oldest_waiting_since?: string | null;
  today?: { appeals?: number; messages_in?: number; messages_out?: number; sla_breaches?: number; violations?: number };
  managers?: PersonLoad[];
}

interface PresenceRow {
  user_id: string;
  status?: string;
  since?: string | null;
}

// On return, data older than the period is fetched at once.
const oldOnReturn = (query: { state: { dataUpdatedAt: number } }) => Date.now() - query.state.dataUpdatedAt > NOW_POLL_MS;

function Tile({ label, value, tone }: { label: string; value: number | undefined; tone?: 'alert' | 'warning' | undefined }) {
  return (
    <div className={`now-tile${tone && (value ?? 0) > 0 ? ` now-${tone}` : ''}`}>
      <span className="now-tile-value">{value ?? '—'}</span>
      <span className="now-tile-label">{label}</span>
    </div>
  );
}

export default function NowScreen() {
  const t = useLiveText();
  const format = useFormat();
  const { timeZone } = useI18nContext();
  const pid = useProjectId();
  const perms = usePermissions();
  const lookup = useLookup(pid);
  const me = useMe();
  const memberName = useMemberName(pid);
  const canBoard = perms.has('project.analytics.view');
  const canPresence = perms.has('routing.presence.view');

  const board = useQuery({
    queryKey: [...inboxKeys.live(pid), timeZone],
    queryFn: async () => (await api.analytics.live_board({ project_id: pid, timezone: timeZone })) as Board,
    enabled: canBoard,
    staleTime: NOW_POLL_MS,
    refetchInterval: NOW_POLL_MS,
    refetchIntervalInBackground: false,
    refetchOnWindowFocus: oldOnReturn,
  });
  const presence = useQuery({
    queryKey: inboxKeys.presence(pid),
    queryFn: async () => (await api.routing.presence({ project_id: pid })) as PresenceRow[],
    enabled: canPresence,
    staleTime: PRESENCE_STALE_MS,
    refetchInterval: NOW_POLL_MS,
    refetchIntervalInBackground: false,
    refetchOnWindowFocus: oldOnReturn,
  });

  const [clock, setClock] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setClock(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  const now = Math.max(clock, board.dataUpdatedAt, presence.dataUpdatedAt);

  const [status, setStatus] = useState<PresenceStatus | null>(null);
  const [team, setTeam] = useState('');
  const [sort, setSort] = useState<{ column: PersonColumn; ascending: boolean }>({ column: 'state', ascending: true });

  const data = board.data;
  const people = useMemo(() => peopleNow({
    members: lookup.members as { user_id: string; name?: string | null; email?: string | null; team_ids?: string[]; kind?: string }[],
    presence: canPresence ? presence.data ?? [] : null,
    managers: data?.managers ?? null,
    me,
    label: memberName,
  }), [lookup.members, canPresence, presence.data, data, me, memberName]);

  const inTeam = people.filter((p) => team === '' || p.teamIds.includes(team));
  const count = (s: PresenceStatus) => inTeam.filter((p) => p.status === s).length;
  const shown = sortPeople(inTeam.filter((p) => status === null || p.status === status), sort.column, sort.ascending);
  const refresh = () => {
    if (canBoard) void board.refetch();
    if (canPresence) void presence.refetch();
  };
  const asOf = data?.as_of ?? (presence.dataUpdatedAt ? new Date(presence.dataUpdatedAt).toISOString() : null);
  const withBoard = canBoard && !!data;

  const sortHeader = (column: PersonColumn, label: ReactNode) => {
    const active = sort.column === column;
    return (
      <button type="button" className="now-sort" aria-pressed={active}
        onClick={() => setSort({ column, ascending: active ? !sort.ascending : true })}>
        {label}{active && <span aria-hidden="true">{sort.ascending ? ' ↑' : ' ↓'}</span>}
      </button>
    );
  };
  const since = (p: Person) => {
    if (!canPresence) return null;
    if (!p.since) return t.t('since.never');
    const at = Date.parse(p.since);
    return sameDay(at, now, timeZone) ? t.t('since.time', { time: format.time(at) }) : t.t('since.date', { date: format.date(at) });
  };
  const alert = (value: number | undefined) => <span className={(value ?? 0) > 0 ? 'now-alert-text' : undefined}>{value ?? 0}</span>;
  const columns: Column<Person>[] = [
    {
      key: 'member', header: sortHeader('member', t.t('col.member')), primary: true, width: '26%',
      render: (p) => (
        <div className="now-person">
          <span>{p.name}{p.me && <span className="now-muted"> · {t.t('person.you')}</span>}</span>
          {p.email && <span className="now-muted">{p.email}</span>}
        </div>
      ),
    },
    {
      key: 'state', header: sortHeader('state', t.t('col.state')),
      render: (p) => (
        <div className="now-person">
          <Badge tone={p.status === 'online' ? 'online' : p.status === 'away' ? 'amber' : 'neutral'} dot>{t.t(`status.${p.status}`)}</Badge>
          {since(p) && <span className="now-muted">{since(p)}</span>}
        </div>
      ),
    },
    ...(withBoard ? [
      { key: 'open', header: sortHeader('open', t.t('col.open')), align: 'right' as const, wrapHeader: true, render: (p: Person) => p.load?.open ?? 0 },
      { key: 'waiting', header: sortHeader('waiting', t.t('col.waiting')), align: 'right' as const, wrapHeader: true, render: (p: Person) => alert(p.load?.waiting) },
      { key: 'appeals', header: sortHeader('appeals', t.t('col.appeals')), align: 'right' as const, wrapHeader: true, render: (p: Person) => p.load?.appeals ?? 0 },
      {
        key: 'messages', header: sortHeader('messages', <span title={t.t('col.messagesHint')}>{t.t('col.messages')}</span>), align: 'right' as const, wrapHeader: true,
        render: (p: Person) => <span title={t.t('col.messagesHint')}>{p.load?.messages_in ?? 0} / {p.load?.messages_out ?? 0}</span>,
      },
      { key: 'sla', header: sortHeader('sla', t.t('col.sla')), align: 'right' as const, wrapHeader: true, render: (p: Person) => alert(p.load?.sla_breaches) },
      { key: 'violations', header: sortHeader('violations', t.t('col.violations')), align: 'right' as const, wrapHeader: true, render: (p: Person) => p.load?.violations ?? 0 },
    ] : lookup.teams.length > 0 ? [
      { key: 'teams', header: t.t('col.teams'), render: (p: Person) => p.teamIds.map((id) => lookup.teamName(id)).join(', ') },
    ] : []),
  ];

  const failed = (canBoard && board.error && !data) || (!canBoard && canPresence && presence.error && !presence.data);
  const base = `/projects/${encodeURIComponent(pid)}`;
  const chip = (value: PresenceStatus | null, label: string, n: number) => (
    <Chip pressed={status === value} count={n} onPress={() => setStatus(status === value || value === null ? null : value)}>{label}</Chip>
  );

  return (
    <>
      <PageHeader title={t.t('now.title')} ownTitle subtitle={t.t('now.subtitle')}
        actions={<Button variant="secondary" icon="retry" onPress={refresh} loading={board.isFetching || presence.isFetching}>{t.t('now.refresh')}</Button>} />
      <PageBody>
        <p className="now-status" role="status">
          <span>{asOf ? t.t('now.asOf', { time: format.time(asOf) }) : t.t('now.loading')}</span>
          <span>{t.t('now.every')}</span>
          {data?.timezone && <span>{t.t('now.todayZone', { zone: data.timezone })}</span>}
        </p>
        {failed ? (
          <ErrorState title={t.t('error.board')} error={board.error ?? presence.error} onRetry={refresh} />
        ) : (
          <div className="now-grid">
            {canBoard && (
              <Card>
                <Section title={t.t('queue.title')} aside={(data?.unassigned ?? 0) > 0 && perms.has('chats.conversations.view')
                  ? <LinkButton size="sm" variant="secondary" to={`${base}/conversations?tab=none`}>{t.t('queue.open')}</LinkButton> : null}>
                  <p className="now-lead">
                    {data?.oldest_waiting_since
                      ? t.t('queue.longest', { v: format.duration(Math.max(0, Math.round((now - Date.parse(data.oldest_waiting_since)) / 1000))) })
                      : data ? t.t('queue.none') : ''}
                  </p>
                  <div className="now-tiles">
                    <Tile label={t.t('tile.waiting')} value={data?.waiting} tone="alert" />
                    <Tile label={t.t('tile.open')} value={data?.open} />
                    <Tile label={t.t('tile.unassigned')} value={data?.unassigned} tone="warning" />
                    <Tile label={t.t('tile.pending')} value={data?.pending} />
                  </div>
                </Section>
              </Card>
            )}
            {canBoard && (
              <Card>
                <Section title={t.t('today.title')} aside={(data?.today?.violations ?? 0) > 0 && perms.has('moderation.violations.view')
                  ? <LinkButton size="sm" variant="secondary" to={`${base}/conversations/violations`}>{t.t('today.openViolations')}</LinkButton> : null}>
                  <div className="now-tiles">
                    <Tile label={t.t('today.appeals')} value={data?.today?.appeals} />
                    <Tile label={t.t('today.in')} value={data?.today?.messages_in} />
                    <Tile label={t.t('today.out')} value={data?.today?.messages_out} />
                    <Tile label={t.t('today.sla')} value={data?.today?.sla_breaches} tone="alert" />
                    <Tile label={t.t('today.violations')} value={data?.today?.violations} />
                  </div>
                </Section>
              </Card>
            )}
            <Card>
              <Section title={`${t.t('people.title')} · ${t.t('people.online', { n: count('online') + count('away'), total: inTeam.length })}`}>
                <div className="now-filters">
                  <div className="now-chips" role="group" aria-label={t.t('col.state')}>
                    {chip(null, t.t('people.all'), inTeam.length)}
                    {chip('online', t.t('people.onlineChip'), count('online'))}
                    {chip('away', t.t('people.awayChip'), count('away'))}
                    {chip('offline', t.t('people.offlineChip'), count('offline'))}
                  </div>
                  {lookup.teams.length > 0 && (
                    <div className="now-team">
                      <Select<string> aria-label={t.t('people.team')} size="sm" value={team} onChange={setTeam}
                        options={[{ value: '', label: t.t('people.allTeams') }, ...lookup.teams.map((x) => ({ value: x.id, label: lookup.teamName(x.id) }))]} />
                    </div>
                  )}
                </div>
                <p className="now-muted">{t.t('people.rule')}</p>
              </Section>
            </Card>
          </div>
        )}
        {!failed && (
          <Section title={t.t('table.title')}>
            <DataTable<Person>
              caption={t.t('table.title')}
              rows={shown}
              rowKey={(p) => p.id}
              columns={columns}
              loading={(canBoard && board.isPending) || (canPresence && presence.isPending)}
              empty={<EmptyState size="sm" icon="people" title={t.t('people.empty')}>{t.t('people.emptyText')}</EmptyState>}
            />
          </Section>
        )}
      </PageBody>
    </>
  );
}
