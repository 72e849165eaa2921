// The six-digit code field (until the kit's own takes its place): one input, digits only, six
// cells drawn under the digits. A paste keeps its digits; the sixth digit reports completion.

import type { Ref } from 'react';
import { useShownText } from '../parts';
import type { Shown } from '../rules';

export const CODE_LENGTH = 6;

export function CodeInput({ value, onChange, onComplete, label, invalid, describedBy, disabled, inputRef, autoFocus }: {
  value: string;
  onChange(value: string): void;
  onComplete?(value: string): void;
  label: string;
  invalid?: boolean;
  describedBy?: string;
  disabled?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  autoFocus?: boolean;
}) {
  return (
    <input
      ref={inputRef}
      className="auth-code"
      value={value}
      aria-label={label}
      aria-invalid={invalid || undefined}
      aria-describedby={describedBy}
      disabled={disabled}
      autoFocus={autoFocus}
      inputMode="numeric"
      autoComplete="one-time-code"
      name="code"
      spellCheck={false}
      onChange={(event) => {
        const digits = event.target.value.replace(/\D/g, '').slice(0, CODE_LENGTH);
        onChange(digits);
        if (digits.length === CODE_LENGTH && digits !== value) onComplete?.(digits);
      }}
    />
  );
}

/** The code field with its label and its error. */
export function CodeField({ label, code, onCode, onComplete, error, inputRef, disabled }: {
  label: string;
  code: string;
  onCode(value: string): void;
  onComplete(value: string): void;
  error: Shown | null;
  inputRef: Ref<HTMLInputElement>;
  disabled?: boolean;
}) {
  const text = useShownText();
  return (
    <div className={`auth-field${error ? ' has-error' : ''}`}>
      <span className="auth-label" aria-hidden="true">{label}</span>
      <CodeInput
        value={code}
        onChange={onCode}
        onComplete={onComplete}
        label={label}
        invalid={Boolean(error)}
        describedBy={error ? 'auth-code-error' : undefined}
        inputRef={inputRef}
        disabled={disabled}
        autoFocus
      />
      {error ? <p className="auth-field-error" id="auth-code-error">{text(error)}</p> : null}
    </div>
  );
}
