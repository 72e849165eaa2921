// Form layout: fields, groups, grids, and finding the field that needs fixing.

import {
  Children, isValidElement, useEffect, useId, useMemo, useRef, type MouseEvent, type ReactNode,
} from 'react';
import { useMessages } from '../core/i18n/provider';
import { Fieldset, useDisabled } from './disabled';
import { FieldContext, type FieldContextValue } from './field';
import { Icon } from './icons';
import { useIsMobile } from './media';
import { uiMessages } from './uiMessages';

// Fields that show an error, in the order they registered.
const invalidFields: HTMLElement[] = [];

function scrollParent(element: HTMLElement): HTMLElement {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if ((overflowY === 'auto' || overflowY === 'scroll') && at.scrollHeight > at.clientHeight) return at;
  }
  return document.scrollingElement as HTMLElement ?? document.documentElement;
}

const SHOW_DELAY_MS = 60;
const SHOW_TRIES = 6;
const SHOW_MARGIN = 16;

/** Scrolls the topmost invalid field of the most recent scrolling area into view. */
export function showInvalidField(): void {
  let tries = 0;
  const attempt = () => {
    tries++;
    const latest = invalidFields.filter((f) => f.isConnected).at(-1);
    if (!latest) {
      if (tries < SHOW_TRIES) setTimeout(attempt, SHOW_DELAY_MS);
      return;
    }
    const area = scrollParent(latest);
    const top = invalidFields
      .filter((f) => f.isConnected && scrollParent(f) === area)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)[0]!;
    top.style.scrollMarginTop = top.style.scrollMarginBottom = `${SHOW_MARGIN}px`;
    top.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  };
  setTimeout(attempt, SHOW_DELAY_MS);
}

export interface FieldProps {
  label?: ReactNode;
  lead?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  optional?: boolean;
  disabled?: boolean;
  id?: string;
  /** The control before the label (check boxes). */
  inline?: boolean;
  aside?: ReactNode;
  className?: string;
  children: ReactNode;
}

function FieldFrame({ group, label, lead, hint, error, required = false, optional, disabled: own, id, inline, aside, className, children }:
  FieldProps & { group: boolean }) {
  const ui = useMessages(uiMessages);
  const autoId = useId();
  const controlId = id ?? `${autoId}-control`;
  const labelId = `${autoId}-label`;
  const hintId = hint ? `${autoId}-hint` : undefined;
  const errorId = error ? `${autoId}-error` : undefined;
  const disabled = useDisabled(own);
  const root = useRef<HTMLDivElement>(null);
  const invalid = !!error;

  useEffect(() => {
    const element = root.current;
    if (!invalid || !element) return undefined;
    invalidFields.push(element);
    return () => {
      const at = invalidFields.indexOf(element);
      if (at >= 0) invalidFields.splice(at, 1);
    };
  }, [invalid]);

  const value = useMemo<FieldContextValue>(() => ({
    id: controlId,
    labelId,
    hintId,
    errorId,
    label: typeof label === 'string' ? label : undefined,
    hint: typeof hint === 'string' ? hint : undefined,
    invalid,
    required,
    disabled,
    group,
  }), [controlId, labelId, hintId, errorId, label, hint, invalid, required, disabled, group]);

  // The label focuses its control, or toggles a check box or switch.
  const pressLabel = (event: MouseEvent) => {
    if (group) return;
    event.preventDefault();
    // A control may carry an id of its own.
    const control = (document.getElementById(controlId)
      ?? root.current?.querySelector('input:not([type=hidden]), textarea, select, button, [tabindex]:not([tabindex="-1"])')) as HTMLInputElement | null;
    if (!control || control.disabled) return;
    if (control instanceof HTMLInputElement && (control.type === 'checkbox' || control.type === 'radio')) control.click();
    else control.focus();
  };

  const labelText = label && (
    <span className="kit-field-label-text">
      {label}
      {optional && <span className="kit-field-optional"> · {ui.optional}</span>}
      {required && <span className="kit-field-required" aria-hidden="true"> *</span>}
    </span>
  );
  const labelRow = (label || aside || lead) && (
    <div className="kit-field-row">
      {lead}
      {label && (group
        ? <span id={labelId} className="kit-field-label">{labelText}</span>
        : <label id={labelId} htmlFor={controlId} className="kit-field-label" onClick={pressLabel}>{labelText}</label>)}
      {aside && <span className="kit-field-aside">{aside}</span>}
    </div>
  );
  const notes = (
    <>
      {error && <p id={errorId} className="kit-field-error" role="alert"><Icon name="error" size={14} color="currentColor" />{error}</p>}
      {hint && <p id={hintId} className="kit-field-hint">{hint}</p>}
    </>
  );
  const body = <FieldContext.Provider value={value}>{group ? <Fieldset disabled={disabled}>{children}</Fieldset> : children}</FieldContext.Provider>;
  const classes = ['kit-field', inline && 'kit-field-inline', invalid && 'kit-invalid', disabled && 'kit-disabled', className].filter(Boolean).join(' ');
  if (group) {
    return (
      <div ref={root} className={classes} role="group" aria-labelledby={label ? labelId : undefined}
        aria-describedby={[errorId, hintId].filter(Boolean).join(' ') || undefined}>
        {labelRow}{notes}{body}
      </div>
    );
  }
  if (inline) {
    return <div ref={root} className={classes}><div className="kit-field-inline-row">{body}{labelRow}</div>{notes}</div>;
  }
  return <div ref={root} className={classes}>{labelRow}{notes}{body}</div>;
}

export const Field = (props: FieldProps) => <FieldFrame group={false} {...props} />;
/** A labelled group of controls; disabled makes it a disabled scope. */
export const FieldGroup = (props: FieldProps) => <FieldFrame group {...props} />;

/** A child of a `FormGrid` that takes a whole row. */
export function FormWide({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

/** Rows of a grid: each ordinary child fills the next cell; a wide child takes a row of its own. */
export function gridRows(kinds: readonly ('cell' | 'wide')[], columns: number): (number | null)[][] {
  const rows: (number | null)[][] = [];
  let row: (number | null)[] = [];
  const finish = () => {
    if (row.length === 0) return;
    while (row.length < columns) row.push(null);
    rows.push(row);
    row = [];
  };
  kinds.forEach((kind, index) => {
    if (kind === 'wide') {
      finish();
      rows.push([index]);
      return;
    }
    row.push(index);
    if (row.length === columns) finish();
  });
  finish();
  return rows;
}

export function FormGrid({ columns = 1, children }: { columns?: number; children: ReactNode }) {
  const narrow = useIsMobile();
  const items = Children.toArray(children);
  const kinds = items.map((child) => (isValidElement(child) && child.type === FormWide ? 'wide' as const : 'cell' as const));
  const cols = narrow ? 1 : Math.max(1, columns);
  const place = new Map<number, { row: number; column: number }>();
  gridRows(kinds, cols).forEach((row, r) => row.forEach((index, c) => { if (index !== null) place.set(index, { row: r + 1, column: c + 1 }); }));
  return (
    <div className="kit-form-grid" style={{ gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }}>
      {items.map((child, index) => {
        const at = place.get(index)!;
        const wide = kinds[index] === 'wide';
        return (
          <div key={index} className="kit-form-cell" style={{ gridRow: at.row, gridColumn: wide ? '1 / -1' : at.column }}>{child}</div>
        );
      })}
    </div>
  );
}
