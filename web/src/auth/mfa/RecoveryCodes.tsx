// The recovery codes, shown once: copy, download, and a tick that they are saved.

import { useId, useState } from 'react';
import { saveWithDialog } from '../../core/desktop/save';
import { Alert, SubmitButton, useAuthMessages, useShownText } from '../parts';
import { codesFile, formatRecovery } from './recovery';
import { copyText } from '../../core/desktop/clipboard';

export const CODES_FILE_NAME = 'velmor-recovery-codes.txt';

export function RecoveryCodes({ codes, onDone, doneLabel, busy, compact = false }: {
  codes: readonly string[];
  onDone(): void;
  doneLabel?: string;
  busy?: boolean;
  compact?: boolean;
}) {
  const m = useAuthMessages();
  const text = useShownText();
  const [saved, setSaved] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const boxId = useId();
  const shown = codes.map(formatRecovery);

  const download = async () => {
    setFailure(null);
    try {
      const content = codesFile(codes, new Date(), m.t('codesFileHead'), m.t('codesFileNote'));
      await saveWithDialog({ name: CODES_FILE_NAME, data: new Blob([content], { type: 'text/plain;charset=utf-8' }) });
    } catch (error) {
      setFailure(error);
    }
  };

  return (
    <div className="auth-codes">
      {compact ? null : <p className="auth-text">{m.t('codesLead')}</p>}
      <ol className="auth-code-list" aria-label={m.t('codesList')}>
        {shown.map((code) => <li key={code}><code>{code}</code></li>)}
      </ol>
      <div className="auth-actions">
        <SubmitButton type="button" kind="secondary" onClick={() => void copyText(shown.join('\n'))}>{m.t('copyCodes')}</SubmitButton>
        <SubmitButton type="button" kind="secondary" onClick={() => void download()}>{m.t('downloadCodes')}</SubmitButton>
      </div>
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      {/* Always there: a standing warning, not news to announce. */}
      <div className="auth-alert is-warning"><p>{m.t('codesOnce')}</p></div>
      <div className="auth-check">
        <input id={boxId} type="checkbox" checked={saved} onChange={(event) => setSaved(event.target.checked)} />
        <label htmlFor={boxId}>{m.t('codesSaved')}</label>
      </div>
      <button type="button" className="auth-button is-primary" disabled={!saved || busy} onClick={onDone}>
        <span>{doneLabel ?? m.t('continue')}</span>
      </button>
    </div>
  );
}
