// Dialogs and side sheets: modal layers over the application. Closed, they draw nothing, so their
// code loads the first time one opens (or ahead, when the page is idle).

import { lazy, Suspense, useState, type ReactNode } from 'react';
import type { IconName } from './icons';
import type { ModalControl } from './modal';

export type DialogTone = 'default' | 'danger' | 'warning';

export const DIALOG_WIDTH = { sm: 460, md: 560, lg: 780 } as const;
const LABEL_LIMIT = 16;
const ICON_EXTRA = 3;
const MAX_RECEDE = 3;

export interface DialogProps extends ModalControl {
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: keyof typeof DIALOG_WIDTH;
  icon?: IconName | undefined;
  tone?: DialogTone | undefined;
}

/** Narrow footers: equal widths, unless more than two buttons or a long label. */
export function footerFit(buttons: readonly { label: string; icon: boolean }[]): 'equal' | 'natural' {
  if (buttons.length > 2) return 'natural';
  return buttons.some((b) => b.label.length > LABEL_LIMIT + (b.icon ? ICON_EXTRA : 0)) ? 'natural' : 'equal';
}

let modals: typeof import('./modals') | undefined;
export const loadModals = () => import('./modals').then((loaded) => (modals = loaded));
const LazyDialog = lazy(() => loadModals().then((loaded) => ({ default: loaded.DialogSurface })));
const LazySheet = lazy(() => loadModals().then((loaded) => ({ default: loaded.SheetSurface })));

/**
 * How an overlay draws, fixed at its first opening: with the loaded code when it is at hand, else
 * with the code on its way; nothing before.
 */
function useFirstOpening(control: ModalControl): 'loaded' | 'lazy' | null {
  const open = control.drop ? control.drop.open : !!control.open;
  const [how, setHow] = useState<'loaded' | 'lazy' | null>(null);
  if (open && how === null) setHow(modals ? 'loaded' : 'lazy');
  return how;
}

export function Dialog(props: DialogProps) {
  const how = useFirstOpening(props);
  const Loaded = modals?.DialogSurface;
  if (how === 'loaded' && Loaded) return <Loaded {...props} />;
  return how ? <Suspense fallback={null}><LazyDialog {...props} /></Suspense> : null;
}

export interface SheetProps extends ModalControl {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  leading?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  width?: number;
  /** The accessible name; the title's text by default. */
  label?: string | undefined;
}

/** How far a sheet recedes under the layers opened above it. */
export function recedeLevel(depthAbove: number): number {
  return Math.min(MAX_RECEDE, Math.max(0, depthAbove));
}

export function Sheet(props: SheetProps) {
  const how = useFirstOpening(props);
  const Loaded = modals?.SheetSurface;
  if (how === 'loaded' && Loaded) return <Loaded {...props} />;
  return how ? <Suspense fallback={null}><LazySheet {...props} /></Suspense> : null;
}
