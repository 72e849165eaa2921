// The client panel's section of the conversation's scheduled messages: the waiting ones with their
// actions, and under "Not sent" the last few that failed.

import { useErrorText } from '../../core/i18n';
import { Spinner } from '../../kit';
import { Section } from '../mail/PanelSections';
import type { PanelSectionProps } from '../viewSlots';
import { useScheduledList } from './data';
import { latestFailed, soonestFirst } from './logic';
import { useScheduledText } from './messages';
import { ScheduledItem } from './ScheduledItem';
import './scheduled.css';

export function PanelScheduled({ pid, cid, channel = null }: PanelSectionProps) {
  const t = useScheduledText();
  const errorText = useErrorText();
  const waiting = useScheduledList(pid, cid, 'scheduled');
  const failed = useScheduledList(pid, cid, 'failed');
  const email = channel === 'email';
  const rows = soonestFirst(waiting.data ?? []);
  const lost = latestFailed(failed.data ?? []);
  return (
    <Section title={t.t('panel.title')}>
      {waiting.isPending ? <Spinner /> : waiting.error ? <div className="panel-error" role="alert">{errorText(waiting.error)}</div>
        : rows.length === 0 ? <div className="panel-muted">{t.t('panel.none')}</div> : (
          <div className="sched-panel-list" role="list" aria-label={t.t('panel.title')}>
            {rows.map((record) => <ScheduledItem key={record.id} pid={pid} record={record} email={email} />)}
          </div>
        )}
      {lost.length > 0 && (
        <>
          <h4 className="panel-subtitle">{t.t('panel.failed')}</h4>
          <div className="sched-panel-list" role="list" aria-label={t.t('panel.failed')}>
            {lost.map((record) => <ScheduledItem key={record.id} pid={pid} record={record} email={email} />)}
          </div>
        </>
      )}
    </Section>
  );
}
