// Sign-in: e-mail and password, with the ways out to sign-up and a new password.

import { useEffect, useRef, useState } from 'react';
import { api, isApiError, isHandledError } from '../core/api';
import { useSession } from '../core/session';
import { useCooldown } from './cooldown';
import {
  Alert, AuthForm, AuthLink, CardHead, CooldownWarning, EmailField, Foot, PasswordField, SubmitButton,
  useAuthMessages, useEmailProblem, useShownText,
} from './parts';
import { go, linkTo, useNext, usePassedEmail } from './routing';
import { afterLogin, PASSWORD_MAX, type Shown } from './rules';

type LoginAlert = { kind: 'error'; error: unknown } | { kind: 'unverified' } | { kind: 'resent' };

export function LoginScreen() {
  const m = useAuthMessages();
  const text = useShownText();
  const { state, applyLogin } = useSession();
  const next = useNext();
  const passed = usePassedEmail();
  const emailProblemOf = useEmailProblem();

  const [email, setEmail] = useState(passed);
  const [password, setPassword] = useState('');
  const [errors, setErrors] = useState<{ email?: Shown | null; password?: Shown | null }>({});
  const [alert, setAlert] = useState<LoginAlert | null>(null);
  const [busy, setBusy] = useState(false);
  const [resending, setResending] = useState(false);
  const cooldown = useCooldown();
  const resendCooldown = useCooldown();
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (state.status === 'ready') go(next, { replace: true });
  }, [state.status, next]);

  useEffect(() => {
    if (passed) setEmail(passed);
  }, [passed]);

  const submit = async () => {
    if (busy || cooldown.active) return;
    const found = {
      email: emailProblemOf(email),
      password: password === '' ? { key: 'passwordRequired' } as Shown : null,
    };
    setErrors(found);
    if (found.email) emailRef.current?.focus();
    else if (found.password) passwordRef.current?.focus();
    if (found.email || found.password) return;

    setBusy(true);
    setAlert(null);
    try {
      const answer = await api.identity.login({ body: { email: email.trim(), password } });
      setPassword('');
      applyLogin(answer);
      go(afterLogin(answer?.level, next), { replace: true });
    } catch (error) {
      if (cooldown.catch429(error, 900)) return;
      if (isApiError(error, 'invalid_credentials')) {
        setErrors({ password: { key: 'invalidCredentials' } });
        setPassword('');
        passwordRef.current?.focus();
      } else if (isApiError(error, 'email_not_verified')) {
        setAlert({ kind: 'unverified' });
      } else if (!isHandledError(error)) {
        setAlert({ kind: 'error', error });
      }
    } finally {
      setBusy(false);
    }
  };

  const resend = async () => {
    if (resending || resendCooldown.active) return;
    setResending(true);
    try {
      await api.identity.resend({ body: { email: email.trim() } });
      setAlert({ kind: 'resent' });
    } catch (error) {
      if (!resendCooldown.catch429(error, 900) && !isHandledError(error)) setAlert({ kind: 'error', error });
    } finally {
      setResending(false);
    }
  };

  return (
    <>
      <CardHead title={m.t('loginTitle')} lead={m.t('loginLead')} />
      <CooldownWarning cooldown={cooldown} text="rateLogin" />
      {alert?.kind === 'unverified' ? (
        <Alert tone="warning" title={m.t('notVerifiedTitle')}>
          <p>{m.t('notVerifiedText')}</p>
          <CooldownWarning cooldown={resendCooldown} text="rateResend" />
          <SubmitButton type="button" kind="secondary" busy={resending} cooldown={resendCooldown} onClick={resend}>
            {m.t('resend')}
          </SubmitButton>
        </Alert>
      ) : null}
      {alert?.kind === 'resent' ? <Alert tone="note"><p>{m.t('resent')}</p></Alert> : null}
      {alert?.kind === 'error' ? <Alert tone="error"><p>{text({ error: alert.error })}</p></Alert> : null}
      <AuthForm onSubmit={submit}>
        <EmailField value={email} onValue={setEmail} error={errors.email} inputRef={emailRef} autoFocus={!passed} />
        <PasswordField
          label={m.t('password')}
          value={password}
          onValue={setPassword}
          error={errors.password}
          inputRef={passwordRef}
          maxLength={PASSWORD_MAX}
          autoFocus={Boolean(passed)}
          aside={<AuthLink to={linkTo('/forgot-password', next)}>{m.t('forgot')}</AuthLink>}
        />
        <SubmitButton busy={busy} cooldown={cooldown}>{m.t('signIn')}</SubmitButton>
      </AuthForm>
      <Foot>
        {m.t('noAccount')} <AuthLink to={linkTo('/register', next)}>{m.t('toRegister')}</AuthLink>
      </Foot>
    </>
  );
}
