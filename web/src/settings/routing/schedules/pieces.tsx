// The schedule editor's small pieces: a time field, an intervals editor, the zone picker and the
// 24-hour track.

import { Fragment, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useMessages } from '../../../core/i18n/provider';
import { Button, IconButton } from '../../../kit/buttons';
import { Input } from '../../../kit/inputs';
import { Select, type Option } from '../../../kit/select';
import { routingMessages } from '../routingMessages';
import {
  intervalProblems, intervalsText, nextInterval, tidyTime, trackSegment, typedTime, zoneList, zoneLabel, type Interval,
  type IntervalProblem,
} from './schedule';

/** "09:00–13:00, 14:00–18:00" (the text of `intervalsText`), each range kept on one line. */
export function TimeRanges({ list }: { list: readonly Interval[] }) {
  return (
    <>
      {list.map(([start, end], i) => (
        <Fragment key={i}>{i > 0 && ', '}<span className="schedule-range">{start}–{end}</span></Fragment>
      ))}
    </>
  );
}

/** A text holding `intervalsText(list)` once, with those ranges each kept on one line. */
export function WithTimeRanges({ text, list }: { text: string; list: readonly Interval[] }) {
  const ranges = intervalsText(list);
  const at = text.indexOf(ranges);
  if (!list.length || at < 0) return <>{text}</>;
  return <>{text.slice(0, at)}<TimeRanges list={list} />{text.slice(at + ranges.length)}</>;
}

export function TimeField({ value, onChange, invalid, label, disabled }: {
  value: string;
  onChange(value: string): void;
  invalid?: boolean;
  label: string;
  disabled?: boolean;
}) {
  return (
    <Input
      className="schedule-time"
      value={value}
      maxLength={5}
      placeholder="09:00"
      inputMode="numeric"
      autoComplete="off"
      invalid={invalid}
      disabled={disabled}
      aria-label={label}
      onChangeText={(text) => onChange(typedTime(text))}
      onBlur={() => {
        const tidied = tidyTime(value);
        if (tidied !== value) onChange(tidied);
      }}
    />
  );
}

const PROBLEM_TEXT: Record<IntervalProblem, 'timeFormat' | 'timeOrder' | 'timeOverlap'> = {
  format: 'timeFormat', order: 'timeOrder', overlap: 'timeOverlap',
};

export function IntervalsEditor({ intervals, onChange, label, disabled }: {
  intervals: readonly Interval[];
  onChange(intervals: Interval[]): void;
  /** Names the rows for assistive technology (the day). */
  label: string;
  disabled?: boolean;
}) {
  const r = useMessages(routingMessages);
  const problems = intervalProblems(intervals);
  const set = (index: number, part: 0 | 1, text: string) =>
    onChange(intervals.map((interval, i) => (i === index ? (part === 0 ? [text, interval[1]] : [interval[0], text]) : interval)));
  return (
    <div className="schedule-intervals" role="group" aria-label={label}>
      {intervals.map((interval, index) => {
        const problem = problems[index];
        return (
          <div key={index} className="schedule-interval" data-invalid={problem ? '' : undefined}>
            <div className="schedule-interval-row">
              <span>{r.from}</span>
              <TimeField value={interval[0]} label={`${label}: ${r.from} ${index + 1}`} invalid={!!problem} disabled={disabled} onChange={(t) => set(index, 0, t)} />
              <span>{r.to}</span>
              <TimeField value={interval[1]} label={`${label}: ${r.to} ${index + 1}`} invalid={!!problem} disabled={disabled} onChange={(t) => set(index, 1, t)} />
              <IconButton icon="close" size="sm" label={r.removeInterval} disabled={disabled}
                onPress={() => onChange(intervals.filter((_, i) => i !== index))} />
            </div>
            {problem && <p className="schedule-problem" role="alert">{r[PROBLEM_TEXT[problem]]}</p>}
          </div>
        );
      })}
      <Button size="sm" variant="ghost" icon="plus" disabled={disabled} onPress={() => onChange([...intervals, nextInterval(intervals)])}>
        {r.addInterval}
      </Button>
    </div>
  );
}

export function TimezoneSelect({ value, onChange, disabled, invalid, id }: {
  value: string;
  onChange(zone: string): void;
  disabled?: boolean;
  invalid?: boolean;
  id?: string;
}) {
  const options = useMemo<Option[]>(() => {
    const now = Date.now();
    return zoneList(value).map((zone) => {
      const label = zoneLabel(zone, now);
      return { value: zone, label: zone.replace(/_/g, ' '), hint: label === zone ? undefined : label.slice(zone.length + 3) };
    });
  }, [value]);
  return <Select id={id} value={value} onChange={onChange} options={options} disabled={disabled} invalid={invalid} searchable />;
}

/** A day's 24-hour bar: faint marks at 6, 12 and 18 hours; invalid intervals are not drawn. */
export function Track({ intervals, offText }: { intervals: readonly Interval[]; offText: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const measure = () => setWidth(element.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const problems = intervalProblems(intervals);
  const off = intervals.length === 0;
  return (
    <div ref={ref} className="schedule-track" aria-hidden="true">
      {[6, 12, 18].filter((hour) => !(off && hour === 12)).map((hour) => (
        <span key={hour} className="schedule-mark" style={{ left: 3 + ((width - 6) * hour) / 24 }} />
      ))}
      {off && <span className="schedule-track-off">{offText}</span>}
      {width > 0 && intervals.map((interval, index) => {
        const segment = problems[index] ? null : trackSegment(width, interval);
        return segment && <span key={index} className="schedule-segment" style={{ left: segment.x, width: segment.width }} />;
      })}
    </div>
  );
}
