// The screens' router hooks.

import { useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { navigateTo, type NavigateOptions } from './bridge';
import { LevelContext, NavigationContext, useNavigation, useRouteState } from './context';
import type { Transition } from './history';
import { createSearchParams, toSearch, type Location, type SearchInit, type To } from './path';
import { stateLocation, trailPathname } from './router';
import type { ParamValue } from './routes';

/** Navigates from outside a screen's render: through the navigation bridge. */
export function navigate(to: To, opts: NavigateOptions = {}): void {
  navigateTo(to, opts);
}

export function useLocation(): Location {
  const { engine } = useNavigation();
  const state = useRouteState();
  return useMemo(() => (state ? stateLocation(state, engine.locationStates) : engine.location()), [state, engine]);
}

export type Params = Record<string, string>;

export function useParams(): Params {
  const state = useRouteState();
  const cache = useRef<{ text: string; params: Params }>({ text: '{}', params: {} });
  const params: Params = {};
  for (const level of state?.levels ?? []) {
    for (const [name, value] of Object.entries(level.params) as [string, ParamValue][]) {
      if (!Array.isArray(value)) params[name] = value;
      else params[name === 'not-found' ? 'not-found' : '*'] = value.join('/');
    }
  }
  const text = JSON.stringify(params);
  if (text !== cache.current.text) cache.current = { text, params };
  return cache.current.params;
}

export interface NavigateFunction {
  (delta: number): void;
  (to: To, opts?: NavigateOptions & { relative?: 'route' | 'path' }): void;
}

export function useNavigate(): NavigateFunction {
  const { engine } = useNavigation();
  const depth = useContext(LevelContext);
  const state = useRouteState();
  const routePath = state ? trailPathname(state.levels, depth) : null;
  return useCallback(
    ((to: To | number, opts: NavigateOptions & { relative?: 'route' | 'path' } = {}) => {
      if (typeof to === 'number') {
        engine.step(to);
        return;
      }
      const bare = typeof to === 'string' ? to === '' || to.startsWith('?') || to.startsWith('#') : !to.pathname;
      const from = bare || opts.relative === 'path' || routePath === null ? engine.location().pathname : routePath;
      engine.go(to, { replace: opts.replace, state: opts.state }, from);
    }) as NavigateFunction,
    [engine, routePath],
  );
}

export function useSearchParams(): [URLSearchParams, (value: SearchInit | ((current: URLSearchParams) => SearchInit), opts?: NavigateOptions) => void] {
  const { engine } = useNavigation();
  const location = useLocation();
  const params = useMemo(() => new URLSearchParams(location.search), [location.search]);
  // Calls before the next render build on each other.
  const latest = useRef(params);
  latest.current = params;
  const set = useCallback(
    (value: SearchInit | ((current: URLSearchParams) => SearchInit), opts: NavigateOptions = {}) => {
      const next = createSearchParams(typeof value === 'function' ? value(new URLSearchParams(latest.current)) : value);
      latest.current = next;
      const target: Location = { pathname: location.pathname, search: toSearch(next), hash: '', state: opts.state ?? null };
      engine.setSearch('', location, target, { replace: opts.replace });
    },
    [engine, location],
  );
  return [params, set];
}

export type BlockerState =
  | { state: 'unblocked' }
  | { state: 'blocked'; location: Location; reset(): void; proceed(): void };

export function useBlocker(shouldBlock: boolean | ((transition: Transition) => boolean)): BlockerState {
  const { engine } = useNavigation();
  const latest = useRef(shouldBlock);
  latest.current = shouldBlock;
  const [held, setHeld] = useState<{ location: Location; proceed: () => void } | null>(null);

  useEffect(
    () =>
      engine.blockers.add({
        shouldBlock: () => latest.current,
        hold: (location, proceed) => setHeld({ location, proceed }),
      }),
    [engine],
  );
  // The hold on leaving the page follows the latest answer.
  useEffect(() => engine.blockers.changed());

  return useMemo<BlockerState>(() => {
    if (!held) return { state: 'unblocked' };
    return {
      state: 'blocked',
      location: held.location,
      reset: () => setHeld(null),
      proceed: () => {
        setHeld(null);
        held.proceed();
      },
    };
  }, [held]);
}


/** The route's project id, or "" outside a project (and outside the router). */
export function useProjectId(): string {
  const navigation = useContext(NavigationContext);
  const state = useSyncExternalStore(navigation?.router.subscribe ?? noSubscribe, navigation?.router.state ?? noState);
  const value = state?.levels.find((level) => 'projectId' in level.params)?.params.projectId;
  return typeof value === 'string' ? value : '';
}

const noSubscribe = () => () => {};
const noState = () => null;
