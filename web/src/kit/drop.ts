// The open/close state that drives a dialog or sheet, and where the overlay grows from.

import { useCallback, useEffect, useMemo, useRef, useState, type RefCallback } from 'react';

export interface Point {
  x: number;
  y: number;
}

type Opener = Event | { currentTarget: EventTarget | null; clientX?: number; clientY?: number } | Element | null | undefined;

export interface DropState {
  open: boolean;
  /** The centre of what opened the overlay, followed while that element stays on screen. */
  origin: Point | null;
  /** The element that opened it (focus goes back there). */
  opener: HTMLElement | null;
  show(opener?: Opener): void;
  hide(): void;
  toggle(opener?: Opener): void;
  setOpen(open: boolean, opener?: Opener): void;
  trigger: {
    ref: RefCallback<HTMLElement>;
    'aria-expanded': boolean;
    'aria-haspopup': 'dialog';
  };
}

function centre(element: Element): Point | null {
  const box = element.getBoundingClientRect();
  if (!element.isConnected || (box.width === 0 && box.height === 0)) return null;
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

function openerElement(opener: Opener): HTMLElement | null {
  if (!opener) return null;
  if (opener instanceof Element) return opener as HTMLElement;
  const target = opener.currentTarget;
  return target instanceof Element ? (target as HTMLElement) : null;
}

function openerPoint(opener: Opener): Point | null {
  const element = openerElement(opener);
  if (element) return centre(element);
  if (opener && 'clientX' in opener && typeof opener.clientX === 'number') return { x: opener.clientX, y: opener.clientY ?? 0 };
  return null;
}

export function useDrop(initiallyOpen = false): DropState {
  const [open, setOpenState] = useState(initiallyOpen);
  const [point, setPoint] = useState<Point | null>(null);
  const [opener, setOpener] = useState<HTMLElement | null>(null);
  const triggerRef = useRef<HTMLElement | null>(null);

  const setOpen = useCallback((next: boolean, from?: Opener) => {
    if (next) {
      const element = openerElement(from) ?? triggerRef.current;
      setOpener(element);
      setPoint(openerPoint(from) ?? (element ? centre(element) : null));
    }
    setOpenState(next);
  }, []);
  const show = useCallback((from?: Opener) => setOpen(true, from), [setOpen]);
  const hide = useCallback(() => setOpen(false), [setOpen]);
  const openRef = useRef(open);
  openRef.current = open;
  const toggle = useCallback((from?: Opener) => setOpen(!openRef.current, from), [setOpen]);

  // The opening element is marked as the overlay's source while it is open.
  useEffect(() => {
    if (!open || !opener) return undefined;
    opener.setAttribute('data-drop-source', '');
    return () => opener.removeAttribute('data-drop-source');
  }, [open, opener]);

  const ref = useCallback<RefCallback<HTMLElement>>((element) => { triggerRef.current = element; }, []);
  // Read at each render, so the overlay grows from where its opener is now.
  const origin = (open && opener && centre(opener)) || point;
  const trigger = useMemo(() => ({ ref, 'aria-expanded': open, 'aria-haspopup': 'dialog' as const }), [ref, open]);
  return { open, origin, opener, show, hide, toggle, setOpen, trigger };
}
