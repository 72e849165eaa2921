// Sign-up: the address and a new password, then "check your mail".

import { useEffect, useRef, useState } from 'react';
import { api, fieldErrors, isApiError, isHandledError, VelmorError } from '../core/api';
import { useI18nContext } from '../core/i18n';
import { useSession } from '../core/session';
import { CheckMail } from './CheckMail';
import { useCooldown } from './cooldown';
import {
  Alert, AuthForm, AuthLink, CardHead, CooldownWarning, EmailField, Foot, NewPasswordInput, PasswordRules,
  SubmitButton, useAuthMessages, useEmailProblem, usePasswordProblem, useShownText,
} from './parts';
import { go, linkTo, useNext } from './routing';
import { weakReason, type Shown } from './rules';

export function RegisterScreen() {
  const m = useAuthMessages();
  const text = useShownText();
  const { locale, timeZone } = useI18nContext();
  const { state } = useSession();
  const next = useNext();
  const emailProblemOf = useEmailProblem();

  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const passwordProblemOf = usePasswordProblem(email);
  const [strict, setStrict] = useState(false);
  const [errors, setErrors] = useState<{ email?: Shown | null; password?: Shown | null }>({});
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const cooldown = useCooldown();
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (state.status === 'ready') go(next, { replace: true });
  }, [state.status, next]);

  const submit = async () => {
    setStrict(true);
    if (busy || cooldown.active) return;
    const found = { email: emailProblemOf(email), password: passwordProblemOf(password) };
    setErrors(found);
    if (found.email) emailRef.current?.focus();
    else if (found.password) passwordRef.current?.focus();
    if (found.email || found.password) return;

    const address = email.trim();
    setBusy(true);
    setFailure(null);
    try {
      await api.identity.register({ body: { email: address, password, locale, timezone: timeZone } });
      setPassword('');
      setSentTo(address);
    } catch (error) {
      if (cooldown.catch429(error, 3600)) return;
      if (isApiError(error, 'weak_password')) {
        setErrors({ password: { key: 'weakPassword', reason: weakReason((error as VelmorError).detail) } });
        passwordRef.current?.focus();
      } else if (isApiError(error, 'validation_failed')) {
        const fields = fieldErrors(error);
        const mapped = {
          email: 'email' in fields ? { key: 'emailInvalid' } as Shown : null,
          password: 'password' in fields ? { key: 'weakPassword', reason: 'weakLength' } as Shown : null,
        };
        if (mapped.email || mapped.password) setErrors(mapped);
        else setFailure(error);
      } else if (!isHandledError(error)) {
        setFailure(error);
      }
    } finally {
      setBusy(false);
    }
  };

  if (sentTo !== null) {
    return (
      <CheckMail
        email={sentTo}
        next={next}
        onChangeEmail={() => {
          setPassword('');
          setSentTo(null);
        }}
      />
    );
  }

  return (
    <>
      <CardHead title={m.t('registerTitle')} lead={m.t('registerLead')} />
      <CooldownWarning cooldown={cooldown} text="rateRegister" />
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      <AuthForm onSubmit={submit}>
        <EmailField value={email} onValue={setEmail} error={errors.email} inputRef={emailRef} autoFocus />
        <NewPasswordInput
          label={m.t('password')}
          value={password}
          onValue={setPassword}
          error={errors.password}
          inputRef={passwordRef}
          below={<PasswordRules password={password} email={email} strict={strict} />}
        />
        <SubmitButton busy={busy} cooldown={cooldown}>{m.t('createAccount')}</SubmitButton>
      </AuthForm>
      <Foot>
        {m.t('haveAccount')} <AuthLink to={linkTo('/login', next)}>{m.t('toLogin')}</AuthLink>
      </Foot>
    </>
  );
}
