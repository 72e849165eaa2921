// The floating surface of menus, popovers, selects, context menus and tooltips: placed by Floating
// UI; keys and dismissal come from the kit's own stack.

import {
  autoUpdate, flip, offset, shift, size, useFloating, type Middleware, type Placement, type Rect, type VirtualElement,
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

export interface Neck {
  side: 'top' | 'bottom' | 'left' | 'right';
  /** Width of the neck where it meets the trigger. */
  base: number;
  /** The trigger's centre line and the gap's near edge, in window coordinates. */
  centre: number;
  edge: number;
  gap: number;
}

/**
 * Where the surface goes along its side so that a neck can join it to the trigger: it overlaps the
 * trigger's centre line by at least its corner radius plus half the neck's base plus 2 px; a
 * surface too narrow for that is centred on the trigger.
 */
export function placeForNeck(side: Neck['side'], reference: Rect, floating: Rect, at: number, radius: number): { at: number; base: number; centre: number } {
  const across = side === 'top' || side === 'bottom';
  const start = across ? reference.x : reference.y;
  const length = across ? reference.width : reference.height;
  const own = across ? floating.width : floating.height;
  const base = Math.min(22, Math.max(12, 0.52 * length));
  const centre = start + length / 2;
  const need = radius + base / 2 + 2;
  const placed = own < 2 * need ? centre - own / 2 : Math.min(Math.max(at, centre - own + need), centre - need);
  return { at: placed, base, centre };
}

function neckMiddleware(radius: number, gap: number): Middleware {
  return {
    name: 'neck',
    fn({ placement, rects, x, y }) {
      const side = placement.split('-')[0] as Neck['side'];
      const across = side === 'top' || side === 'bottom';
      const { at, base, centre } = placeForNeck(side, rects.reference, rects.floating, across ? x : y, radius);
      const r = rects.reference;
      const edge = side === 'bottom' ? r.y + r.height : side === 'top' ? r.y - gap : side === 'right' ? r.x + r.width : r.x - gap;
      const neck: Neck = { side, base, centre, edge, gap };
      return across ? { x: at, data: neck } : { y: at, data: neck };
    },
  };
}

export interface DropFloatingOptions {
  open: boolean;
  onOpenChange(open: boolean): void;
  placement?: Placement;
  gap?: number;
  matchWidth?: boolean;
  /** A neck shape joins the surface to its trigger. */
  neck?: boolean;
  mark?: boolean;
  /** The corner radius the neck keeps clear of. */
  radius?: number;
  dismiss?: boolean;
  /** A rectangle to place against in place of the trigger. */
  anchor?: () => DOMRect;
  /** The element the surface belongs to, besides its trigger (a press in it is not outside). */
  owner?: Element | null;
}

export function useDropFloating({
  open, onOpenChange, placement = 'bottom-start', gap = 9, matchWidth = false, neck = true, mark = true, radius = 22,
  dismiss = true, anchor, owner,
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
      ...(neck ? [neckMiddleware(radius, gap)] : []),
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

  // The trigger is marked while its neck is shown, else as the surface's source when asked.
  useEffect(() => {
    const trigger = refs.domReference.current;
    if (!open || !(mark || neck) || !trigger) return undefined;
    trigger.setAttribute('data-drop-source', '');
    return () => trigger.removeAttribute('data-drop-source');
  }, [open, mark, neck, refs]);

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
  const neck = drop.isPositioned ? (drop.middlewareData.neck as Neck | undefined) : undefined;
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
      {neck && <NeckShape neck={neck} tone={tone} />}
    </Portal>
  );
}

/** The neck between trigger and surface: a stem of `base` width flaring into the surface's edge. */
function NeckShape({ neck, tone }: { neck: Neck; tone: 'plate' | 'dark' }) {
  const { side, base, centre, edge, gap } = neck;
  // Drawn for a surface below the trigger, then turned to the real side. One more pixel covers the
  // surface's border where they meet.
  const flare = gap;
  const width = base + 2 * flare;
  const height = gap + 1;
  const a = flare;
  const b = flare + base;
  const outline = `M ${a} 0 Q ${a} ${height} 0 ${height} M ${b} 0 Q ${b} ${height} ${width} ${height}`;
  const fill = `M ${a} 0 L ${b} 0 Q ${b} ${height} ${width} ${height} L 0 ${height} Q ${a} ${height} ${a} 0 Z`;
  const turn = { bottom: 0, top: 180, left: 90, right: -90 }[side];
  const across = side === 'top' || side === 'bottom';
  // The box is placed centred on the trigger's centre line, spanning the gap.
  const box: CSSProperties = across
    ? { left: centre - width / 2, top: side === 'bottom' ? edge : edge - 1, width, height }
    : { left: (side === 'right' ? edge : edge - 1) + (gap + 1) / 2 - width / 2, top: centre - height / 2, width, height };
  return (
    <svg className={`kit-drop-neck kit-drop-neck-${tone}`} aria-hidden="true" viewBox={`0 0 ${width} ${height}`}
      style={{ ...box, transform: turn ? `rotate(${turn}deg)` : undefined }}>
      <path className="kit-drop-neck-fill" d={fill} />
      <path className="kit-drop-neck-line" d={outline} />
    </svg>
  );
}
