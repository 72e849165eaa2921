// The surfaces of menus, popovers and context menus, loaded when one first opens (or at the user's
// first move or key): the list with its keys and typeahead, placed by the floating surface.

import type { Placement } from '@floating-ui/react';
import {
  useEffect, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject,
} from 'react';
import { useI18nContext } from '../core/i18n/provider';
import { nextEnabled } from './choices';
import { FloatingDrop, useDropFloating } from './floating';
import { Icon } from './icons';
import type { MenuItem, Start } from './menu';
import { isTypeaheadKey, useTypeahead } from './typeahead';

type ActionItem = Extract<MenuItem, { label: string; type?: 'item' }>;
const isAction = (item: MenuItem): item is ActionItem => item.type === undefined || item.type === 'item';

const MENU_MIN = 220;
const MENU_MAX = 360;
const POPOVER_MAX = 420;
const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function MenuList({ items, start, label, onClose, header }: {
  items: readonly MenuItem[];
  start: Start;
  label?: string | undefined;
  onClose(returnFocus: boolean): void;
  header?: ReactNode;
}) {
  const { locale } = useI18nContext();
  const refs = useRef<(HTMLElement | null)[]>([]);
  const container = useRef<HTMLDivElement>(null);
  const typeahead = useTypeahead();
  const enabled = items.map((item) => isAction(item) && !item.disabled);
  const labels = items.map((item) => (isAction(item) ? item.label : ''));

  useLayoutEffect(() => {
    const index = start === 'first' ? enabled.indexOf(true) : start === 'last' ? enabled.lastIndexOf(true) : -1;
    (index >= 0 ? refs.current[index] : container.current)?.focus({ preventScroll: true });
    // Only where it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const current = () => refs.current.findIndex((el) => el !== null && el === document.activeElement);
  const choose = (index: number, event: ReactMouseEvent | KeyboardEvent) => {
    const item = items[index];
    if (!item || !isAction(item) || item.disabled) return;
    item.onSelect?.(event);
    onClose(true);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const at = current();
    let next = -1;
    switch (event.key) {
      case 'ArrowDown': next = nextEnabled(enabled, at < 0 ? -1 : at, 1); break;
      case 'ArrowUp': next = nextEnabled(enabled, at < 0 ? enabled.length : at, -1); break;
      case 'Home': next = enabled.indexOf(true); break;
      case 'End': next = enabled.lastIndexOf(true); break;
      case 'Tab': onClose(false); return;
      case 'Enter': event.preventDefault(); choose(at, event); return;
      case ' ':
        event.preventDefault();
        if (typeahead.collecting()) next = typeahead.type(' ', labels, enabled, at, locale);
        else choose(at, event);
        break;
      default:
        if (!isTypeaheadKey(event)) return;
        next = typeahead.type(event.key, labels, enabled, at, locale);
    }
    event.preventDefault();
    if (next >= 0) refs.current[next]?.focus();
  };

  return (
    <div ref={container} role="menu" aria-label={label} tabIndex={-1} className="kit-menu" onKeyDown={onKeyDown}>
      {header && <div className="kit-menu-header">{header}</div>}
      {items.map((item, i) => {
        if (item.type === 'separator') return <div key={i} role="separator" className="kit-menu-separator" />;
        if (item.type === 'label') return <div key={i} role="presentation" className="kit-menu-label">{item.label}</div>;
        const radio = item.checked !== undefined;
        return (
          <div
            key={i}
            ref={(el) => { refs.current[i] = el; }}
            role={radio ? 'menuitemradio' : 'menuitem'}
            aria-checked={radio ? item.checked : undefined}
            aria-disabled={item.disabled || undefined}
            tabIndex={-1}
            className={['kit-menu-item', item.tone === 'danger' && 'kit-danger', item.disabled && 'kit-disabled'].filter(Boolean).join(' ')}
            onClick={(e) => choose(i, e)}
            onPointerMove={(e) => { if (!item.disabled) (e.currentTarget as HTMLElement).focus({ preventScroll: true }); }}
          >
            {item.leading ?? (item.icon && <Icon name={item.icon} size={17} color="currentColor" />)}
            <span className="kit-menu-text">
              {item.label}
              {item.hint && <span className="kit-menu-hint">{item.hint}</span>}
            </span>
            {radio && <span className="kit-menu-check">{item.checked && <Icon name="check" size={16} color="var(--lagoon)" />}</span>}
          </div>
        );
      })}
    </div>
  );
}

/** Whether the focus is lost to the page or inside `element`, so that closing gives it back. */
const focusWithin = (element: Element | null | undefined) =>
  document.activeElement === document.body || !!element?.contains(document.activeElement);

export function MenuDrop({ reference, id, items, start, label, header, width, placement, onClose }: {
  reference: Element;
  id: string;
  items: readonly MenuItem[];
  start: Start;
  label?: string | undefined;
  header?: ReactNode;
  width?: number | undefined;
  placement: Placement;
  onClose(returnFocus: boolean): void;
}) {
  const drop = useDropFloating({
    open: true,
    onOpenChange: (next) => { if (!next) onClose(focusWithin(drop.refs.floating.current)); },
    placement,
    gap: 6,
  });
  useLayoutEffect(() => drop.refs.setReference(reference), [drop.refs, reference]);
  return (
    <FloatingDrop drop={drop} id={id} width={width} minWidth={MENU_MIN} maxWidth={MENU_MAX} className="kit-menu-drop">
      <MenuList items={items} start={start} label={label} header={header} onClose={onClose} />
    </FloatingDrop>
  );
}

export function PopoverDrop({ reference, surface, placement, label, width, flush, initialFocus, onClose, children }: {
  reference: Element;
  surface: RefObject<HTMLDivElement | null>;
  placement: Placement;
  label?: string | undefined;
  width?: number | undefined;
  flush?: boolean | undefined;
  initialFocus?: RefObject<HTMLElement | null> | undefined;
  onClose(): void;
  children: ReactNode;
}) {
  const drop = useDropFloating({ open: true, onOpenChange: (next) => { if (!next) onClose(); }, placement });
  useLayoutEffect(() => drop.refs.setReference(reference), [drop.refs, reference]);
  useLayoutEffect(() => {
    const target = initialFocus?.current ?? surface.current?.querySelector<HTMLElement>(FOCUSABLE) ?? surface.current;
    target?.focus({ preventScroll: true });
  }, [initialFocus, surface]);
  return (
    <FloatingDrop drop={drop} width={width} maxWidth={POPOVER_MAX} className={['kit-popover', flush && 'kit-flush'].filter(Boolean).join(' ')}>
      <div ref={surface} role="dialog" aria-label={label} tabIndex={-1} className="kit-popover-body">
        {children}
      </div>
    </FloatingDrop>
  );
}

export function ContextMenuDrop({ anchor, items, keyboard, label, header, width, onClose }: {
  anchor: () => DOMRect;
  items: readonly MenuItem[];
  keyboard: boolean;
  label?: string | undefined;
  header?: ReactNode;
  width?: number | undefined;
  onClose(returnFocus: boolean): void;
}) {
  const drop = useDropFloating({
    open: true,
    onOpenChange: (next) => { if (!next) onClose(false); },
    placement: 'bottom-start',
    gap: 4,
    neck: false,
    anchor,
    owner: null,
  });
  // The menu closes when the page scrolls.
  useEffect(() => {
    const onScroll = (event: Event) => {
      if (!drop.refs.floating.current?.contains(event.target as Node)) onClose(false);
    };
    window.addEventListener('scroll', onScroll, true);
    return () => window.removeEventListener('scroll', onScroll, true);
  }, [onClose, drop.refs]);
  return (
    <FloatingDrop drop={drop} width={width} minWidth={MENU_MIN} maxWidth={MENU_MAX} className="kit-menu-drop">
      <MenuList items={items} start={keyboard ? 'first' : 'menu'} label={label} header={header} onClose={onClose} />
    </FloatingDrop>
  );
}
