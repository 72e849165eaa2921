// The confirmation link from the mail: confirms the address once per link, or offers a new link.

import { useEffect, useState } from 'react';
import { api, isApiError, isHandledError } from '../core/api';
import { useSession } from '../core/session';
import { useEmailRequest } from './emailRequest';
import {
  Alert, AuthForm, AuthLink, CardHead, CooldownWarning, EmailField, Foot, Spinner, SubmitButton, useAuthMessages,
  useShownText,
} from './parts';
import { go, useQueryParam } from './routing';

// The latest link's call, shared by every mount: effects that run twice, or the same link opened
// again, confirm once. Only the latest is kept, and only in memory.
let latest: { token: string; attempt: number; call: Promise<unknown> } | null = null;

/** The call for the link; `attempt` above the latest one's asks the server again ("Confirm"). */
function verifyOnce(token: string, attempt: number): Promise<unknown> {
  if (latest?.token !== token || attempt > latest.attempt) {
    latest = { token, attempt, call: api.identity.verify_email({ body: { token } }) };
  }
  return latest.call;
}

type Outcome = { kind: 'waiting' } | { kind: 'done' } | { kind: 'invalid' } | { kind: 'failed'; error: unknown };

export function VerifyEmailScreen() {
  const token = useQueryParam('token');
  return <Verify key={token ?? ''} token={token} />;
}

function Verify({ token }: { token: string | null }) {
  const m = useAuthMessages();
  const text = useShownText();
  const { state } = useSession();
  const [outcome, setOutcome] = useState<Outcome>(token ? { kind: 'waiting' } : { kind: 'invalid' });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!token) return undefined;
    let current = true;
    setOutcome({ kind: 'waiting' });
    verifyOnce(token, attempt).then(
      () => current && setOutcome({ kind: 'done' }),
      (error: unknown) => {
        if (!current) return;
        if (isApiError(error, 'invalid_token', 'validation_failed')) setOutcome({ kind: 'invalid' });
        else setOutcome({ kind: 'failed', error });
      },
    );
    return () => {
      current = false;
    };
  }, [token, attempt]);

  if (outcome.kind === 'waiting') return <Spinner label={m.t('verifying')} />;
  if (outcome.kind === 'invalid') return <NewLink />;
  if (outcome.kind === 'failed') {
    return (
      <>
        <CardHead title={m.t('verifyTitle')} />
        {isHandledError(outcome.error) ? null : <Alert tone="error"><p>{text({ error: outcome.error })}</p></Alert>}
        <div className="auth-actions">
          <SubmitButton type="button" onClick={() => setAttempt((n) => n + 1)}>{m.t('confirm')}</SubmitButton>
        </div>
      </>
    );
  }
  const ready = state.status === 'ready';
  return (
    <>
      <div className="auth-done-mark" aria-hidden="true" />
      <CardHead title={m.t('verifiedTitle')} lead={m.t('verifiedText')} />
      <div className="auth-actions">
        <SubmitButton type="button" onClick={() => go(ready ? '/' : '/login')}>
          {ready ? m.t('toPanel') : m.t('toLogin')}
        </SubmitButton>
      </div>
    </>
  );
}

function NewLink() {
  const m = useAuthMessages();
  const text = useShownText();
  const request = useEmailRequest((email) => api.identity.resend({ body: { email } }), 900);
  const { failure, cooldown } = request;
  return (
    <>
      <CardHead title={m.t('invalidLinkTitle')} lead={m.t('invalidLinkText')} />
      <CooldownWarning cooldown={cooldown} text="rateResend" />
      {request.sentTo !== null ? <Alert tone="note"><p>{m.t('sentIfExists')}</p></Alert> : null}
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      <AuthForm onSubmit={() => void request.submit()}>
        <EmailField value={request.email} onValue={request.setEmail} error={request.error} inputRef={request.emailRef} />
        <SubmitButton busy={request.busy} cooldown={cooldown}>{m.t('sendNewLink')}</SubmitButton>
      </AuthForm>
      <Foot><AuthLink to="/login">{m.t('backToLogin')}</AuthLink></Foot>
    </>
  );
}
