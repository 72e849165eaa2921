// The page's history engine: it owns the browser history (one entry per visited location, with its
// own index), lets blockers hold a move, loads a route's code before showing it, and resets the
// router to the state for the new location.

import { holdUnsaved as desktopHoldUnsaved } from '../desktop/state';
import { createPath, resolveTo, type Location, type To } from './path';
import type { Router } from './router';

export interface Transition {
  currentLocation: Location;
  nextLocation: Location;
}

export interface Blocker {
  shouldBlock(): boolean | ((transition: Transition) => boolean);
  hold(nextLocation: Location, proceed: () => void): void;
}

export interface GoOptions {
  state?: unknown;
  replace?: boolean;
}

export interface Engine {
  go(to: To, opts?: GoOptions, from?: string): void;
  step(n: number): void;
  setSearch(key: string, current: Location, next: Location, opts?: GoOptions): void;
  location(): Location;
  start(): void;
  /** Runs `fn` once the router is ready, in order with earlier ones. */
  whenReady(fn: () => void): void;
  setReady(ready: boolean): void;
  readonly blockers: Blockers;
  readonly locationStates: Map<string, unknown>;
}

export interface Blockers {
  add(blocker: Blocker): () => void;
  /** Hands the transition to the last blocker that blocks it; answers whether one did. */
  intercept(transition: Transition, proceed: () => void): boolean;
  wouldBlock(transition: Transition): boolean;
  /** Asks the blockers again whether leaving the page would be blocked. */
  changed(): void;
}

const EMPTY: Location = { pathname: '', search: '', hash: '', state: null };

function blocks(blocker: Blocker, transition: Transition): boolean {
  const answer = blocker.shouldBlock();
  return typeof answer === 'function' ? answer(transition) : answer;
}

/** While any blocker would block leaving the page, one unsaved hold is kept with the program. */
export function createBlockers(current: () => Location, holdUnsaved: () => () => void = desktopHoldUnsaved): Blockers {
  const list = new Set<Blocker>();
  let release: (() => void) | null = null;
  const api: Blockers = {
    add(blocker) {
      list.add(blocker);
      api.changed();
      return () => {
        list.delete(blocker);
        api.changed();
      };
    },
    intercept(transition, proceed) {
      const holder = [...list].reverse().find((blocker) => blocks(blocker, transition));
      if (!holder) return false;
      holder.hold(transition.nextLocation, proceed);
      return true;
    },
    wouldBlock: (transition) => [...list].some((blocker) => blocks(blocker, transition)),
    changed() {
      const leaving = api.wouldBlock({ currentLocation: current(), nextLocation: EMPTY });
      if (leaving && !release) release = holdUnsaved();
      else if (!leaving && release) {
        release();
        release = null;
      }
    },
  };
  return api;
}

interface HistoryRecord {
  idx?: number;
  usr?: unknown;
  [key: string]: unknown;
}

const record = (state: unknown): HistoryRecord =>
  state !== null && typeof state === 'object' && !Array.isArray(state) ? (state as HistoryRecord) : {};

export interface EngineOptions {
  window?: Window;
  holdUnsaved?: () => () => void;
}

export function createEngine(router: Router, { window: win = window, holdUnsaved }: EngineOptions = {}): Engine {
  const history = win.history;
  const readWindow = (): Location => ({
    pathname: win.location.pathname,
    search: win.location.search,
    hash: win.location.hash,
    state: record(history.state).usr ?? null,
  });
  let current = readWindow();
  let index = typeof record(history.state).idx === 'number' ? (record(history.state).idx as number) : 0;
  let ignoreNextPop = false;
  let retrying = false;
  let retryAfterUndo = 0;
  let started = false;
  let ready = false;
  const queue: (() => void)[] = [];
  const locationStates = new Map<string, unknown>();
  const blockers = createBlockers(() => current, holdUnsaved);
  const originalReplace = history.replaceState.bind(history);

  function recordState(location: Location): void {
    const path = createPath(location);
    if (location.state === null || location.state === undefined) locationStates.delete(path);
    else locationStates.set(path, location.state);
  }

  function whenReady(fn: () => void): void {
    queue.push(fn);
    if (ready) flush();
  }

  function flush(): void {
    while (ready && queue.length) queue.shift()!();
  }

  function apply(location: Location): void {
    current = location;
    recordState(location);
    whenReady(() => {
      const state = router.stateFor(createPath(location));
      if (!state) return;
      void router.load(state).then(() => {
        // A newer navigation wins.
        if (current === location) router.reset(state);
      });
    });
  }

  function write(location: Location, replace: boolean): void {
    const url = createPath(location);
    if (replace) originalReplace({ ...record(history.state), idx: index, usr: location.state }, '', url);
    else {
      index += 1;
      history.pushState({ idx: index, usr: location.state }, '', url);
    }
  }

  function go(to: To, opts: GoOptions = {}, from = current.pathname): void {
    const next = { ...resolveTo(to, from), state: opts.state ?? null };
    const replace = opts.replace === true || createPath(next) === createPath(current);
    const move = () => {
      write(next, replace);
      apply(next);
    };
    if (blockers.intercept({ currentLocation: current, nextLocation: next }, move)) return;
    move();
  }

  function onPop(event: PopStateEvent): void {
    event.stopImmediatePropagation();
    if (ignoreNextPop) {
      ignoreNextPop = false;
      const retry = retryAfterUndo;
      retryAfterUndo = 0;
      if (retry) history.go(retry);
      return;
    }
    const next = readWindow();
    const stamped = record(history.state).idx;
    const nextIndex = typeof stamped === 'number' ? stamped : index + 1;
    const delta = nextIndex - index;
    if (!retrying) {
      let asking = true;
      let proceededAtOnce = false;
      const proceed = () => {
        // Proceeding while still asked: the browser is already where the move leads.
        if (asking) {
          proceededAtOnce = true;
          return;
        }
        retrying = true;
        // Chromium drops a traversal asked for while another is pending: the retry waits for the undo.
        if (ignoreNextPop) retryAfterUndo = delta;
        else history.go(delta);
      };
      const held = blockers.intercept({ currentLocation: current, nextLocation: next }, proceed);
      asking = false;
      if (held && !proceededAtOnce) {
        if (delta !== 0) {
          ignoreNextPop = true;
          history.go(-delta);
        }
        return;
      }
    }
    retrying = false;
    index = nextIndex;
    if (typeof stamped !== 'number') originalReplace({ ...record(history.state), idx: index }, '');
    apply(next);
  }

  function onBeforeUnload(event: BeforeUnloadEvent): void {
    if (!blockers.wouldBlock({ currentLocation: current, nextLocation: EMPTY })) return;
    event.preventDefault();
    event.returnValue = '';
  }

  return {
    go,
    step: (n) => history.go(n),
    // The same path text makes it a replacement in `go`.
    setSearch(_key, _current, next, opts = {}) {
      go(next, { ...opts, state: next.state }, next.pathname);
    },
    location: () => current,
    start() {
      if (started) return;
      started = true;
      // The program opens its entry document by name; the page's own path for it is "/".
      if (current.pathname === '/index.html') current = { ...current, pathname: '/' };
      recordState(current);
      originalReplace({ ...record(history.state), idx: index }, '', createPath(current));
      history.replaceState = function replaceState(state: unknown, title: string, url?: string | URL | null) {
        const given = record(state);
        if (state === given && 'id' in given && !('idx' in given)) originalReplace({ ...record(history.state), ...given }, '');
        else originalReplace(state, title, url);
      };
      win.addEventListener('popstate', onPop, { capture: true });
      win.addEventListener('beforeunload', onBeforeUnload);
      apply(current);
    },
    whenReady,
    setReady(value) {
      ready = value;
      flush();
    },
    blockers,
    locationStates,
  };
}
