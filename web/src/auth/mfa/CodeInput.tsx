// The six-digit code field of the sign-in screens: the kit's code input with its label and error.

import type { Ref } from 'react';
import { CodeInput, type CodeInputHandle } from '../../kit/inputs';
import { useShownText } from '../parts';
import type { Shown } from '../rules';

export { CODE_LENGTH } from '../../kit/inputs';

export function CodeField({ label, code, onCode, onComplete, error, inputRef, disabled }: {
  label: string;
  code: string;
  onCode(value: string): void;
  onComplete(value: string): void;
  error: Shown | null;
  inputRef: Ref<CodeInputHandle>;
  disabled?: boolean;
}) {
  const text = useShownText();
  return (
    <div className={`auth-field${error ? ' has-error' : ''}`}>
      <span className="auth-label" aria-hidden="true">{label}</span>
      <CodeInput
        ref={inputRef}
        value={code}
        onChange={onCode}
        onComplete={onComplete}
        label={label}
        invalid={Boolean(error)}
        aria-describedby={error ? 'auth-code-error' : undefined}
        disabled={disabled}
        autoFocus
      />
      {error ? <p className="auth-field-error" id="auth-code-error">{text(error)}</p> : null}
    </div>
  );
}
