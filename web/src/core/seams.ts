// What the messages and query layers take from the page's storage and the desktop bridge, with the
// browser's own behaviour as the default. Each is defined here once, so that the real modules can
// take their place in one edit.

import { kv } from './storage';

/** The part of the page's local store that the locale uses. */
export interface LocaleStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export const localeStore: LocaleStore = kv;

/** Tells the document (and, on the desktop, the shell) which language the page speaks. */
export function setPageLanguage(language: string): void {
  document.documentElement.lang = language;
}

/** Whether the application is in view: the document's visibility in a browser. */
export function isAppVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

/** Calls `handler` with the new visibility whenever it changes; answers the remover. */
export function onAppVisibleChange(handler: (visible: boolean) => void): () => void {
  const listener = () => handler(isAppVisible());
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
}

/** The platform's online flag. */
export function isOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

/** Calls `handler` with the new online flag whenever it changes; answers the remover. */
export function onOnlineChange(handler: (online: boolean) => void): () => void {
  const online = () => handler(true);
  const offline = () => handler(false);
  window.addEventListener('online', online);
  window.addEventListener('offline', offline);
  return () => {
    window.removeEventListener('online', online);
    window.removeEventListener('offline', offline);
  };
}
