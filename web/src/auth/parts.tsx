// The pieces every sign-in screen is made of: fields, password inputs with their rules, alerts,
// the submit button with its cooldown, links between the screens, and the text of what is shown.

import {
  useCallback, useId, useState, type FormEvent, type InputHTMLAttributes, type ReactNode, type Ref,
} from 'react';
import { useErrorText, useMessages } from '../core/i18n';
import { clock } from '../core/session';
import type { Cooldown } from './cooldown';
import { fieldMessages } from './fieldMessages';
import { authMessages, type AuthKey } from './messages';
import { go } from './routing';
import { checkPassword, emailProblem, passwordProblem, PASSWORD_MAX, PASSWORD_MIN, type Shown } from './rules';

export function useAuthMessages() {
  return useMessages(authMessages);
}

/** Draws a shown message in the current language, so a language switch redraws it. */
export function useShownText(): (shown: Shown) => string {
  const m = useAuthMessages();
  const errorText = useErrorText();
  return useCallback((shown: Shown) => {
    if ('error' in shown) return errorText(shown.error);
    return m.t(shown.key, { ...shown.values, ...(shown.reason ? { reason: m.t(shown.reason) } : {}) });
  }, [m, errorText]);
}

export function useEmailProblem(): (text: string) => Shown | null {
  return emailProblem;
}

/** The check of a new password; with the address on sign-up, without it on the reset screen. */
export function usePasswordProblem(email?: string): (password: string) => Shown | null {
  return useCallback((password: string) => passwordProblem(password, email), [email]);
}

/** A form that never lets the webview send its fields anywhere, even when the handler fails. */
export function AuthForm({ onSubmit, children, label }: { onSubmit: () => void; children: ReactNode; label?: string }) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form className="auth-form" method="post" action="#" noValidate onSubmit={submit} aria-label={label}>
      {children}
    </form>
  );
}

export function CardHead({ title, lead }: { title: string; lead?: string }) {
  return (
    <header className="auth-head">
      <h1 className="auth-title">{title}</h1>
      {lead ? <p className="auth-lead">{lead}</p> : null}
    </header>
  );
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> & {
  label: string;
  value: string;
  onValue(value: string): void;
  error?: Shown | null;
  aside?: ReactNode;
  inputRef?: Ref<HTMLInputElement>;
  after?: ReactNode;
  below?: ReactNode;
};

export function Field({ label, value, onValue, error, aside, inputRef, after, below, ...rest }: InputProps) {
  const id = useId();
  const text = useShownText();
  const errorId = `${id}-error`;
  const belowId = `${id}-below`;
  const described = [error ? errorId : null, below ? belowId : null].filter(Boolean).join(' ') || undefined;
  return (
    <div className={`auth-field${error ? ' has-error' : ''}`}>
      <div className="auth-label-row">
        <label className="auth-label" htmlFor={id}>{label}</label>
        {aside}
      </div>
      <div className="auth-control">
        <input
          {...rest}
          id={id}
          ref={inputRef}
          className="auth-input"
          value={value}
          onChange={(event) => onValue(event.target.value)}
          aria-invalid={error ? true : undefined}
          aria-describedby={described}
        />
        {after}
      </div>
      {error ? <p className="auth-field-error" id={errorId}>{text(error)}</p> : null}
      {below ? <div id={belowId}>{below}</div> : null}
    </div>
  );
}

export function EmailField(props: Pick<InputProps, 'value' | 'onValue' | 'error' | 'inputRef' | 'autoFocus'>) {
  const m = useAuthMessages();
  return (
    <Field
      {...props}
      label={m.t('email')}
      type="email"
      name="email"
      autoComplete="email"
      autoCapitalize="none"
      spellCheck={false}
      inputMode="email"
    />
  );
}

type PasswordProps = Omit<InputProps, 'type' | 'after'> & { fresh?: boolean };

/** A password field that can be revealed; `fresh` for a new password. */
export function PasswordField({ fresh = false, ...props }: PasswordProps) {
  const f = useMessages(fieldMessages);
  const [shown, setShown] = useState(false);
  const hint = fresh ? { passwordrules: `minlength: ${PASSWORD_MIN}; maxlength: ${PASSWORD_MAX};` } : {};
  return (
    <Field
      {...props}
      {...hint}
      type={shown ? 'text' : 'password'}
      name={props.name ?? 'password'}
      autoComplete={fresh ? 'new-password' : 'current-password'}
      autoCapitalize="none"
      spellCheck={false}
      maxLength={PASSWORD_MAX}
      after={(
        <button
          type="button"
          className="auth-reveal"
          aria-pressed={shown}
          aria-label={shown ? f.t('hidePassword') : f.t('showPassword')}
          title={shown ? f.t('hidePassword') : f.t('showPassword')}
          onClick={() => setShown((value) => !value)}
        >
          <EyeIcon crossed={shown} />
        </button>
      )}
    />
  );
}

export function NewPasswordInput(props: Omit<PasswordProps, 'fresh'>) {
  return <PasswordField {...props} fresh />;
}

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z" fill="none" stroke="currentColor" strokeWidth="1.8" />
      <circle cx="12" cy="12" r="3" fill="none" stroke="currentColor" strokeWidth="1.8" />
      {crossed ? <path d="M4 20 20 4" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" /> : null}
    </svg>
  );
}

const RULE_TEXT = { length: 'ruleLength', email: 'ruleEmail', variety: 'ruleVariety' } as const;

/** The checklist under a new password; a rule shows as failed only after the first submit. */
export function PasswordRules({ password, email, strict }: { password: string; email?: string; strict: boolean }) {
  const m = useAuthMessages();
  const f = useMessages(fieldMessages);
  const { rules } = checkPassword(password, email);
  return (
    <div className="auth-rules">
      <p className="auth-rules-title">{m.t('rulesTitle')}</p>
      <ul>
        {rules.map(({ rule, ok }) => {
          const look = ok ? 'ok' : strict ? 'failed' : 'open';
          return (
            <li key={rule} className={`auth-rule is-${look}`}>
              <span className="auth-rule-mark" aria-hidden="true" />
              {m.t(RULE_TEXT[rule])}
              {look === 'open' ? null : <span className="auth-hidden">{` — ${f.t(ok ? 'ruleMet' : 'ruleFailed')}`}</span>}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

export type AlertTone = 'error' | 'warning' | 'note';

export function Alert({ tone, title, children }: { tone: AlertTone; title?: string; children?: ReactNode }) {
  return (
    <div className={`auth-alert is-${tone}`} role={tone === 'note' ? 'status' : 'alert'}>
      {title ? <p className="auth-alert-title">{title}</p> : null}
      {children}
    </div>
  );
}

/** The warning of an active cooldown, with the time left drawn on every tick. */
export function CooldownWarning({ cooldown, text }: { cooldown: Cooldown; text: AuthKey }) {
  const m = useAuthMessages();
  if (!cooldown.active) return null;
  return <Alert tone="warning"><p>{m.t(text, { time: clock(cooldown.left) })}</p></Alert>;
}

export function SubmitButton({ busy, cooldown, children, type = 'submit', onClick, kind = 'primary' }: {
  busy?: boolean;
  cooldown?: Cooldown;
  children: ReactNode;
  type?: 'submit' | 'button';
  onClick?: () => void;
  kind?: 'primary' | 'secondary';
}) {
  const m = useAuthMessages();
  const waiting = cooldown?.active ?? false;
  return (
    <button
      type={type}
      className={`auth-button is-${kind}`}
      disabled={busy || waiting}
      aria-busy={busy || undefined}
      onClick={onClick}
    >
      {busy ? <span className="auth-spinner" aria-hidden="true" /> : null}
      <span>{waiting ? m.t('waitButton', { time: clock(cooldown!.left) }) : children}</span>
    </button>
  );
}

/** A link between the screens: a real link for the keyboard and the screen reader, moved in-app. */
export function AuthLink({ to, state, children, className = 'auth-link' }: {
  to: string;
  state?: { email: string };
  children: ReactNode;
  className?: string;
}) {
  return (
    <a
      href={to}
      className={className}
      onClick={(event) => {
        // Every link stays in the window: no second window for a modified click.
        event.preventDefault();
        go(to, state ? { state } : undefined);
      }}
    >
      {children}
    </a>
  );
}

export function Foot({ children }: { children: ReactNode }) {
  return <p className="auth-foot">{children}</p>;
}

export function Spinner({ label }: { label: string }) {
  return (
    <div className="auth-waiting" role="status">
      <span className="auth-spinner is-large" aria-hidden="true" />
      <p>{label}</p>
    </div>
  );
}
