// The signed-in sessions: which device, since when, last activity and from where; ending one, the
// others, or all of them.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { api, isApiError } from '../core/api';
import { useFormat, useLocale, useMessages } from '../core/i18n';
import { useAction } from '../core/query';
import { logout } from '../core/session';
import { Badge } from '../kit/badges';
import { Button } from '../kit/buttons';
import { ConfirmDialog } from '../kit/confirm';
import { useDrop } from '../kit/drop';
import { Icon } from '../kit/icons';
import { DataTable, type Column } from '../kit/table';
import { ErrorState } from '../kit/states';
import { Tooltip } from '../kit/tooltip';
import { accountMessages } from './messages';
import { SESSIONS_KEY, settled } from './queries';
import { cutDetail, revokedText, sessionDevice, type SessionLike } from './rules';

interface Session extends SessionLike {
  id: string;
  current: boolean;
  created_at: string;
  last_seen_at: string;
  ip: string | null;
}

type Ask = { kind: 'one'; session: Session } | { kind: 'others' } | { kind: 'all' };


export function SessionsPage() {
  const texts = useMessages(accountMessages);
  const [locale] = useLocale();
  const format = useFormat();
  const client = useQueryClient();
  const sessions = useQuery({
    queryKey: SESSIONS_KEY,
    queryFn: async () => {
      const answer: unknown = await api.identity.sessions();
      return Array.isArray(answer) ? answer as Session[] : [];
    },
  });
  const [ask, setAsk] = useState<Ask | null>(null);
  const drop = useDrop();
  const confirm = (next: Ask) => {
    setAsk(next);
    drop.show();
  };
  const reload = () => client.invalidateQueries({ queryKey: SESSIONS_KEY });

  const revoke = useAction((session: Session, options) => api.identity.revoke_session({ session_id: session.id }, options), {
    successToast: (_, session) => (session.current ? null : texts.ended),
    onSuccess(_, session) {
      if (session.current) void logout();
      else void reload();
    },
    onError(error) {
      if (isApiError(error, 'not_found')) void reload();
    },
    errors: { not_found: texts.sessionGone },
  });
  const logoutAll = useAction((keep: boolean, options) =>
    api.identity.logout_all({ body: { keep_current: keep } }, options) as Promise<{ revoked?: number }>, {
    successToast: (answer, keep) => (keep ? revokedText(answer?.revoked ?? 0, locale, texts.t) : null),
    onSuccess(_, keep) {
      if (keep) void reload();
      else void logout();
    },
  });

  const others = (sessions.data ?? []).filter((session) => !session.current).length;
  const columns: Column<Session>[] = [
    {
      key: 'device',
      header: texts.colDevice,
      primary: true,
      width: '44%',
      render(session) {
        const device = sessionDevice(session, texts.t);
        const detail = cutDetail(device.detail);
        const detailText = <span className="account-row-note account-detail">{detail.text}</span>;
        return (
          <div className="account-device">
            <Icon name={device.icon} size={20} />
            <div className="account-device-text">
              <span className="account-row-name">
                {device.name}
                {session.current && <> <Badge tone="lagoon">{texts.thisDevice}</Badge></>}
              </span>
              {detail.cut ? <Tooltip content={device.detail}>{detailText}</Tooltip> : detailText}
            </div>
          </div>
        );
      },
    },
    // Room for the longest date and time on one line, as the log's "When".
    { key: 'created', header: texts.colCreated, width: 200, render: (session) => format.dateTime(session.created_at) },
    {
      key: 'seen',
      header: texts.colSeen,
      render: (session) => (
        <Tooltip content={texts.t('seenHint', { date: format.dateTime(session.last_seen_at) })}>
          <span tabIndex={0}>{format.relative(session.last_seen_at)}</span>
        </Tooltip>
      ),
    },
    { key: 'ip', header: texts.colIp, render: (session) => session.ip || '—' },
    {
      key: 'action',
      header: '',
      align: 'right',
      render: (session) => (
        <Button size="sm" variant={session.current ? 'secondary' : 'danger-soft'} onPress={() => confirm({ kind: 'one', session })}>
          {session.current ? texts.logoutHere : texts.endSession}
        </Button>
      ),
    },
  ];

  const dialog = ask === null ? null
    : ask.kind === 'one' && ask.session.current ? { title: texts.hereTitle, text: texts.hereText, label: texts.logoutHere }
    : ask.kind === 'one' ? { title: texts.endTitle, text: texts.endText, label: texts.endConfirm }
    : ask.kind === 'others' ? { title: texts.othersTitle, text: texts.othersText, label: texts.othersConfirm }
    : { title: texts.allTitle, text: texts.allText, label: texts.allConfirm };
  const run = () => {
    if (ask?.kind === 'one') return settled(revoke.mutateAsync(ask.session));
    return settled(logoutAll.mutateAsync(ask?.kind === 'others'));
  };

  return (
    <div className="account-stack">
      <div className="account-card-head">
        <p className="account-text">{texts.sessionsLead}</p>
        <div className="account-card-actions">
          <Button disabled={others === 0} onPress={() => confirm({ kind: 'others' })}>{texts.logoutOthers}</Button>
          <Button variant="danger-soft" onPress={() => confirm({ kind: 'all' })}>{texts.logoutAll}</Button>
        </div>
      </div>
      <DataTable
        caption={texts.sessionsTitle}
        rows={sessions.data ?? []}
        rowKey={(session) => session.id}
        columns={columns}
        loading={sessions.isLoading}
        error={sessions.error ? <ErrorState error={sessions.error} onRetry={() => void sessions.refetch()} /> : undefined}
      />
      <ConfirmDialog
        drop={drop}
        title={dialog?.title ?? ''}
        consequences={dialog?.text}
        confirmLabel={dialog?.label ?? ''}
        onConfirm={run}
      />
    </div>
  );
}
