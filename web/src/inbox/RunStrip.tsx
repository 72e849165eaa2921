// The strip of an automation scenario running in the conversation, with "Stop".

import { useQueryClient } from '@tanstack/react-query';
import { api } from '../core/api';
import { useFormat, type Formatters } from '../core/i18n';
import { usePermissions } from '../core/permissions';
import { useAction } from '../core/query';
import { Button, Tooltip } from '../kit';
import type { ConversationRun } from './data/extras';
import { inboxKeys } from './data/keys';
import { useInboxText, type InboxText } from './messages';

/** The clock time when `iso` is today, else the day (lower-cased when it has no digits), a comma and the time. */
export function wakeText(fmt: Formatters, iso: string, now = Date.now()): string {
  const at = new Date(iso);
  if (fmt.day(at) === fmt.day(now)) return fmt.time(at);
  const day = fmt.day(at);
  return `${/\d/.test(day) ? day : day.toLocaleLowerCase()}, ${fmt.time(at)}`;
}

export function runStateText(t: InboxText, fmt: Formatters, run: Pick<ConversationRun, 'wait' | 'wake_at' | 'member_reply'>, now = Date.now()): string {
  const wake = run.wake_at && Number.isFinite(Date.parse(run.wake_at)) ? wakeText(fmt, run.wake_at, now) : null;
  let text: string;
  if (run.wait === 'answer') text = wake ? t.t('run.answerUntil', { time: wake }) : t.t('run.answer');
  else if (run.wait === 'pause') text = wake ? t.t('run.pauseUntil', { time: wake }) : t.t('run.pause');
  else if (run.wait === 'approval') text = t.t('run.approval');
  else text = t.t('run.working');
  return run.member_reply === 'continue' ? `${text} · ${t.t('run.continue')}` : text;
}

export function useStopRun(pid: string, cid: string) {
  const t = useInboxText();
  const qc = useQueryClient();
  return useAction<void, unknown>((_, options) => api.automation.stop_conversation_run({ project_id: pid, conversation_id: cid }, options), {
    successToast: t.t('run.stopped'),
    onSuccess: () => qc.setQueryData(inboxKeys.run(pid, cid), null),
    invalidate: [inboxKeys.runs(pid, cid)],
  });
}

export function RunStrip({ pid, cid, run, moving }: { pid: string; cid: string; run: ConversationRun; moving: boolean }) {
  const t = useInboxText();
  const fmt = useFormat();
  const perms = usePermissions();
  const stop = useStopRun(pid, cid);
  return (
    <div className="dialog-strip dialog-run" role="status">
      <span className="dialog-run-text">
        <b>{t.t('run.running', { name: run.flow_name })}</b> {runStateText(t, fmt, run)}
      </span>
      {perms.has('chats.messages.send') && (
        <Tooltip content={t.t('run.stopHint')}>
          <Button size="sm" variant="secondary" disabled={moving} loading={stop.isPending} onPress={() => stop.mutate()}>{t.t('run.stop')}</Button>
        </Tooltip>
      )}
    </div>
  );
}
