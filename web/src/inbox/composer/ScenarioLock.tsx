// A scenario paused in the conversation holds the field: a message would break its logic mid-way.

import { useFormat } from '../../core/i18n';
import { usePermissions } from '../../core/permissions';
import { Button, Icon } from '../../kit';
import type { ConversationRun } from '../data/extras';
import { useStopRun, wakeText } from '../RunStrip';
import { useComposerText } from './messages';

export function ScenarioLock({ pid, cid, run, moving }: { pid: string; cid: string; run: ConversationRun; moving: boolean }) {
  const t = useComposerText();
  const format = useFormat();
  const permissions = usePermissions();
  const stop = useStopRun(pid, cid);
  const wake = run.wake_at && Number.isFinite(Date.parse(run.wake_at)) ? wakeText(format, run.wake_at) : null;
  return (
    <div className="composer-lock" role="status">
      <Icon name="lock" size={18} />
      <div className="composer-lock-text">
        <strong>{wake ? t.t('run.pausedUntil', { name: run.flow_name, time: wake }) : t.t('run.paused', { name: run.flow_name })}</strong>
        <span>{t.t('run.pausedText')}</span>
      </div>
      {permissions.has('chats.messages.send') && (
        <Button size="sm" variant="secondary" disabled={moving} loading={stop.isPending} onPress={() => stop.mutate()}>{t.t('run.stop')}</Button>
      )}
    </div>
  );
}
