// The floating surface of menus, popovers, selects, context menus and tooltips: placed by Floating
// UI; keys and dismissal come from the kit's own stack.

import {
  autoUpdate, flip, offset, shift, size, useFloating, type Placement, type VirtualElement,
} from '@floating-ui/react';
import {
  createContext, useContext, useEffect, useLayoutEffect, useState, type CSSProperties, type HTMLAttributes,
  type ReactNode,
} from 'react';
import { useDismiss } from './dismiss';
import { Portal, type LayerName } from './portal';

const EDGE = 8;
const MIN_HEIGHT = 140;

export interface DropLimits {
  width: number;
  height: number;
}

const OUTSIDE_LIMITS: DropLimits = { width: 360, height: 420 };
const DropLimitsContext = createContext<DropLimits>(OUTSIDE_LIMITS);

/** The room the surface's content has. */
export function useDropLimits(): DropLimits {
  return useContext(DropLimitsContext);
}

export interface DropFloatingOptions {
  open: boolean;
  onOpenChange(open: boolean): void;
  placement?: Placement;
  gap?: number;
  matchWidth?: boolean;
  mark?: boolean;
  dismiss?: boolean;
  /** A rectangle to place against in place of the trigger. */
  anchor?: () => DOMRect;
  /** The element the surface belongs to, besides its trigger (a press in it is not outside). */
  owner?: Element | null;
}

export function useDropFloating({
  open, onOpenChange, placement = 'bottom-start', gap = 9, matchWidth = false, mark = true, dismiss = true,
  anchor, owner,
}: DropFloatingOptions) {
  const [limits, setLimits] = useState<DropLimits>(OUTSIDE_LIMITS);
  const floating = useFloating({
    open,
    onOpenChange,
    placement,
    strategy: 'fixed',
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(gap),
      flip({ padding: EDGE }),
      shift({ padding: EDGE }),
      size({
        padding: EDGE,
        apply({ availableWidth, availableHeight, rects, elements }) {
          const height = Math.max(MIN_HEIGHT, availableHeight);
          const width = Math.min(availableWidth, window.innerWidth - 2 * EDGE);
          elements.floating.style.setProperty('--drop-room-height', `${height}px`);
          elements.floating.style.setProperty('--drop-room-width', `${width}px`);
          if (matchWidth) elements.floating.style.minWidth = `${rects.reference.width}px`;
          setLimits((old) => (old.width === width && old.height === height ? old : { width, height }));
        },
      }),
    ],
  });
  const { refs } = floating;

  useLayoutEffect(() => {
    if (!anchor) return;
    const virtual: VirtualElement = { getBoundingClientRect: anchor };
    refs.setPositionReference(virtual);
  }, [anchor, refs]);

  // The trigger is marked as the surface's source while it is open.
  useEffect(() => {
    const trigger = refs.domReference.current;
    if (!open || !mark || !trigger) return undefined;
    trigger.setAttribute('data-drop-source', '');
    return () => trigger.removeAttribute('data-drop-source');
  }, [open, mark, refs]);

  useDismiss(open && dismiss, {
    onClose: () => onOpenChange(false),
    elements: () => [refs.floating.current, refs.domReference.current, owner],
  });

  return { ...floating, open, limits, setOpen: onOpenChange };
}

export type DropFloating = ReturnType<typeof useDropFloating>;

export interface FloatingDropProps extends Omit<HTMLAttributes<HTMLDivElement>, 'children'> {
  drop: DropFloating;
  width?: number | string;
  minWidth?: number;
  maxWidth?: number;
  maxHeight?: number;
  layer?: LayerName;
  tone?: 'plate' | 'dark';
  shadow?: boolean;
  children: ReactNode;
}

export function FloatingDrop({
  drop, width, minWidth, maxWidth, maxHeight, layer = 'popover', tone = 'plate', shadow = true, children, className,
  style, ...rest
}: FloatingDropProps) {
  if (!drop.open) return null;
  const sizing: CSSProperties = {
    ...drop.floatingStyles,
    // Not seen until placed, so it never flashes at a stale place (yet focusable at once).
    opacity: drop.isPositioned ? undefined : 0,
    width,
    minWidth,
    maxWidth: maxWidth === undefined ? 'var(--drop-room-width)' : `min(${maxWidth}px, var(--drop-room-width))`,
    maxHeight: maxHeight === undefined ? 'var(--drop-room-height)' : `min(${maxHeight}px, var(--drop-room-height))`,
    ...style,
  };
  const limits: DropLimits = {
    width: Math.min(maxWidth ?? Infinity, drop.limits.width),
    height: Math.min(maxHeight ?? Infinity, drop.limits.height),
  };
  return (
    <Portal layer={layer}>
      <div
        ref={drop.refs.setFloating}
        className={['kit-drop', `kit-drop-${tone}`, shadow && 'kit-drop-shadow', className].filter(Boolean).join(' ')}
        data-placement={drop.placement}
        style={sizing}
        {...rest}
      >
        <DropLimitsContext.Provider value={limits}>{children}</DropLimitsContext.Provider>
      </div>
    </Portal>
  );
}
