// The floating surface of menus, popovers, selects and context menus: placed by Floating UI, whose
// code loads when a surface first opens; keys and dismissal come from the kit's own stack.

import type { Placement, Rect, VirtualElement } from '@floating-ui/react';
import {
  createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties,
  type HTMLAttributes, type ReactNode,
} from 'react';
import { useDismiss } from './dismiss';
import { Portal, type LayerName } from './portal';

export const EDGE = 8;
export const MIN_HEIGHT = 140;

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

export type PlaceOptions = Required<Pick<DropFloatingOptions, 'placement' | 'gap' | 'matchWidth' | 'neck' | 'radius'>>;

/** Where the surface stands, once placed. */
export interface Placed {
  x: number;
  y: number;
  /**
   * A surface above its trigger stands on its bottom edge, at this y. Grown (an item that arrives),
   * it grows upward in the same frame, instead of reaching down over its trigger, its items shifted
   * under the pointer, until it is placed again.
   */
  bottom?: number;
  placement: Placement;
  neck: Neck | undefined;
}

/** Floating UI's part: fetched when a surface first opens, or ahead when the page is idle. */
export const loadPlacement = () => import('./placement');

export function useDropFloating({
  open, onOpenChange, placement = 'bottom-start', gap = 9, matchWidth = false, neck = true, mark = true, radius = 22,
  dismiss = true, anchor, owner,
}: DropFloatingOptions) {
  const [limits, setLimits] = useState<DropLimits>(OUTSIDE_LIMITS);
  const [reference, setReference] = useState<Element | null>(null);
  const [surface, setSurface] = useState<HTMLElement | null>(null);
  const [placed, setPlaced] = useState<Placed | null>(null);
  const floating = useRef<HTMLElement | null>(null);
  const domReference = useRef<Element | null>(null);
  const refs = useMemo(() => ({
    floating,
    domReference,
    setReference(element: Element | null) {
      domReference.current = element;
      setReference(element);
    },
    setFloating(element: HTMLElement | null) {
      floating.current = element;
      setSurface(element);
    },
  }), []);

  // Placed while open; until then (and while the placing code loads) the surface is not seen.
  useLayoutEffect(() => {
    // A surface at an anchor (a context menu's point) needs no trigger element.
    if (!open || !surface || !(anchor || reference)) return undefined;
    let live = true;
    let stop: (() => void) | undefined;
    const target: Element | VirtualElement = anchor ? { getBoundingClientRect: anchor, contextElement: reference ?? undefined } : reference!;
    void loadPlacement().then(({ placeDrop }) => {
      if (!live) return;
      stop = placeDrop(
        target, surface, { placement, gap, matchWidth, neck, radius },
        (next) => setPlaced((old) => (JSON.stringify(old) === JSON.stringify(next) ? old : next)),
        (next) => setLimits((old) => (old.width === next.width && old.height === next.height ? old : next)),
      );
    });
    return () => {
      live = false;
      stop?.();
      setPlaced(null);
    };
  }, [open, reference, surface, anchor, placement, gap, matchWidth, neck, radius]);

  // The trigger is marked while its neck is shown, else as the surface's source when asked.
  useEffect(() => {
    if (!open || !(mark || neck) || !reference) return undefined;
    reference.setAttribute('data-drop-source', '');
    return () => reference.removeAttribute('data-drop-source');
  }, [open, mark, neck, reference]);

  useDismiss(open && dismiss, {
    onClose: () => onOpenChange(false),
    elements: () => [floating.current, domReference.current, owner],
  });

  return { refs, open, limits, placement, placed, setOpen: onOpenChange };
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
  const { placed } = drop;
  const sizing: CSSProperties = {
    position: 'fixed',
    left: 0,
    top: 0,
    transform: !placed ? undefined
      : placed.bottom === undefined ? `translate(${placed.x}px, ${placed.y}px)` : `translate(${placed.x}px, calc(${placed.bottom}px - 100%))`,
    // Not seen until placed, so it never flashes at a stale place (yet focusable at once); nor
    // pressed, so a click cannot land on it unseen.
    opacity: placed ? undefined : 0,
    pointerEvents: placed ? undefined : 'none',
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
  const neck = placed?.neck;
  return (
    <Portal layer={layer}>
      <div
        ref={drop.refs.setFloating}
        className={['kit-drop', `kit-drop-${tone}`, shadow && 'kit-drop-shadow', className].filter(Boolean).join(' ')}
        data-placement={placed?.placement ?? drop.placement}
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
