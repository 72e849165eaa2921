// "/mfa": the password was accepted; a second factor confirms the sign-in.

import { useEffect, useMemo, useRef, useState } from 'react';
import { api, isApiError, isHandledError, newKey } from '../../core/api';
import { withNext } from '../../core/navigation/bridge';
import { canUsePasskey, useSession } from '../../core/session';
import { useCooldown } from '../cooldown';
import {
  Alert, AuthForm, CardHead, CooldownWarning, Field, Spinner, SubmitButton, useAuthMessages, useShownText,
} from '../parts';
import { go, linkTo, useNext } from '../routing';
import type { Shown } from '../rules';
import type { CodeInputHandle } from '../../kit/inputs';
import { CODE_LENGTH, CodeField } from './CodeInput';
import { chooseMethods, type Method } from './methods';
import { Layers, PartialFoot } from './pieces';
import { CODE_ALPHABET_RE, cleanRecovery } from './recovery';

const METHOD_TEXT = { totp: 'methodTotp', passkey: 'methodPasskey', recovery_code: 'methodRecovery' } as const;

/** Where a screen of the partial sign-in sends a session that is not (or no longer) its own. */
export function usePartialRedirect(own: 'password' | 'enrollment', active = true) {
  const { state, reload } = useSession();
  const next = useNext();
  useEffect(() => {
    void reload();
    // Once when the screen opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (!active) return;
    if (state.status === 'ready') go(next, { replace: true });
    else if (state.status === 'anonymous') go(withNext('/login', next === '/' ? null : next), { replace: true });
    else if (state.status === 'partial' && state.level !== own) {
      go(linkTo(own === 'password' ? '/mfa/setup' : '/mfa', next), { replace: true });
    }
  }, [state, next, own, active]);
  return state.status === 'partial' && state.level === own ? state : null;
}

export function MfaScreen() {
  const m = useAuthMessages();
  const partial = usePartialRedirect('password');
  if (!partial) return <Spinner label={m.t('loading')} />;
  return <MfaForm offered={partial.methods} />;
}

function MfaForm({ offered }: { offered: string[] }) {
  const m = useAuthMessages();
  const text = useShownText();
  const { applyLogin } = useSession();
  const next = useNext();
  const choice = useMemo(() => chooseMethods(offered, canUsePasskey), [offered]);
  const [method, setMethod] = useState<Method>(choice.selected);
  const [code, setCode] = useState('');
  const [recovery, setRecovery] = useState('');
  const [error, setError] = useState<Shown | null>(null);
  const [alert, setAlert] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const cooldown = useCooldown();
  const fieldRef = useRef<HTMLInputElement>(null);
  const codeRef = useRef<CodeInputHandle>(null);
  const focusField = () => (method === 'totp' ? codeRef.current : fieldRef.current)?.focus();

  const choose = (value: Method) => {
    setMethod(value);
    setError(null);
    setAlert(null);
  };

  const check = async (call: () => Promise<{ level?: string } | undefined>, emptyOnFailure: boolean) => {
    setBusy(true);
    setAlert(null);
    try {
      const answer = await call();
      applyLogin({ level: answer?.level ?? 'mfa' });
      go(next, { replace: true });
    } catch (failure) {
      if (isApiError(failure, 'conflict')) {
        // Already confirmed elsewhere: the session is raised.
        applyLogin({ level: 'mfa' });
        go(next, { replace: true });
        return;
      }
      if (emptyOnFailure) setCode('');
      if (cooldown.catch429(failure, 300)) return;
      if (isApiError(failure, 'invalid_code')) setError({ key: 'invalidCode' });
      else if (!isHandledError(failure)) setAlert(failure);
      focusField();
    } finally {
      setBusy(false);
    }
  };

  const submit = (typed = code) => {
    if (busy || cooldown.active) return;
    if (method === 'totp') {
      if (typed.length < CODE_LENGTH) {
        setError({ key: 'codeRequired' });
        focusField();
        return;
      }
      setError(null);
      void check(() => api.identity.verify_totp({ body: { code: typed } }, { idempotencyKey: newKey() }), true);
    } else if (method === 'recovery_code') {
      const cleaned = cleanRecovery(recovery);
      if (!CODE_ALPHABET_RE.test(cleaned)) {
        setError({ key: 'recoveryFormat' });
        focusField();
        return;
      }
      setError(null);
      void check(() => api.identity.verify_recovery({ body: { code: cleaned } }, { idempotencyKey: newKey() }), false);
    }
  };

  const others = choice.methods.filter((value) => value !== method);
  return (
    <>
      <Layers layers={[{ label: m.t('layerPassword'), detail: m.t('layerDone') }]} />
      <CardHead title={m.t('mfaTitle')} lead={m.t('mfaLead')} />
      {choice.passkeyElsewhere ? <Alert tone="note"><p>{m.t('passkeyElsewhere')}</p></Alert> : null}
      {choice.methods.length > 1 ? (
        <>
          <div className="auth-switch" role="radiogroup" aria-label={m.t('methodsLabel')}>
            {choice.methods.map((value) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={method === value}
                tabIndex={method === value ? 0 : -1}
                className="auth-switch-option"
                onClick={() => choose(value)}
                onKeyDown={(event) => {
                  const step = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 1
                    : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -1 : 0;
                  if (!step) return;
                  event.preventDefault();
                  const list = choice.methods;
                  const target = list[(list.indexOf(value) + step + list.length) % list.length]!;
                  choose(target);
                  (event.currentTarget.parentElement?.querySelector(`[data-method="${target}"]`) as HTMLElement | null)?.focus();
                }}
                data-method={value}
              >
                {m.t(METHOD_TEXT[value])}
              </button>
            ))}
          </div>
          <div className="auth-other-methods">
            <span>{m.t('otherMethod')}</span>
            {others.map((value) => (
              <button key={value} type="button" className="auth-text-button" onClick={() => choose(value)}>
                {m.t(METHOD_TEXT[value])}
              </button>
            ))}
          </div>
        </>
      ) : null}
      <CooldownWarning cooldown={cooldown} text="rateMfa" />
      {alert !== null ? <Alert tone="error"><p>{text({ error: alert })}</p></Alert> : null}
      <AuthForm onSubmit={() => submit()}>
        {method === 'totp' ? (
          <CodeField
            label={m.t('totpHint')}
            code={code}
            onCode={setCode}
            onComplete={submit}
            error={error}
            inputRef={codeRef}
            disabled={busy}
          />
        ) : (
          <Field
            label={m.t('recoveryLabel')}
            value={recovery}
            onValue={(value) => setRecovery(value.toUpperCase())}
            error={error}
            inputRef={fieldRef}
            maxLength={16}
            placeholder="XXXXX-XXXXX"
            autoComplete="one-time-code"
            autoCapitalize="characters"
            spellCheck={false}
            autoFocus
            below={<p className="auth-hint">{m.t('recoveryHint')}</p>}
          />
        )}
        <SubmitButton busy={busy} cooldown={cooldown}>{m.t('confirm')}</SubmitButton>
      </AuthForm>
      <PartialFoot />
    </>
  );
}
