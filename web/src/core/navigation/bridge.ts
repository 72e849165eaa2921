// The page's navigation interface for code outside the screens: the router hands in its navigator
// and location getter; until it does, one navigation waits for it.

export interface NavigateOptions {
  replace?: boolean;
}

type Navigator = (to: string, opts: NavigateOptions) => void;

let navigator: Navigator | null = null;
let getLocation: (() => string) | null = null;
let pending: { to: string; opts: NavigateOptions } | null = null;

/** Sets the navigator and the location getter; answers the function that unsets them. */
export function setNavigator(fn: Navigator, location: () => string): () => void {
  navigator = fn;
  getLocation = location;
  if (pending) {
    const { to, opts } = pending;
    pending = null;
    fn(to, opts);
  }
  return () => {
    if (navigator !== fn) return;
    navigator = null;
    getLocation = null;
  };
}

export function navigateTo(to: string, opts: NavigateOptions = {}): void {
  if (navigator) navigator(to, opts);
  else pending = { to, opts };
}

const SIGN_IN_PAGES = ['/login', '/session-expired', '/mfa', '/register', '/forgot-password', '/reset-password',
  '/verify-email'];

/** The current path and query to come back to, or null on the start page and the sign-in pages. */
export function currentNext(): string | null {
  const location = getLocation ? getLocation() : `${window.location.pathname}${window.location.search}`;
  const pathname = location.replace(/[?#].*$/, '');
  if (pathname === '/' || SIGN_IN_PAGES.some((page) => pathname === page || pathname.startsWith(`${page}/`))) {
    return null;
  }
  return location;
}

export function safeNext(path: string | null | undefined, fallback = '/'): string {
  return path && path.startsWith('/') && !path.startsWith('//') && !path.startsWith('/\\') ? path : fallback;
}

export function withNext(path: string, next: string | null | undefined): string {
  return next ? `${path}?next=${encodeURIComponent(next)}` : path;
}
