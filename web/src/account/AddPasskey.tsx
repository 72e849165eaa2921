// Adding a passkey (browsers only): a name, the server's creation options, the platform's new
// credential, then the server's check. The platform's refusals get their own texts.

import { useState } from 'react';
import { api, isApiError, isHandledError, newKey } from '../core/api';
import { authMessages, errorRequestId, useErrorText, useMessages } from '../core/i18n';
import { createPasskey } from '../core/session';
import { Button } from '../kit/buttons';
import { Dialog } from '../kit/dialog';
import { Field } from '../kit/form';
import { Input } from '../kit/inputs';
import { Banner } from '../kit/states';
import { toast } from '../kit/toast';
import { accountMessages } from './messages';
import { PASSKEY_NAME_MAX, passkeyNameProblem } from './rules';

type AuthText = 'passkeyNameRequired' | 'passkeyNameLong' | 'passkeyCancelled' | 'passkeyExists' | 'passkeySecurity' | 'passkeyFailed';

/** The text for what the platform threw while making the credential. */
export function platformRefusal(error: unknown): AuthText | null {
  if (!(error instanceof DOMException)) return null;
  if (error.name === 'NotAllowedError' || error.name === 'AbortError') return 'passkeyCancelled';
  if (error.name === 'InvalidStateError') return 'passkeyExists';
  if (error.name === 'SecurityError') return 'passkeySecurity';
  return 'passkeyFailed';
}

export function AddPasskey({ open, onClose, onAdded }: { open: boolean; onClose(): void; onAdded(): void }) {
  const texts = useMessages(accountMessages);
  const auth = useMessages(authMessages);
  const errorText = useErrorText();
  const [name, setName] = useState('');
  const [nameError, setNameError] = useState<AuthText | null>(null);
  const [refusal, setRefusal] = useState<AuthText | null>(null);
  const [busy, setBusy] = useState(false);

  const close = () => {
    if (busy) return;
    setName('');
    setNameError(null);
    setRefusal(null);
    onClose();
  };
  const submit = async () => {
    const problem = passkeyNameProblem(name);
    setNameError(problem);
    setRefusal(null);
    if (problem || busy) return;
    setBusy(true);
    try {
      const options = await api.identity.passkey_register_options(undefined, { idempotencyKey: newKey() });
      const credential = await createPasskey(options);
      await api.identity.passkey_register({ body: { credential, name: name.trim() } }, { idempotencyKey: newKey() });
      setBusy(false);
      setName('');
      onAdded();
      return;
    } catch (error) {
      const platform = platformRefusal(error);
      if (platform) setRefusal(platform);
      else if (isApiError(error, 'conflict')) setRefusal('passkeyExists');
      else if (!isHandledError(error)) toast.error(errorText(error), { requestId: errorRequestId(error) });
    }
    setBusy(false);
  };

  return (
    <Dialog
      open={open}
      onClose={close}
      size="sm"
      title={texts.passkeyDialogTitle}
      description={auth.passkeyCreateHint}
      dismissible={!busy}
      footer={(
        <>
          <Button disabled={busy} onPress={close}>{texts.close}</Button>
          <Button type="submit" form="add-passkey" variant="primary" loading={busy}>{texts.passkeyAdd}</Button>
        </>
      )}
    >
      <form id="add-passkey" noValidate onSubmit={(event) => { event.preventDefault(); void submit(); }}>
        {/* The field takes more than the limit, so that a long name is told rather than cut. */}
        <Field label={auth.passkeyNameLabel} hint={auth.passkeyNameHint} error={nameError && auth[nameError]}>
          <Input value={name} onChangeText={setName} maxLength={PASSKEY_NAME_MAX * 2} autoFocus autoComplete="off" />
        </Field>
        {refusal && <div className="account-refusal"><Banner tone="danger">{auth[refusal]}</Banner></div>}
      </form>
    </Dialog>
  );
}
