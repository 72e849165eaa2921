// What the page adds to the window around it: on macOS the window is moved and zoomed from a
// band along the top of the page (the title bar is drawn by the page there); elsewhere the
// system's title bar does that, and the page adds the Ctrl shortcuts. The zoom keys work on
// every desktop.

import { invoke } from '../ipc';
import { isDesktop, platform } from '../platform';
import { current, settingsRequests, watch, type DesktopState } from './state';

/** The attribute of elements that the window's own drag script moves the window by. */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

const BAND_HEIGHT = 60;
const INTERACTIVE = [
  'a',
  'button',
  'input',
  'textarea',
  'select',
  'label',
  'iframe',
  '[contenteditable="true"]',
  '[tabindex]:not([tabindex="-1"])',
  '[role="button"]',
  '[role="dialog"]',
  '[role="alertdialog"]',
  '[role="menu"]',
  '[role="listbox"]',
].join(',');

function inDragBand(event: MouseEvent): boolean {
  const target = event.target;
  if (event.button !== 0 || event.clientY >= BAND_HEIGHT || !(target instanceof Element)) return false;
  if (target.hasAttribute(DRAG_REGION_ATTRIBUTE) || target.closest(INTERACTIVE)) return false;
  const cursor = getComputedStyle(target).cursor;
  return cursor !== 'pointer' && cursor !== 'text';
}

const ZOOM_STEPS: Record<string, number> = { '=': 1, '+': 1, '-': -1, _: -1, '0': 0 };

function onKey(event: KeyboardEvent): void {
  if (event.altKey) return;
  if (platform !== 'macos' && event.ctrlKey && !event.shiftKey && event.code === 'Comma') {
    event.preventDefault();
    settingsRequests.run();
    return;
  }
  // On macOS the menu holds Command-=, Command-minus and Command-0; the page adds Command-+.
  const step = platform === 'macos' ? (event.metaKey && event.key === '+' ? 1 : undefined) : event.ctrlKey ? ZOOM_STEPS[event.key] : undefined;
  if (step === undefined) return;
  event.preventDefault();
  invoke('zoom', { step }).catch(() => {});
}

let installed = false;

function onMouseDown(event: MouseEvent): void {
  if (event.detail !== 1 || !inDragBand(event)) return;
  event.preventDefault();
  invoke('plugin:window|start_dragging').catch(() => {});
}

function onDoubleClick(event: MouseEvent): void {
  if (inDragBand(event)) invoke('plugin:window|internal_toggle_maximize').catch(() => {});
}

/** Installs the window chrome once (outside the desktop, not at all); answers its remover. */
export function installChrome(): () => void {
  if (installed || !isDesktop) return () => {};
  installed = true;
  window.addEventListener('keydown', onKey);
  if (platform === 'macos') {
    window.addEventListener('mousedown', onMouseDown);
    window.addEventListener('dblclick', onDoubleClick);
  }
  return () => {
    installed = false;
    window.removeEventListener('keydown', onKey);
    window.removeEventListener('mousedown', onMouseDown);
    window.removeEventListener('dblclick', onDoubleClick);
  };
}

// The window buttons take 84 points at the left of the title bar; the page is zoomed, so those
// points are fewer CSS pixels as the zoom grows.
function insetOf(state: DesktopState): number {
  if (!isDesktop || platform !== 'macos' || state.fullscreen) return 0;
  return Math.ceil(84 / (state.zoom ?? 1));
}

/** The CSS pixels the page's top bar keeps free at its left for the window buttons. */
export function titlebarInset(): number {
  return insetOf(current());
}

export function onTitlebarInsetChange(handler: (inset: number) => void): () => void {
  return watch(insetOf, handler);
}
