// The navigation bridge: how code outside the screens navigates (the session layer, links), and
// the `next` parameter that sends a user back where they were, never off the page's origin.

import { isSafePath, type To } from './path';

export interface NavigateOptions {
  replace?: boolean;
  state?: unknown;
}

type Navigator = (to: To, opts: NavigateOptions) => void;
interface LocationLike {
  pathname: string;
  search: string;
}

let navigator: Navigator | null = null;
let getLocation: (() => LocationLike) | null = null;
let pending: { to: To; opts: NavigateOptions } | null = null;

/** Installs the navigator; a navigation asked for before it (the last one only) runs at once. */
export function setNavigator(fn: Navigator, locate: () => LocationLike): () => void {
  navigator = fn;
  getLocation = locate;
  const waiting = pending;
  pending = null;
  if (waiting) fn(waiting.to, waiting.opts);
  return () => {
    if (navigator !== fn) return;
    navigator = null;
    getLocation = null;
  };
}

export function navigateTo(to: To, opts: NavigateOptions = {}): void {
  if (navigator) navigator(to, opts);
  else pending = { to, opts };
}

const NO_NEXT = ['/login', '/session-expired', '/mfa', '/register', '/forgot-password', '/reset-password', '/verify-email'];

/** Where the user is now, to come back to after signing in; null on "/" and the sign-in pages. */
export function currentNext(): string | null {
  const { pathname, search } = getLocation?.() ?? window.location;
  if (pathname === '/' || NO_NEXT.some((page) => pathname === page || pathname.startsWith(`${page}/`))) return null;
  return pathname + search;
}

/** `path` when it is a path of this page, else `fallback`. */
export function safeNext(path: string | null | undefined, fallback = '/'): string {
  return isSafePath(path) ? path : fallback;
}

export function withNext(path: string, next: string | null | undefined): string {
  return next ? `${path}?next=${encodeURIComponent(next)}` : path;
}
