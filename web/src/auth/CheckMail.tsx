// "Check your mail" after a sign-up: the address, another letter, another address, or sign in.

import { useState } from 'react';
import { api, isHandledError } from '../core/api';
import { useCooldown } from './cooldown';
import { Alert, AuthLink, CardHead, CooldownWarning, SubmitButton, useAuthMessages, useShownText } from './parts';
import { linkTo } from './routing';

export function CheckMail({ email, next, onChangeEmail }: { email: string; next: string; onChangeEmail(): void }) {
  const m = useAuthMessages();
  const text = useShownText();
  const cooldown = useCooldown();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ sent: true } | { error: unknown } | null>(null);

  const resend = async () => {
    if (busy || cooldown.active) return;
    setBusy(true);
    setOutcome(null);
    try {
      await api.identity.resend({ body: { email } });
      setOutcome({ sent: true });
    } catch (error) {
      if (!cooldown.catch429(error, 900) && !isHandledError(error)) setOutcome({ error });
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <div className="auth-mail-mark" aria-hidden="true" />
      <CardHead title={m.t('checkMailTitle')} />
      <p className="auth-text">{m.t('checkMailText', { email })}</p>
      <p className="auth-text is-quiet">{m.t('checkMailNote')}</p>
      <CooldownWarning cooldown={cooldown} text="rateResend" />
      {outcome && 'sent' in outcome ? <Alert tone="note"><p>{m.t('resent')}</p></Alert> : null}
      {outcome && 'error' in outcome ? <Alert tone="error"><p>{text(outcome)}</p></Alert> : null}
      <div className="auth-actions">
        <SubmitButton type="button" busy={busy} cooldown={cooldown} onClick={resend}>{m.t('resendLink')}</SubmitButton>
        <SubmitButton type="button" kind="secondary" onClick={onChangeEmail}>{m.t('changeEmail')}</SubmitButton>
      </div>
      <p className="auth-foot">
        <AuthLink to={linkTo('/login', next)} state={{ email }}>{m.t('toLogin')}</AuthLink>
      </p>
    </>
  );
}
