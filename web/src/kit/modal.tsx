// What dialogs and sheets share: the layer, the modal focus, the way focus goes back, dismissal and
// the closing animation.

import { FloatingFocusManager, useFloating } from '@floating-ui/react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject, type ReactElement } from 'react';
import type { DropState, Point } from './drop';
import { useDismiss } from './dismiss';
import { useLayer, type LayerKind } from './layers';
import { usePresence } from './presence';

export interface ModalControl {
  drop?: DropState | undefined;
  open?: boolean | undefined;
  onClose?: (() => void) | undefined;
  origin?: Point | null | undefined;
  dismissible?: boolean | undefined;
  initialFocus?: MutableRefObject<HTMLElement | null> | undefined;
  onExited?: (() => void) | undefined;
}

// Surfaces that stay usable above a modal layer: its own menus and popovers, tooltips and toasts.
const OPEN_LAYERS = '.kit-layer[data-layer=popover], .kit-layer[data-layer=tooltip], .kit-layer[data-layer=toast]';

const TABBABLE = 'button:not([disabled]), [href], input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

const focusable = (element: HTMLElement | null): element is HTMLElement =>
  !!element && element.isConnected && !element.closest('[inert]') && !(element as HTMLButtonElement).disabled;

/** Where focus goes back to: the opener, else (an item of a menu that has closed) the menu's trigger. */
function returnTargets(opener: Element | null): HTMLElement[] {
  if (!(opener instanceof HTMLElement) || opener === document.body) return [];
  const targets = [opener];
  const surface = opener.closest<HTMLElement>('.kit-drop[id]');
  const trigger = surface && document.querySelector<HTMLElement>(`[aria-controls="${CSS.escape(surface.id)}"]`);
  if (trigger) targets.push(trigger);
  const marked = surface && document.querySelector<HTMLElement>('[data-drop-source]:not(.kit-drop *)');
  if (marked) targets.push(marked);
  return targets;
}

export function useNarrowKeyboard(): boolean {
  const [cramped, setCramped] = useState(false);
  useEffect(() => {
    const viewport = window.visualViewport;
    if (!viewport) return undefined;
    // The on-screen keyboard leaves under 280 px: the footer gives way.
    const update = () => setCramped(viewport.height < 280);
    update();
    viewport.addEventListener('resize', update);
    return () => viewport.removeEventListener('resize', update);
  }, []);
  return cramped;
}

export function useModal(control: ModalControl, kind: LayerKind) {
  const open = control.drop ? control.drop.open : !!control.open;
  const close = control.drop ? control.drop.hide : control.onClose ?? (() => {});
  const origin = control.drop ? control.drop.origin : control.origin ?? null;
  const dismissible = control.dismissible !== false;
  const [mounted, exited] = usePresence(open);
  const layer = useLayer(open, kind);
  const floating = useFloating({ open, onOpenChange: (next) => { if (!next) close(); } });

  // The opener is read while rendering the opening, before the focus moves in.
  const targets = useRef<HTMLElement[]>([]);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) {
    targets.current = returnTargets(control.drop?.opener ?? (typeof document === 'undefined' ? null : document.activeElement));
  }
  useLayoutEffect(() => {
    wasOpen.current = open;
    if (open) return undefined;
    // After the layers beneath have woken (they are inert while this one is open).
    const timer = setTimeout(() => {
      const active = document.activeElement;
      if (active && active !== document.body && !floating.refs.floating.current?.contains(active)) return;
      targets.current.find(focusable)?.focus({ preventScroll: true });
    }, 0);
    return () => clearTimeout(timer);
  }, [open, floating.refs]);

  // Focus starts at `initialFocus`, else at the first focusable element.
  const givenFocus = control.initialFocus;
  const initialFocus = useMemo(() => ({
    get current() {
      return givenFocus?.current ?? floating.refs.floating.current?.querySelector<HTMLElement>(TABBABLE) ?? null;
    },
  }) as MutableRefObject<HTMLElement | null>, [givenFocus, floating.refs]);

  useDismiss(open, {
    escape: dismissible,
    outside: false,
    modal: true,
    navigation: control.drop ? true : undefined,
    onClose: close,
    elements: () => [floating.refs.floating.current],
  });

  const onExited = () => {
    exited();
    if (!open) control.onExited?.();
  };

  const focus = (child: ReactElement) => (
    <FloatingFocusManager
      context={floating.context}
      modal
      disabled={!open}
      initialFocus={initialFocus}
      returnFocus={false}
      getInsideElements={() => [...document.querySelectorAll(OPEN_LAYERS)]}
    >
      {child}
    </FloatingFocusManager>
  );

  return { open, mounted, close, origin, dismissible, layer, setFloating: floating.refs.setFloating, focus, onExited };
}

export const originStyle = (origin: Point | null) =>
  origin ? { '--kit-origin-x': `${origin.x}px`, '--kit-origin-y': `${origin.y}px` } as Record<string, string> : undefined;
