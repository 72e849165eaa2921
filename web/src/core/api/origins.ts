// Where the API server, the web panel and the realtime endpoint are.

import { APP_SCHEME } from '../desktop/links';
import { isDesktop } from '../platform';

/** A built-in origin as scheme, host and port; null when it is empty or not http(s). */
export function normalizeOrigin(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return null;
  try {
    const url = new URL(/^https?:\/\//i.test(trimmed) ? trimmed : `http://${trimmed}`);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : null;
  } catch {
    return null;
  }
}

export interface OriginSetting {
  /** The API origin the page was built with. */
  apiOrigin: string;
  /** The web panel's origin the page was built with. */
  panelOrigin: string;
  /** Whether the page runs in a plain web browser. */
  browser: boolean;
  /** The page's own origin. */
  pageOrigin: string;
}

export function resolveOrigins(setting: OriginSetting): { apiBase: string; siteOrigin: string } {
  const builtIn = normalizeOrigin(setting.apiOrigin);
  const apiBase = setting.browser ? setting.pageOrigin : builtIn;
  if (!apiBase) throw new Error('the build does not know its API server: no API origin is built in');
  return { apiBase, siteOrigin: normalizeOrigin(setting.panelOrigin) ?? apiBase };
}

const browser = !isDesktop;
const pageOrigin = typeof location === 'undefined' ? '' : location.origin;
const resolved = resolveOrigins({
  apiOrigin: __VELMOR_API_ORIGIN__,
  panelOrigin: __VELMOR_PANEL_ORIGIN__,
  browser,
  pageOrigin,
});

export const API_BASE = resolved.apiBase;
export const SITE_ORIGIN = resolved.siteOrigin;
export const PANEL_ORIGIN = pageOrigin;
export const LINK_ORIGINS: readonly string[] = [API_BASE];

/** The realtime gateway's address for a cell. */
export function gatewayUrl(cell: string, base = API_BASE): string {
  return `${base.replace(/^http/, 'ws')}/v1/realtime?cell=${encodeURIComponent(cell)}`;
}

/** The origin of a widget's address, resolved against the API origin; null unless http(s). */
export function widgetUrl(url: string | null | undefined, base = API_BASE): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url, base);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.origin : null;
  } catch {
    return null;
  }
}

const DEV_LINK = new RegExp(`^${APP_SCHEME}:/*dev/?\\?`, 'i');

/** Whether an incoming link is the build tool's development link, which the page drops. */
export function handleDevLink(link: string, inBrowser = browser): boolean {
  return !inBrowser && DEV_LINK.test(link);
}
