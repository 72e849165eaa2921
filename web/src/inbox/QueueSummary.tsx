// The queue summary in the screen's header: unassigned, longest wait, SLA breaches, who is online.

import { useQuery } from '@tanstack/react-query';
import { api } from '../core/api';
import { useFormat, useI18nContext } from '../core/i18n';
import { usePermissions } from '../core/permissions';
import { Link, useMediaQuery, usePolling } from '../kit';
import type { PagedList } from './data/hooks';
import { inboxKeys } from './data/keys';
import type { QueueEntry } from './data/types';
import { useInboxText } from './messages';

export const SUMMARY_POLL_MS = 30_000;

export function QueueSummary({ pid, queue, onOpenQueue }: { pid: string; queue: PagedList<QueueEntry>; onOpenQueue(): void }) {
  const t = useInboxText();
  const fmt = useFormat();
  const { timeZone } = useI18nContext();
  const perms = usePermissions();
  const wide = useMediaQuery('(min-width: 1101px)');
  const wider = useMediaQuery('(min-width: 1361px)');
  const shown = perms.has('routing.presence.view') && wide;
  const presence = useQuery({
    queryKey: inboxKeys.presence(pid),
    // The same entry as the shell's own presence: the list of members with their status.
    queryFn: async ({ signal }) => {
      const answer: unknown = await api.routing.presence({ project_id: pid }, { signal });
      return Array.isArray(answer) ? answer as { user_id: string; status: string }[] : [];
    },
    enabled: shown,
    staleTime: SUMMARY_POLL_MS,
    retry: false,
  });
  const canLive = shown && wider && perms.has('project.analytics.view');
  const live = useQuery({
    queryKey: [...inboxKeys.live(pid), timeZone],
    queryFn: ({ signal }) => api.analytics.live_board({ project_id: pid, timezone: timeZone }, { signal }),
    enabled: canLive,
    staleTime: SUMMARY_POLL_MS,
    retry: false,
  });
  // Polled while the window is shown.
  usePolling(() => {
    void presence.refetch();
    if (canLive) void live.refetch();
  }, SUMMARY_POLL_MS, { enabled: shown });
  if (!shown) return null;
  const members = presence.data ?? [];
  const online = members.filter((member) => member.status === 'online').length;
  const oldest = live.data?.oldest_waiting_since ? Date.parse(live.data.oldest_waiting_since) : NaN;
  const breaches = Number(live.data?.today?.sla_breaches ?? 0);
  const nowPath = `/projects/${encodeURIComponent(pid)}/conversations/now`;
  return (
    <nav className="inbox-summary" aria-label={t.t('summary.label')}>
      <button type="button" className="inbox-summary-item" onClick={onOpenQueue}>
        <span className="inbox-summary-name">{t.t('summary.unassigned')}</span>
        <span className="inbox-summary-value">{queue.items.length}{queue.hasMore ? '+' : ''}</span>
      </button>
      {canLive && (
        <>
          <Link to={nowPath} className="inbox-summary-item">
            <span className="inbox-summary-name">{t.t('summary.longestWait')}</span>
            <span className="inbox-summary-value">{Number.isFinite(oldest) ? fmt.duration(Math.max(0, Math.floor((Date.now() - oldest) / 60_000)) * 60) : '—'}</span>
          </Link>
          <Link to={nowPath} className={['inbox-summary-item', breaches > 0 && 'inbox-summary-alert'].filter(Boolean).join(' ')}>
            <span className="inbox-summary-name">{t.t('summary.breaches')}</span>
            <span className="inbox-summary-value">{breaches}</span>
          </Link>
        </>
      )}
      <span className="inbox-summary-item">
        <span className="inbox-summary-name">{t.t('summary.online')}</span>
        <span className="inbox-summary-value">{t.t('summary.onlineOf', { a: online, b: members.length })}</span>
      </span>
    </nav>
  );
}
