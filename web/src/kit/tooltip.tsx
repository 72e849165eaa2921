// Tooltips: the bubble's code loads on first open; keyboard focus opens it at once.

import {
  cloneElement, lazy, Suspense, useCallback, useEffect, useId, useRef, useState, type FocusEvent,
  type PointerEvent as ReactPointerEvent, type ReactElement, type ReactNode, type Ref,
} from 'react';
import type { Placement } from '@floating-ui/react';
import { useDismiss } from './dismiss';

const loadBubble = () => import('./tooltipBubble');
const TooltipBubble = lazy(loadBubble);

export interface TooltipProps {
  content: ReactNode;
  children: ReactElement<Record<string, unknown>>;
  placement?: Placement;
  delay?: number;
  disabled?: boolean;
}

function composeRefs<T>(...refs: (Ref<T> | undefined)[]) {
  return (value: T | null) => {
    for (const ref of refs) {
      if (typeof ref === 'function') ref(value);
      else if (ref) (ref as { current: T | null }).current = value;
    }
  };
}

function focusVisible(element: HTMLElement): boolean {
  try {
    return element.matches(':focus-visible');
  } catch {
    return false;
  }
}

const isEmpty = (content: ReactNode) => content === null || content === undefined || content === false || content === '';

export function Tooltip({ content, children, placement = 'top', delay = 450, disabled = false }: TooltipProps) {
  const [open, setOpen] = useState(false);
  const [trigger, setTrigger] = useState<HTMLElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const id = useId();
  const active = !disabled && !isEmpty(content);
  const shown = open && active;

  const close = useCallback(() => {
    clearTimeout(timer.current);
    setOpen(false);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  useDismiss(shown, { outside: false, onClose: close, elements: () => [] });

  // While open, the bubble describes the trigger (after whatever described it already).
  useEffect(() => {
    if (!shown || !trigger) return undefined;
    const before = trigger.getAttribute('aria-describedby');
    trigger.setAttribute('aria-describedby', before ? `${before} ${id}` : id);
    return () => {
      if (before === null) trigger.removeAttribute('aria-describedby');
      else trigger.setAttribute('aria-describedby', before);
    };
  }, [shown, trigger, id]);

  const props = children.props as {
    onPointerEnter?: (e: ReactPointerEvent) => void;
    onPointerLeave?: (e: ReactPointerEvent) => void;
    onPointerDown?: (e: ReactPointerEvent) => void;
    onFocus?: (e: FocusEvent) => void;
    onBlur?: (e: FocusEvent) => void;
    ref?: Ref<HTMLElement>;
  };

  const child = cloneElement(children, {
    ref: composeRefs(props.ref, setTrigger),
    onPointerEnter(event: ReactPointerEvent) {
      props.onPointerEnter?.(event);
      if (!active || event.pointerType === 'touch') return;
      void loadBubble();
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setOpen(true), delay);
    },
    onPointerLeave(event: ReactPointerEvent) {
      props.onPointerLeave?.(event);
      close();
    },
    onPointerDown(event: ReactPointerEvent) {
      props.onPointerDown?.(event);
      close();
    },
    onFocus(event: FocusEvent) {
      props.onFocus?.(event);
      const target = event.target as HTMLElement;
      if (active && focusVisible(target)) setOpen(true);
    },
    onBlur(event: FocusEvent) {
      props.onBlur?.(event);
      close();
    },
  });

  return (
    <>
      {child}
      {shown && trigger && (
        <Suspense fallback={null}>
          <TooltipBubble id={id} trigger={trigger} placement={placement}>{content}</TooltipBubble>
        </Suspense>
      )}
    </>
  );
}
