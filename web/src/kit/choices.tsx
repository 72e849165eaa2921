// Check boxes, switches, radio groups, tabs and segmented controls.

import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useDisabled } from './disabled';
import { useField, useFieldControl } from './field';
import { Icon } from './icons';
import { counterText } from './rules';

export interface CheckboxProps {
  checked: boolean;
  onChange(checked: boolean): void;
  indeterminate?: boolean;
  label?: ReactNode;
  hint?: ReactNode;
  invalid?: boolean;
  disabled?: boolean;
  id?: string;
  'aria-label'?: string;
}

function Toggle({ kind, checked, onChange, indeterminate, label, hint, invalid, disabled, id, 'aria-label': ariaLabel }:
  CheckboxProps & { kind: 'checkbox' | 'switch' }) {
  const control = useFieldControl({ id, invalid, disabled, 'aria-label': ariaLabel });
  const ref = useRef<HTMLInputElement>(null);
  const hintId = useId();
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = !!indeterminate && !checked;
  }, [indeterminate, checked]);
  const box = (
    <span className={`kit-${kind}-box`}>
      <input
        ref={ref}
        id={control.id}
        type="checkbox"
        role={kind === 'switch' ? 'switch' : undefined}
        checked={checked}
        disabled={control.disabled}
        onChange={() => onChange(indeterminate && !checked ? true : !checked)}
        {...control.aria}
        {...(hint ? { 'aria-describedby': [control.aria['aria-describedby'], hintId].filter(Boolean).join(' ') } : {})}
        {...(label ? { 'aria-labelledby': undefined } : {})}
      />
      {kind === 'checkbox' && <Icon name={indeterminate && !checked ? 'minus' : 'check'} size={14} strokeWidth={2.4} color="var(--on-accent)" />}
    </span>
  );
  if (!label && !hint) return <span className={['kit-toggle', control.disabled && 'kit-disabled'].filter(Boolean).join(' ')}>{box}</span>;
  return (
    <label className={['kit-toggle', control.invalid && 'kit-invalid', control.disabled && 'kit-disabled'].filter(Boolean).join(' ')} htmlFor={control.id}>
      {box}
      <span className="kit-toggle-text">
        {label && <span className="kit-toggle-label">{label}</span>}
        {hint && <span className="kit-toggle-hint" id={hintId}>{hint}</span>}
      </span>
    </label>
  );
}

export const Checkbox = (props: CheckboxProps) => <Toggle kind="checkbox" {...props} />;
export const Switch = (props: Omit<CheckboxProps, 'indeterminate'>) => <Toggle kind="switch" {...props} />;

export interface RadioOption<V extends string = string> {
  value: V;
  label: ReactNode;
  hint?: ReactNode;
  disabled?: boolean;
}

/** Next enabled index from `from` in `direction`, wrapping; -1 when none is enabled. */
export function nextEnabled(enabled: readonly boolean[], from: number, direction: 1 | -1): number {
  const n = enabled.length;
  for (let step = 1; step <= n; step++) {
    const i = (((from + direction * step) % n) + n) % n;
    if (enabled[i]) return i;
  }
  return -1;
}

export interface RadioGroupProps<V extends string> {
  value: V | null | undefined;
  onChange(value: V): void;
  options: readonly RadioOption<V>[];
  label?: string;
  direction?: 'column' | 'row';
  columns?: number;
  disabled?: boolean;
  invalid?: boolean;
}

export function RadioGroup<V extends string>({ value, onChange, options, label, direction = 'column', columns, disabled, invalid }: RadioGroupProps<V>) {
  const field = useField();
  const off = useDisabled(disabled || field?.disabled);
  const name = useId();
  const refs = useRef<(HTMLInputElement | null)[]>([]);
  const enabled = options.map((o) => !off && !o.disabled);
  const selected = options.findIndex((o) => o.value === value && enabled[options.indexOf(o)]);
  const tabStop = selected >= 0 ? selected : enabled.indexOf(true);

  const onKeyDown = (event: KeyboardEvent, index: number) => {
    const dir = event.key === 'ArrowDown' || event.key === 'ArrowRight' ? 1 : event.key === 'ArrowUp' || event.key === 'ArrowLeft' ? -1 : 0;
    if (!dir) return;
    event.preventDefault();
    const next = nextEnabled(enabled, index, dir);
    if (next < 0) return;
    refs.current[next]?.focus();
    onChange(options[next]!.value);
  };

  return (
    <div
      role="radiogroup"
      aria-label={label}
      aria-labelledby={!label && field ? field.labelId : undefined}
      aria-invalid={invalid || field?.invalid || undefined}
      aria-disabled={off || undefined}
      className={`kit-radio-group kit-radio-${direction}`}
      style={columns ? { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : undefined}
    >
      {options.map((option, i) => (
        <label key={option.value} className={['kit-toggle', !enabled[i] && 'kit-disabled'].filter(Boolean).join(' ')}>
          <span className="kit-radio-box">
            <input
              ref={(el) => { refs.current[i] = el; }}
              type="radio"
              name={name}
              value={option.value}
              checked={option.value === value}
              disabled={!enabled[i]}
              tabIndex={i === tabStop ? 0 : -1}
              onChange={() => onChange(option.value)}
              onKeyDown={(e) => onKeyDown(e, i)}
            />
          </span>
          <span className="kit-toggle-text">
            <span className="kit-toggle-label">{option.label}</span>
            {option.hint && <span className="kit-toggle-hint">{option.hint}</span>}
          </span>
        </label>
      ))}
    </div>
  );
}

export interface TabItem<V extends string = string> {
  value: V;
  label: ReactNode;
  count?: number;
  disabled?: boolean;
}

function useRovingKeys<V extends string>(items: readonly TabItem<V>[], value: V, onChange: (v: V) => void, off: boolean) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const enabled = items.map((i) => !off && !i.disabled);
  const onKeyDown = (event: KeyboardEvent, index: number) => {
    let next = -1;
    if (event.key === 'ArrowRight') next = nextEnabled(enabled, index, 1);
    else if (event.key === 'ArrowLeft') next = nextEnabled(enabled, index, -1);
    else if (event.key === 'Home') next = enabled.indexOf(true);
    else if (event.key === 'End') next = enabled.lastIndexOf(true);
    else return;
    event.preventDefault();
    if (next < 0) return;
    refs.current[next]?.focus();
    onChange(items[next]!.value);
  };
  const active = items.findIndex((i) => i.value === value);
  return { refs, onKeyDown, active: active >= 0 ? active : enabled.indexOf(true) };
}

export interface TabsProps<V extends string> {
  value: V;
  onChange(value: V): void;
  items: readonly TabItem<V>[];
  label?: string;
  tone?: 'lagoon' | 'ink';
  idPrefix?: string;
  disabled?: boolean;
}

export function Tabs<V extends string>({ value, onChange, items, label, tone = 'lagoon', idPrefix, disabled }: TabsProps<V>) {
  const off = useDisabled(disabled);
  const fallback = useId();
  const prefix = idPrefix ?? fallback;
  const { refs, onKeyDown, active } = useRovingKeys(items, value, onChange, off);
  return (
    <TabRow role="tablist" label={label} tone={tone} chosen={value}>
      {items.map((item, i) => (
        <button
          key={item.value}
          ref={(el) => { refs.current[i] = el; }}
          type="button"
          role="tab"
          id={`${prefix}-tab-${item.value}`}
          aria-controls={idPrefix ? `${prefix}-panel-${item.value}` : undefined}
          aria-selected={item.value === value}
          tabIndex={i === active ? 0 : -1}
          disabled={off || item.disabled}
          className="kit-tab"
          onClick={() => onChange(item.value)}
          onKeyDown={(e) => onKeyDown(e, i)}
        >
          {item.label}
          {item.count !== undefined && <span className="kit-tab-count">{counterText(item.count)}</span>}
        </button>
      ))}
    </TabRow>
  );
}

export interface SegmentedControlProps<V extends string> {
  value: V;
  onChange(value: V): void;
  items: readonly TabItem<V>[];
  size?: 'sm' | 'md';
  block?: boolean;
  label?: string;
  disabled?: boolean;
}

export function SegmentedControl<V extends string>({ value, onChange, items, size = 'md', block, label, disabled }: SegmentedControlProps<V>) {
  const off = useDisabled(disabled);
  const { refs, onKeyDown, active } = useRovingKeys(items, value, onChange, off);
  return (
    <div role="radiogroup" aria-label={label} className={['kit-segmented', `kit-size-${size}`, block && 'kit-block'].filter(Boolean).join(' ')}>
      {items.map((item, i) => (
        <button
          key={item.value}
          ref={(el) => { refs.current[i] = el; }}
          type="button"
          role="radio"
          aria-checked={item.value === value}
          tabIndex={i === active ? 0 : -1}
          disabled={off || item.disabled}
          className="kit-segment"
          onClick={() => onChange(item.value)}
          onKeyDown={(e) => onKeyDown(e, i)}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}

/** A row of link tabs (the page header's navigation). */
export function TabsFrame({ label, chosen, children }: { label?: string; chosen?: string; children: ReactNode }) {
  return <TabRow nav label={label} chosen={chosen}>{children}</TabRow>;
}

/** Scrolls the row (only the row: scrollIntoView would move the page too) so that its chosen tab is whole and clear of the arrows. */
function reveal(row: HTMLElement) {
  const tab = row.querySelector<HTMLElement>('[aria-selected="true"], [aria-current="page"]');
  if (!tab || row.scrollWidth <= row.clientWidth) return;
  const room = parseFloat(getComputedStyle(row).scrollPaddingInlineStart) || 0;
  const left = tab.offsetLeft;
  if (left - room < row.scrollLeft) row.scrollLeft = left - room;
  else if (left + tab.offsetWidth + room > row.scrollLeft + row.clientWidth) row.scrollLeft = left + tab.offsetWidth + room - row.clientWidth;
}

/**
 * A row of tabs that scrolls when it does not fit: a clipped edge fades and carries an arrow that
 * pages the row. The chosen tab (selected, or the current page) is brought into view when `chosen`
 * changes and when the row or its tabs change size. Keys reach every tab (arrows in a tab list, Tab
 * through links), and a focused tab scrolls clear of the arrows.
 */
export function TabRow({ nav, role, label, tone = 'lagoon', chosen, children }: {
  nav?: boolean; role?: 'tablist'; label?: string | undefined; tone?: 'lagoon' | 'ink'; chosen?: string | undefined; children: ReactNode;
}) {
  const ref = useRef<HTMLElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const watched = useRef(new Set<Element>());
  const [clip, setClip] = useState({ start: false, end: false });

  useLayoutEffect(() => {
    const row = ref.current;
    if (!row) return;
    let sizes = '';
    const update = () => {
      const rest = row.scrollWidth - row.clientWidth;
      const next = { start: row.scrollLeft > 1, end: row.scrollLeft < rest - 1 };
      setClip((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
    };
    // Sizes come from the observer, after a layout: a count arriving or a narrower window. Scrolling
    // by hand stays as it is until one of them changes.
    const resized = () => {
      const now = `${row.clientWidth} ${row.scrollWidth}`;
      if (now !== sizes) reveal(row);
      sizes = now;
      update();
    };
    observer.current = new ResizeObserver(resized);
    observer.current.observe(row);
    row.addEventListener('scroll', update, { passive: true });
    return () => {
      observer.current?.disconnect();
      observer.current = null;
      watched.current = new Set();
      row.removeEventListener('scroll', update);
    };
  }, []);

  // Tabs that come and go are watched too; a tab gone is let go.
  useLayoutEffect(() => {
    const row = ref.current;
    const sizes = observer.current;
    if (!row || !sizes) return;
    const tabs = new Set(row.children);
    for (const tab of watched.current) if (!tabs.has(tab)) sizes.unobserve(tab);
    for (const tab of tabs) if (!watched.current.has(tab)) sizes.observe(tab);
    watched.current = tabs;
  }, [children]);

  useLayoutEffect(() => {
    if (ref.current) reveal(ref.current);
  }, [chosen]);

  const page = (direction: 1 | -1) => {
    const row = ref.current;
    row?.scrollBy({ left: direction * row.clientWidth * 0.75, behavior: 'smooth' });
  };
  const arrow = (side: 'start' | 'end') => (
    // Pointer help only: keys already reach every tab, so the arrows take no focus.
    <button type="button" tabIndex={-1} aria-hidden="true" className={`kit-tabs-more kit-tabs-more-${side}`}
      onMouseDown={(event) => event.preventDefault()} onClick={() => page(side === 'start' ? -1 : 1)}>
      <Icon name={side === 'start' ? 'chevron-left' : 'chevron-right'} size={16} />
    </button>
  );
  const props = {
    ref: (el: HTMLElement | null) => { ref.current = el; },
    'aria-label': label,
    className: `kit-tabs kit-tabs-${tone}`,
  };
  return (
    <div className="kit-tab-row" data-clip-start={clip.start || undefined} data-clip-end={clip.end || undefined}>
      {nav ? <nav {...props}>{children}</nav> : <div role={role} {...props}>{children}</div>}
      {clip.start && arrow('start')}
      {clip.end && arrow('end')}
    </div>
  );
}
