// Text inputs: the plain, password, number and search field, the growing text area, date and time
// inputs and the six-digit code field.

import {
  forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type ChangeEvent,
  type InputHTMLAttributes, type KeyboardEvent, type ReactNode, type TextareaHTMLAttributes,
} from 'react';
import { useMessages } from '../core/i18n/provider';
import type { ControlSize } from './buttons';
import { useFieldControl } from './field';
import { Icon, type IconName } from './icons';
import { cleanNumberText, reportedNumber, stepNumber } from './rules';
import { uiMessages } from './uiMessages';

type NativeInput = Omit<InputHTMLAttributes<HTMLInputElement>, 'size' | 'prefix' | 'type' | 'value' | 'onChange' | 'min' | 'max' | 'step'>;

export interface InputProps extends NativeInput {
  type?: 'text' | 'password' | 'email' | 'number' | 'search' | 'tel' | 'url';
  size?: ControlSize;
  icon?: IconName;
  prefix?: ReactNode;
  suffix?: ReactNode;
  invalid?: boolean;
  revealable?: boolean;
  min?: number;
  max?: number;
  step?: number;
  value?: string;
  onChangeText?: (text: string) => void;
}

const sameNumber = (a: string, b: string) => a === b || (a !== '' && b !== '' && Number(a) === Number(b));

const PLAIN_TYPES = new Set(['email', 'password', 'url']);

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({
  type = 'text', size = 'md', icon, prefix, suffix, invalid, revealable, min, max, step, value, onChangeText, disabled,
  required, id, className, onKeyDown, readOnly, 'aria-label': ariaLabel, 'aria-describedby': describedBy, ...rest
}, ref) {
  const ui = useMessages(uiMessages);
  const control = useFieldControl({ id, invalid, required, disabled, 'aria-label': ariaLabel, 'aria-describedby': describedBy });
  const [revealed, setRevealed] = useState(false);
  const number = type === 'number';
  // The number input shows what was typed (cleaned) and reports only a new number.
  const [typed, setTyped] = useState(value ?? '');
  const reported = useRef(reportedNumber(value ?? ''));
  useEffect(() => {
    if (!number || value === undefined) return;
    // Only an outside change of the number rewrites what is typed.
    if (!sameNumber(reportedNumber(typed), value)) setTyped(value);
    reported.current = value;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [number, value]);

  const report = (text: string) => {
    setTyped(text);
    const next = reportedNumber(text);
    if (sameNumber(next, reported.current)) return;
    reported.current = next;
    onChangeText?.(next);
  };

  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    if (number) report(cleanNumberText(event.target.value, min));
    else onChangeText?.(event.target.value);
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event);
    if (!number || readOnly || event.defaultPrevented) return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    event.preventDefault();
    report(stepNumber(typed, event.key === 'ArrowUp' ? 1 : -1, { min, max, step }));
  };

  const nativeType = number ? 'text' : type === 'password' && revealed ? 'text' : type;
  return (
    <span className={['kit-input', `kit-size-${size}`, control.invalid && 'kit-invalid', control.disabled && 'kit-disabled', className].filter(Boolean).join(' ')}>
      {icon && <Icon name={icon} size={size === 'sm' ? 16 : 18} />}
      {prefix && <span className="kit-input-affix">{prefix}</span>}
      <input
        ref={ref}
        id={control.id}
        type={nativeType}
        inputMode={number ? (min !== undefined && min >= 0 ? 'decimal' : 'text') : undefined}
        value={number ? typed : value}
        onChange={onChange}
        onKeyDown={onKey}
        disabled={control.disabled}
        required={control.required}
        readOnly={readOnly}
        {...(PLAIN_TYPES.has(type) ? { autoCapitalize: 'off', autoCorrect: 'off', spellCheck: false } : {})}
        {...control.aria}
        {...rest}
      />
      {suffix && <span className="kit-input-affix">{suffix}</span>}
      {type === 'password' && revealable && (
        <button type="button" className="kit-input-reveal" disabled={control.disabled} aria-pressed={revealed}
          onClick={() => setRevealed((r) => !r)}>
          {revealed ? ui.hide : ui.show}
        </button>
      )}
    </span>
  );
});

const LINE = 20;

export interface TextareaProps extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value' | 'onChange'> {
  minRows?: number;
  maxRows?: number;
  value?: string;
  onChangeText?: (text: string) => void;
  invalid?: boolean;
}

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaProps>(function Textarea({
  minRows = 3, maxRows = 12, value, onChangeText, invalid, disabled, required, id, className, 'aria-label': ariaLabel,
  'aria-describedby': describedBy, ...rest
}, ref) {
  const control = useFieldControl({ id, invalid, required, disabled, 'aria-label': ariaLabel, 'aria-describedby': describedBy });
  const inner = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(ref, () => inner.current!);
  useLayoutEffect(() => {
    const area = inner.current;
    if (!area) return;
    const style = getComputedStyle(area);
    const pad = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
    area.style.height = 'auto';
    const content = area.scrollHeight - pad;
    const height = Math.min(maxRows * LINE, Math.max(minRows * LINE, content));
    area.style.height = `${height + pad}px`;
    area.style.overflowY = content > maxRows * LINE ? 'auto' : 'hidden';
  }, [value, minRows, maxRows]);
  return (
    <textarea
      ref={inner}
      id={control.id}
      className={['kit-textarea', control.invalid && 'kit-invalid', className].filter(Boolean).join(' ')}
      value={value}
      rows={minRows}
      onChange={(e) => onChangeText?.(e.target.value)}
      disabled={control.disabled}
      required={control.required}
      {...control.aria}
      {...rest}
    />
  );
});

export interface DateInputProps {
  value?: string;
  onChangeText?: (text: string) => void;
  min?: string;
  max?: string;
  zone?: string;
  size?: ControlSize;
  invalid?: boolean;
  disabled?: boolean;
  required?: boolean;
  id?: string;
  'aria-label'?: string;
}

function NativeDate({ kind, zone, size = 'md', value, onChangeText, min, max, invalid, disabled, required, id, 'aria-label': ariaLabel }:
  DateInputProps & { kind: 'datetime-local' | 'time' | 'date' }) {
  const ui = useMessages(uiMessages);
  const control = useFieldControl({ id, invalid, required, disabled, 'aria-label': ariaLabel });
  return (
    <span className="kit-date-row">
      <span className={['kit-input', `kit-size-${size}`, control.invalid && 'kit-invalid', control.disabled && 'kit-disabled'].filter(Boolean).join(' ')}>
        <Icon name={kind === 'time' ? 'time' : 'calendar'} size={size === 'sm' ? 16 : 18} />
        <input id={control.id} type={kind} value={value ?? ''} min={min} max={max} disabled={control.disabled}
          required={control.required} onChange={(e) => onChangeText?.(e.target.value)} {...control.aria} />
      </span>
      {zone && <span className="kit-zone-tag">{ui.t('timeZone', { zone })}</span>}
    </span>
  );
}

export const DateTimeInput = (props: DateInputProps) => <NativeDate kind="datetime-local" {...props} />;
export const TimeInput = (props: DateInputProps) => <NativeDate kind="time" {...props} />;
export const DateInput = (props: DateInputProps) => <NativeDate kind="date" {...props} />;

export const CODE_LENGTH = 6;

export interface CodeInputProps {
  value: string;
  onChange(code: string): void;
  /** Called when the sixth digit arrives. */
  onComplete?: (code: string) => void;
  invalid?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
  id?: string;
  /** The field's name for screen readers, where no kit field labels it. */
  label?: string;
  'aria-describedby'?: string;
}

export interface CodeInputHandle {
  focus(): void;
}

/** Keeps a text's digits, at most six. */
export const codeDigits = (text: string) => text.replace(/\D+/g, '').slice(0, CODE_LENGTH);

/**
 * The six-digit code: one text field drawn as six cells, so the caret, selection, paste and the
 * system's one-time-code filling behave as in any field; the cells only show where the caret is.
 */
export const CodeInput = forwardRef<CodeInputHandle, CodeInputProps>(function CodeInput({
  value, onChange, onComplete, invalid, disabled, autoFocus, id, label, 'aria-describedby': describedBy,
}, ref) {
  const ui = useMessages(uiMessages);
  const control = useFieldControl({ id, invalid, disabled, 'aria-label': label ?? ui.code, 'aria-describedby': describedBy });
  const input = useRef<HTMLInputElement>(null);
  const [caret, setCaret] = useState<number | null>(null);
  useImperativeHandle(ref, () => ({ focus: () => input.current?.focus() }), []);
  const digits = codeDigits(value);

  const readCaret = () => {
    const el = input.current;
    if (el && document.activeElement === el) setCaret(Math.min(el.selectionStart ?? 0, CODE_LENGTH - 1));
  };

  const change = (text: string) => {
    const next = codeDigits(text);
    if (next === digits) return;
    onChange(next);
    if (next.length === CODE_LENGTH && digits.length < CODE_LENGTH) onComplete?.(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const el = event.currentTarget;
    const at = el.selectionStart ?? 0;
    // Typing over a full field replaces the digit at the caret instead of being refused.
    if (/^\d$/.test(event.key) && !event.ctrlKey && !event.metaKey && digits.length === CODE_LENGTH && el.selectionEnd === at) {
      event.preventDefault();
      const pos = Math.min(at, CODE_LENGTH - 1);
      change(digits.slice(0, pos) + event.key + digits.slice(pos + 1));
      requestAnimationFrame(() => el.setSelectionRange(pos + 1, pos + 1));
    }
    requestAnimationFrame(readCaret);
  };

  return (
    <span className={['kit-code', control.invalid && 'kit-invalid', control.disabled && 'kit-disabled'].filter(Boolean).join(' ')}>
      <input
        ref={input}
        id={control.id}
        className="kit-code-field"
        inputMode="numeric"
        autoComplete="one-time-code"
        pattern="[0-9]*"
        maxLength={CODE_LENGTH}
        value={digits}
        disabled={control.disabled}
        autoFocus={autoFocus}
        spellCheck={false}
        onChange={(e) => change(e.target.value)}
        onPaste={(e) => {
          e.preventDefault();
          change(codeDigits(e.clipboardData.getData('text')));
        }}
        onKeyDown={onKeyDown}
        onSelect={readCaret}
        onFocus={readCaret}
        onBlur={() => setCaret(null)}
        {...control.aria}
      />
      {Array.from({ length: CODE_LENGTH }, (_, i) => (
        <span key={i} aria-hidden className={['kit-code-cell', caret === i && 'kit-code-caret', i === 2 && 'kit-code-gap'].filter(Boolean).join(' ')}>
          {digits[i] ?? ''}
        </span>
      ))}
    </span>
  );
});
