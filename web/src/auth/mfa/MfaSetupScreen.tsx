// "/mfa/setup": a second factor must be set up before the sign-in completes; then the recovery
// codes, shown once.

import { useState } from 'react';
import { useSession } from '../../core/session';
import { CardHead, Spinner, useAuthMessages } from '../parts';
import { go, useNext } from '../routing';
import { usePartialRedirect } from './MfaScreen';
import { Layers, PartialFoot } from './pieces';
import { RecoveryCodes } from './RecoveryCodes';
import { TotpEnroll, type TotpConfirmAnswer } from './TotpEnroll';

type Step = { step: 'method' } | { step: 'totp' } | { step: 'codes'; codes: string[] };

export function MfaSetupScreen() {
  const m = useAuthMessages();
  const { applyLogin, logout } = useSession();
  const next = useNext();
  const [step, setStep] = useState<Step>({ step: 'method' });
  // On the codes the session is already raised: it must not move the screen away from them.
  const partial = usePartialRedirect('enrollment', step.step !== 'codes');

  const finish = () => {
    setStep({ step: 'method' });
    applyLogin({ level: 'mfa' });
    go(next, { replace: true });
  };

  const enrolled = (answer: TotpConfirmAnswer) => {
    if (answer.recovery_codes?.length) setStep({ step: 'codes', codes: answer.recovery_codes });
    else finish();
  };

  const password = { label: m.t('layerPassword'), detail: m.t('layerDone') };
  if (step.step === 'codes') {
    return (
      <>
        <Layers layers={[password, { label: m.t('methodTotp'), detail: m.t('layerConnected') }]} />
        <CardHead title={m.t('codesTitle')} />
        <RecoveryCodes codes={step.codes} onDone={finish} />
      </>
    );
  }
  if (!partial) return <Spinner label={m.t('loading')} />;
  if (step.step === 'totp') {
    return (
      <>
        <Layers layers={[password, { label: m.t('layerMethod'), detail: m.t('methodTotp') }]} />
        <CardHead title={m.t('setupTotpTitle')} />
        <TotpEnroll
          onDone={enrolled}
          footer={(
            <div className="auth-partial-foot">
              <button type="button" className="auth-text-button" onClick={() => setStep({ step: 'method' })}>
                {m.t('chooseOther')}
              </button>
              <button type="button" className="auth-text-button" onClick={() => void logout()}>{m.t('logout')}</button>
            </div>
          )}
        />
      </>
    );
  }
  return (
    <>
      <Layers layers={[password]} />
      <CardHead title={m.t('setupTitle')} lead={m.t('setupLead')} />
      <ul className="auth-options">
        <li>
          <button type="button" className="auth-option" onClick={() => setStep({ step: 'totp' })}>
            <span className="auth-option-title">{m.t('optionTotp')}</span>
            <span className="auth-option-hint">{m.t('optionTotpHint')}</span>
          </button>
        </li>
      </ul>
      <PartialFoot />
    </>
  );
}
