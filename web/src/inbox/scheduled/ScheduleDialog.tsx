// "Schedule sending" and "Edit scheduled message": the local time and the text, checked here and
// by the server; while editing, "Send now" sends the message at once.

import { useEffect, useMemo, useRef, useState } from 'react';
import { fieldErrors, isApiError } from '../../core/api';
import { useErrorText, useFormat, useI18nContext } from '../../core/i18n';
import { Banner, Button, DateTimeInput, Dialog, Field, FormGrid, Textarea, toast } from '../../kit';
import { isNetworkFailure } from '../composer/send';
import { scheduledApi, useReload } from './data';
import { scheduleRefusal } from './errors';
import {
  checkSchedule, defaultSendAt, instantOf, localOf, ScheduleKey, SCHEDULE_MAX_TEXT, sendAtOf, type ScheduledRecord, type ScheduleProblem,
} from './logic';
import { useScheduledText } from './messages';

export interface ScheduleDialogProps {
  pid: string;
  cid: string;
  open: boolean;
  onClose(): void;
  /** The message being edited; none for a new one. */
  record?: ScheduledRecord | null;
  /** The composer's text, for a new one. */
  initialText?: string;
  email?: boolean;
  /** After a new message was scheduled: the composer empties its field. */
  onScheduled?(): void;
  now?: () => number;
  newId?: () => string;
}

export function ScheduleDialog({
  pid, cid, open, onClose, record, initialText = '', email = false, onScheduled, now = Date.now, newId = () => crypto.randomUUID(),
}: ScheduleDialogProps) {
  const t = useScheduledText();
  const format = useFormat();
  const { timeZone } = useI18nContext();
  const errorText = useErrorText();
  const reload = useReload(pid);
  const [when, setWhen] = useState('');
  const [text, setText] = useState('');
  const [problems, setProblems] = useState<{ time?: ScheduleProblem; text?: ScheduleProblem }>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState<'save' | 'now' | null>(null);
  const key = useRef<ScheduleKey | null>(null);

  // Each opening starts afresh, with a new client id.
  useEffect(() => {
    if (!open) return;
    setWhen(localOf(record ? Date.parse(record.send_at) : defaultSendAt(now()), timeZone));
    setText(record ? record.text ?? '' : initialText);
    setProblems({});
    setFormError(null);
    key.current = new ScheduleKey(newId, isNetworkFailure);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const earliest = useMemo(() => (open ? localOf(now() + 60_000, timeZone) : ''), [open, timeZone, now]);
  const ids = record ? { pid, cid, id: record.id } : null;

  const refused = (error: unknown) => {
    const shown = scheduleRefusal(t, error, errorText);
    if (shown.reload) reload(cid);
    if (isApiError(error, 'validation_failed')) {
      const fields = fieldErrors(error);
      if ('text' in fields) setProblems({ text: text.trim() === '' ? 'text.required' : 'text.long' });
      else setProblems({ time: 'time.range' });
      return;
    }
    setFormError(shown.text);
  };

  const save = async () => {
    const at = instantOf(when, timeZone);
    const found = checkSchedule(at, text, now());
    setProblems(found);
    setFormError(null);
    if (found.time || found.text) return;
    const sendAt = sendAtOf(when, timeZone)!;
    setBusy('save');
    try {
      if (ids && record) {
        const answer = await scheduledApi.reschedule(ids, { send_at: sendAt, ...(text !== (record.text ?? '') ? { text } : {}) });
        toast.success(t.t('toast.rescheduled', { when: format.dateTime(answer?.send_at ?? sendAt) }));
      } else {
        const answer = await scheduledApi.schedule(pid, cid, { client_id: key.current!.id, text, send_at: sendAt });
        toast.success(t.t('toast.scheduled', { when: format.dateTime(answer?.send_at ?? sendAt) }));
        onScheduled?.();
      }
      reload(cid);
      onClose();
    } catch (error) {
      key.current?.failed(error);
      refused(error);
    } finally {
      setBusy(null);
    }
  };

  const sendNow = async () => {
    if (!ids) return;
    setBusy('now');
    setFormError(null);
    try {
      await scheduledApi.sendNow(ids);
      toast.success(t.t('toast.sentNow'));
      reload(cid);
      onClose();
    } catch (error) {
      refused(error);
    } finally {
      setBusy(null);
    }
  };

  return (
    <Dialog
      open={open}
      onClose={onClose}
      title={t.t(record ? 'dialog.editTitle' : 'dialog.title')}
      icon="clock"
      footer={(
        <>
          <Button variant="secondary" onPress={onClose}>{t.t('dialog.cancel')}</Button>
          {record && <Button variant="secondary" onPress={sendNow} loading={busy === 'now'} disabled={busy !== null}>{t.t('dialog.sendNow')}</Button>}
          <Button variant="primary" onPress={save} loading={busy === 'save'} disabled={busy !== null}>{t.t(record ? 'dialog.save' : 'dialog.submit')}</Button>
        </>
      )}
    >
      <FormGrid>
        {formError && <Banner tone="danger">{formError}</Banner>}
        {email && <Banner tone="info">{t.t('dialog.email')}</Banner>}
        <Field label={t.t('dialog.when')} hint={t.t('dialog.whenHint', { zone: timeZone })} error={problems.time ? t.t(problems.time) : undefined} required>
          <DateTimeInput value={when} min={earliest} onChangeText={setWhen} invalid={!!problems.time} />
        </Field>
        <Field label={t.t('dialog.text')} hint={t.t('dialog.textHint')} error={problems.text ? t.t(problems.text) : undefined} required>
          <Textarea value={text} onChangeText={setText} maxLength={SCHEDULE_MAX_TEXT} minRows={4} maxRows={10} invalid={!!problems.text} />
        </Field>
      </FormGrid>
    </Dialog>
  );
}
