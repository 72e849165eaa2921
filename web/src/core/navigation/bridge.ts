// INTERIM STUB (sign-in screens' branch): the routing work replaces this module with the history
// engine's bridge. Same names and signatures; without a navigator it writes the browser's history.

export interface NavigateOptions {
  replace?: boolean;
  state?: unknown;
}

export type Navigator = (to: string, opts?: NavigateOptions) => void;

let navigator: Navigator | null = null;

export function setNavigator(fn: Navigator): () => void {
  navigator = fn;
  return () => {
    if (navigator === fn) navigator = null;
  };
}

export function navigateTo(to: string, opts: NavigateOptions = {}): void {
  if (navigator) {
    navigator(to, opts);
    return;
  }
  const state = { usr: opts.state ?? null };
  if (opts.replace) window.history.replaceState(state, '', to);
  else window.history.pushState(state, '', to);
  window.dispatchEvent(new PopStateEvent('popstate', { state }));
}

export function safeNext(path: string | null | undefined, fallback = '/'): string {
  if (typeof path !== 'string') return fallback;
  // The URL parser drops tabs and line breaks, so "/\t/host" would leave the origin.
  const seen = path.replace(/[\t\n\r]/g, '');
  if (!seen.startsWith('/') || seen.startsWith('//') || seen.startsWith('/\\')) return fallback;
  return path;
}

export function withNext(path: string, next: string | null | undefined): string {
  return next ? `${path}?next=${encodeURIComponent(next)}` : path;
}
