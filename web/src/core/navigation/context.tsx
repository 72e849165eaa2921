// The router's React side: the engine and router every screen reads, the level a component renders
// at, and the stage that renders the focused route below a layout.

import { createContext, useContext, useEffect, useReducer, useSyncExternalStore, type ReactNode } from 'react';
import type { Engine } from './history';
import type { Router } from './router';
import type { RouteState } from './routes';

export interface Navigation {
  engine: Engine;
  router: Router;
}

export const NavigationContext = createContext<Navigation | null>(null);
/** The index of the trail level whose route rendered the component. */
export const LevelContext = createContext(0);

export function useNavigation(): Navigation {
  const navigation = useContext(NavigationContext);
  if (!navigation) throw new Error('outside the router');
  return navigation;
}

export function useRouteState(): RouteState | null {
  const { router } = useNavigation();
  return useSyncExternalStore(router.subscribe, router.state);
}

/**
 * Renders the trail level `depth`: the route's module is taken from the loaded map, so the
 * state and its screen arrive in one commit. A level shown before its code (held until the session
 * was known) fetches it and draws once it is there. A route whose code failed to load throws its
 * failure to the nearest crash boundary.
 */
function LevelView({ depth }: { depth: number }) {
  const { router } = useNavigation();
  const level = useRouteState()?.levels[depth];
  const module = level && router.ctx.loaded(level.file);
  const [, arrived] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (level && !module && !router.ctx.failure(level.file)) router.ctx.load(level.file).then(arrived, arrived);
  }, [router, level, module]);
  if (!level) return null;
  if (!module) {
    const failure = router.ctx.failure(level.file);
    if (failure) throw failure;
    return null;
  }
  const Screen = module.default;
  return (
    <LevelContext.Provider key={level.key} value={depth}>
      <Screen />
    </LevelContext.Provider>
  );
}

/** The router's slot: the focused route one level below the component that renders it. */
export function Stage() {
  return <LevelView depth={useContext(LevelContext) + 1} />;
}

export const ROOT_LAYOUT = './_layout.tsx';

/**
 * The router's root: the root layout, always there (it is in the entry and mounts the bridge that
 * makes the router ready), with the engine and router given.
 */
export function RouterRoot({ navigation, children }: { navigation: Navigation; children?: ReactNode }) {
  const Root = navigation.router.ctx.loaded(ROOT_LAYOUT)?.default;
  return (
    <NavigationContext.Provider value={navigation}>
      {Root && <Root />}
      {children}
    </NavigationContext.Provider>
  );
}
