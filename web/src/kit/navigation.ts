// How links navigate: the page's router plugs itself in here; until then the browser's own location.

export interface NavigateOptions {
  replace?: boolean | undefined;
  state?: unknown;
  /** The target is outside the current project (a path from the root). */
  root?: boolean | undefined;
}

export interface KitRouter {
  navigate(to: string, options: NavigateOptions): void;
  /** The address to show in the link (for opening in a new window, the status line). */
  href(to: string, options: NavigateOptions): string;
}

const browserRouter: KitRouter = {
  navigate(to, { replace, state }) {
    if (replace) history.replaceState(state ?? null, '', to);
    else history.pushState(state ?? null, '', to);
    dispatchEvent(new PopStateEvent('popstate', { state: state ?? null }));
  },
  href: (to) => to,
};

let router: KitRouter = browserRouter;

/** Points the kit's links at the page's router; answers the function that takes it back. */
export function setKitRouter(next: KitRouter): () => void {
  router = next;
  return () => {
    if (router === next) router = browserRouter;
  };
}

export function kitRouter(): KitRouter {
  return router;
}
