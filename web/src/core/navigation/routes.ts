// The route tree derived from the route files' keys: key to URL pattern, the path-to-state rule,
// and the one ranking that both the matcher and the start-up preload use.

export type Segment =
  | { kind: 'static'; name: string }
  | { kind: 'dynamic'; name: string }
  | { kind: 'catchAll'; name: string }
  /** Groups, "index": part of the file path, nothing of the URL. */
  | { kind: 'silent'; name: string };

export interface RouteFile {
  /** The context key: "./" + path + ".tsx". */
  key: string;
  /** The file path without "./" and ".tsx", split at "/". */
  parts: string[];
  segments: Segment[];
  layout: boolean;
  notFound: boolean;
  /** The folder a layout wraps ("" for the root layout). */
  folder: string;
}

export type ParamValue = string | string[];

export interface Level {
  /** The file path below the enclosing layout's folder; "__root" for the root layout. */
  name: string;
  key: string;
  file: string;
  /** Values of the dynamic and catch-all segments of this level's own name. */
  params: Record<string, ParamValue>;
}

export interface RouteState {
  levels: Level[];
  search: string;
  hash: string;
}

const GROUP = /^\(.+\)$/;

function segmentOf(part: string, last: boolean): Segment {
  if (GROUP.test(part) || (last && part === 'index')) return { kind: 'silent', name: part };
  if (part.startsWith('[...') && part.endsWith(']')) return { kind: 'catchAll', name: part.slice(4, -1) };
  if (part === '+not-found') return { kind: 'catchAll', name: 'not-found' };
  if (part.startsWith('[') && part.endsWith(']')) return { kind: 'dynamic', name: part.slice(1, -1) };
  return { kind: 'static', name: part };
}

export function parseKey(key: string): RouteFile {
  const parts = key.replace(/^\.\//, '').replace(/\.tsx$/, '').split('/');
  const last = parts[parts.length - 1]!;
  const layout = last === '_layout';
  return {
    key,
    parts,
    segments: parts.map((part, i) => (layout && i === parts.length - 1 ? { kind: 'silent', name: part } : segmentOf(part, i === parts.length - 1))),
    layout,
    notFound: last === '+not-found',
    folder: layout ? parts.slice(0, -1).join('/') : '',
  };
}

/** The URL pattern a key serves, as "/a/:b/*rest"; layouts answer their folder's pattern. */
export function patternOf(key: string): string {
  const out: string[] = [];
  for (const segment of parseKey(key).segments) {
    if (segment.kind === 'static') out.push(segment.name);
    else if (segment.kind === 'dynamic') out.push(`:${segment.name}`);
    else if (segment.kind === 'catchAll') out.push(`*${segment.name}`);
  }
  return '/' + out.join('/');
}

/** Per URL segment: 2 static, 1 dynamic, 0 catch-all. */
export type Rank = number[];

/** Orders ranks best first: segment by segment, a longer rank wins over its own prefix. */
export function compareRanks(a: Rank, b: Rank): number {
  for (let i = 0; i < Math.min(a.length, b.length); i += 1) if (a[i] !== b[i]) return b[i]! - a[i]!;
  return b.length - a.length;
}

interface Scored {
  rank: Rank;
  /** Values per file part index. */
  values: Map<number, ParamValue>;
}

/**
 * How well a screen's file serves the path's segments, or null. A catch-all takes the rest and
 * needs at least one segment: otherwise "[...rest]" would outrank "index" for the folder's own path.
 */
export function scoreRoute(route: RouteFile, path: readonly string[]): Scored | null {
  const rank: Rank = [];
  const values = new Map<number, ParamValue>();
  let at = 0;
  for (let i = 0; i < route.segments.length; i += 1) {
    const segment = route.segments[i]!;
    if (segment.kind === 'silent') continue;
    if (at >= path.length) return null;
    if (segment.kind === 'catchAll') {
      values.set(i, path.slice(at));
      rank.push(0);
      return { rank, values };
    }
    if (segment.kind === 'static') {
      if (segment.name !== path[at]) return null;
      rank.push(2);
    } else {
      values.set(i, path[at]!);
      rank.push(1);
    }
    at += 1;
  }
  return at === path.length ? { rank, values } : null;
}

function decode(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function pathSegments(pathname: string): string[] {
  return pathname.split('/').filter(Boolean).map(decode);
}

export interface RouteTree {
  files: RouteFile[];
  /** The best screen for a pathname with the layouts above it, outermost first; null without one. */
  match(pathname: string): { route: RouteFile; layouts: RouteFile[]; values: Map<number, ParamValue> } | null;
  /** The best screen's key and the keys of the layouts above it but the root's; not-found left out. */
  preloadTargets(pathname: string): string[];
  /** The router state for a path text, without keys. */
  stateFor(pathText: string): RouteState | null;
}

function isPrefix(folder: string, parts: readonly string[]): boolean {
  if (folder === '') return true;
  const own = folder.split('/');
  return own.length <= parts.length && own.every((part, i) => part === parts[i]);
}

export function createRouteTree(keys: readonly string[]): RouteTree {
  const files = keys.map(parseKey);
  const screens = files.filter((file) => !file.layout && !file.notFound);
  const notFound = files.find((file) => file.notFound);
  const layouts = files.filter((file) => file.layout);
  const layoutsAbove = (route: RouteFile) =>
    layouts
      .filter((layout) => isPrefix(layout.folder, route.parts.slice(0, -1)))
      .sort((a, b) => a.folder.split('/').length - b.folder.split('/').length || (a.folder === '' ? -1 : 1));

  function best(path: readonly string[]) {
    let found: { route: RouteFile; scored: Scored } | null = null;
    for (const route of screens) {
      const scored = scoreRoute(route, path);
      if (scored && (!found || compareRanks(scored.rank, found.scored.rank) < 0)) found = { route, scored };
    }
    return found;
  }

  function match(pathname: string) {
    const path = pathSegments(pathname);
    let found = best(path);
    if (!found && notFound) found = { route: notFound, scored: { rank: [], values: new Map([[notFound.parts.length - 1, path]]) } };
    if (!found) return null;
    return { route: found.route, layouts: layoutsAbove(found.route), values: found.scored.values };
  }

  return {
    files,
    match,
    preloadTargets(pathname) {
      const found = best(pathSegments(pathname));
      if (!found) return [];
      return [...layoutsAbove(found.route).filter((layout) => layout.folder !== ''), found.route].map((file) => file.key);
    },
    stateFor(pathText) {
      const hashAt = pathText.indexOf('#');
      const beforeHash = hashAt >= 0 ? pathText.slice(0, hashAt) : pathText;
      const searchAt = beforeHash.indexOf('?');
      const pathname = searchAt >= 0 ? beforeHash.slice(0, searchAt) : beforeHash;
      const found = match(pathname || '/');
      if (!found) return null;
      const chain = [...found.layouts, found.route];
      let start = 0;
      const levels = chain.map((file, i) => {
        const end = file.layout ? (file.folder === '' ? 0 : file.folder.split('/').length) : file.parts.length;
        const name = i === 0 && file.layout && file.folder === '' ? '__root' : file.parts.slice(start, end).join('/');
        const params: Record<string, ParamValue> = {};
        for (let p = start; p < end; p += 1) {
          const value = found.values.get(p);
          if (value !== undefined) params[found.route.segments[p]!.name] = value;
        }
        start = end;
        return { name, key: '', file: file.key, params };
      });
      return {
        levels,
        search: searchAt >= 0 ? beforeHash.slice(searchAt) : '',
        hash: hashAt >= 0 ? pathText.slice(hashAt) : '',
      };
    },
  };
}
