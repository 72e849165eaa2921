// A link for a new password: one address, the same answer whether or not it is known.

import { useRef, useState } from 'react';
import { api, isHandledError } from '../core/api';
import { useCooldown } from './cooldown';
import {
  Alert, AuthForm, AuthLink, CardHead, CooldownWarning, emailInputProps, Field, Foot, SubmitButton, useAuthMessages,
  useEmailProblem, useShownText,
} from './parts';
import { linkTo, useNext, usePassedEmail } from './routing';
import type { Shown } from './rules';

export function ForgotPasswordScreen() {
  const m = useAuthMessages();
  const text = useShownText();
  const next = useNext();
  const emailProblemOf = useEmailProblem();
  const [email, setEmail] = useState(usePassedEmail());
  const [error, setError] = useState<Shown | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const cooldown = useCooldown();
  const emailRef = useRef<HTMLInputElement>(null);

  const submit = async () => {
    if (busy || cooldown.active) return;
    const found = emailProblemOf(email);
    setError(found);
    if (found) {
      emailRef.current?.focus();
      return;
    }
    const address = email.trim();
    setBusy(true);
    setFailure(null);
    try {
      await api.identity.request_reset({ body: { email: address } });
      setSentTo(address);
    } catch (caught) {
      if (!cooldown.catch429(caught, 900) && !isHandledError(caught)) setFailure(caught);
    } finally {
      setBusy(false);
    }
  };

  if (sentTo !== null) {
    return (
      <>
        <div className="auth-mail-mark" aria-hidden="true" />
        <CardHead title={m.t('checkMailTitle')} />
        <p className="auth-text">{m.t('forgotSentText', { email: sentTo })}</p>
        <div className="auth-actions">
          <button type="button" className="auth-button is-secondary" onClick={() => setSentTo(null)}>
            <span>{m.t('changeEmail')}</span>
          </button>
        </div>
        <p className="auth-foot">
          <AuthLink to={linkTo('/login', next)} state={{ email: sentTo }}>{m.t('backToLogin')}</AuthLink>
        </p>
      </>
    );
  }

  return (
    <>
      <CardHead title={m.t('forgotTitle')} lead={m.t('forgotLead')} />
      <CooldownWarning cooldown={cooldown} text="rateLogin" />
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      <AuthForm onSubmit={submit}>
        <Field
          {...emailInputProps}
          label={m.t('email')}
          value={email}
          onValue={setEmail}
          error={error}
          inputRef={emailRef}
          autoFocus
        />
        <SubmitButton busy={busy} cooldown={cooldown}>{m.t('sendLink')}</SubmitButton>
      </AuthForm>
      <Foot><AuthLink to={linkTo('/login', next)}>{m.t('backToLogin')}</AuthLink></Foot>
    </>
  );
}
