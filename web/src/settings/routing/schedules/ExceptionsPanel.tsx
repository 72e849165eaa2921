// Exceptions on dates: a month calendar in the schedule's zone, the list, and the dialog that sets one.

import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { isApiError } from '../../../core/api';
import { useI18nContext, useMessages } from '../../../core/i18n/provider';
import { useAction } from '../../../core/query';
import { Button, IconButton } from '../../../kit/buttons';
import { RadioGroup } from '../../../kit/choices';
import { Dialog } from '../../../kit/dialog';
import { Field } from '../../../kit/form';
import { DateInput, Textarea } from '../../../kit/inputs';
import { Section } from '../../../kit/page';
import { toast } from '../../../kit/toast';
import { routingKeys, routingMessages } from '../routingMessages';
import { saveException, type Owner } from './data';
import { IntervalsEditor, TimeRanges, WithTimeRanges } from './pieces';
import {
  hoursOn, intervalProblems, intervalsText, isDate, isZone, monthGrid, normalizeIntervals, todayIn, tomorrowIn,
  weekdayOf, zoneLabel, type Interval, type Schedule,
} from './schedule';

const NOTE_MAX = 200;
const PAST_SHOWN = 3;

function useDateText() {
  const { locale } = useI18nContext();
  // The dates are calendar dates already in the schedule's zone: read them as UTC.
  const long = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  const weekday = new Intl.DateTimeFormat(locale, { weekday: 'short', timeZone: 'UTC' });
  return {
    date: (date: string) => long.format(new Date(`${date}T00:00:00Z`)),
    day: (date: string) => `${long.format(new Date(`${date}T00:00:00Z`))}, ${weekday.format(new Date(`${date}T00:00:00Z`))}`,
    month: (year: number, month: number) => new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric', timeZone: 'UTC' })
      .format(new Date(Date.UTC(year, month - 1, 1))),
    weekdays: Array.from({ length: 7 }, (_, i) => weekday.format(new Date(Date.UTC(2024, 0, 1 + i)))),
  };
}

export function ExceptionsPanel({ projectId, owner, schedule, canManage }: {
  projectId: string;
  owner: Owner;
  schedule: Schedule;
  canManage: boolean;
}) {
  const r = useMessages(routingMessages);
  const texts = useDateText();
  const zone = isZone(schedule.week.timezone) ? schedule.week.timezone : 'UTC';
  const today = todayIn(zone);
  const [shown, setShown] = useState(() => ({ year: Number(today.slice(0, 4)), month: Number(today.slice(5, 7)) }));
  const [editing, setEditing] = useState<{ date: string | null } | null>(null);
  const move = (by: number) => setShown(({ year, month }) => {
    const index = year * 12 + month - 1 + by;
    return { year: Math.floor(index / 12), month: (index % 12) + 1 };
  });
  const dates = Object.keys(schedule.exceptions).sort();
  const upcoming = dates.filter((date) => date >= today);
  const past = dates.filter((date) => date < today).slice(-PAST_SHOWN).reverse();

  const status = (date: string) =>
    date in schedule.exceptions ? 'exception' : (schedule.week.days[weekdayOf(date)] ?? []).length ? 'working' : 'off';
  const statusText = { exception: r.exception, working: r.working, off: r.dayOff };

  return (
    <Section title={r.exceptions} aside={canManage && (
      <Button size="sm" icon="plus" onPress={() => setEditing({ date: null })}>{r.addException}</Button>
    )}>
      <div className="schedule-calendar">
        <div className="schedule-calendar-head">
          <IconButton icon="chevron-left" size="sm" label={r.previousMonth} onPress={() => move(-1)} />
          <span className="schedule-month" aria-live="polite">{texts.month(shown.year, shown.month)}</span>
          <IconButton icon="chevron-right" size="sm" label={r.nextMonth} onPress={() => move(1)} />
        </div>
        <table className="schedule-month-grid" role="grid" aria-label={texts.month(shown.year, shown.month)}>
          <thead><tr>{texts.weekdays.map((day) => <th key={day} scope="col">{day}</th>)}</tr></thead>
          <tbody>
            {monthGrid(shown.year, shown.month).map((week, row) => (
              <tr key={row}>
                {week.map((date, col) => (
                  <td key={col}>
                    {date && (
                      <button
                        type="button"
                        className="schedule-date"
                        data-status={status(date)}
                        data-today={date === today || undefined}
                        data-date={date}
                        aria-current={date === today ? 'date' : undefined}
                        aria-label={`${texts.day(date)}: ${statusText[status(date)]}`}
                        disabled={!canManage}
                        onClick={() => setEditing({ date })}
                      >
                        {Number(date.slice(8))}
                      </button>
                    )}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {dates.length === 0 ? <p className="schedule-hint">{r.noExceptions}</p> : (
        <ul className="schedule-exceptions" aria-label={r.exceptions}>
          {[...upcoming, ...past].map((date) => {
            const list = schedule.exceptions[date]!;
            return (
              <li key={date} className="schedule-exception" data-past={date < today || undefined}>
                <span className="schedule-exception-date">{texts.day(date)}</span>
                <span>{list.length ? <>{r.specialHours} <TimeRanges list={list} /></> : r.dayOff}</span>
                {canManage && <IconButton icon="edit" size="sm" label={texts.date(date)} onPress={() => setEditing({ date })} />}
              </li>
            );
          })}
        </ul>
      )}
      <p className="schedule-hint">{r.exceptionsNote}</p>
      <ExceptionDialog
        open={editing !== null}
        onClose={() => setEditing(null)}
        projectId={projectId}
        owner={owner}
        schedule={schedule}
        date={editing?.date ?? null}
        zone={zone}
      />
    </Section>
  );
}

function ExceptionDialog({ open, onClose, projectId, owner, schedule, date, zone }: {
  open: boolean;
  onClose(): void;
  projectId: string;
  owner: Owner;
  schedule: Schedule;
  /** The day, or null to choose one. */
  date: string | null;
  zone: string;
}) {
  const r = useMessages(routingMessages);
  const texts = useDateText();
  const client = useQueryClient();
  const key = routingKeys.schedule(projectId, owner.kind, owner.id);
  const [day, setDay] = useState('');
  const [off, setOff] = useState(false);
  const [intervals, setIntervals] = useState<Interval[]>([]);
  const [note, setNote] = useState('');
  const [checked, setChecked] = useState(false);
  const [rejected, setRejected] = useState(false);
  const [opened, setOpened] = useState<string | null | undefined>(undefined);

  // Each opening starts from the day's exception, else its week's hours, else 10:00–16:00.
  const start = (chosen: string) => {
    const existing = schedule.exceptions[chosen];
    const hours = existing ?? schedule.week.days[weekdayOf(chosen)] ?? [];
    setDay(chosen);
    setOff(existing !== undefined && existing.length === 0);
    setIntervals(hours.length ? hours.map((i) => [...i] as Interval) : [['10:00', '16:00']]);
    setRejected(false);
  };
  if (open && opened !== date) {
    setOpened(date);
    setNote('');
    setChecked(false);
    start(date ?? tomorrowIn(zone));
  }
  if (!open && opened !== undefined) setOpened(undefined);

  const save = useAction((body: { day: string; intervals: Interval[]; note: string | null }, { idempotencyKey }) =>
    saveException(projectId, owner, body.day, { intervals: body.intervals, note: body.note }, idempotencyKey), {
    invalidate: [key],
    successToast: r.exceptionSaved,
    toastOnError: false,
    onSuccess: onClose,
    onError(error) {
      if (isApiError(error, 'not_found')) {
        toast.error(r.setWeekFirst);
        onClose();
        void client.invalidateQueries({ queryKey: key });
      } else if (isApiError(error, 'validation_failed')) {
        setRejected(true);
      } else {
        toast.error(r.weekRejected);
      }
    },
  });

  const validDay = isDate(day);
  const problems = off ? [] : intervalProblems(intervals);
  const errors = {
    day: checked && !validDay ? r.chooseDate : undefined,
    note: note.length > NOTE_MAX ? r.noteTooLong : undefined,
    intervals: checked && !off && intervals.length === 0 ? r.needInterval : rejected ? r.weekRejected : undefined,
  };
  const send = (body: Interval[]) => save.mutate({ day, intervals: body, note: note.trim() || null });
  const submit = () => {
    setChecked(true);
    if (!validDay || note.length > NOTE_MAX || (!off && (intervals.length === 0 || problems.some(Boolean)))) return;
    send(off ? [] : normalizeIntervals(intervals));
  };
  const week = validDay ? schedule.week.days[weekdayOf(day)] ?? [] : [];
  const exists = validDay && day in schedule.exceptions;

  return (
    <Dialog
      open={open}
      onClose={onClose}
      dismissible={!save.isPending}
      title={date ? r.t('exceptionFor', { date: texts.date(date) }) : r.dateException}
      description={(
        <>
          {zoneLabel(zone)}
          {validDay && (
            <>{zoneLabel(zone) && ' · '}{week.length ? <WithTimeRanges text={r.t('byWeek', { hours: intervalsText(week) })} list={week} /> : r.byWeekOff}</>
          )}
        </>
      )}
      footer={(
        <>
          {exists && (
            <Button onPress={() => send(hoursOn({ week: schedule.week, exceptions: {} }, day))} disabled={save.isPending}>{r.restoreWeek}</Button>
          )}
          <Button onPress={onClose} disabled={save.isPending}>{r.cancel}</Button>
          <Button variant="primary" onPress={submit} loading={save.isPending}>{r.saveException}</Button>
        </>
      )}
    >
      <div className="schedule-exception-form">
        {!date && (
          <Field label={r.date} error={errors.day} required>
            <DateInput value={day} onChangeText={(text) => { if (isDate(text)) start(text); else setDay(text); }} />
          </Field>
        )}
        <Field label={r.howWeWork}>
          <RadioGroup value={off ? 'off' : 'hours'} onChange={(v) => setOff(v === 'off')} direction="row"
            options={[{ value: 'off', label: r.dayOff }, { value: 'hours', label: r.specialHours }]} />
        </Field>
        {!off && (
          <Field label={r.specialHours} error={errors.intervals}>
            <IntervalsEditor label={r.specialHours} intervals={intervals} onChange={(next) => { setIntervals(next); setRejected(false); }} />
          </Field>
        )}
        <Field label={r.note} hint={r.noteHint} error={errors.note} optional aside={`${note.length}/${NOTE_MAX}`}>
          <Textarea value={note} onChangeText={setNote} minRows={2} />
        </Field>
      </div>
    </Dialog>
  );
}
