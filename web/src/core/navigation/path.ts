// Locations and path texts: parsing, printing, resolving relative targets, search parameters, and
// the rule for which paths may be opened inside the page.

export interface Location {
  pathname: string;
  search: string;
  hash: string;
  state: unknown;
}

export type PartialLocation = Partial<Omit<Location, 'state'>>;
export type To = string | PartialLocation;

/** The parts present in a path text. */
export function parsePath(text: string): PartialLocation {
  const parts: PartialLocation = {};
  let rest = text;
  const hashAt = rest.indexOf('#');
  if (hashAt >= 0) {
    parts.hash = rest.slice(hashAt);
    rest = rest.slice(0, hashAt);
  }
  const searchAt = rest.indexOf('?');
  if (searchAt >= 0) {
    parts.search = rest.slice(searchAt);
    rest = rest.slice(0, searchAt);
  }
  if (rest) parts.pathname = rest;
  return parts;
}

function part(text: string | undefined, mark: '?' | '#'): string {
  if (!text || text === mark) return '';
  return text.startsWith(mark) ? text : mark + text;
}

export function createPath({ pathname = '/', search, hash }: PartialLocation): string {
  return pathname + part(search, '?') + part(hash, '#');
}

function resolvePathname(to: string, from: string): string {
  const segments = to.startsWith('/') ? [] : from.split('/').filter(Boolean);
  for (const segment of to.split('/')) {
    if (segment === '..') segments.pop();
    else if (segment && segment !== '.') segments.push(segment);
  }
  return '/' + segments.join('/');
}

/** A full location for `to`, taken relative to `from` as a folder when it is not absolute. */
export function resolveTo(to: To, from: string): Location {
  const parts = typeof to === 'string' ? parsePath(to) : to;
  const pathname = parts.pathname ? resolvePathname(parts.pathname, from) : from || '/';
  return { pathname, search: part(parts.search, '?'), hash: part(parts.hash, '#'), state: null };
}

export type SearchInit =
  | string
  | URLSearchParams
  | readonly (readonly [string, string])[]
  | Readonly<Record<string, string | readonly string[]>>;

export function createSearchParams(init: SearchInit = ''): URLSearchParams {
  if (typeof init === 'string' || init instanceof URLSearchParams || Array.isArray(init)) {
    return new URLSearchParams(init as string | URLSearchParams | string[][]);
  }
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(init as Record<string, string | readonly string[]>)) {
    for (const item of typeof value === 'string' ? [value] : value) params.append(key, item);
  }
  return params;
}

export function toSearch(params: URLSearchParams): string {
  const text = params.toString();
  return text ? `?${text}` : '';
}

// Control characters and white space: URL parsers drop tab, CR and LF, so "/\t/x" would read "//x".
const UNSAFE_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\s]/u;

function pageAddress(): string {
  return typeof window === 'undefined' ? 'http://localhost/' : window.location.href;
}

/**
 * Whether `path` is a path of this page: it starts with one "/" (not "//" or "/\"), holds no control
 * character or white space, and resolved against the page's address keeps its scheme and host.
 * Scheme and host are compared, not origins: a custom scheme's origin reads "null".
 */
export function isSafePath(path: unknown, base: string = pageAddress()): path is string {
  if (typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//') || path.startsWith('/\\')) return false;
  if (UNSAFE_CHARACTERS.test(path)) return false;
  try {
    const page = new URL(base);
    const target = new URL(path, page);
    return target.protocol === page.protocol && target.host === page.host;
  } catch {
    return false;
  }
}
