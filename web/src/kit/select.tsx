// Select, Combobox and MultiSelect: a combobox over a listbox with aria-activedescendant.

import {
  useCallback, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode,
} from 'react';
import { useI18nContext, useMessages } from '../core/i18n/provider';
import { Spinner, type ControlSize } from './buttons';
import { nextEnabled } from './choices';
import { useFieldControl } from './field';
import { FloatingDrop, useDropFloating } from './floating';
import { Icon, type IconName } from './icons';
import { TagChip } from './badges';
import { isTypeaheadKey, useTypeahead } from './typeahead';
import { uiMessages } from './uiMessages';

export interface Option<V extends string = string> {
  value: V;
  label: string;
  hint?: string;
  icon?: IconName;
  leading?: ReactNode;
  disabled?: boolean;
}

export const SEARCH_ABOVE = 8;
const WIDE_ABOVE = 60;

/** Whether the list gets a search field. */
export const isSearchable = (count: number, searchable?: boolean, onSearch?: unknown) =>
  searchable === true || count > SEARCH_ABOVE || onSearch !== undefined;

/** Options whose label or hint holds the search, in the locale's lower case. */
export function filterOptions<V extends string>(options: readonly Option<V>[], search: string, locale: string): Option<V>[] {
  const text = search.trim().toLocaleLowerCase(locale);
  if (!text) return [...options];
  return options.filter((o) => o.label.toLocaleLowerCase(locale).includes(text) || !!o.hint?.toLocaleLowerCase(locale).includes(text));
}

/** The list's least width: the control's, or for long lists enough for the longest label (at most 420). */
export function listMinWidth(options: readonly Option[], control: number): number {
  if (options.length <= WIDE_ABOVE) return control;
  const longest = Math.max(0, ...options.map((o) => o.label.length));
  return Math.max(control, Math.min(420, longest * 7.6 + 60));
}

interface BaseProps<V extends string> {
  options: readonly Option<V>[];
  placeholder?: string;
  searchable?: boolean;
  onSearch?: (text: string) => void;
  loading?: boolean;
  emptyText?: string;
  size?: ControlSize;
  invalid?: boolean;
  disabled?: boolean;
  id?: string;
  'aria-label'?: string;
}

interface ListProps<V extends string> extends BaseProps<V> {
  multi: boolean;
  selected: readonly V[];
  onPick(value: V): void;
  display: ReactNode;
}

function SelectList<V extends string>({
  options, placeholder, searchable, onSearch, loading, emptyText, size = 'md', invalid, disabled, id, multi, selected, onPick,
  display, 'aria-label': ariaLabel,
}: ListProps<V>) {
  const ui = useMessages(uiMessages);
  const { locale } = useI18nContext();
  const control = useFieldControl({ id, invalid, disabled, 'aria-label': ariaLabel });
  const [open, setOpenState] = useState(false);
  const [search, setSearch] = useState('');
  const [active, setActive] = useState(-1);
  const listId = useId();
  const trigger = useRef<HTMLButtonElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  const searchField = useRef<HTMLInputElement | null>(null);
  const typeahead = useTypeahead();
  const hasSearch = isSearchable(options.length, searchable, onSearch);
  const shown = useMemo(() => (onSearch ? [...options] : filterOptions(options, search, locale)), [options, search, locale, onSearch]);
  const enabled = shown.map((o) => !o.disabled);

  const setOpen = useCallback((next: boolean) => {
    if (next) {
      setSearch('');
      onSearch?.('');
      const chosen = options.findIndex((o) => selected.includes(o.value) && !o.disabled);
      setActive(chosen >= 0 ? chosen : options.findIndex((o) => !o.disabled));
    } else if (list.current?.parentElement?.contains(document.activeElement) || document.activeElement === document.body) {
      trigger.current?.focus();
    }
    setOpenState(next);
  }, [options, selected, onSearch]);

  const drop = useDropFloating({ open, onOpenChange: setOpen, placement: 'bottom-start', gap: 8, matchWidth: true });

  // Focus goes to the search field when there is one, else to the list.
  useLayoutEffect(() => {
    if (!open) return;
    (hasSearch ? searchField.current : list.current)?.focus({ preventScroll: true });
  }, [open, hasSearch]);

  useLayoutEffect(() => {
    if (!open || active < 0) return;
    document.getElementById(`${listId}-${active}`)?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active, listId]);

  const pick = (index: number) => {
    const option = shown[index];
    if (!option || option.disabled) return;
    onPick(option.value);
    if (!multi) setOpen(false);
  };

  const onListKey = (event: KeyboardEvent) => {
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        event.preventDefault();
        const next = nextEnabled(enabled, active < 0 ? (event.key === 'ArrowDown' ? -1 : 0) : active, event.key === 'ArrowDown' ? 1 : -1);
        if (next >= 0) setActive(next);
        return;
      }
      case 'Home':
      case 'End':
        if (event.currentTarget === searchField.current) return;
        event.preventDefault();
        setActive(event.key === 'Home' ? enabled.indexOf(true) : enabled.lastIndexOf(true));
        return;
      case 'Enter':
        event.preventDefault();
        pick(active);
        return;
      case 'Tab':
        setOpenState(false);
        return;
      case ' ':
        if (hasSearch) return;
        event.preventDefault();
        if (typeahead.collecting()) setActive((a) => {
          const at = typeahead.type(' ', shown.map((o) => o.label), enabled, a, locale);
          return at >= 0 ? at : a;
        });
        else pick(active);
        return;
      default:
        if (hasSearch || !isTypeaheadKey(event)) return;
        event.preventDefault();
        {
          const at = typeahead.type(event.key, shown.map((o) => o.label), enabled, active, locale);
          if (at >= 0) setActive(at);
        }
    }
  };

  const onTriggerKey = (event: KeyboardEvent) => {
    if (!open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      setOpen(true);
    }
  };

  const activeId = active >= 0 && shown[active] ? `${listId}-${active}` : undefined;
  const controlWidth = trigger.current?.offsetWidth ?? 0;

  return (
    <>
      <button
        ref={(el) => { trigger.current = el; drop.refs.setReference(el); }}
        id={control.id}
        type="button"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={control.disabled}
        className={['kit-select', `kit-size-${size}`, control.invalid && 'kit-invalid', multi && 'kit-select-multi'].filter(Boolean).join(' ')}
        onClick={() => setOpen(!open)}
        onKeyDown={onTriggerKey}
        {...control.aria}
      >
        <span className="kit-select-value">{display ?? <span className="kit-placeholder">{placeholder ?? ui.select}</span>}</span>
        <Icon name="chevron-down" size={16} />
      </button>
      <FloatingDrop drop={drop} className="kit-select-drop" minWidth={listMinWidth(options, controlWidth)} maxHeight={360}>
        {hasSearch && (
          <div className="kit-select-search">
            <Icon name="search" size={16} />
            <input
              ref={searchField}
              type="text"
              role="combobox"
              aria-expanded
              aria-controls={listId}
              aria-autocomplete="list"
              aria-activedescendant={activeId}
              aria-label={ui.search}
              placeholder={ui.search}
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                onSearch?.(e.target.value);
                setActive(0);
              }}
              onKeyDown={onListKey}
            />
          </div>
        )}
        <div
          ref={list}
          id={listId}
          role="listbox"
          tabIndex={hasSearch ? undefined : -1}
          aria-multiselectable={multi || undefined}
          aria-label={ariaLabel ?? (typeof display === 'string' ? display : placeholder ?? ui.select)}
          aria-activedescendant={hasSearch ? undefined : activeId}
          aria-busy={loading || undefined}
          className="kit-select-list"
          onKeyDown={hasSearch ? undefined : onListKey}
        >
          {loading && <div className="kit-select-note"><Spinner size={16} /></div>}
          {!loading && shown.length === 0 && <div className="kit-select-note">{emptyText ?? ui.nothingFound}</div>}
          {shown.map((option, i) => {
            const isSelected = selected.includes(option.value);
            return (
              <div
                key={option.value}
                id={`${listId}-${i}`}
                role="option"
                aria-selected={isSelected}
                aria-disabled={option.disabled || undefined}
                className={['kit-option', i === active && 'kit-active', option.disabled && 'kit-disabled'].filter(Boolean).join(' ')}
                onPointerMove={() => !option.disabled && setActive(i)}
                onPointerDown={(e) => e.preventDefault()}
                onClick={() => pick(i)}
              >
                {multi && <span className={['kit-option-check', isSelected && 'kit-on'].filter(Boolean).join(' ')}><Icon name="check" size={12} strokeWidth={2.4} color="var(--on-accent)" /></span>}
                {option.leading ?? (option.icon && <Icon name={option.icon} size={16} />)}
                <span className="kit-option-text">
                  <span className="kit-option-label">{option.label}</span>
                  {option.hint && <span className="kit-option-hint">{option.hint}</span>}
                </span>
                {!multi && isSelected && <Icon name="check" size={16} color="var(--lagoon)" />}
              </div>
            );
          })}
        </div>
      </FloatingDrop>
    </>
  );
}

export interface SelectProps<V extends string> extends BaseProps<V> {
  value: V | null | undefined;
  onChange(value: V): void;
}

export function Select<V extends string>({ value, onChange, ...rest }: SelectProps<V>) {
  const chosen = rest.options.find((o) => o.value === value);
  const display = chosen ? (
    <>
      {chosen.leading ?? (chosen.icon && <Icon name={chosen.icon} size={16} />)}
      <span className="kit-select-label">{chosen.label}</span>
    </>
  ) : null;
  return <SelectList {...rest} multi={false} selected={value ? [value] : []} onPick={onChange} display={display} />;
}

export function Combobox<V extends string>(props: SelectProps<V>) {
  return <Select {...props} searchable />;
}

export interface MultiSelectProps<V extends string> extends BaseProps<V> {
  values: readonly V[];
  onChange(values: V[]): void;
  colorOf?: (value: V) => string;
  maxShown?: number;
}

export function MultiSelect<V extends string>({ values, onChange, colorOf, maxShown = 3, ...rest }: MultiSelectProps<V>) {
  const labelOf = (v: V) => rest.options.find((o) => o.value === v)?.label ?? v;
  const shownValues = values.slice(0, maxShown);
  const display = values.length ? (
    <span className="kit-select-chips">
      {shownValues.map((v) => <TagChip key={v} name={labelOf(v)} color={colorOf?.(v) ?? ''} />)}
      {values.length > maxShown && <span className="kit-select-more">+{values.length - maxShown}</span>}
    </span>
  ) : null;
  const toggle = (v: V) => onChange(values.includes(v) ? values.filter((x) => x !== v) : [...values, v]);
  return <SelectList {...rest} multi selected={values} onPick={toggle} display={display} />;
}
