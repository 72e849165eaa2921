// Whether the application is in view and focused, leaving and reloading it, and the language the
// page speaks: the desktop window's state inside the program, the document's in a browser.

import { useEffect, useState } from 'react';
import { invoke } from '../ipc';
import { isDesktop } from '../platform';
import { holdUnsaved, isVisible, watch } from './state';

export function isAppVisible(): boolean {
  return isDesktop ? isVisible() : document.visibilityState !== 'hidden';
}

/** Calls `handler` with the new visibility whenever it changes; answers the remover. */
export function onAppVisibleChange(handler: (visible: boolean) => void): () => void {
  if (isDesktop) return watch(isVisible, handler);
  const listener = () => handler(isAppVisible());
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
}

export function useAppVisible(): boolean {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    setVisible(isAppVisible());
    return onAppVisibleChange(setVisible);
  }, []);
  return visible;
}

export function isAppFocused(): boolean {
  return isAppVisible() && document.hasFocus();
}

export function useAppFocused(): boolean {
  const [focused, setFocused] = useState(isAppFocused);
  useEffect(() => {
    const update = () => setFocused(isAppFocused());
    update();
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    return () => {
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
    };
  }, []);
  return focused;
}

/** Calls `handler` when the page is unloaded and whenever the app goes out of view. */
export function onAppLeave(handler: () => void): () => void {
  window.addEventListener('pagehide', handler);
  const stop = onAppVisibleChange((visible) => {
    if (!visible) handler();
  });
  return () => {
    window.removeEventListener('pagehide', handler);
    stop();
  };
}

function cancelUnload(event: BeforeUnloadEvent): void {
  event.preventDefault();
  event.returnValue = '';
}

/** While `active`, leaving the page asks first, and the program knows there is unsaved work. */
export function useLeaveWarning(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    window.addEventListener('beforeunload', cancelUnload);
    const release = holdUnsaved();
    return () => {
      window.removeEventListener('beforeunload', cancelUnload);
      release();
    };
  }, [active]);
}

/** Reloads the page in place. */
export function reloadApp(): void {
  window.location.reload();
}

/** Tells the document and, on the desktop, the program's menus which language the page speaks. */
export function setPageLanguage(language: string): void {
  document.documentElement.lang = language;
  if (isDesktop) invoke('set_language', { language: language === 'ru' ? 'ru' : 'en' }).catch(() => {});
}
