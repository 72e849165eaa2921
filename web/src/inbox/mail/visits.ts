// What the client card lists for a visit that brought the client (a conversation's first or latest
// referral): labelled rows, addresses only when they are web addresses.

import type { Referral } from '../data/types';
import { pageOf } from '../message/referral';
import { isWebLink } from '../message/rules';
import type { MailKey } from './messages';

export type VisitRow =
  | { label: MailKey; text: string }
  /** A value that is itself one of the card's words. */
  | { label: MailKey; word: MailKey }
  /** A parameter shown by its own name. */
  | { name: string; text: string }
  /** A web address, shown as host and path. */
  | { label: MailKey; text: string; url: string }
  | { label: 'visits.when'; at: string };

const UTM_LABELS: Record<string, MailKey> = {
  utm_source: 'visits.utm_source', utm_medium: 'visits.utm_medium', utm_campaign: 'visits.utm_campaign',
  utm_content: 'visits.utm_content', utm_term: 'visits.utm_term',
};
const UTM_OTHER = /^utm_[a-z0-9_]+$/i;
const SOURCES: Record<string, MailKey> = {
  tg_start: 'visits.tg_start', max_start: 'visits.max_start', wa_ad: 'visits.wa_ad', fb_referral: 'visits.fb_referral', ig_referral: 'visits.ig_referral',
};
const VIA: Record<string, MailKey> = { ads: 'visits.ads', shortlink: 'visits.shortlink', customer_chat_plugin: 'visits.chatPlugin' };

const filled = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : typeof value === 'number' ? String(value) : null);
const clip = (value: string) => ([...value].length > 200 ? [...value].slice(0, 200).join('') : value);

/** The page's UTM parameters: the five usual ones in their order, then other utm_ keys by name. */
function utmRows(address: string): VisitRow[] {
  let params: URLSearchParams;
  try {
    params = new URL(address).searchParams;
  } catch {
    return [];
  }
  const known = Object.keys(UTM_LABELS).flatMap((key) => (params.has(key) ? [{ label: UTM_LABELS[key]!, text: clip(params.get(key)!) }] : []));
  const others = [...params].filter(([key]) => !Object.hasOwn(UTM_LABELS, key) && UTM_OTHER.test(key)).map(([name, value]) => ({ name, text: clip(value) }));
  return [...known, ...others];
}

const webRow = (label: MailKey, address: unknown): VisitRow[] => (isWebLink(address) ? [{ label, text: pageOf(address), url: address.trim() }] : []);

/** Rows of one visit, in the card's order; `widget` names the website widget (the conversation's account). */
export function visitRows(referral: Referral, widget: string | null): VisitRow[] {
  const at = filled(referral.at);
  const when: VisitRow[] = at ? [{ label: 'visits.when', at }] : [];
  if (referral.source === 'web_widget') {
    const page = filled(referral.referer_url);
    return [
      { label: 'visits.source', word: 'visits.website' },
      ...(widget ? [{ label: 'visits.widget' as const, text: widget }] : []),
      ...(page ? [isWebLink(page) ? { label: 'visits.page' as const, text: pageOf(page), url: page.trim() } : { label: 'visits.page' as const, text: pageOf(page) }] : []),
      ...(page ? utmRows(page) : []),
      ...when,
    ];
  }
  const source = filled(referral.source);
  const platform = filled(referral.platform_source);
  const payload = filled(referral.payload);
  const ad = referral.ad && typeof referral.ad === 'object' ? referral.ad as Record<string, unknown> : null;
  const adName = ad ? filled(ad.headline) ?? filled(ad.id) : null;
  const rows: VisitRow[] = [];
  if (source) rows.push(Object.hasOwn(SOURCES, source) ? { label: 'visits.source', word: SOURCES[source]! } : { label: 'visits.source', text: source });
  if (payload) rows.push({ label: 'visits.tag', text: payload });
  if (platform) {
    const key = platform.toLowerCase();
    rows.push(Object.hasOwn(VIA, key) ? { label: 'visits.via', word: VIA[key]! } : { label: 'visits.via', text: platform });
  }
  if (ad && adName) rows.push({ label: ad.kind === 'post' ? 'visits.post' : 'visits.ad', text: adName });
  return [...rows, ...webRow('visits.link', ad?.url), ...webRow('visits.page', referral.referer_url), ...when];
}

/** The visits to show: the first and the latest when they differ, else the one there is. */
export function visitsOf(first: Referral | null | undefined, latest: Referral | null | undefined): { key: 'visits.first' | 'visits.latest' | null; referral: Referral }[] {
  if (first && latest && !sameVisit(first, latest)) return [{ key: 'visits.first', referral: first }, { key: 'visits.latest', referral: latest }];
  const one = latest ?? first;
  return one ? [{ key: null, referral: one }] : [];
}

function sameVisit(a: Referral, b: Referral): boolean {
  if (a.message_id !== undefined || b.message_id !== undefined) return a.message_id === b.message_id;
  return JSON.stringify(a) === JSON.stringify(b);
}
