// The week: a time zone and each day's intervals, edited as a whole and saved as a whole.

import { useEffect, useState } from 'react';
import { useFormat, useMessages } from '../../../core/i18n/provider';
import { useAction } from '../../../core/query';
import { Button, IconButton } from '../../../kit/buttons';
import { Switch } from '../../../kit/choices';
import { Field } from '../../../kit/form';
import { SaveBar, Section } from '../../../kit/page';
import { routingKeys, routingMessages } from '../routingMessages';
import { saveWeek, type Owner } from './data';
import { IntervalsEditor, TimeRanges, TimezoneSelect, Track } from './pieces';
import {
  copyToWeekdays, DAYS, daysHaveProblems, weekBody, weekMinutes, zoneLabel, zoneList, type Day, type Week,
} from './schedule';

export interface WeekEditorProps {
  projectId: string;
  owner: Owner;
  /** The saved week, or the starting one of a new schedule. */
  week: Week;
  isNew: boolean;
  canManage: boolean;
  onDirtyChange(dirty: boolean): void;
  /** A new schedule's editor was left without saving. */
  onCancelNew?: () => void;
}

export function WeekEditor({ projectId, owner, week, isNew, canManage, onDirtyChange, onCancelNew }: WeekEditorProps) {
  const r = useMessages(routingMessages);
  const format = useFormat();
  const [draft, setDraft] = useState<Week | null>(isNew ? week : null);
  const [open, setOpen] = useState<Day | null>(null);
  const [zoneError, setZoneError] = useState(false);
  const shown = draft ?? week;
  const dirty = draft !== null;
  const problems = daysHaveProblems(shown.days);
  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);
  useEffect(() => () => onDirtyChange(false), [onDirtyChange]);

  const save = useAction((body: Week, { idempotencyKey }) => saveWeek(projectId, owner, body, idempotencyKey), {
    invalidate: [routingKeys.schedule(projectId, owner.kind, owner.id)],
    successToast: r.weekSaved,
    errors: { validation_failed: r.weekRejected },
    onSuccess: () => setDraft(null),
  });
  const edit = (next: Week) => setDraft(next);
  const setDay = (day: Day, list: Week['days'][Day]) => edit({ ...shown, days: { ...shown.days, [day]: list ?? [] } });

  const submit = () => {
    if (problems || save.isPending) return;
    if (!zoneList(null).includes(shown.timezone)) {
      setZoneError(true);
      return;
    }
    save.mutate(weekBody(shown));
  };
  const discard = () => {
    setDraft(null);
    setZoneError(false);
    if (isNew) onCancelNew?.();
  };

  let now = '';
  try {
    now = new Intl.DateTimeFormat(format.locale, { timeZone: shown.timezone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(new Date());
  } catch {
    // An unknown zone has no local time to show.
  }
  const hours = new Intl.NumberFormat(format.locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 })
    .format(weekMinutes(shown.days) / 60);
  const dayName = (day: Day) => r[`day_${day}`];

  return (
    <Section title={r.week} aside={`${zoneLabel(shown.timezone)} · ${r.t('hoursWeek', { n: hours })}`}>
      {canManage && (
        <Field label={r.timeZone} hint={`${r.zoneHint}${now ? ` · ${r.t('zoneNow', { time: now })}` : ''}`}
          error={zoneError ? r.chooseZone : undefined}>
          <TimezoneSelect value={shown.timezone} invalid={zoneError} onChange={(timezone) => { setZoneError(false); edit({ ...shown, timezone }); }} />
        </Field>
      )}
      <ul className="schedule-days">
        {DAYS.map((day) => {
          const list = shown.days[day] ?? [];
          const editing = canManage && open === day;
          return (
            <li key={day} className="schedule-day" data-day={day}>
              <div className="schedule-day-head">
                <span className="schedule-day-name">{dayName(day)}</span>
                <span className="schedule-day-hours">{list.length ? <TimeRanges list={list} /> : r.dayOff}</span>
                {canManage && (
                  <IconButton size="sm" icon="edit" aria-expanded={editing} label={r.t('editDay', { day: dayName(day) })}
                    onPress={() => setOpen(editing ? null : day)} />
                )}
              </div>
              <Track intervals={list} offText={r.dayOff} />
              {editing && (
                <div className="schedule-day-edit">
                  <Switch checked={list.length === 0} label={r.dayOff}
                    onChange={(off) => setDay(day, off ? [] : [['09:00', '18:00']])} />
                  {list.length > 0 && <IntervalsEditor label={dayName(day)} intervals={list} onChange={(next) => setDay(day, next)} />}
                  <div className="schedule-day-actions">
                    <Button size="sm" icon="copy" onPress={() => edit({ ...shown, days: copyToWeekdays(shown.days, day) })}>{r.sameOnWeekdays}</Button>
                    {list.length > 0 && <Button size="sm" variant="ghost" onPress={() => setDay(day, [])}>{r.makeDayOff}</Button>}
                  </div>
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {canManage && <p className="schedule-hint">{r.nightShiftHint}</p>}
      {canManage && dirty && (
        <SaveBar note={problems ? r.fixIntervals : r.unsaved}>
          <Button onPress={discard} disabled={save.isPending}>{isNew ? r.cancel : r.discard}</Button>
          <Button variant="primary" onPress={submit} disabled={problems} loading={save.isPending}>{r.saveWeek}</Button>
        </SaveBar>
      )}
    </Section>
  );
}
