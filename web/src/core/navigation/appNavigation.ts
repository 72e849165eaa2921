// The page's route context, router and engine. Every route file is its own chunk, loaded on
// demand; the root layout is in the entry.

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

export const router = createRouter(ctx);

export const engine = createEngine(router);
engine.start();

// The start URL's route and its layouts start loading at once.
for (const key of router.tree.preloadTargets(engine.location().pathname)) ctx.load(key).catch(() => {});
installDevHooks(engine, router);
