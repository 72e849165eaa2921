// The security log: the account's changes, newest first, fifty at a time.

import { api } from '../core/api';
import { useFormat, useMessages } from '../core/i18n';
import { useCursorList } from '../core/query';
import { Badge, type BadgeTone } from '../kit/badges';
import { EmptyState, ErrorState } from '../kit/states';
import { DataTable, type Column } from '../kit/table';
import { Tooltip } from '../kit/tooltip';
import { auditActions } from './auditMessages';
import { accountMessages, type AccountKey } from './messages';
import { AUDIT_KEY } from './queries';
import { deviceLabel, logDetails } from './rules';

export const LOG_PAGE = 50;

interface Entry {
  seq: number;
  occurred_at: string;
  action: string;
  outcome: string;
  changes: unknown;
  ip: string | null;
  user_agent: string | null;
}

interface LogPageAnswer {
  items: Entry[];
  next_before_seq: number | null;
}

const OUTCOMES: Record<string, [AccountKey, BadgeTone]> = {
  success: ['outcome_success', 'online'],
  denied: ['outcome_denied', 'amber'],
  failure: ['outcome_failure', 'signal'],
};

export function LogPage() {
  const texts = useMessages(accountMessages);
  const actions = useMessages(auditActions);
  const format = useFormat();
  const log = useCursorList<LogPageAnswer, Entry, number>({
    queryKey: AUDIT_KEY,
    fetchPage: async (cursor, { signal }) => {
      const answer = await api.audit.my_security_log({ before_seq: cursor, limit: LOG_PAGE }, { signal }) as Partial<LogPageAnswer>;
      return { items: Array.isArray(answer?.items) ? answer.items : [], next_before_seq: answer?.next_before_seq ?? null };
    },
    nextCursor: (page) => page.next_before_seq,
    items: (page) => page.items,
    getId: (entry) => entry.seq,
  });

  const columns: Column<Entry>[] = [
    { key: 'when', header: texts.colWhen, width: 200, render: (entry) => format.dateTime(entry.occurred_at) },
    {
      key: 'action',
      header: texts.colAction,
      primary: true,
      render: (entry) => (Object.hasOwn(actions, entry.action)
        ? actions[entry.action as keyof typeof actions] as string
        : <Tooltip content={entry.action}><span tabIndex={0}>{texts.logOther}</span></Tooltip>),
    },
    {
      key: 'outcome',
      header: texts.colOutcome,
      width: 120,
      render: (entry) => {
        const known = OUTCOMES[entry.outcome];
        return known ? <Badge tone={known[1]}>{texts[known[0]]}</Badge> : <Badge>{entry.outcome || '—'}</Badge>;
      },
    },
    { key: 'details', header: texts.colDetails, render: (entry) => logDetails(entry.changes, texts.t) || '—' },
    { key: 'ip', header: texts.colIp, width: 150, render: (entry) => entry.ip || '—' },
    {
      key: 'device',
      header: texts.colDevice,
      render: (entry) => (entry.user_agent
        ? <Tooltip content={entry.user_agent}><span tabIndex={0}>{deviceLabel(entry.user_agent, texts.unknownDevice)}</span></Tooltip>
        : '—'),
    },
  ];

  return (
    <div className="account-stack">
      <p className="account-text">{texts.logLead}</p>
      <DataTable
        caption={texts.logTitle}
        rows={log.items}
        rowKey={(entry) => String(entry.seq)}
        columns={columns}
        loading={log.isLoading}
        error={log.error ? <ErrorState error={log.error} onRetry={log.refetch} /> : undefined}
        empty={<EmptyState icon="note" title={texts.logEmpty}>{texts.logEmptyText}</EmptyState>}
        hasMore={log.hasMore}
        onMore={log.loadMore}
        loadingMore={log.isLoadingMore}
      />
    </div>
  );
}
