// Dialogs and side sheets drawn: loaded the first time one opens, or ahead when the page is idle.

import { useId, useLayoutEffect, useRef, type PointerEvent, type ReactNode } from 'react';
import { useMessages } from '../core/i18n/provider';
import { IconButton } from './buttons';
import { DIALOG_WIDTH, footerFit, recedeLevel, type DialogProps, type SheetProps } from './dialog';
import { pressClosedOverlay } from './dismiss';
import { Icon } from './icons';
import { useIsMobile } from './media';
import { useModal, useNarrowKeyboard, originStyle } from './modal';
import { Portal } from './portal';
import { uiMessages } from './uiMessages';

function Footer({ children }: { children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const cramped = useNarrowKeyboard();
  const narrow = useIsMobile();
  useLayoutEffect(() => {
    const footer = ref.current;
    if (!footer) return;
    const buttons = [...footer.querySelectorAll<HTMLElement>('.kit-button')].map((b) => ({
      label: (b.querySelector('.kit-button-text')?.textContent ?? b.getAttribute('aria-label') ?? '').trim(),
      icon: !!b.querySelector('.kit-icon, .kit-spinner'),
    }));
    footer.dataset.fit = footerFit(buttons);
  });
  return <div ref={ref} className="kit-modal-footer" hidden={cramped && narrow}>{children}</div>;
}

function Scrim({ onPress, shown = true }: { onPress?: (() => void) | undefined; shown?: boolean }) {
  const press = (event: PointerEvent) => {
    if (event.button !== 0 || pressClosedOverlay(event)) return;
    onPress?.();
  };
  return <div className="kit-scrim" data-shown={shown || undefined} aria-hidden="true" onPointerDown={press} />;
}

export function DialogSurface({
  title, description, children, footer, size = 'md', icon, tone = 'default', ...control
}: DialogProps) {
  const ui = useMessages(uiMessages);
  const modal = useModal(control, 'dialog');
  const titleId = useId();
  const descriptionId = useId();
  if (!modal.mounted) return null;
  return (
    <Portal layer="dialog">
      <div className="kit-modal kit-dialog-place" data-state={modal.open ? 'open' : 'closed'} style={originStyle(modal.origin)}>
        <Scrim onPress={modal.dismissible ? modal.close : undefined} />
        {modal.focus(
          <div
            ref={modal.setFloating}
            role={tone === 'danger' ? 'alertdialog' : 'dialog'}
            aria-modal="true"
            aria-labelledby={titleId}
            aria-describedby={description ? descriptionId : undefined}
            aria-hidden={modal.layer.depthAbove > 0 || undefined}
            className={`kit-dialog kit-tone-${tone}`}
            style={{ maxWidth: DIALOG_WIDTH[size] }}
            onAnimationEnd={(event) => { if (event.target === event.currentTarget) modal.onExited(); }}
          >
            <div className="kit-modal-head">
              {icon && <span className="kit-dialog-icon" aria-hidden="true"><Icon name={icon} size={20} color="currentColor" /></span>}
              <div className="kit-modal-titles">
                <h2 id={titleId} className="kit-modal-title">{title}</h2>
                {description && <p id={descriptionId} className="kit-modal-description">{description}</p>}
              </div>
              {modal.dismissible && <IconButton icon="close" label={ui.close} tooltip={false} size="sm" onPress={modal.close} />}
            </div>
            {children !== undefined && <div className="kit-modal-body">{children}</div>}
            {footer && <Footer>{footer}</Footer>}
          </div>,
        )}
      </div>
    </Portal>
  );
}

export function SheetSurface({
  title, subtitle, actions, leading, children, footer, width = 520, label, ...control
}: SheetProps) {
  const ui = useMessages(uiMessages);
  const modal = useModal(control, 'sheet');
  const titleId = useId();
  if (!modal.mounted) return null;
  const level = recedeLevel(modal.layer.depthAbove);
  return (
    <Portal layer="sheet">
      <div className="kit-modal kit-sheet-place" data-state={modal.open ? 'open' : 'closed'} style={originStyle(modal.origin)}>
        {/* Only the topmost sheet has a scrim. */}
        {level === 0 && <Scrim onPress={modal.dismissible ? modal.close : undefined} />}
        {modal.focus(
          <div
            ref={modal.setFloating}
            role="dialog"
            aria-modal="true"
            aria-label={label}
            aria-labelledby={label ? undefined : titleId}
            aria-hidden={level > 0 || undefined}
            className="kit-sheet"
            data-level={level}
            style={{ '--kit-sheet-width': `${width}px`, '--kit-level': level } as Record<string, string | number>}
            onAnimationEnd={(event) => { if (event.target === event.currentTarget) modal.onExited(); }}
          >
            <div className="kit-modal-head">
              {leading}
              <div className="kit-modal-titles">
                <h2 id={titleId} className="kit-modal-title">{title}</h2>
                {subtitle && <div className="kit-sheet-subtitle">{subtitle}</div>}
              </div>
              {actions && <div className="kit-sheet-actions">{actions}</div>}
              {modal.dismissible && <IconButton icon="close" label={ui.close} tooltip={false} size="sm" onPress={modal.close} />}
            </div>
            <div className="kit-modal-body kit-sheet-body">{children}</div>
            {footer && <Footer>{footer}</Footer>}
          </div>,
        )}
      </div>
    </Portal>
  );
}
