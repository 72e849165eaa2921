// The route context: the route files' modules by key, each loaded on demand and then remembered,
// so a loaded route renders in the same commit as the state that shows it.

import type { ComponentType } from 'react';

export interface RouteModule {
  default: ComponentType;
}

export interface RouteContext {
  /** Answers the module at once when it is loaded, else a promise of it. */
  (key: string): RouteModule | Promise<RouteModule>;
  keys(): string[];
  /** The loaded module; undefined while its code is missing. */
  loaded(key: string): RouteModule | undefined;
  /** The failure of the last load, when it failed. */
  failure(key: string): unknown;
  load(key: string): Promise<RouteModule>;
}

type Loader = () => Promise<unknown>;

/** Route keys from the paths the bundler gives: "./" + the path below the route folder. */
export function routeKey(path: string, folder: string): string {
  return './' + path.slice(path.indexOf(folder) + folder.length).replace(/^\/+/, '');
}

export function createRouteContext(lazy: Record<string, Loader>, eager: Record<string, RouteModule> = {}): RouteContext {
  const modules = new Map<string, RouteModule>(Object.entries(eager));
  const failures = new Map<string, unknown>();
  const pending = new Map<string, Promise<RouteModule>>();

  function load(key: string): Promise<RouteModule> {
    const known = modules.get(key);
    if (known) return Promise.resolve(known);
    let running = pending.get(key);
    if (running) return running;
    const loader = lazy[key];
    if (!loader) return Promise.reject(new Error(`no route ${key}`));
    running = loader().then(
      (module) => {
        modules.set(key, module as RouteModule);
        failures.delete(key);
        return module as RouteModule;
      },
      (error: unknown) => {
        failures.set(key, error);
        throw error;
      },
    ).finally(() => pending.delete(key));
    pending.set(key, running);
    return running;
  }

  const ctx = ((key: string) => modules.get(key) ?? load(key)) as RouteContext;
  const allKeys = [...new Set([...Object.keys(eager), ...Object.keys(lazy)])].sort();
  ctx.keys = () => [...allKeys];
  ctx.loaded = (key) => modules.get(key);
  ctx.failure = (key) => failures.get(key);
  ctx.load = load;
  return ctx;
}
