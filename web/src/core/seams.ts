// What the messages and query layers take from the page's storage and the desktop bridge. Each is
// named here once, so that the real modules can take the place of a stand-in in one edit.

import { kv } from './storage';

/** The part of the page's local store that the locale uses. */
export interface LocaleStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export const localeStore: LocaleStore = kv;

// The document's language and the application's visibility: the desktop bridge's app-state helpers.
export { isAppVisible, onAppVisibleChange, setPageLanguage } from './desktop/appState';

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
