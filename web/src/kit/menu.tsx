// Menus: their trigger here; their surfaces (menuSurface.tsx) load when one first opens, or at the
// user's first move or key. Popovers and context menus are in popover.tsx.

import type { Placement } from '@floating-ui/react';
import {
  cloneElement, lazy, Suspense, useCallback, useId, useRef, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent,
  type ReactElement, type ReactNode,
} from 'react';
import type { IconName } from './icons';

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

export type Start = 'first' | 'last' | 'menu';

export const loadMenuSurfaces = () => import('./menuSurface');
const MenuDrop = lazy(() => loadMenuSurfaces().then((m) => ({ default: m.MenuDrop })));

export type TriggerElement = ReactElement<Record<string, unknown>>;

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

export function useControlled(open: boolean | undefined, onOpenChange: ((open: boolean) => void) | undefined) {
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
  const [reference, setReference] = useState<HTMLElement | null>(null);
  const id = useId();
  // A key that opened the menu may also produce a click on the trigger; that click is not a toggle.
  const keyOpened = useRef(false);
  const close = useCallback((returnFocus: boolean) => {
    keyOpened.current = false;
    setOpen(false);
    if (returnFocus) reference?.focus();
  }, [setOpen, reference]);
  const props = trigger.props as {
    onClick?: (e: ReactMouseEvent) => void; onKeyDown?: (e: KeyboardEvent) => void;
  };
  const openWith = (how: Start) => {
    setStart(how);
    setOpen(true);
  };
  const child = cloneElement(trigger, {
    ref: setReference,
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
      {open && reference && (
        <Suspense fallback={null}>
          <MenuDrop reference={reference} id={id} items={items} start={start} label={label} header={header} width={width}
            placement={placement} onClose={close} />
        </Suspense>
      )}
    </>
  );
}
