// Invitations to other projects, by the account's address: accepted or declined here; shown only
// for a confirmed address, with a way to have the confirmation sent again.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { api, isApiError, isHandledError, newKey } from '../core/api';
import { errorRequestId, useErrorText, useFormat, useMessages } from '../core/i18n';
import { PROJECTS_KEY, projectPath, useNavigate } from '../core/navigation';
import { useAction } from '../core/query';
import { clock } from '../core/session';
import { emailProblem } from '../auth/rules';
import { useCooldown } from '../auth/cooldown';
import { Button } from '../kit/buttons';
import { Field } from '../kit/form';
import { Input } from '../kit/inputs';
import { Section } from '../kit/page';
import { Banner, EmptyState, ErrorState, SkeletonList } from '../kit/states';
import { toast } from '../kit/toast';
import { accountMessages, type AccountKey } from './messages';

export const INVITATIONS_KEY = ['me', 'invitations'] as const;
// The wait after too many letters when the server names none.
const RESEND_WAIT_S = 900;

interface Invitation {
  id: string;
  project_name: string;
  role_name: string;
  visibility: string;
  expires_at: string;
}

const VISIBILITY: Record<string, AccountKey> = { own: 'visibility_own', team: 'visibility_team', all: 'visibility_all' };

function ConfirmEmail() {
  const texts = useMessages(accountMessages);
  const errorText = useErrorText();
  const cooldown = useCooldown();
  const [email, setEmail] = useState('');
  const [problem, setProblem] = useState<AccountKey | null>(null);
  const [sent, setSent] = useState(false);
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    const found = emailProblem(email);
    setProblem(found && 'key' in found ? found.key as AccountKey : null);
    setSent(false);
    if (found || cooldown.active || busy) return;
    setBusy(true);
    try {
      await api.identity.resend({ body: { email: email.trim() } }, { idempotencyKey: newKey() });
      setSent(true);
    } catch (error) {
      if (!cooldown.catch429(error, RESEND_WAIT_S) && !isHandledError(error)) {
        toast.error(errorText(error), { requestId: errorRequestId(error) });
      }
    } finally {
      setBusy(false);
    }
  };
  const wait = clock(cooldown.left);
  return (
    <Banner tone="warning" title={texts.notVerifiedTitle}>
      <p>{texts.notVerifiedText}</p>
      <form className="account-inline-form" noValidate onSubmit={(event) => { event.preventDefault(); void submit(); }}>
        <Field label={texts.email} error={problem && texts[problem]}>
          <Input type="email" value={email} onChangeText={setEmail} autoComplete="email" />
        </Field>
        <Button type="submit" loading={busy} disabled={cooldown.active}>
          {cooldown.active ? texts.t('waitButton', { time: wait }) : texts.sendLetter}
        </Button>
      </form>
      {cooldown.active && <p role="status">{texts.t('rateResend', { time: wait })}</p>}
      {sent && !cooldown.active && <p role="status">{texts.letterSent}</p>}
    </Banner>
  );
}

export function Invitations() {
  const texts = useMessages(accountMessages);
  const format = useFormat();
  const client = useQueryClient();
  const navigate = useNavigate();
  const invitations = useQuery({
    queryKey: INVITATIONS_KEY,
    queryFn: async () => {
      const answer: unknown = await api.tenancy.my_invitations();
      return Array.isArray(answer) ? answer as Invitation[] : [];
    },
  });
  const reload = () => Promise.all([INVITATIONS_KEY, PROJECTS_KEY].map((queryKey) => client.invalidateQueries({ queryKey })));
  const errors = { not_found: texts.invitationGone, conflict: texts.alreadyMember, email_not_verified: texts.notVerifiedTitle };
  const afterFailure = (error: unknown) => {
    if (isApiError(error, 'not_found', 'conflict')) void reload();
  };

  const accept = useAction((invitation: Invitation, options) =>
    api.tenancy.accept_invitation({ invitation_id: invitation.id }, options) as Promise<{ project_id: string }>, {
    successToast: (_, invitation) => texts.t('accepted', { name: invitation.project_name }),
    invalidate: [INVITATIONS_KEY, PROJECTS_KEY],
    onSuccess: (answer) => navigate(projectPath(answer.project_id)),
    onError: afterFailure,
    errors,
  });
  const decline = useAction((invitation: Invitation, options) =>
    api.tenancy.decline_invitation({ invitation_id: invitation.id }, options), {
    successToast: texts.declined,
    invalidate: [INVITATIONS_KEY],
    onError: afterFailure,
    errors,
  });
  const busy = (invitation: Invitation) =>
    (accept.isPending && accept.variables?.id === invitation.id) || (decline.isPending && decline.variables?.id === invitation.id);

  let body;
  if (isApiError(invitations.error, 'email_not_verified')) body = <ConfirmEmail />;
  else if (invitations.error) {
    body = <ErrorState size="sm" error={invitations.error} onRetry={() => void invitations.refetch()} retrying={invitations.isFetching} />;
  } else if (!invitations.data) body = <SkeletonList rows={2} avatar={false} />;
  else if (invitations.data.length === 0) {
    body = <EmptyState size="sm" icon="envelope" title={texts.noInvitations}>{texts.noInvitationsText}</EmptyState>;
  } else {
    body = (
      <ul className="account-rows">
        {invitations.data.map((invitation) => {
          const visibility = VISIBILITY[invitation.visibility];
          return (
            <li key={invitation.id} className="account-invitation">
              <p className="account-row-name">{invitation.project_name}</p>
              <p className="account-row-note">
                {texts.t('invitationRole', { role: invitation.role_name, visibility: visibility ? texts[visibility] : invitation.visibility })}
              </p>
              <p className="account-row-note">{texts.t('invitationUntil', { date: format.dateTime(invitation.expires_at) })}</p>
              <div className="account-invitation-actions">
                <Button size="sm" disabled={busy(invitation)} onPress={() => decline.mutate(invitation)}>{texts.decline}</Button>
                <Button size="sm" variant="primary" disabled={busy(invitation)} loading={accept.isPending && accept.variables?.id === invitation.id}
                  onPress={() => accept.mutate(invitation)}>
                  {texts.accept}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
    );
  }
  return <Section title={texts.invitationsTitle}>{body}</Section>;
}
