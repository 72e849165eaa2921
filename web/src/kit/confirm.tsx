// Confirmations and the one-time secret dialog.

import { useCallback, useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useMessages } from '../core/i18n/provider';
import { Button, CopyButton } from './buttons';
import { Checkbox } from './choices';
import { Dialog, type DialogProps } from './dialog';
import type { Point } from './drop';
import { Field } from './form';
import type { IconName } from './icons';
import { Input } from './inputs';
import { uiMessages } from './uiMessages';

export interface ConfirmDialogProps extends Omit<DialogProps, 'children' | 'footer' | 'tone' | 'initialFocus'> {
  consequences?: ReactNode | readonly ReactNode[];
  confirmLabel: ReactNode;
  cancelLabel?: ReactNode;
  onConfirm(): unknown;
  tone?: DialogProps['tone'];
  confirmWord?: string | undefined;
  pending?: boolean | undefined;
  icon?: IconName | undefined;
  children?: ReactNode;
}

/** Whether the typed text confirms: exactly the word, once trimmed. */
export const wordMatches = (typed: string, word: string | undefined) => !word || typed.trim() === word;

export function ConfirmDialog({
  consequences, confirmLabel, cancelLabel, onConfirm, tone = 'danger', confirmWord, pending = false, children, ...dialog
}: ConfirmDialogProps) {
  const ui = useMessages(uiMessages);
  const open = dialog.drop ? dialog.drop.open : !!dialog.open;
  const close = dialog.drop ? dialog.drop.hide : dialog.onClose;
  const [typed, setTyped] = useState('');
  const [running, setRunning] = useState(false);
  // A second Enter before the first render must not run it again.
  const runningRef = useRef(false);
  const cancel = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    setTyped('');
    setRunning(false);
    runningRef.current = false;
  }, [open]);

  const busy = running || pending;
  const ready = wordMatches(typed, confirmWord);
  const confirm = async (event?: FormEvent) => {
    event?.preventDefault();
    if (runningRef.current || busy || !ready) return;
    runningRef.current = true;
    setRunning(true);
    try {
      await onConfirm();
      close?.();
    } catch {
      // The caller shows the error; the dialog stays for another try.
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const list = Array.isArray(consequences) ? consequences : consequences ? [consequences] : [];
  const formId = useId();
  return (
    <Dialog
      size="sm"
      {...dialog}
      tone={tone}
      dismissible={!busy && dialog.dismissible !== false}
      initialFocus={cancel}
      footer={(
        <>
          <Button ref={cancel} disabled={busy} onPress={() => close?.()}>{cancelLabel ?? ui.cancel}</Button>
          <Button type="submit" form={formId} variant={tone === 'danger' ? 'danger' : 'primary'} loading={busy} disabled={!ready}>
            {confirmLabel}
          </Button>
        </>
      )}
    >
      <form id={formId} className="kit-confirm" onSubmit={(e) => void confirm(e)}>
        {children}
        {list.length > 1 && <ul className="kit-confirm-list">{list.map((item, i) => <li key={i}>{item}</li>)}</ul>}
        {list.length === 1 && <p className="kit-confirm-text">{list[0]}</p>}
        {confirmWord && (
          <Field label={ui.t('confirmWord', { word: `«${confirmWord}»` })}>
            <Input value={typed} onChangeText={setTyped} autoComplete="off" spellCheck={false} readOnly={busy} />
          </Field>
        )}
      </form>
    </Dialog>
  );
}

export interface SecretDialogProps {
  open: boolean;
  onClose(): void;
  onExited?: (() => void) | undefined;
  origin?: Point | null | undefined;
  title: ReactNode;
  secret: string;
  label?: ReactNode;
  description?: ReactNode;
  /** The secret holds several values, one per line. */
  lines?: boolean;
  requireAck?: boolean;
}

export function SecretDialog({ open, onClose, onExited, origin, title, secret, label, description, lines, requireAck = true }: SecretDialogProps) {
  const ui = useMessages(uiMessages);
  const [saved, setSaved] = useState(false);
  useEffect(() => { if (open) setSaved(false); }, [open]);
  const values = lines ? secret.split(/\r?\n/).filter((line) => line !== '') : [secret];
  return (
    <Dialog
      open={open}
      onClose={onClose}
      onExited={onExited}
      origin={origin}
      title={title}
      description={description}
      dismissible={false}
      icon="lock"
      tone="warning"
      footer={<Button variant="primary" disabled={requireAck && !saved} onPress={onClose}>{ui.close}</Button>}
    >
      <div className="kit-secret">
        {label && <div className="kit-secret-label">{label}</div>}
        <div className="kit-secret-row">
          <div className={lines ? 'kit-secret-values kit-secret-lines' : 'kit-secret-values'}>
            {values.map((value, i) => <code key={i} className="kit-secret-value">{value}</code>)}
          </div>
          <CopyButton value={secret} iconOnly />
        </div>
        <p className="kit-secret-warning" role="note">{ui.secretOnce}</p>
        {requireAck && <Checkbox checked={saved} onChange={setSaved} label={ui.secretSaved} />}
      </div>
    </Dialog>
  );
}

/** Shows a secret once: it is forgotten when its dialog has finished closing. */
export function useSecretOnce(): {
  show(secret: string, origin?: Point | null): void;
  dialog: Pick<SecretDialogProps, 'open' | 'onClose' | 'onExited' | 'secret' | 'origin'>;
} {
  const [state, setState] = useState<{ secret: string; open: boolean; origin: Point | null }>({ secret: '', open: false, origin: null });
  const show = useCallback((secret: string, origin: Point | null = null) => setState({ secret, open: true, origin }), []);
  const onClose = useCallback(() => setState((s) => ({ ...s, open: false })), []);
  const onExited = useCallback(() => setState((s) => (s.open ? s : { secret: '', open: false, origin: null })), []);
  return { show, dialog: { open: state.open, onClose, onExited, secret: state.secret, origin: state.origin } };
}
