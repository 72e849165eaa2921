// The step-up dialog: the user confirms a security change with the authenticator app (or, in a
// browser, a passkey) before the call that asked for it is repeated.

import { useEffect, useId, useRef, useState } from 'react';
import { Button } from '../../kit/buttons';
import { Dialog } from '../../kit/dialog';
import { uiMessages } from '../../kit/uiMessages';
import { Field } from '../../kit/form';
import { CodeInput, type CodeInputHandle } from '../../kit/inputs';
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

export default function StepUpDialog({
  request, now = Date.now, passkeysSupported = canUsePasskey, assertPasskey = getPasskeyAssertion,
}: StepUpDialogProps) {
  const m = useMessages(authMessages);
  const ui = useMessages(uiMessages);
  const errorText = useErrorText();
  const formId = useId();
  const codeField = useRef<CodeInputHandle>(null);
  const firstFocus = useRef<HTMLElement | null>(null);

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

  let warning: string | null = null;
  if (!factorsError && factors && methods.length === 0) {
    if (factors.passkeys.length === 0) warning = m.stepUpNoFactors;
    else warning = isDesktop ? m.stepUpPasskeyElsewhere : m.passkeyUnsupported;
  }
  const canConfirm = !factorsError && methods.length > 0;
  const time = clock(left);

  return (
    <Dialog
      open
      onClose={leave}
      dismissible={!busy}
      size="sm"
      icon="lock"
      title={m.stepUpTitle}
      description={m.stepUpLead}
      initialFocus={firstFocus}
      footer={(
        <>
          <Button disabled={busy} onPress={leave}>{m.cancel}</Button>
          {factorsError ? <Button variant="primary" disabled={busy} onPress={retryFactors}>{ui.tryAgain}</Button> : null}
          {canConfirm ? (
            <Button type="submit" form={formId} variant="primary" disabled={cooling} loading={busy}>
              {cooling ? m.t('waitButton', { time }) : method === 'totp' ? m.confirm : m.usePasskey}
            </Button>
          ) : null}
        </>
      )}
    >
      <div className="step-up" ref={(el) => { firstFocus.current = el?.querySelector<HTMLElement>('input:not([disabled])') ?? null; }}>
        {factorsError ? <p className="step-up-message" role="alert">{errorText(factorsError)}</p> : null}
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
          id={formId}
          onSubmit={(event) => {
            event.preventDefault();
            if (method === 'totp') void check(code);
            else void confirmWithPasskey();
          }}
        >
          {canConfirm && method === 'totp' ? (
            <Field label={m.totpHint} hint={m.stepUpRecoveryNote} error={message}>
              <CodeInput
                ref={codeField}
                value={code}
                disabled={cooling}
                onChange={(digits) => {
                  if (busy) return;
                  setCode(digits);
                  setMessage(null);
                }}
                onComplete={(digits) => void check(digits)}
              />
            </Field>
          ) : null}
          {canConfirm && method === 'passkey' ? <p className="step-up-note">{m.passkeyHint}</p> : null}
          {message && !(canConfirm && method === 'totp') ? <p className="step-up-message" role="alert">{message}</p> : null}
        </form>
      </div>
    </Dialog>
  );
}
