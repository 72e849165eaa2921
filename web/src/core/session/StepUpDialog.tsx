// The step-up dialog: the user confirms a security change with the authenticator app (or, in a
// browser, a passkey) before the call that asked for it is repeated.

import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { api, isApiError, isHandledError, retryAfter } from '../api';
import { authMessages } from '../i18n/authMessages';
import { useErrorText, useMessages } from '../i18n/provider';
import { isDesktop } from '../platform';
import { clock } from './clock';
import { canUsePasskey, getPasskeyAssertion } from './passkey';
import { readFactors, type Factors, type StepUpRequest } from './stepUp';
import './stepUp.css';

export interface StepUpDialogProps {
  request: StepUpRequest;
  now?: () => number;
  passkeysSupported?: boolean;
  assertPasskey?: (options: unknown) => Promise<unknown>;
}

type Method = 'totp' | 'passkey';

const CODE_LENGTH = 6;
const DEFAULT_COOLDOWN_S = 300;
const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

export default function StepUpDialog({
  request, now = Date.now, passkeysSupported = canUsePasskey, assertPasskey = getPasskeyAssertion,
}: StepUpDialogProps) {
  const m = useMessages(authMessages);
  const errorText = useErrorText();
  const titleId = useId();
  const leadId = useId();
  const messageId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const codeField = useRef<HTMLInputElement>(null);

  const [factors, setFactors] = useState<Factors | null>(request.factors);
  const [factorsError, setFactorsError] = useState<unknown>(request.error);
  const usable = (f: Factors | null): Method[] => [
    ...(f?.totp ? ['totp' as const] : []),
    ...(f && f.passkeys.length > 0 && passkeysSupported ? ['passkey' as const] : []),
  ];
  const methods = usable(factors);
  const [method, setMethod] = useState<Method>(() => (methods.length === 1 && methods[0] === 'passkey' ? 'passkey' : 'totp'));
  const [code, setCode] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [cooldownEnd, setCooldownEnd] = useState(0);
  const [, tick] = useState(0);

  const left = Math.max(0, Math.ceil((cooldownEnd - now()) / 1000));
  const cooling = left > 0;

  useEffect(() => {
    if (!cooling) return;
    const timer = setInterval(() => tick((n) => n + 1), 500);
    return () => clearInterval(timer);
  }, [cooling]);

  // Focus goes into the dialog and back to where it was when the dialog goes.
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    (codeField.current ?? panel.current?.querySelector<HTMLElement>(FOCUSABLE) ?? panel.current)?.focus();
    return () => before?.focus?.();
  }, []);

  // A field disabled by a cooldown loses the focus: the dialog keeps it.
  useEffect(() => {
    const active = document.activeElement as HTMLInputElement | null;
    if (cooling && (!panel.current?.contains(active) || active?.disabled)) panel.current?.focus();
  }, [cooling]);

  const answer = (value: boolean) => request.resolve(value);
  const leave = () => {
    if (!busy) answer(false);
  };

  const failed = (error: unknown) => {
    if (isApiError(error, 'rate_limited')) {
      setCooldownEnd(now() + 1000 * Math.max(1, Math.ceil(retryAfter(error) ?? DEFAULT_COOLDOWN_S)));
      setMessage(null);
    } else if (isHandledError(error)) {
      answer(false);
    } else if (isApiError(error, 'invalid_code')) {
      setMessage(m.t('stepUpUsedCode', { n: 30 - (Math.floor(now() / 1000) % 30) }));
    } else {
      setMessage(errorText(error));
    }
  };

  const check = async (value: string) => {
    if (busy || cooling) return;
    if (value.length < CODE_LENGTH) {
      setMessage(m.codeRequired);
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await api.identity.step_up_totp({ body: { code: value, scope: 'security' } });
      answer(true);
    } catch (error) {
      setCode('');
      failed(error);
      codeField.current?.focus();
    } finally {
      setBusy(false);
    }
  };

  const confirmWithPasskey = async () => {
    if (busy || cooling) return;
    setBusy(true);
    setMessage(null);
    try {
      const options = await api.identity.step_up_passkey_options();
      const credential = await assertPasskey(options);
      await api.identity.step_up_passkey({ body: { credential, scope: 'security' } });
      answer(true);
    } catch (error) {
      if (isApiError(error, 'not_found')) {
        // The passkeys are gone: the app is what remains.
        setFactors((f) => (f ? { ...f, passkeys: [] } : f));
        setMethod('totp');
      } else {
        failed(error);
      }
    } finally {
      setBusy(false);
    }
  };

  const retryFactors = async () => {
    setBusy(true);
    try {
      const read = await readFactors();
      setFactors(read);
      setFactorsError(null);
      setMethod(usable(read).length === 1 && usable(read)[0] === 'passkey' ? 'passkey' : 'totp');
    } catch (error) {
      if (isHandledError(error)) answer(false);
      else setFactorsError(error);
    } finally {
      setBusy(false);
    }
  };

  // Escape closes the dialog wherever the focus is.
  const leaveRef = useRef(leave);
  leaveRef.current = leave;
  useEffect(() => {
    const onEscape = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      leaveRef.current();
    };
    document.addEventListener('keydown', onEscape, true);
    return () => document.removeEventListener('keydown', onEscape, true);
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0]!;
    const last = items.at(-1)!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  let warning: string | null = null;
  if (!factorsError && factors && methods.length === 0) {
    if (factors.passkeys.length === 0) warning = m.stepUpNoFactors;
    else warning = isDesktop ? m.stepUpPasskeyElsewhere : m.passkeyUnsupported;
  }
  const canConfirm = !factorsError && methods.length > 0;
  const time = clock(left);

  return (
    <div className="step-up-scrim" onMouseDown={(e) => e.target === e.currentTarget && leave()}>
      <div
        ref={panel}
        className="step-up"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={leadId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="step-up-title">{m.stepUpTitle}</h2>
        <p id={leadId} className="step-up-lead">{m.stepUpLead}</p>

        {factorsError ? (
          <p className="step-up-message" role="alert">{errorText(factorsError)}</p>
        ) : null}
        {warning ? <p className="step-up-message step-up-warning" role="alert">{warning}</p> : null}
        {cooling ? <p className="step-up-message step-up-warning" role="alert">{m.t('rateMfa', { time })}</p> : null}

        {canConfirm && methods.length > 1 ? (
          <div className="step-up-methods" role="radiogroup" aria-label={m.methodsLabel}>
            {methods.map((each) => (
              <label key={each}>
                <input
                  type="radio"
                  name="step-up-method"
                  checked={method === each}
                  disabled={busy}
                  onChange={() => {
                    setMethod(each);
                    setMessage(null);
                  }}
                />
                {each === 'totp' ? m.methodTotp : m.methodPasskey}
              </label>
            ))}
          </div>
        ) : null}

        <form
          onSubmit={(event) => {
            event.preventDefault();
            if (method === 'totp') void check(code);
            else void confirmWithPasskey();
          }}
        >
          {canConfirm && method === 'totp' ? (
            <div className="step-up-field">
              <label htmlFor={`${titleId}-code`}>{m.totpHint}</label>
              <input
                ref={codeField}
                id={`${titleId}-code`}
                className="step-up-code"
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={CODE_LENGTH}
                value={code}
                readOnly={busy}
                disabled={cooling}
                aria-invalid={message !== null}
                aria-describedby={message ? messageId : undefined}
                onChange={(event) => {
                  const digits = event.target.value.replace(/\D/g, '').slice(0, CODE_LENGTH);
                  setCode(digits);
                  setMessage(null);
                  if (digits.length === CODE_LENGTH) void check(digits);
                }}
              />
              <p className="step-up-note">{m.stepUpRecoveryNote}</p>
            </div>
          ) : null}
          {canConfirm && method === 'passkey' ? <p className="step-up-note">{m.passkeyHint}</p> : null}
          {message ? <p id={messageId} className="step-up-message" role="alert">{message}</p> : null}

          <div className="step-up-actions">
            <button type="button" className="step-up-button" disabled={busy} onClick={leave}>{m.cancel}</button>
            {factorsError ? (
              <button type="button" className="step-up-button step-up-primary" disabled={busy} onClick={retryFactors}>
                {m.retry}
              </button>
            ) : null}
            {canConfirm ? (
              <button type="submit" className="step-up-button step-up-primary" disabled={busy || cooling} aria-busy={busy}>
                {cooling ? m.t('waitButton', { time }) : method === 'totp' ? m.confirm : m.usePasskey}
              </button>
            ) : null}
          </div>
        </form>
      </div>
    </div>
  );
}
