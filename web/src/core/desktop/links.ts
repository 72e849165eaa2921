// Links in and out of the page: the program's own scheme, which external links may be opened,
// and the page path a link leads to.

import { invoke } from '../ipc';
import { isSafePath } from '../navigation/path';
import { isDesktop } from '../platform';
import { links } from './state';

export const APP_SCHEME = 'velmor';

const SAFE_SCHEMES = /^(?:https?|mailto|tel|sms|tg|whatsapp|viber|max|vk):/i;

export function isSafeExternal(url: string): boolean {
  return SAFE_SCHEMES.test(url.trim());
}

// Paths of development servers that a link must never reach: ours and the build tool's client.
const DEV_SEGMENTS = new Set(['dev', '@vite']);

/**
 * The page path a link leads to: of the program's scheme whatever follows it, of a web link only
 * when its origin is one of `origins`; null otherwise.
 */
export function pathFromLink(link: string, origins: readonly string[]): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  let path: string;
  if (url.protocol === `${APP_SCHEME}:`) {
    path = link.slice(link.indexOf(':') + 1).replace(/^\/*/, '/');
    const first = path.slice(1).split(/[/?#]/, 1)[0]!;
    if (DEV_SEGMENTS.has(first)) return null;
  } else {
    if (!origins.includes(url.origin)) return null;
    path = url.pathname + url.search + url.hash;
  }
  return isSafePath(path) ? path : null;
}

/** Opens a safe link outside the page; answers whether it was opened. */
export async function openExternal(url: string): Promise<boolean> {
  if (!isSafeExternal(url)) return false;
  if (isDesktop) {
    try {
      await invoke('open_external', { url });
      return true;
    } catch {
      return false;
    }
  }
  if (/^https?:/i.test(url.trim())) window.open(url, '_blank', 'noopener,noreferrer');
  else window.location.replace(url);
  return true;
}

export interface ReservedExternal {
  open(url: string): Promise<boolean>;
  cancel(): void;
}

/**
 * A place to open a link once it is known. A browser blocks tabs opened after a wait, so there a
 * blank tab is opened at once; the program opens links whenever it is asked.
 */
export function reserveExternal(): ReservedExternal {
  if (isDesktop) return { open: openExternal, cancel() {} };
  const tab = window.open('', '_blank');
  return {
    async open(url) {
      if (!tab || !/^https?:/i.test(url.trim())) {
        tab?.close();
        return openExternal(url);
      }
      tab.opener = null;
      tab.location.href = url;
      return true;
    },
    cancel() {
      tab?.close();
    },
  };
}

/** Hands every deep link the program receives to `handler`; in a browser there are none. */
export function onIncomingLink(handler: (link: string, initial: boolean) => void): () => void {
  if (!isDesktop) return () => {};
  return links.subscribe((link) => handler(link, false));
}

/** The system's settings for this application; nothing to open here. */
export function openAppSettings(): void {}

/** The page's path and query. */
export function browserLocation(): string {
  return window.location.pathname + window.location.search;
}

export function pageOrigin(): string {
  return window.location.origin;
}
