// The router: which routes are focused (the trail, with keys that keep a screen alive), computed
// from the route tree, with the route code loaded before a state is shown.

import { createPath, type Location } from './path';
import type { RouteContext } from './routeContext';
import { createRouteTree, type Level, type RouteState, type RouteTree } from './routes';

export interface Router {
  readonly ctx: RouteContext;
  readonly tree: RouteTree;
  stateFor(pathText: string): RouteState | null;
  /** Loads the code of every route along the state's trail (held levels once admitted); settles when all loads have. */
  load(state: RouteState): Promise<void>;
  /** Shows `state`: a level keeps the current key for the same name and dynamic values. */
  reset(state: RouteState): void;
  state(): RouteState | null;
  subscribe(listener: () => void): () => void;
}

export interface RouterOptions {
  /**
   * Levels whose code waits: from index `from` on, fetched only once `admit` answers true. False
   * leaves them out: the layout above them shows the way in instead.
   */
  hold?(state: RouteState): { from: number; admit: Promise<boolean> } | null;
}

let counter = 0;
const pageStamp = Date.now().toString(36);

function newKey(name: string): string {
  counter += 1;
  return `${name}~${pageStamp}${counter.toString(36)}`;
}

const sameParams = (a: Level['params'], b: Level['params']) => JSON.stringify(a) === JSON.stringify(b);

export function createRouter(ctx: RouteContext, options: RouterOptions = {}): Router {
  const tree = createRouteTree(ctx.keys());
  let current: RouteState | null = null;
  const listeners = new Set<() => void>();

  return {
    ctx,
    tree,
    stateFor: (pathText) => tree.stateFor(pathText),
    async load(state) {
      const held = options.hold?.(state);
      const files = state.levels.map((level) => level.file);
      const first = held ? files.slice(0, held.from) : files;
      await Promise.allSettled(first.map((file) => ctx.load(file)));
      if (held && await held.admit) await Promise.allSettled(files.slice(held.from).map((file) => ctx.load(file)));
    },
    reset(state) {
      let keep = true;
      const levels = state.levels.map((level, i) => {
        const before = current?.levels[i];
        keep = keep && !!before && before.name === level.name && sameParams(before.params, level.params);
        return { ...level, key: keep ? before!.key : newKey(level.name) };
      });
      current = { ...state, levels };
      for (const listener of [...listeners]) listener();
    },
    state: () => current,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The pathname a trail stands for, up to and including level `upTo`. */
export function trailPathname(levels: readonly Level[], upTo = levels.length - 1): string {
  const out: string[] = [];
  for (const level of levels.slice(0, upTo + 1)) {
    if (level.name === '__root') continue;
    for (const part of level.name.split('/')) {
      if (/^\(.+\)$/.test(part) || part === 'index' || part === '_layout') continue;
      const name = part === '+not-found' ? 'not-found' : part.replace(/^\[(?:\.\.\.)?|\]$/g, '');
      const value = part.startsWith('[') || part === '+not-found' ? level.params[name] : undefined;
      if (value === undefined) out.push(part);
      else out.push(...(Array.isArray(value) ? value : [value]).map(encodeURIComponent));
    }
  }
  return '/' + out.join('/');
}

/** The location a router state shows; its state comes from `locationStates`. */
export function stateLocation(state: RouteState, states: ReadonlyMap<string, unknown>): Location {
  const location = { pathname: trailPathname(state.levels), search: state.search, hash: state.hash, state: null as unknown };
  location.state = states.get(createPath(location)) ?? null;
  return location;
}
