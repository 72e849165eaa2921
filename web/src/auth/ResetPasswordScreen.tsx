// A new password from the link in the mail. The form lives per token: another link starts afresh.

import { useRef, useState } from 'react';
import { api, isApiError, isHandledError, VelmorError } from '../core/api';
import { useSession } from '../core/session';
import {
  Alert, AuthForm, AuthLink, CardHead, Foot, NewPasswordInput, PasswordField, PasswordRules, useAuthMessages,
  usePasswordProblem, useShownText, SubmitButton,
} from './parts';
import { useQueryParam } from './routing';
import { weakReason, type Shown } from './rules';

export function ResetPasswordScreen() {
  const token = useQueryParam('token');
  return token ? <ResetForm key={token} token={token} /> : <ResetInvalid />;
}

function ResetInvalid() {
  const m = useAuthMessages();
  return (
    <>
      <CardHead title={m.t('invalidLinkTitle')} />
      <p className="auth-text">{m.t('resetInvalidText')}</p>
      <div className="auth-actions">
        <AuthLink to="/forgot-password" className="auth-button is-primary">{m.t('requestNewLink')}</AuthLink>
      </div>
      <Foot><AuthLink to="/login">{m.t('backToLogin')}</AuthLink></Foot>
    </>
  );
}

function ResetForm({ token }: { token: string }) {
  const m = useAuthMessages();
  const text = useShownText();
  const { reload } = useSession();
  const passwordProblemOf = usePasswordProblem();
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [strict, setStrict] = useState(false);
  const [errors, setErrors] = useState<{ password?: Shown | null; repeat?: Shown | null }>({});
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const [view, setView] = useState<'form' | 'done' | 'invalid'>('form');
  const passwordRef = useRef<HTMLInputElement>(null);
  const repeatRef = useRef<HTMLInputElement>(null);

  const submit = async () => {
    setStrict(true);
    if (busy) return;
    const found = {
      password: passwordProblemOf(password),
      repeat: repeat !== password ? { key: 'mismatch' } as Shown : null,
    };
    setErrors(found);
    if (found.password) passwordRef.current?.focus();
    else if (found.repeat) repeatRef.current?.focus();
    if (found.password || found.repeat) return;

    setBusy(true);
    setFailure(null);
    try {
      await api.identity.confirm_reset({ body: { token, password } });
      setPassword('');
      setRepeat('');
      void reload();
      setView('done');
    } catch (error) {
      if (isApiError(error, 'invalid_token', 'validation_failed')) {
        setView('invalid');
      } else if (isApiError(error, 'weak_password')) {
        setErrors({ password: { key: 'weakPassword', reason: weakReason((error as VelmorError).detail) } });
        passwordRef.current?.focus();
      } else if (!isHandledError(error)) {
        setFailure(error);
      }
    } finally {
      setBusy(false);
    }
  };

  if (view === 'invalid') return <ResetInvalid />;
  if (view === 'done') {
    return (
      <>
        <div className="auth-done-mark" aria-hidden="true" />
        <CardHead title={m.t('resetDoneTitle')} />
        <p className="auth-text">{m.t('resetDoneText')}</p>
        <div className="auth-actions">
          <AuthLink to="/login" className="auth-button is-primary">{m.t('toLogin')}</AuthLink>
        </div>
      </>
    );
  }

  return (
    <>
      <CardHead title={m.t('resetTitle')} lead={m.t('resetLead')} />
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      <AuthForm onSubmit={submit}>
        {/* For the password manager: the new password belongs to an account it may know. */}
        <input type="text" name="username" autoComplete="username" value="" readOnly hidden />
        <NewPasswordInput
          label={m.t('newPassword')}
          value={password}
          onValue={setPassword}
          error={errors.password}
          inputRef={passwordRef}
          autoFocus
          below={<PasswordRules password={password} strict={strict} />}
        />
        <PasswordField
          fresh
          name="repeat"
          label={m.t('repeatPassword')}
          value={repeat}
          onValue={setRepeat}
          error={errors.repeat}
          inputRef={repeatRef}
        />
        <SubmitButton busy={busy}>{m.t('savePassword')}</SubmitButton>
      </AuthForm>
      <Foot><AuthLink to="/login">{m.t('backToLogin')}</AuthLink></Foot>
    </>
  );
}
