// Popovers and context menus: their triggers here; their surfaces (menuSurface.tsx) load when one
// first opens, or at the user's first move or key.

import type { Placement } from '@floating-ui/react';
import {
  cloneElement, lazy, Suspense, useCallback, useEffect, useRef, useState, type KeyboardEvent,
  type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode, type RefObject,
} from 'react';
import { loadMenuSurfaces, useControlled, type MenuItem, type TriggerElement } from './menu';

const PopoverDrop = lazy(() => loadMenuSurfaces().then((m) => ({ default: m.PopoverDrop })));
const ContextMenuDrop = lazy(() => loadMenuSurfaces().then((m) => ({ default: m.ContextMenuDrop })));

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
  const [reference, setReference] = useState<HTMLElement | null>(null);
  const surface = useRef<HTMLDivElement | null>(null);
  const close = useCallback(() => {
    const inside = document.activeElement === document.body || !!surface.current?.contains(document.activeElement);
    setOpen(false);
    if (returnFocus && inside) reference?.focus();
  }, [setOpen, returnFocus, reference]);
  const props = children.props as { onClick?: (e: ReactMouseEvent) => void };
  const child = cloneElement(children, {
    ref: setReference,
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
      {open && reference && (
        <Suspense fallback={null}>
          <PopoverDrop reference={reference} surface={surface} placement={placement} label={label} width={width} flush={flush}
            initialFocus={initialFocus} onClose={close}>
            {typeof content === 'function' ? content(close) : content}
          </PopoverDrop>
        </Suspense>
      )}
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
      {opened && (
        <Suspense fallback={null}>
          <ContextMenuDrop
            key={opened.key}
            anchor={anchor}
            items={opened.answer.items}
            keyboard={opened.keyboard}
            label={label}
            header={typeof header === 'function' ? header(() => close(true)) : header}
            width={width}
            onClose={close}
          />
        </Suspense>
      )}
    </>
  );
}
