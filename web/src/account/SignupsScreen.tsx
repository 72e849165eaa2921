// The review of sign-ups by platform administrators: one cursor list per state, with approve and
// decline. A decision takes the row out of the list it was on and leaves the other two to reload.

import { useQueryClient, type InfiniteData } from '@tanstack/react-query';
import { useState } from 'react';
import { useFormat, useMessages } from '../core/i18n';
import { useParams } from '../core/navigation/hooks';
import { useAction, useCursorList } from '../core/query';
import { useSession } from '../core/session';
import { Badge } from '../kit/badges';
import { Button } from '../kit/buttons';
import { ConfirmDialog } from '../kit/confirm';
import { useDrop } from '../kit/drop';
import { PageBody, PageHeaderView } from '../kit/page';
import { EmptyState, ErrorState, NoAccess, SkeletonText } from '../kit/states';
import { DataTable, type Column } from '../kit/table';
import { Tooltip } from '../kit/tooltip';
import { AccountFrame } from './AccountFrame';
import { accountMessages } from './messages';
import {
  SIGNUP_STATES, signupApi, signupsKey, type SignupItem, type SignupPage, type SignupState,
} from './signupApi';
import { useSignupStatus } from './useSignupStatus';
import './signups.css';

const HREFS: Record<SignupState, string> = { pending: '/signups', approved: '/signups/approved', rejected: '/signups/rejected' };

export const selectedState = (status: string | undefined): SignupState =>
  SIGNUP_STATES.includes(status as SignupState) ? status as SignupState : 'pending';

/** The list without the decided row, on every page loaded so far. */
export function withoutRow(data: InfiniteData<SignupPage> | undefined, userId: string): InfiniteData<SignupPage> | undefined {
  if (!data) return data;
  return { ...data, pages: data.pages.map((page) => ({ ...page, items: page.items.filter((item) => item.user_id !== userId) })) };
}

function When({ at }: { at: string | null | undefined }) {
  const format = useFormat();
  if (!at) return <span className="signups-muted">—</span>;
  return (
    <Tooltip content={format.dateTime(at)}>
      <span className="signups-when" tabIndex={0}>{format.relative(at)}</span>
    </Tooltip>
  );
}

interface Decision {
  row: SignupItem;
  approve: boolean;
}

function SignupList({ state }: { state: SignupState }) {
  const texts = useMessages(accountMessages);
  const client = useQueryClient();
  const session = useSession().state;
  const me = session.status === 'ready' ? session.info.user_id : null;
  const reject = useDrop();
  const [target, setTarget] = useState<SignupItem | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const mark = (userId: string, on: boolean) => setBusy((set) => {
    const next = new Set(set);
    if (on) next.add(userId);
    else next.delete(userId);
    return next;
  });

  const list = useCursorList<SignupPage, SignupItem, string>({
    queryKey: signupsKey(state),
    fetchPage: (after, { signal }) => signupApi.page({ state, after }, signal),
    nextCursor: (page) => page.next,
    items: (page) => page.items,
    getId: (item) => item.user_id,
  });

  const decide = useAction<Decision, unknown>(({ row, approve }) => signupApi.decide(row.user_id, approve), {
    successToast: (_, { row, approve }) => texts.t(approve ? 'approvedToast' : 'rejectedToast', { email: row.email }),
    onSuccess: (_, { row }) => {
      client.setQueryData<InfiniteData<SignupPage>>(signupsKey(state), (data) => withoutRow(data, row.user_id));
    },
    invalidate: SIGNUP_STATES.filter((other) => other !== state).map(signupsKey),
    errors: { not_found: texts.signupGone, conflict: texts.signupAdminAlways },
    onError: (error) => {
      if ((error as { code?: string } | null)?.code === 'not_found') list.refetch();
    },
  });

  const run = (decision: Decision) => {
    mark(decision.row.user_id, true);
    return decide.mutateAsync(decision).catch(() => undefined).finally(() => mark(decision.row.user_id, false));
  };

  const columns: Column<SignupItem>[] = [
    { key: 'email', header: texts.colEmail, primary: true, render: (row) => <span className="signups-email">{row.email}</span> },
    {
      key: 'verified', header: texts.colVerified, width: 150,
      render: (row) => (row.email_verified
        ? <Badge tone="online">{texts.signupVerified}</Badge>
        : <Badge tone="amber">{texts.signupUnverified}</Badge>),
    },
    { key: 'created', header: texts.colRegistered, width: 140, render: (row) => <When at={row.created_at} /> },
    ...(state === 'pending' ? [] : [{ key: 'decided', header: texts.colDecided, width: 140, render: (row: SignupItem) => <When at={row.decided_at} /> }]),
    {
      key: 'actions', header: '', width: 230, align: 'right',
      render: (row) => {
        if (row.user_id === me) return <span className="signups-muted">{texts.signupYou}</span>;
        const off = busy.has(row.user_id);
        return (
          <div className="signups-actions">
            {state !== 'rejected' && (
              <Button size="sm" variant="ghost" disabled={off} aria-label={texts.t('rejectLabel', { email: row.email })}
                onPress={(event) => {
                  setTarget(row);
                  reject.show(event);
                }}>
                {texts.reject}
              </Button>
            )}
            {state !== 'approved' && (
              <Button size="sm" variant={state === 'pending' ? 'primary' : 'secondary'} disabled={off}
                aria-label={texts.t('approveLabel', { email: row.email })} onPress={() => void run({ row, approve: true })}>
                {texts.approve}
              </Button>
            )}
          </div>
        );
      },
    },
  ];

  return (
    <>
      <DataTable
        rows={list.items}
        rowKey={(row) => row.user_id}
        columns={columns}
        caption={texts[`signupsTab_${state}`]}
        loading={list.isLoading}
        error={list.error ? <ErrorState error={list.error} onRetry={list.refetch} retrying={list.isRefetching} /> : undefined}
        empty={<EmptyState icon="people" title={texts[`signupsEmpty_${state}`]}>{texts.signupsEmptyText}</EmptyState>}
        hasMore={list.hasMore}
        onMore={list.loadMore}
        loadingMore={list.isLoadingMore}
      />
      <ConfirmDialog
        drop={reject}
        title={texts.t('rejectTitle', { email: target?.email ?? '' })}
        consequences={[texts.rejectC1, texts.rejectC2, texts.rejectC3]}
        confirmLabel={texts.reject}
        onConfirm={() => (target ? run({ row: target, approve: false }) : undefined)}
      />
    </>
  );
}

export function SignupsScreen() {
  const texts = useMessages(accountMessages);
  const { data, isLoading } = useSignupStatus();
  const state = selectedState(useParams().status);
  const admin = data?.platform_admin === true;
  const tabs = SIGNUP_STATES.map((value) => ({ label: texts[`signupsTab_${value}`], to: HREFS[value], active: value === state }));
  return (
    <AccountFrame>
      <PageHeaderView title={texts.signupsTitle} tabs={admin ? tabs : []} tabsLabel={texts.signupsTitle} />
      <PageBody>
        <div className="signups">
          {isLoading || !data ? <SkeletonText lines={4} /> : !admin ? (
            <NoAccess title={texts.signupsDenied} text={texts.signupsDeniedText} />
          ) : (
            <>
              <p className="signups-lead">{texts.signupsLead}</p>
              <SignupList key={state} state={state} />
            </>
          )}
        </div>
      </PageBody>
    </AccountFrame>
  );
}
