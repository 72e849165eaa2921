// Development builds only (the API on a loopback host): the page's own navigation and a test
// blocker on a window property, so end-to-end tests drive this engine and not a second copy.

import { navigateTo } from './bridge';
import type { Engine } from './history';
import type { Location } from './path';
import type { Router } from './router';

const LOOPBACK = /^https?:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d+)?$/;

export function installDevHooks(engine: Engine, router: Router, apiOrigin: string = __VELMOR_API_ORIGIN__): void {
  if (!LOOPBACK.test(apiOrigin)) return;
  let held: { location: Location; proceed(): void } | null = null;
  let remove: (() => void) | null = null;
  const hooks = {
    navigateTo,
    location: () => engine.location(),
    /** The file of the focused route on the stage (its code is loaded when the router shows it). */
    route: () => router.state()?.levels.at(-1)?.file ?? null,
    /**
     * Blocks every move. "hold" keeps it for `proceed`/`reset`; "now" proceeds while asked;
     * "soon" proceeds right after, before the engine's own undo of a back move has arrived.
     */
    block(mode: 'hold' | 'now' | 'soon' = 'hold') {
      remove?.();
      remove = engine.blockers.add({
        shouldBlock: () => true,
        hold(location, proceed) {
          if (mode === 'now') proceed();
          else if (mode === 'soon') queueMicrotask(proceed);
          else held = { location, proceed };
        },
      });
    },
    held: () => (held ? held.location.pathname + held.location.search : null),
    proceed() {
      const move = held;
      held = null;
      remove?.();
      remove = null;
      move?.proceed();
    },
    reset() {
      held = null;
    },
    unblock() {
      remove?.();
      remove = null;
    },
  };
  Object.assign(window, { __VELMOR_ROUTER__: hooks });
}
