// Floating UI's part of the floating surfaces, loaded when one first opens.

import { autoUpdate, computePosition, flip, offset, shift, size, type Middleware, type ReferenceElement } from '@floating-ui/react';
import { EDGE, MIN_HEIGHT, placeForNeck, type DropLimits, type Neck, type PlaceOptions, type Placed } from './floating';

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

/** Keeps the surface placed against its reference until the answered stop is called. */
export function placeDrop(
  reference: ReferenceElement, surface: HTMLElement, { placement, gap, matchWidth, neck, radius }: PlaceOptions,
  onPlaced: (placed: Placed) => void, onLimits: (limits: DropLimits) => void,
): () => void {
  let live = true;
  const middleware = [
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
        if (live) onLimits({ width, height });
      },
    }),
  ];
  // Whole device pixels, as Floating UI's own hook places.
  const round = (value: number) => {
    const ratio = window.devicePixelRatio || 1;
    return Math.round(value * ratio) / ratio;
  };
  // The surface's height as last placed, for one that stands on its bottom edge.
  middleware.push({ name: 'height', fn: ({ rects }) => ({ data: { height: rects.floating.height } }) });
  const update = () => {
    void computePosition(reference, surface, { placement, strategy: 'fixed', middleware }).then((at) => {
      if (!live) return;
      const above = at.placement.startsWith('top');
      onPlaced({
        x: round(at.x), y: round(at.y), ...(above ? { bottom: round(at.y + (at.middlewareData.height as { height: number }).height) } : {}),
        placement: at.placement, neck: at.middlewareData.neck as Neck | undefined,
      });
    });
  };
  const stop = autoUpdate(reference, surface, update);
  return () => {
    live = false;
    stop();
  };
}
