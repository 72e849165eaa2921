// How a referral (where the client came from) reads on its card.

import { isWebLink } from './rules';

const UTM_FIRST = ['utm_source', 'utm_medium', 'utm_campaign', 'utm_content', 'utm_term'];
const UTM_OTHER = /^utm_[a-z0-9_]+$/i;
const SOURCE_KEYS = { tg_start: 'referral.tg_start', max_start: 'referral.max_start', wa_ad: 'referral.wa_ad', fb_referral: 'referral.fb_referral', ig_referral: 'referral.ig_referral' } as const;
const PLATFORM_KEYS = { ads: 'referral.ads', shortlink: 'referral.shortlink', customer_chat_plugin: 'referral.chatPlugin' } as const;

export type ReferralCardData =
  | { kind: 'website'; page: string | null; utm: string | null; pageUrl: string | null }
  | {
    kind: 'other';
    title: (typeof SOURCE_KEYS)[keyof typeof SOURCE_KEYS] | 'referral.other';
    platform: (typeof PLATFORM_KEYS)[keyof typeof PLATFORM_KEYS] | null;
    headline: string | null;
    /** "Post" for a post without headline, "Ad" for another advert without one. */
    headlineKey: 'referral.post' | 'referral.ad' | null;
    body: string | null;
    payload: string | null;
    adUrl: string | null;
    pageUrl: string | null;
  };

const text = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const cut = (value: string, max: number) => ([...value].length > max ? [...value].slice(0, max).join('') : value);

/** The page as host and path ("/" left out); anything but a web address cut to 300 characters. */
export function pageOf(address: string): string {
  if (isWebLink(address)) {
    try {
      const url = new URL(address);
      return url.pathname === '/' ? url.host : `${url.host}${url.pathname}`;
    } catch {
      // shown as it stands below
    }
  }
  return cut(address, 300);
}

/** The UTM parameters as key=value joined by " · ": the five usual ones first, then other utm_ keys. */
export function utmOf(address: string): string | null {
  let params: URLSearchParams;
  try {
    params = new URL(address).searchParams;
  } catch {
    return null;
  }
  const pairs: string[] = [];
  for (const key of UTM_FIRST) {
    const value = params.get(key);
    if (value !== null) pairs.push(`${key}=${cut(value, 200)}`);
  }
  for (const [key, value] of params) {
    if (!UTM_FIRST.includes(key) && UTM_OTHER.test(key)) pairs.push(`${key}=${cut(value, 200)}`);
  }
  return pairs.length > 0 ? pairs.join(' · ') : null;
}

export function referralCard(referral: unknown): ReferralCardData | null {
  if (!referral || typeof referral !== 'object') return null;
  const r = referral as Record<string, unknown>;
  const referer = text(r.referer_url);
  if (r.source === 'web_widget') {
    return { kind: 'website', page: referer ? pageOf(referer) : null, utm: referer ? utmOf(referer) : null, pageUrl: isWebLink(referer) ? referer : null };
  }
  const ad = r.ad && typeof r.ad === 'object' ? r.ad as Record<string, unknown> : null;
  const source = typeof r.source === 'string' && Object.hasOwn(SOURCE_KEYS, r.source) ? SOURCE_KEYS[r.source as keyof typeof SOURCE_KEYS] : null;
  const platformName = typeof r.platform_source === 'string' ? r.platform_source.toLowerCase() : '';
  const platform = Object.hasOwn(PLATFORM_KEYS, platformName) ? PLATFORM_KEYS[platformName as keyof typeof PLATFORM_KEYS] : null;
  const headline = ad ? text(ad.headline) : null;
  const card = {
    kind: 'other' as const,
    title: source ?? 'referral.other' as const,
    platform,
    headline,
    headlineKey: ad && !headline ? (ad.kind === 'post' ? 'referral.post' as const : 'referral.ad' as const) : null,
    body: ad ? text(ad.body) : null,
    payload: text(r.payload),
    adUrl: ad && isWebLink(ad.url) ? ad.url as string : null,
    pageUrl: isWebLink(referer) ? referer : null,
  };
  const nothing = !source && !platform && !ad && !card.payload && !card.pageUrl;
  return nothing ? null : card;
}
