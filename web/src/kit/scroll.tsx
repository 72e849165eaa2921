// The scrolling area that hosts lists and tables, its fade, and scrolling an element into view.

import {
  createContext, useCallback, useContext, useState, type CSSProperties, type ReactNode,
} from 'react';

/** Room kept around the content so that cards' shadows are not clipped: top, sides, bottom. */
export const SHADOW_ROOM = {
  raise: [0, 6, 16],
  card: [0, 10, 24],
  plate: [0, 14, 36],
  float: [4, 28, 52],
  leaf: [8, 28, 56],
} as const;

export type ShadowRoom = keyof typeof SHADOW_ROOM;

const ScrollHostContext = createContext<HTMLElement | null>(null);
const BottomRoomContext = createContext(0);

/** The nearest scrolling host, or null outside any. */
export function useScrollHost(): HTMLElement | null {
  return useContext(ScrollHostContext);
}

/** Room that floating bars take at the bottom of the screen. */
export function useBottomRoom(): number {
  return useContext(BottomRoomContext);
}

export const BottomRoom = BottomRoomContext.Provider;

export function ScrollFade({ color = 'var(--plate)', size = 16 }: { color?: string; size?: number }) {
  return <div className="kit-scroll-fade" aria-hidden style={{ height: size, background: `linear-gradient(${color}, transparent)` }} />;
}

export interface ScrollAreaProps {
  shadow?: ShadowRoom;
  fade?: string;
  fadeSize?: number;
  header?: ReactNode;
  horizontal?: boolean;
  className?: string;
  style?: CSSProperties;
  children: ReactNode;
  label?: string;
}

export function ScrollArea({ shadow, fade, fadeSize = 16, header, horizontal, className, style, children, label }: ScrollAreaProps) {
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const [top, side, bottom] = shadow ? SHADOW_ROOM[shadow] : [0, 0, 0];
  const fadeColor = fade ?? (header ? 'var(--plate)' : undefined);
  return (
    <div className={['kit-scroll-frame', className].filter(Boolean).join(' ')} style={style}>
      {header && <div className="kit-scroll-header">{header}</div>}
      <div className="kit-scroll-fade-slot">{fadeColor && <ScrollFade color={fadeColor} size={fadeSize} />}</div>
      <div
        ref={setHost}
        className={['kit-scroll', horizontal && 'kit-scroll-x'].filter(Boolean).join(' ')}
        style={{ margin: `${-top}px ${-side}px ${-bottom}px`, padding: `${top}px ${side}px ${bottom}px` }}
        data-scroll-host=""
        tabIndex={label ? 0 : undefined}
        role={label ? 'region' : undefined}
        aria-label={label}
      >
        <ScrollHostContext.Provider value={host}>{children}</ScrollHostContext.Provider>
      </div>
    </div>
  );
}

export type ScrollBlock = 'nearest' | 'start' | 'center';

/** Where the host should scroll to show a box; null when it should stay. */
export function scrollTarget(
  view: { top: number; height: number },
  box: { top: number; height: number },
  block: ScrollBlock,
  margin: number,
): number | null {
  let target: number;
  if (block === 'start') target = box.top - margin;
  else if (block === 'center') target = box.top + box.height / 2 - view.height / 2;
  else if (box.top - margin >= view.top && box.top + box.height + margin <= view.top + view.height) return null;
  else if (box.top - margin < view.top) target = box.top - margin;
  // Show the bottom, but never past the top.
  else target = Math.min(box.top - margin, box.top + box.height + margin - view.height);
  return Math.abs(target - view.top) < 1 ? null : target;
}

export function useScrollIntoView() {
  const host = useScrollHost();
  return useCallback((element: Element, { block = 'nearest', margin = 0 }: { block?: ScrollBlock; margin?: number } = {}) => {
    const area = host ?? element.closest('[data-scroll-host]');
    const rect = element.getBoundingClientRect();
    if (!area || (!rect.width && !rect.height)) return false;
    const frame = area.getBoundingClientRect();
    const target = scrollTarget(
      { top: area.scrollTop, height: area.clientHeight },
      { top: rect.top - frame.top + area.scrollTop, height: rect.height },
      block,
      margin,
    );
    if (target !== null) area.scrollTo({ top: target, behavior: 'smooth' });
    return true;
  }, [host]);
}
