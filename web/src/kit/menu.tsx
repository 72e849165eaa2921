// Menus, popovers and context menus.

import type { Placement } from '@floating-ui/react';
import {
  cloneElement, useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent,
  type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactElement, type ReactNode,
  type RefObject,
} from 'react';
import { useI18nContext } from '../core/i18n/provider';
import { FloatingDrop, useDropFloating } from './floating';
import { Icon, type IconName } from './icons';
import { isTypeaheadKey, useTypeahead } from './typeahead';
import { nextEnabled } from './choices';

export type MenuItem =
  | {
    type?: 'item';
    label: string;
    icon?: IconName;
    leading?: ReactNode;
    hint?: string;
    tone?: 'danger';
    checked?: boolean;
    disabled?: boolean;
    onSelect?: (event: ReactMouseEvent | KeyboardEvent) => void;
  }
  | { type: 'separator' }
  | { type: 'label'; label: string };

type ActionItem = Extract<MenuItem, { label: string; type?: 'item' }>;
const isAction = (item: MenuItem): item is ActionItem => item.type === undefined || item.type === 'item';

const MENU_MIN = 220;
const MENU_MAX = 360;
const POPOVER_MAX = 420;

type Start = 'first' | 'last' | 'menu';

function MenuList({ items, start, label, onClose, header }: {
  items: readonly MenuItem[];
  start: Start;
  label?: string | undefined;
  onClose(returnFocus: boolean): void;
  header?: ReactNode;
}) {
  const { locale } = useI18nContext();
  const refs = useRef<(HTMLElement | null)[]>([]);
  const container = useRef<HTMLDivElement>(null);
  const typeahead = useTypeahead();
  const enabled = items.map((item) => isAction(item) && !item.disabled);
  const labels = items.map((item) => (isAction(item) ? item.label : ''));

  useLayoutEffect(() => {
    const index = start === 'first' ? enabled.indexOf(true) : start === 'last' ? enabled.lastIndexOf(true) : -1;
    (index >= 0 ? refs.current[index] : container.current)?.focus({ preventScroll: true });
    // Only where it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const current = () => refs.current.findIndex((el) => el !== null && el === document.activeElement);
  const choose = (index: number, event: ReactMouseEvent | KeyboardEvent) => {
    const item = items[index];
    if (!item || !isAction(item) || item.disabled) return;
    item.onSelect?.(event);
    onClose(true);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const at = current();
    let next = -1;
    switch (event.key) {
      case 'ArrowDown': next = nextEnabled(enabled, at < 0 ? -1 : at, 1); break;
      case 'ArrowUp': next = nextEnabled(enabled, at < 0 ? enabled.length : at, -1); break;
      case 'Home': next = enabled.indexOf(true); break;
      case 'End': next = enabled.lastIndexOf(true); break;
      case 'Tab': onClose(false); return;
      case 'Enter': event.preventDefault(); choose(at, event); return;
      case ' ':
        event.preventDefault();
        if (typeahead.collecting()) next = typeahead.type(' ', labels, enabled, at, locale);
        else choose(at, event);
        break;
      default:
        if (!isTypeaheadKey(event)) return;
        next = typeahead.type(event.key, labels, enabled, at, locale);
    }
    event.preventDefault();
    if (next >= 0) refs.current[next]?.focus();
  };

  return (
    <div ref={container} role="menu" aria-label={label} tabIndex={-1} className="kit-menu" onKeyDown={onKeyDown}>
      {header && <div className="kit-menu-header">{header}</div>}
      {items.map((item, i) => {
        if (item.type === 'separator') return <div key={i} role="separator" className="kit-menu-separator" />;
        if (item.type === 'label') return <div key={i} role="presentation" className="kit-menu-label">{item.label}</div>;
        const radio = item.checked !== undefined;
        return (
          <div
            key={i}
            ref={(el) => { refs.current[i] = el; }}
            role={radio ? 'menuitemradio' : 'menuitem'}
            aria-checked={radio ? item.checked : undefined}
            aria-disabled={item.disabled || undefined}
            tabIndex={-1}
            className={['kit-menu-item', item.tone === 'danger' && 'kit-danger', item.disabled && 'kit-disabled'].filter(Boolean).join(' ')}
            onClick={(e) => choose(i, e)}
            onPointerMove={(e) => { if (!item.disabled) (e.currentTarget as HTMLElement).focus({ preventScroll: true }); }}
          >
            {item.leading ?? (item.icon && <Icon name={item.icon} size={17} color="currentColor" />)}
            <span className="kit-menu-text">
              {item.label}
              {item.hint && <span className="kit-menu-hint">{item.hint}</span>}
            </span>
            {radio && <span className="kit-menu-check">{item.checked && <Icon name="check" size={16} color="var(--lagoon)" />}</span>}
          </div>
        );
      })}
    </div>
  );
}

type TriggerElement = ReactElement<Record<string, unknown>>;

export interface MenuProps {
  trigger: TriggerElement;
  items: readonly MenuItem[];
  placement?: Placement;
  label?: string;
  header?: ReactNode;
  width?: number;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

function useControlled(open: boolean | undefined, onOpenChange: ((open: boolean) => void) | undefined) {
  const [own, setOwn] = useState(false);
  const value = open ?? own;
  const set = useCallback((next: boolean) => {
    setOwn(next);
    onOpenChange?.(next);
  }, [onOpenChange]);
  return [value, set] as const;
}

export function Menu({ trigger, items, placement = 'bottom-end', label, header, width, open: given, onOpenChange }: MenuProps) {
  const [open, setOpen] = useControlled(given, onOpenChange);
  const [start, setStart] = useState<Start>('menu');
  const id = useId();
  const triggerRef = useRef<HTMLElement | null>(null);
  // A key that opened the menu may also produce a click on the trigger; that click is not a toggle.
  const keyOpened = useRef(false);
  const close = useCallback((returnFocus: boolean) => {
    keyOpened.current = false;
    setOpen(false);
    if (returnFocus) triggerRef.current?.focus();
  }, [setOpen]);
  const drop = useDropFloating({
    open,
    onOpenChange: (next) => (next ? setOpen(true) : close(document.activeElement === document.body || !!drop.refs.floating.current?.contains(document.activeElement))),
    placement,
    gap: 6,
  });
  const props = trigger.props as {
    onClick?: (e: ReactMouseEvent) => void; onKeyDown?: (e: KeyboardEvent) => void;
  };
  const openWith = (how: Start) => {
    setStart(how);
    setOpen(true);
  };
  const child = cloneElement(trigger, {
    ref: (el: HTMLElement | null) => { triggerRef.current = el; drop.refs.setReference(el); },
    'aria-haspopup': 'menu',
    'aria-expanded': open,
    'aria-controls': open ? id : undefined,
    onClick(event: ReactMouseEvent) {
      props.onClick?.(event);
      if (keyOpened.current) keyOpened.current = false;
      else if (open) close(false);
      else openWith('menu');
    },
    onKeyDown(event: KeyboardEvent) {
      props.onKeyDown?.(event);
      if (event.key === 'Tab' && open) close(false);
      else if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        keyOpened.current = true;
        openWith(event.key === 'ArrowUp' ? 'last' : 'first');
      }
    },
  });
  return (
    <>
      {child}
      <FloatingDrop drop={drop} id={id} width={width} minWidth={MENU_MIN} maxWidth={MENU_MAX} className="kit-menu-drop">
        <MenuList items={items} start={start} label={label} header={header} onClose={close} />
      </FloatingDrop>
    </>
  );
}

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface PopoverProps {
  children: TriggerElement;
  content: ReactNode | ((close: () => void) => ReactNode);
  placement?: Placement;
  label?: string;
  width?: number;
  flush?: boolean;
  initialFocus?: RefObject<HTMLElement | null>;
  returnFocus?: boolean;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export function Popover({ children, content, placement = 'bottom-start', label, width, flush, initialFocus, returnFocus = true, open: given, onOpenChange }: PopoverProps) {
  const [open, setOpen] = useControlled(given, onOpenChange);
  const triggerRef = useRef<HTMLElement | null>(null);
  const surface = useRef<HTMLDivElement | null>(null);
  const close = useCallback(() => {
    const inside = document.activeElement === document.body || !!surface.current?.contains(document.activeElement);
    setOpen(false);
    if (returnFocus && inside) triggerRef.current?.focus();
  }, [setOpen, returnFocus]);
  const drop = useDropFloating({ open, onOpenChange: (next) => (next ? setOpen(true) : close()), placement });
  useLayoutEffect(() => {
    if (!open) return;
    const target = initialFocus?.current ?? surface.current?.querySelector<HTMLElement>(FOCUSABLE) ?? surface.current;
    target?.focus({ preventScroll: true });
  }, [open, initialFocus]);
  const props = children.props as { onClick?: (e: ReactMouseEvent) => void };
  const child = cloneElement(children, {
    ref: (el: HTMLElement | null) => { triggerRef.current = el; drop.refs.setReference(el); },
    'aria-haspopup': 'dialog',
    'aria-expanded': open,
    onClick(event: ReactMouseEvent) {
      props.onClick?.(event);
      if (open) close();
      else setOpen(true);
    },
  });
  return (
    <>
      {child}
      <FloatingDrop drop={drop} width={width} maxWidth={POPOVER_MAX} className={['kit-popover', flush && 'kit-flush'].filter(Boolean).join(' ')}>
        <div ref={surface} role="dialog" aria-label={label} tabIndex={-1} className="kit-popover-body">
          {typeof content === 'function' ? content(close) : content}
        </div>
      </FloatingDrop>
    </>
  );
}

export interface ContextMenuRequest {
  selection: string;
  target: Element;
  keyboard: boolean;
}

export interface ContextMenuAnswer {
  items: readonly MenuItem[];
  header?: ReactNode | ((close: () => void) => ReactNode);
  source?: Element | null;
}

interface Press {
  time: number;
  touch: boolean;
  shift: boolean;
  selection: Range[];
}

export const PRESS_COUNTS_MS = 2000;
const SYSTEM_MENU_TARGETS = 'a[href], input, textarea, select, [contenteditable]:not([contenteditable="false"])';

function saveSelection(): Range[] {
  const selection = getSelection();
  if (!selection) return [];
  return Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i).cloneRange());
}

function restoreSelection(ranges: Range[]) {
  const selection = getSelection();
  if (!selection) return;
  selection.removeAllRanges();
  for (const range of ranges) selection.addRange(range);
}

export interface ContextMenuProps {
  children: TriggerElement;
  menu(request: ContextMenuRequest): ContextMenuAnswer | null | undefined | void;
  label?: string;
  width?: number;
}

export function ContextMenu({ children, menu, label, width }: ContextMenuProps) {
  const area = useRef<HTMLElement | null>(null);
  const press = useRef<Press | null>(null);
  const [opened, setOpened] = useState<{ key: number; answer: ContextMenuAnswer; dx: number; dy: number; keyboard: boolean; returnTo: Element | null } | null>(null);
  const open = opened !== null;
  const close = useCallback((returnFocus: boolean) => {
    setOpened((current) => {
      if (returnFocus && current?.returnTo instanceof HTMLElement) current.returnTo.focus();
      return null;
    });
  }, []);
  const anchor = useCallback(() => {
    const rect = area.current?.getBoundingClientRect();
    const x = (rect?.left ?? 0) + (opened?.dx ?? 0);
    const y = (rect?.top ?? 0) + (opened?.dy ?? 0);
    return new DOMRect(x, y, 0, 0);
  }, [opened]);
  const drop = useDropFloating({
    open,
    onOpenChange: (next) => { if (!next) close(false); },
    placement: 'bottom-start',
    gap: 4,
    neck: false,
    anchor,
    owner: null,
  });

  // The menu closes when the page scrolls.
  useEffect(() => {
    if (!open) return undefined;
    const onScroll = (event: Event) => {
      if (!drop.refs.floating.current?.contains(event.target as Node)) close(false);
    };
    window.addEventListener('scroll', onScroll, true);
    return () => window.removeEventListener('scroll', onScroll, true);
  }, [open, close, drop.refs]);

  // The marked source of the open menu.
  useEffect(() => {
    const source = opened?.answer.source;
    if (!source) return undefined;
    source.setAttribute('data-menu-source', '');
    return () => source.removeAttribute('data-menu-source');
  }, [opened]);

  const props = children.props as {
    onPointerDown?: (e: ReactPointerEvent) => void; onContextMenu?: (e: ReactMouseEvent) => void; onKeyDown?: (e: KeyboardEvent) => void;
  };
  /** Opens the menu for `target`, at `point` or, from the keyboard, under the target; answers whether it opened. */
  const openFor = (target: Element, point: { x: number; y: number } | null, counted: Press | null): boolean => {
    if (!area.current) return false;
    const system = target.closest(SYSTEM_MENU_TARGETS);
    if (system && area.current.contains(system)) return false;
    const atEvent = saveSelection();
    if (counted) restoreSelection(counted.selection);
    const selection = getSelection();
    const touches = !!selection && selection.rangeCount > 0 && !selection.isCollapsed
      && Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i)).some((r) => r.intersectsNode(area.current!));
    const keyboard = point === null;
    const answer = menu({ selection: touches ? selection!.toString() : '', target, keyboard });
    if (!answer) {
      restoreSelection(atEvent);
      return false;
    }
    const box = area.current.getBoundingClientRect();
    const rect = target.getBoundingClientRect();
    const { x, y } = point ?? { x: rect.left + Math.min(16, rect.width / 2), y: rect.bottom };
    setOpened((old) => ({
      key: (old?.key ?? 0) + 1, answer, dx: x - box.left, dy: y - box.top, keyboard,
      returnTo: document.activeElement,
    }));
    return true;
  };
  const child = cloneElement(children, {
    ref: (el: HTMLElement | null) => { area.current = el; },
    onPointerDown(event: ReactPointerEvent) {
      props.onPointerDown?.(event);
      press.current = { time: performance.now(), touch: event.pointerType === 'touch', shift: event.shiftKey, selection: saveSelection() };
    },
    onContextMenu(event: ReactMouseEvent) {
      props.onContextMenu?.(event);
      if (event.defaultPrevented) return;
      const counted = press.current && performance.now() - press.current.time <= PRESS_COUNTS_MS ? press.current : null;
      press.current = null;
      if (counted && (counted.touch || counted.shift)) return;
      if (openFor(event.target as Element, counted ? { x: event.clientX, y: event.clientY } : null, counted)) event.preventDefault();
    },
    // The menu key and Shift+F10 are handled here: WebKit aims the event they raise at a point, which
    // may miss the focused element.
    onKeyDown(event: KeyboardEvent) {
      props.onKeyDown?.(event);
      if (event.defaultPrevented || !(event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey))) return;
      if (openFor(event.target as Element, null, null)) event.preventDefault();
    },
  });

  const header = opened?.answer.header;
  return (
    <>
      {child}
      <FloatingDrop drop={drop} width={width} minWidth={MENU_MIN} maxWidth={MENU_MAX} className="kit-menu-drop">
        {opened && (
          <MenuList
            key={opened.key}
            items={opened.answer.items}
            start={opened.keyboard ? 'first' : 'menu'}
            label={label}
            header={typeof header === 'function' ? header(() => close(true)) : header}
            onClose={close}
          />
        )}
      </FloatingDrop>
    </>
  );
}
