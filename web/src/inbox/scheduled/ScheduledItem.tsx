// One scheduled message with its actions, and the strip of a conversation's scheduled messages
// above the composer.

import { useState, type ReactNode } from 'react';
import { useErrorText, useFormat } from '../../core/i18n';
import { Button, ConfirmDialog, Icon, toast } from '../../kit';
import { scheduledApi, useCanManageScheduled, useReload, useScheduledAuthor, useScheduledList } from './data';
import { scheduleRefusal } from './errors';
import { sameDay, scheduledReason, shownText, soonestFirst, type ScheduledRecord } from './logic';
import { useScheduledText } from './messages';
import { ScheduleDialog } from './ScheduleDialog';
import { Strip } from './Strip';
import './scheduled.css';

export interface ScheduledItemProps {
  pid: string;
  record: ScheduledRecord;
  email?: boolean;
  /** On the project's page: the conversation cell and its link. */
  conversation?: ReactNode;
  openLink?: ReactNode;
}


export function ScheduledItem({ pid, record, email = false, conversation, openLink }: ScheduledItemProps) {
  const t = useScheduledText();
  const format = useFormat();
  const errorText = useErrorText();
  const reload = useReload(pid);
  const canManage = useCanManageScheduled()(record);
  const author = useScheduledAuthor(pid, t)(record);
  const [editing, setEditing] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [sending, setSending] = useState(false);
  const ids = { pid, cid: record.conversation_id, id: record.id };
  const at = Date.parse(record.send_at);
  const wide = conversation !== undefined;

  const refused = (error: unknown) => {
    const shown = scheduleRefusal(t, error, errorText);
    if (shown.reload) reload(record.conversation_id);
    toast.error(shown.text);
  };
  const sendNow = async () => {
    setSending(true);
    try {
      await scheduledApi.sendNow(ids);
      toast.success(t.t('toast.sentNow'));
      reload(record.conversation_id);
    } catch (error) {
      refused(error);
    } finally {
      setSending(false);
    }
  };
  const cancel = async () => {
    try {
      await scheduledApi.cancel(ids);
      toast.success(t.t('toast.cancelled'));
      reload(record.conversation_id);
    } catch (error) {
      refused(error);
      throw error;
    }
  };

  const when = <time className="sched-when" dateTime={record.send_at}>{sameDay(at, Date.now(), format.timeZone) ? format.time(at) : format.dateTime(at)}</time>;
  const body = (
    <div className="sched-text">
      <p className="sched-clamp" dir="auto">{shownText(t.t, record)}</p>
      {record.state === 'failed' && <p className="sched-failed">{t.t('row.failed', { reason: scheduledReason(t.t, record.reason) })}</p>}
    </div>
  );
  const actions = (
    <div className="sched-actions">
      {canManage && (
        <>
          <Button size="sm" variant="ghost" icon="send" onPress={sendNow} loading={sending}>{t.t('row.sendNow')}</Button>
          <Button size="sm" variant="ghost" icon="edit" onPress={() => setEditing(true)}>{t.t('row.edit')}</Button>
          <Button size="sm" variant="ghost" icon="close" onPress={() => setCancelling(true)}>{t.t('row.cancel')}</Button>
        </>
      )}
      {openLink}
    </div>
  );
  return (
    <div className={wide ? 'sched-item sched-wide' : 'sched-item'} role="listitem" data-scheduled-id={record.id}>
      {wide ? (
        <>
          {when}
          {body}
          <div className="sched-conv">{conversation}</div>
          <div className="sched-author">{author}</div>
        </>
      ) : (
        <>
          {body}
          <div className="sched-meta">
            <Icon name="clock" size={14} />
            {when}
            <span>{t.t('row.by', { name: author })}</span>
          </div>
        </>
      )}
      {actions}
      <ScheduleDialog pid={pid} cid={record.conversation_id} open={editing} onClose={() => setEditing(false)} record={record} email={email} />
      <ConfirmDialog open={cancelling} onClose={() => setCancelling(false)} title={t.t('cancel.title')} consequences={t.t('cancel.text')}
        confirmLabel={t.t('cancel.confirm')} onConfirm={cancel} />
    </div>
  );
}

export function ScheduledStrip({ pid, cid, email = false }: { pid: string; cid: string; email?: boolean }) {
  const t = useScheduledText();
  const format = useFormat();
  const list = useScheduledList(pid, cid, 'scheduled');
  const rows = soonestFirst(list.data ?? []);
  if (rows.length === 0) return null;
  const next = Date.parse(rows[0]!.send_at);
  const nextText = sameDay(next, Date.now(), format.timeZone) ? t.t('strip.nextToday', { time: format.time(next) }) : t.t('strip.next', { when: format.dateTime(next) });
  return (
    <Strip title={t.t('strip.count', { n: rows.length })} icon="clock" aside={nextText}
      labels={{ show: t.t('strip.show'), hide: t.t('strip.hide') }} initiallyOpen={false}>
      {rows.map((record) => <ScheduledItem key={record.id} pid={pid} record={record} email={email} />)}
    </Strip>
  );
}
