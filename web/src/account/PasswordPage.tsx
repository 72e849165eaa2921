// Changing the password: the current one, a new one with the rules, and its repeat. The passwords
// stay in this form's state only.

import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { api, isApiError, isHandledError, newKey, type VelmorError } from '../core/api';
import { errorRequestId, useErrorText, useMessages } from '../core/i18n';
import { PasswordRules } from '../auth/parts';
import { checkPassword, PASSWORD_MAX, weakReason } from '../auth/rules';
import { Button, Link } from '../kit/buttons';
import { Field, FormGrid } from '../kit/form';
import { Input } from '../kit/inputs';
import { Card } from '../kit/page';
import { toast } from '../kit/toast';
import { accountMessages, type AccountKey } from './messages';
import { SESSIONS_KEY } from './queries';
import '../auth/auth.css';

type Fields = 'current' | 'next' | 'repeat';
export type PasswordErrors = Partial<Record<Fields, { key: AccountKey; reason?: AccountKey }>>;

const REASONS = { length: 'weakLength', variety: 'weakVariety', email: 'weakEmail' } as const;

/** The form's checks in their order: each field shows its first problem. */
export function passwordErrors(current: string, next: string, repeat: string): PasswordErrors {
  const errors: PasswordErrors = {};
  if (current === '') errors.current = { key: 'currentRequired' };
  const failed = checkPassword(next).rules.find((rule) => !rule.ok);
  if (next === '') errors.next = { key: 'newRequired' };
  else if (failed) errors.next = { key: 'weakPassword', reason: REASONS[failed.rule] };
  else if (next === current) errors.next = { key: 'samePassword' };
  else if (repeat !== next) errors.repeat = { key: 'mismatch' };
  return errors;
}

export function PasswordPage() {
  const texts = useMessages(accountMessages);
  const errorText = useErrorText();
  const client = useQueryClient();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [strict, setStrict] = useState(false);
  const [errors, setErrors] = useState<PasswordErrors>({});
  const [busy, setBusy] = useState(false);
  const form = useRef<HTMLFormElement>(null);
  const shown = (field: Fields) => {
    const error = errors[field];
    return error && texts.t(error.key, error.reason ? { reason: texts[error.reason] } : {});
  };

  const submit = async () => {
    if (busy) return;
    setStrict(true);
    const found = passwordErrors(current, next, repeat);
    setErrors(found);
    if (Object.keys(found).length > 0) {
      form.current?.querySelector<HTMLInputElement>('[aria-invalid="true"]')?.focus();
      return;
    }
    setBusy(true);
    try {
      await api.identity.change_password({ body: { current_password: current, new_password: next } }, { idempotencyKey: newKey() });
      toast.success(texts.passwordChanged);
      setCurrent('');
      setNext('');
      setRepeat('');
      setStrict(false);
      void client.invalidateQueries({ queryKey: SESSIONS_KEY });
    } catch (error) {
      if (isApiError(error, 'invalid_credentials')) setErrors({ current: { key: 'wrongCurrent' } });
      else if (isApiError(error, 'weak_password')) {
        setErrors({ next: { key: 'weakPassword', reason: weakReason((error as VelmorError).detail) as AccountKey } });
      } else {
        setErrors({});
        if (!isHandledError(error)) toast.error(errorText(error), { requestId: errorRequestId(error) });
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card>
      <h2 className="account-card-title">{texts.passwordTitle}</h2>
      <p className="account-text">{texts.passwordLead}</p>
      <form ref={form} className="account-password" noValidate onSubmit={(event) => { event.preventDefault(); void submit(); }}>
        <FormGrid>
          <Field label={texts.currentPassword} error={shown('current')} aside={<Link to="/forgot-password">{texts.forgot}</Link>}>
            <Input type="password" revealable value={current} onChangeText={setCurrent} maxLength={PASSWORD_MAX}
              autoComplete="current-password" />
          </Field>
          <Field label={texts.newPassword} error={shown('next')}>
            <Input type="password" revealable value={next} onChangeText={setNext} maxLength={PASSWORD_MAX} autoComplete="new-password" />
          </Field>
          <PasswordRules password={next} strict={strict} />
          <Field label={texts.repeatPassword} error={shown('repeat')}>
            <Input type="password" revealable value={repeat} onChangeText={setRepeat} maxLength={PASSWORD_MAX} autoComplete="new-password" />
          </Field>
        </FormGrid>
        <div className="account-card-actions">
          <Button type="submit" variant="primary" loading={busy}>{texts.changePassword}</Button>
        </div>
      </form>
    </Card>
  );
}
