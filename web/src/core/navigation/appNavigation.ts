// The page's route context, router and engine. Every route file is its own chunk, loaded on
// demand; the root layout is in the entry.

import { sessionKnown } from '../session/provider';
import { installDevHooks } from './devHooks';
import { createEngine } from './history';
import { createRouteContext, routeKey, type RouteModule } from './routeContext';
import { createRouter } from './router';

const FOLDER = '/app/';

function byKey<T>(found: Record<string, T>): Record<string, T> {
  return Object.fromEntries(Object.entries(found).map(([path, value]) => [routeKey(path, FOLDER), value]));
}

export const ctx = createRouteContext(
  byKey(import.meta.glob(['../../app/**/*.tsx', '!../../app/_layout.tsx'])),
  byKey(import.meta.glob<RouteModule>('../../app/_layout.tsx', { eager: true })),
);

// Layouts that show their pages only in a session: the pages' code waits until the session is
// known, so a signed-out visitor of a project link fetches none of the project's screens.
const SIGNED_IN_LAYOUTS = new Set(['./projects/[projectId]/_layout.tsx', './account/_layout.tsx']);

export const router = createRouter(ctx, {
  hold(state) {
    const at = state.levels.findIndex((level) => SIGNED_IN_LAYOUTS.has(level.file));
    return at < 0 ? null : { from: at + 1, admit: sessionKnown() };
  },
});

export const engine = createEngine(router);
engine.start();

// The start URL's route and its layouts start loading at once (held ones once admitted).
const start = router.stateFor(engine.location().pathname);
if (start) void router.load(start);
installDevHooks(engine, router);
