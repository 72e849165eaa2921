// Connecting an authenticator app: a QR code and its key, then a code from the app. The setup
// answer lives in this component only and is dropped on success and when it goes.

import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { api, isApiError, isHandledError, newKey } from '../../core/api';
import { copyText } from '../../core/desktop/clipboard';
import { useCooldown } from '../cooldown';
import { Alert, AuthForm, CooldownWarning, SubmitButton, useAuthMessages, useShownText } from '../parts';
import type { Shown } from '../rules';
import type { CodeInputHandle } from '../../kit/inputs';
import { CODE_LENGTH, CodeField } from './CodeInput';
import { QrCode } from '../../kit/qr';

export interface TotpSetup {
  otpauth_uri: string;
  secret: string;
}

export interface TotpConfirmAnswer {
  recovery_codes?: string[];
  level?: string;
}

/** The key for typing in by hand: no blanks of its own, groups of four. */
export const groupKey = (secret: string) => secret.replace(/\s+/g, '').replace(/(.{4})(?=.)/g, '$1 ');

export function TotpEnroll({ onDone, onConflict, footer, initial }: {
  onDone(answer: TotpConfirmAnswer): void;
  onConflict?(): void;
  footer?: ReactNode;
  initial?: TotpSetup;
}) {
  const m = useAuthMessages();
  const text = useShownText();
  const [setup, setSetup] = useState<TotpSetup | null>(initial ?? null);
  const [code, setCode] = useState('');
  const [error, setError] = useState<Shown | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const cooldown = useCooldown();
  const fieldRef = useRef<CodeInputHandle>(null);
  const asked = useRef(false);

  const conflict = useCallback(() => {
    setFailure(null);
    setError({ key: 'totpConflict' });
    onConflict?.();
  }, [onConflict]);

  const load = useCallback(async () => {
    setSetup(null);
    setError(null);
    setFailure(null);
    setCode('');
    try {
      setSetup(await api.identity.totp_setup(undefined, { idempotencyKey: newKey() }));
    } catch (caught) {
      if (isApiError(caught, 'conflict')) conflict();
      else if (!isHandledError(caught)) setFailure(caught);
    }
  }, [conflict]);

  useEffect(() => {
    // Once, even when effects run twice.
    if (initial || asked.current) return;
    asked.current = true;
    void load();
  }, [initial, load]);

  const submit = async (typed = code) => {
    if (busy || cooldown.active) return;
    if (typed.length < CODE_LENGTH) {
      setError({ key: 'codeRequired' });
      fieldRef.current?.focus();
      return;
    }
    setBusy(true);
    setError(null);
    setFailure(null);
    try {
      const answer = await api.identity.totp_confirm({ body: { code: typed } }, { idempotencyKey: newKey() });
      setSetup(null);
      setCode('');
      onDone(answer ?? {});
    } catch (caught) {
      setCode('');
      if (cooldown.catch429(caught, 60)) return;
      if (isApiError(caught, 'invalid_code')) setError({ key: 'invalidCode' });
      else if (isApiError(caught, 'conflict')) conflict();
      else if (!isHandledError(caught)) setFailure(caught);
      fieldRef.current?.focus();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="auth-enroll">
      <CooldownWarning cooldown={cooldown} text="rateMfa" />
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      <section className="auth-step">
        <h2 className="auth-step-title"><span className="auth-step-number">1</span>{m.t('totpScan')}</h2>
        <div className="auth-qr-row">
          <QrCode value={setup?.otpauth_uri ?? null} label={m.t('totpScan')} />
          <div className="auth-manual">
            <p className="auth-hint">{m.t('totpManual')}</p>
            <p className="auth-label">{m.t('secretLabel')}</p>
            <code className="auth-secret" aria-busy={!setup}>{setup ? groupKey(setup.secret) : '···· ···· ···· ····'}</code>
            <button
              type="button"
              className="auth-text-button"
              disabled={!setup}
              onClick={() => setup && void copyText(setup.secret)}
            >
              {m.t('copyCodes')}
            </button>
          </div>
        </div>
        <button type="button" className="auth-text-button" onClick={() => void load()}>{m.t('totpRestart')}</button>
      </section>
      <section className="auth-step">
        <h2 className="auth-step-title"><span className="auth-step-number">2</span>{m.t('totpEnterCode')}</h2>
        <AuthForm onSubmit={() => void submit()}>
          <CodeField
            label={m.t('totpHint')}
            code={code}
            onCode={setCode}
            onComplete={(value) => void submit(value)}
            error={error}
            inputRef={fieldRef}
            disabled={busy}
          />
          <SubmitButton busy={busy} cooldown={cooldown}>{m.t('totpConnect')}</SubmitButton>
        </AuthForm>
      </section>
      {footer}
    </div>
  );
}
