// An element's width, followed as it changes.

import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

export function useWidth<T extends HTMLElement>(initial: number): [RefObject<T | null>, number] {
  const ref = useRef<T | null>(null);
  const [width, setWidth] = useState(initial);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

// Boxes of one kind in a list's rows are as wide as each other. Reading a box's width as it mounts
// would lay the page out in the middle of a scroll and draw the row twice; instead a box starts at
// the width its kind last had, and one observer, which reads sizes after layout anyway, corrects the
// few that differ (the first of a kind, or all of them when the list is resized) before the frame shows.
const kindWidths = new Map<string, number>();
// Kinds carry texts that change by the minute ("waiting 5 min"): only the latest few are kept.
const KINDS_KEPT = 64;

function remember(kind: string, width: number) {
  kindWidths.delete(kind);
  kindWidths.set(kind, width);
  if (kindWidths.size > KINDS_KEPT) kindWidths.delete(kindWidths.keys().next().value!);
}
const setters = new WeakMap<Element, (width: number) => void>();
let shared: ResizeObserver | null = null;

function sharedObserver(): ResizeObserver {
  shared ??= new ResizeObserver((entries) => {
    const changes: [(width: number) => void, number][] = [];
    for (const entry of entries) {
      const set = setters.get(entry.target);
      if (set) changes.push([set, entry.contentRect.width]);
    }
    // Each setter ignores a width the box already has, so usually nothing is drawn here.
    if (changes.length) flushSync(() => changes.forEach(([set, width]) => set(width)));
  });
  return shared;
}

/** The width of boxes of `kind`, followed together through one observer. */
export function useKindWidth<T extends HTMLElement>(kind: string): [RefObject<T | null>, number] {
  const ref = useRef<T | null>(null);
  const [width, setWidth] = useState(() => kindWidths.get(kind) ?? 0);
  const kindNow = useRef(kind);
  kindNow.current = kind;
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const observer = sharedObserver();
    setters.set(element, (next) => {
      remember(kindNow.current, next);
      setWidth(next);
    });
    observer.observe(element);
    return () => {
      observer.unobserve(element);
      setters.delete(element);
    };
  }, []);
  return [ref, width];
}
