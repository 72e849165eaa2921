// The windowed list behind conversations, inboxes and other long lists: our own size book, anchors,
// chat sticking and reached-callbacks over the virtualizer.

import { defaultRangeExtractor, measureElement, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import {
  forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useReducer, useRef, useState, type ReactNode,
} from 'react';
import { prefersReducedMotion } from './media';

export const UNMEASURED = 60;

/** Measured heights by item key, and per item type the sum and count of them. */
export class SizeBook {
  private sizes = new Map<string, { size: number; type: string }>();
  private types = new Map<string, { sum: number; count: number }>();

  /** A new book guesses unmeasured items of a type by `from`'s mean, until it measures its own. */
  constructor(from?: SizeBook) {
    for (const [type, t] of from?.types ?? []) this.types.set(type, { sum: t.sum / t.count, count: 1 });
  }

  /** Records a measurement; answers whether it changed anything. */
  record(key: string, type: string, size: number): boolean {
    const old = this.sizes.get(key);
    if (old && old.type === type && Math.abs(old.size - size) < 0.05) return false;
    if (old) this.drop(old.type, old.size);
    this.sizes.set(key, { size, type });
    const t = this.types.get(type) ?? { sum: 0, count: 0 };
    this.types.set(type, { sum: t.sum + size, count: t.count + 1 });
    return true;
  }

  private drop(type: string, size: number) {
    const t = this.types.get(type)!;
    if (t.count <= 1) this.types.delete(type);
    else this.types.set(type, { sum: t.sum - size, count: t.count - 1 });
  }

  /** The measured height, else the mean of its type, else 60 px. */
  size(key: string, type: string): number {
    const known = this.sizes.get(key);
    if (known) return known.size;
    const t = this.types.get(type);
    return t ? t.sum / t.count : UNMEASURED;
  }
}

export interface Anchor {
  key: string;
  index: number;
  /** Distance of the item's top from the viewport's top. */
  distance: number;
}

const noAdjustment = () => false;

/** The items in view: those starting at or below the top edge first, then those begun above it. */
export function recordAnchors(items: readonly { key: string; index: number; start: number; end: number }[], top: number, bottom: number): Anchor[] {
  const inView = items.filter((i) => i.end > top && i.start < bottom);
  const below = inView.filter((i) => i.start >= top);
  const above = inView.filter((i) => i.start < top).reverse();
  return [...below, ...above].map((i) => ({ key: i.key, index: i.index, distance: i.start - top }));
}

/**
 * The anchor to hold: the first recorded one that still exists and whose next recorded anchor still
 * follows it within 6 positions.
 */
export function chooseAnchor(anchors: readonly Anchor[], indexOf: (key: string, near: number) => number): Anchor | null {
  for (let i = 0; i < anchors.length; i++) {
    const at = indexOf(anchors[i]!.key, anchors[i]!.index);
    if (at < 0) continue;
    const next = anchors[i + 1];
    if (!next) return anchors[i]!;
    const nextAt = indexOf(next.key, next.index);
    if (nextAt >= 0 && Math.abs(nextAt - at) <= 6) return anchors[i]!;
  }
  return null;
}

/**
 * The sticky item shown pinned at the top once scrolled: the last one that starts above the top
 * edge (plus `padTop`), pushed up by the next one as it arrives. `sticky` is in ascending order.
 */
export function pinnedSticky(
  sticky: readonly number[],
  measure: (index: number) => { start: number; size: number } | undefined,
  offset: number,
  padTop: number,
): { index: number; top: number } | null {
  if (offset <= 0) return null;
  const edge = offset + padTop;
  let pinned: { index: number; size: number } | null = null;
  let next = Infinity;
  for (const index of sticky) {
    const item = measure(index);
    if (!item) continue;
    if (item.start < edge) pinned = { index, size: item.size };
    else {
      next = item.start;
      break;
    }
  }
  return pinned && { index: pinned.index, top: Math.min(edge, next - pinned.size) };
}

export interface ListScroll {
  offset: number;
  viewport: number;
  content: number;
  fromEnd: number;
  stuck: boolean;
}

export interface ListHandle {
  scrollToIndex(options: { index: number; align?: 'start' | 'end' | 'center'; animated?: boolean }): void;
  scrollToEnd(options?: { animated?: boolean }): void;
  scrollToOffset(options: { offset: number; animated?: boolean }): void;
  hold(index: number): void;
}

export interface ListProps<T> {
  data: readonly T[];
  renderItem(info: { item: T; index: number }): ReactNode;
  keyExtractor(item: T): string;
  getItemType?: (item: T, index: number) => string;
  /** Items are drawn again when it changes. */
  extraData?: unknown;
  /** Heights measured by an earlier list of the same items, kept for the next one (read at mount). */
  sizes?: SizeBook;
  chat?: boolean;
  stickThreshold?: number;
  padTop?: number;
  padBottom?: number;
  padX?: number;
  padRight?: number;
  header?: ReactNode;
  footer?: ReactNode;
  empty?: ReactNode;
  underlay?: ReactNode;
  /** Indices, ascending, of items that stay pinned at the top while their part is in view. */
  stickyIndices?: readonly number[];
  onEndReached?: () => void;
  onEndReachedThreshold?: number;
  onStartReached?: () => void;
  onStartReachedThreshold?: number;
  onScroll?: (scroll: ListScroll) => void;
  role?: 'list' | 'log';
  label?: string;
  showScrollbar?: boolean;
  className?: string;
  /** Rows apart (split lists). */
  gap?: number;
}

const REACH = 600;
/** How far from where it stood an item is looked for before every key is tabled. */
const NEAR = 64;

/** An element's height, followed as it changes. */
function useHeight(): [(element: HTMLElement | null) => void, number] {
  const [element, setElement] = useState<HTMLElement | null>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    if (!element) {
      setHeight(0);
      return undefined;
    }
    setHeight(element.offsetHeight);
    const observer = new ResizeObserver(() => setHeight(element.offsetHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return [setElement, height];
}
const ANIMATION_MS = 320;
const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;

function ListInner<T>({
  data, renderItem, keyExtractor, getItemType, sizes, chat = false, stickThreshold = 80, padTop = 0, padBottom = 0,
  padX = 0, padRight, header, footer, empty, underlay, stickyIndices, onEndReached, onEndReachedThreshold = 0.5, onStartReached,
  onStartReachedThreshold = 0.75, onScroll, role = 'list', label, showScrollbar = true, className, gap = 0,
}: ListProps<T>, ref: React.ForwardedRef<ListHandle>) {
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const [book] = useState(() => sizes ?? new SizeBook());
  const latest = useRef({ data, keyExtractor, getItemType });
  latest.current = { data, keyExtractor, getItemType };
  const keyAt = (i: number) => latest.current.keyExtractor(latest.current.data[i]!);
  const typeAt = (i: number) => latest.current.getItemType?.(latest.current.data[i]!, i) ?? '';
  // Positions by key, made once per data: anchors and focus are looked up on every scroll.
  const positions = useRef<{ data: readonly T[]; at: Map<string, number> } | null>(null);
  /** Where `key` stands; `near`, where it stood, is looked around first. */
  const indexOf = useCallback((key: string, near = -1) => {
    const { data: now, keyExtractor: keyOf } = latest.current;
    if (positions.current?.data !== now) {
      // A change of a long list moves few items: those held in place are found where they stood
      // without a table of every key.
      for (let d = 0; near >= 0 && d <= NEAR; d++) {
        if (near + d < now.length && keyOf(now[near + d]!) === key) return near + d;
        if (d > 0 && near - d >= 0 && near - d < now.length && keyOf(now[near - d]!) === key) return near - d;
      }
      positions.current = { data: now, at: new Map(now.map((d, i) => [keyOf(d), i])) };
    }
    return positions.current.at.get(key) ?? -1;
  }, []);
  const focused = useRef<string | null>(null);
  const stuck = useRef(chat);
  const anchors = useRef<Anchor[]>([]);
  // Where the list stood when the anchors were taken: a scroll since then (the virtualizer draws on
  // it before our own handler runs) moves the anchors with it instead of being undone.
  const anchorsTop = useRef(0);
  const animation = useRef<number | null>(null);
  // Where our own last scroll put the list: the scroll event that reports it is not the member's.
  // (Several moves in one frame send one event, so events cannot be counted.)
  const ownTop = useRef<number | null>(null);
  // Where the list stood at the last scroll event or our own last move: a position apart from it is
  // a move of the member's whose event has not come yet.
  const seenTop = useRef<number | null>(null);
  const [headerRef, headerHeight] = useHeight();
  const [footerRef, footerHeight] = useHeight();
  const instance = useRef<Virtualizer<HTMLDivElement, Element> | null>(null);
  // A new key function makes the virtualizer place every item again: only when the keys change, not
  // when an item changes in place (an unread count, a preview).
  const keys = useRef<{ data: readonly T[]; fn: (i: number) => string } | null>(null);
  if (keys.current?.data !== data) {
    const before = keys.current?.data;
    const same = !!before && before.length === data.length && data.every((d, i) => d === before[i] || keyExtractor(d) === keyExtractor(before[i]!));
    keys.current = { data, fn: same ? keys.current!.fn : (i: number) => keyAt(i) };
    // Positions by key stand too.
    if (same && positions.current?.data === before) positions.current = { data, at: positions.current.at };
  }
  const itemKey = keys.current.fn;
  const sticky = !!stickyIndices?.length;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const pinned = (v: Virtualizer<HTMLDivElement, Element> | null) => (stickyIndices?.length && v
    ? pinnedSticky(stickyIndices, (i) => v.measurementsCache[i], v.scrollOffset ?? 0, padTop)
    : null);

  const virtualizer = useVirtualizer({
    count: data.length,
    getScrollElement: () => scroller,
    getItemKey: itemKey,
    // A chat is drawn from its end at once rather than from its top first.
    initialOffset: chat ? Number.MAX_SAFE_INTEGER : 0,
    estimateSize: (i) => book.size(keyAt(i), typeAt(i)),
    paddingStart: padTop + headerHeight,
    paddingEnd: padBottom + footerHeight,
    gap,
    overscan: 0,
    measureElement: (element, entry, v) => {
      const size = measureElement(element, entry, v);
      const index = Number((element as HTMLElement).dataset.index);
      if (index < latest.current.data.length) book.record(keyAt(index), typeAt(index), size);
      return size;
    },
    rangeExtractor: (range) => {
      const v = instance.current;
      const cache = v?.measurementsCache ?? [];
      const view = v?.scrollRect?.height ?? 0;
      // A chat starts at an offset past its end (its first scroll event brings the real one): the
      // rows above its end are reached from the end itself, so they come in the first frame too.
      const offset = Math.max(0, Math.min(v?.scrollOffset ?? 0, (v?.getTotalSize() ?? 0) - view));
      let start = range.startIndex;
      while (start > 0 && (cache[start - 1]?.end ?? 0) > offset - REACH) start--;
      let end = range.endIndex;
      while (end < range.count - 1 && (cache[end + 1]?.start ?? Infinity) < offset + view + REACH) end++;
      const indices = defaultRangeExtractor({ ...range, startIndex: start, endIndex: end, overscan: 0 });
      // The focused item stays drawn so that focus is not lost.
      const focusedIndex = focused.current === null ? -1 : indexOf(focused.current);
      if (focusedIndex >= 0 && !indices.includes(focusedIndex)) indices.push(focusedIndex);
      const stuckItem = pinned(v);
      if (stuckItem && !indices.includes(stuckItem.index)) indices.push(stuckItem.index);
      return indices.sort((a, b) => a - b);
    },
    // Our own animated scroll re-aims every frame; a plain jump otherwise.
    scrollToFn: (offset, { behavior }, v) => {
      const element = v.scrollElement;
      if (!element) return;
      element.scrollTo({ top: offset, behavior: behavior === 'smooth' ? 'smooth' : 'instant' });
      ownTop.current = behavior === 'smooth' ? offset : element.scrollTop;
      if (behavior !== 'smooth') seenTop.current = ownTop.current;
    },
  });
  instance.current = virtualizer;
  // Sizes that change are put right by our own anchors (settle). The virtualizer's correction would
  // write from its last reading of the scroll, which a move of ours since then has made stale.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = noAdjustment;

  const end = useCallback(() => (scroller ? scroller.scrollHeight - scroller.clientHeight : 0), [scroller]);
  const jump = useCallback((top: number) => {
    if (!scroller) return;
    const before = scroller.scrollTop;
    scroller.scrollTop = top;
    ownTop.current = scroller.scrollTop;
    seenTop.current = ownTop.current;
    // Our own move is not the member's: the anchors keep their place.
    anchorsTop.current += ownTop.current - before;
  }, [scroller]);
  const stopAnimation = () => {
    if (animation.current !== null) cancelAnimationFrame(animation.current);
    animation.current = null;
  };

  const record = useCallback(() => {
    if (!scroller) return;
    // The virtualizer's own reading of this scroll: reading the element would force a layout of the
    // rows it has just drawn.
    const top = virtualizer.scrollOffset ?? scroller.scrollTop;
    anchorsTop.current = top;
    if (top <= 1 && !chat) {
      anchors.current = [];
      return;
    }
    anchors.current = recordAnchors(
      virtualizer.getVirtualItems().map((i) => ({ key: String(i.key), index: i.index, start: i.start, end: i.end })),
      top,
      top + (virtualizer.scrollRect?.height ?? scroller.clientHeight),
    );
  }, [scroller, chat, virtualizer]);

  // Puts the list back in place after sizes or items changed, before the frame shows.
  const settle = useCallback(() => {
    if (!scroller) return;
    // A move of the member's since the last scroll event (its own event comes in the next frame):
    // the list stays where it was put, held neither at its end nor by anchors taken before the move.
    if (seenTop.current !== null && Math.abs(scroller.scrollTop - seenTop.current) >= 1) return;
    if (stuck.current) {
      if (Math.abs(scroller.scrollTop - end()) > 0.5) jump(end());
      return;
    }
    if (animation.current !== null) return;
    const anchor = chooseAnchor(anchors.current, indexOf);
    if (!anchor) return;
    const item = virtualizer.measurementsCache[indexOf(anchor.key, anchor.index)];
    if (!item) return;
    const top = scroller.scrollTop;
    const target = item.start - anchor.distance + (top - anchorsTop.current);
    if (Math.abs(top - target) > 0.5) jump(target);
  }, [scroller, end, jump, virtualizer, indexOf]);

  const content = virtualizer.getTotalSize();
  useLayoutEffect(settle, [settle, content, data]);

  // Reached-callbacks: once per last (or first) item, again after leaving the zone and coming back.
  const reachedEnd = useRef<string | null>(null);
  const reachedStart = useRef<string | null>(null);
  const report = useCallback(() => {
    if (!scroller) return;
    // Read from the virtualizer and our own last move, not the element: on a scroll the rows it has
    // just drawn would be laid out here, in the middle of the frame.
    const offset = ownTop.current ?? virtualizer.scrollOffset ?? scroller.scrollTop;
    const viewport = virtualizer.scrollRect?.height ?? scroller.clientHeight;
    const total = Math.max(viewport, virtualizer.getTotalSize());
    const fromEnd = Math.max(0, total - viewport - offset);
    const last = data.length ? keyAt(data.length - 1) : null;
    const first = data.length ? keyAt(0) : null;
    if (fromEnd <= onEndReachedThreshold * viewport) {
      if (last !== null && reachedEnd.current !== last) {
        reachedEnd.current = last;
        onEndReached?.();
      }
    } else reachedEnd.current = null;
    if (offset <= onStartReachedThreshold * viewport) {
      if (first !== null && reachedStart.current !== first) {
        reachedStart.current = first;
        onStartReached?.();
      }
    } else reachedStart.current = null;
    onScroll?.({ offset, viewport, content: total, fromEnd, stuck: stuck.current });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scroller, virtualizer, data, onEndReached, onEndReachedThreshold, onStartReached, onStartReachedThreshold, onScroll]);

  useEffect(() => {
    if (!scroller) return undefined;
    const onScrollEvent = () => {
      // The virtualizer draws again only when its range changes; a pinned item moves with every scroll.
      if (sticky) redraw();
      const ours = ownTop.current !== null && Math.abs(scroller.scrollTop - ownTop.current) < 1;
      ownTop.current = null;
      seenTop.current = scroller.scrollTop;
      if (!ours && chat) stuck.current = scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop < stickThreshold;
      record();
      report();
    };
    const stop = () => stopAnimation();
    scroller.addEventListener('scroll', onScrollEvent, { passive: true });
    scroller.addEventListener('wheel', stop, { passive: true });
    scroller.addEventListener('touchstart', stop, { passive: true });
    scroller.addEventListener('pointerdown', stop);
    return () => {
      scroller.removeEventListener('scroll', onScrollEvent);
      scroller.removeEventListener('wheel', stop);
      scroller.removeEventListener('touchstart', stop);
      scroller.removeEventListener('pointerdown', stop);
    };
  }, [scroller, chat, stickThreshold, record, report, sticky]);

  useEffect(() => {
    report();
  }, [report, content]);

  // Growth of anything inside (a picture that loads) keeps a stuck chat at its end.
  useEffect(() => {
    if (!scroller?.firstElementChild) return undefined;
    const observer = new ResizeObserver(() => settle());
    observer.observe(scroller.firstElementChild);
    return () => observer.disconnect();
  }, [scroller, settle]);

  // Starts at the end for a chat.
  useLayoutEffect(() => {
    if (chat && scroller) jump(end());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scroller]);

  const targetFor = useCallback((index: number, align: 'start' | 'end' | 'center') => {
    if (!scroller) return 0;
    const item = virtualizer.measurementsCache[index];
    if (!item) return 0;
    const view = scroller.clientHeight;
    let top: number;
    if (align === 'start') top = item.start - padTop;
    else if (align === 'end') top = item.end + padBottom - view;
    else {
      const room = view - padTop - padBottom;
      top = item.size <= room ? item.start - padTop - (room - item.size) / 2 : item.start - padTop;
    }
    return Math.max(0, Math.min(end(), top));
  }, [scroller, virtualizer, padTop, padBottom, end]);

  // Items reached at the end are measured only once drawn: aim again over the next frames.
  const settleAim = useCallback((aim: () => number, frames: number) => {
    animation.current = requestAnimationFrame(() => {
      jump(aim());
      animation.current = null;
      if (frames > 1) settleAim(aim, frames - 1);
    });
  }, [jump]);

  const animateTo = useCallback((aim: () => number) => {
    if (!scroller) return;
    stopAnimation();
    if (prefersReducedMotion() || document.hidden) {
      jump(aim());
      return;
    }
    const view = scroller.clientHeight;
    const first = aim();
    if (Math.abs(first - scroller.scrollTop) > 1.5 * view) jump(first - Math.sign(first - scroller.scrollTop) * 1.5 * view);
    const from = scroller.scrollTop;
    const began = performance.now();
    const step = (now: number) => {
      const t = Math.min(1, (now - began) / ANIMATION_MS);
      const target = aim();
      jump(from + (target - from) * easeOutCubic(t));
      if (t < 1) animation.current = requestAnimationFrame(step);
      else settleAim(aim, 3);
    };
    animation.current = requestAnimationFrame(step);
  }, [scroller, jump, settleAim]);

  useImperativeHandle(ref, () => ({
    scrollToIndex({ index, align = 'start', animated = false }) {
      stuck.current = false;
      const aim = () => targetFor(index, align);
      if (animated) animateTo(aim);
      else {
        stopAnimation();
        jump(aim());
        settleAim(aim, 2);
      }
    },
    scrollToEnd({ animated = false } = {}) {
      stuck.current = true;
      if (animated) animateTo(end);
      else jump(end());
    },
    scrollToOffset({ offset, animated = false }) {
      stopAnimation();
      if (!scroller) return;
      scroller.scrollTo({ top: offset, behavior: animated ? 'smooth' : 'instant' });
      ownTop.current = animated ? offset : scroller.scrollTop;
      if (!animated) seenTop.current = ownTop.current;
    },
    hold(index) {
      stuck.current = false;
      if (!scroller) return;
      const item = virtualizer.measurementsCache[index];
      if (!item) return;
      anchorsTop.current = scroller.scrollTop;
      anchors.current = [{ key: String(item.key), index, distance: item.start - anchorsTop.current }];
    },
  }), [targetFor, animateTo, jump, end, scroller, virtualizer]);

  const items = virtualizer.getVirtualItems();
  const pin = pinned(virtualizer);
  const isLog = role === 'log';
  return (
    <div
      ref={setScroller}
      className={['kit-list', !showScrollbar && 'kit-no-scrollbar', className].filter(Boolean).join(' ')}
      data-scroll-host=""
      onFocus={(e) => {
        const item = (e.target as HTMLElement).closest<HTMLElement>('[data-key]');
        focused.current = item?.dataset.key ?? null;
      }}
    >
      <div className="kit-list-content" style={{ height: content, paddingLeft: padX, paddingRight: padRight ?? padX }}>
        {underlay}
        {header && (
          <div className="kit-list-header" style={{ top: padTop, left: padX, right: padRight ?? padX }}
            ref={headerRef}>
            {header}
          </div>
        )}
        <div
          role={isLog ? 'log' : 'list'}
          aria-live={isLog ? 'polite' : undefined}
          aria-label={label}
          className="kit-list-items"
        >
          {data.length === 0 && empty}
          {items.map((virtual) => {
            const item = data[virtual.index]!;
            const top = pin?.index === virtual.index ? pin.top : virtual.start;
            return (
              <div
                key={virtual.key as string}
                data-index={virtual.index}
                data-key={String(virtual.key)}
                ref={virtualizer.measureElement}
                className={pin?.index === virtual.index ? 'kit-list-item kit-list-pinned' : 'kit-list-item'}
                role={isLog ? undefined : 'listitem'}
                aria-posinset={isLog ? undefined : virtual.index + 1}
                aria-setsize={isLog ? undefined : data.length}
                style={{ transform: `translateY(${top}px)`, left: padX, right: padRight ?? padX }}
              >
                {renderItem({ item, index: virtual.index })}
              </div>
            );
          })}
        </div>
        {footer && (
          <div className="kit-list-footer" style={{ top: content - padBottom - footerHeight, left: padX, right: padRight ?? padX }}
            ref={footerRef}>
            {footer}
          </div>
        )}
      </div>
    </div>
  );
}

export const List = forwardRef(ListInner) as <T>(props: ListProps<T> & { ref?: React.Ref<ListHandle> }) => ReturnType<typeof ListInner>;
