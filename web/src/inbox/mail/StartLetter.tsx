// "New email": starts an e-mail conversation with an address (or a contact) from a mailbox, and
// opens it with a new letter in the composer.

import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { api, fieldErrors, isApiError } from '../../core/api';
import { useErrorText } from '../../core/i18n';
import { useNavigate } from '../../core/navigation';
import { usePermissions } from '../../core/permissions';
import { useSession } from '../../core/session';
import { useAction } from '../../core/query';
import { Button, Dialog, Field, IconButton, Input, Select } from '../../kit';
import { upsertConversation } from '../data/conversations';
import { inboxKeys } from '../data/keys';
import type { Conversation } from '../data/types';
import { useInboxLookup } from '../lookup';
import { useMailText } from './messages';
import './mail.css';

/** The project's usable mailboxes: e-mail accounts that are active and not disabled. */
export function useMailboxes() {
  return useInboxLookup().accounts.filter((a) => a.channel === 'email' && a.status === 'active' && a.disabled !== true);
}

export function useCanStartLetter(contact = false): boolean {
  const perms = usePermissions();
  return perms.has('chats.messages.send') && (!contact || perms.has('crm.contacts.view'));
}

const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The address error, or null when it may be sent. */
export function addressProblem(value: string): 'start.toEmpty' | 'start.toFormat' | null {
  const trimmed = value.trim();
  if (trimmed === '') return 'start.toEmpty';
  return trimmed.length <= 128 && ADDRESS.test(trimmed) ? null : 'start.toFormat';
}

interface StartLetterProps {
  pid: string;
  contact?: { id: string; name: string } | undefined;
  onClose(): void;
}

function StartLetterDialog({ pid, contact, onClose }: StartLetterProps) {
  const t = useMailText();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const errorText = useErrorText();
  const { state } = useSession();
  const me = state.status === 'ready' ? state.info.user_id : null;
  const mailboxes = useMailboxes();
  const [address, setAddress] = useState('');
  const [mailbox, setMailbox] = useState<string | null>(mailboxes[0]?.id ?? null);
  const [tried, setTried] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [addressRefused, setAddressRefused] = useState(false);
  const start = useAction((body: Record<string, unknown>, { idempotencyKey }) =>
    api.messaging.start_conversation({ project_id: pid, body }, { idempotencyKey }) as Promise<Conversation>, {
    toastOnError: false,
    onSuccess: (conv) => {
      upsertConversation(qc, pid, me, conv);
      void qc.invalidateQueries({ queryKey: inboxKeys.lists(pid) });
      onClose();
      navigate(`/projects/${encodeURIComponent(pid)}/conversations/${encodeURIComponent(conv.id)}?letter=new`);
    },
    onError: (error) => {
      if (isApiError(error, 'validation_failed') && fieldErrors(error)['body.address']) return setAddressRefused(true);
      if (isApiError(error, 'not_supported', 'no_email', 'conversation_not_visible')) {
        return setRefusal(t.t(`start.${(error as { code: string }).code}` as 'start.no_email'));
      }
      if (isApiError(error, 'not_found')) return setRefusal(t.t(contact ? 'start.contactNotFound' : 'start.mailboxNotFound'));
      setRefusal(errorText(error));
    },
  });
  const problem = contact ? null : addressProblem(address);
  const submit = () => {
    setTried(true);
    setRefusal(null);
    setAddressRefused(false);
    if (problem || !mailbox) return;
    start.mutate(contact ? { account_id: mailbox, contact_id: contact.id } : { account_id: mailbox, address: address.trim() });
  };
  const addressError = tried && problem ? t.t(problem) : addressRefused ? t.t('start.toFormat') : null;
  return (
    <Dialog open onClose={onClose} title={contact ? t.t('start.titleContact', { name: contact.name }) : t.t('start.title')}
      description={contact ? t.t('start.contactHint') : undefined}
      footer={<><Button variant="secondary" onPress={onClose}>{t.t('common.cancel')}</Button>
        <Button loading={start.isPending} disabled={!mailbox} onPress={submit}>{t.t('start.submit')}</Button></>}>
      <form className="mail-start" onSubmit={(event) => { event.preventDefault(); submit(); }} noValidate>
        {!contact && (
          <Field label={t.t('start.to')} required hint={t.t('start.toHint')} error={addressError}>
            <Input type="email" value={address} maxLength={254} autoFocus onChangeText={setAddress} />
          </Field>
        )}
        {mailboxes.length === 0 ? <div className="mail-error">{t.t('start.noMailbox')}</div> : (
          <Field label={t.t('start.mailbox')} hint={mailboxes.length > 1 ? t.t('start.mailboxHint') : undefined}>
            <Select value={mailbox} onChange={setMailbox} options={mailboxes.map((m) => ({ value: m.id, label: m.title || m.id }))} />
          </Field>
        )}
        {refusal && <div className="mail-error" role="alert">{refusal}</div>}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}

/** "New email" in the inbox header, or "Write an email" for a contact; hidden when not allowed. */
export function StartLetterButton({ pid, contact }: { pid: string; contact?: { id: string; name: string } }) {
  const t = useMailText();
  const allowed = useCanStartLetter(!!contact);
  const mailboxes = useMailboxes();
  const [open, setOpen] = useState(false);
  if (!allowed || (mailboxes.length === 0 && !open)) return null;
  return (
    <>
      {contact ? <Button size="sm" variant="secondary" icon="send" onPress={() => setOpen(true)}>{t.t('start.fromContact')}</Button>
        : <IconButton icon="edit" variant="secondary" label={t.t('start.button')} onPress={() => setOpen(true)} />}
      {open && <StartLetterDialog pid={pid} contact={contact} onClose={() => setOpen(false)} />}
    </>
  );
}
