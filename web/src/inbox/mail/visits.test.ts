import { describe, expect, test } from 'vitest';
import { visitRows, visitsOf } from './visits';

const AT = '2026-03-01T09:00:00.000Z';

describe('visitRows', () => {
  test.each([
    ['a website visit: widget, page with its address, the five UTM tags in order, other utm_ keys by name, then when', {
      source: 'web_widget', at: AT,
      referer_url: 'https://velmor.test/catalog/jackets?utm_term=coat&ref=partner&utm_source=ya&utm_Region_2=kzn&utm_campaign=winter&utm_medium=cpc',
    }, 'velmor.test', [
      { label: 'visits.source', word: 'visits.website' },
      { label: 'visits.widget', text: 'velmor.test' },
      { label: 'visits.page', text: 'velmor.test/catalog/jackets', url: 'https://velmor.test/catalog/jackets?utm_term=coat&ref=partner&utm_source=ya&utm_Region_2=kzn&utm_campaign=winter&utm_medium=cpc' },
      { label: 'visits.utm_source', text: 'ya' },
      { label: 'visits.utm_medium', text: 'cpc' },
      { label: 'visits.utm_campaign', text: 'winter' },
      { label: 'visits.utm_term', text: 'coat' },
      { name: 'utm_Region_2', text: 'kzn' },
      { label: 'visits.when', at: AT },
    ]],
    ['a website visit from a page that is no web address: shown, never linked', {
      source: 'web_widget', referer_url: 'javascript:fetch(1)',
    }, null, [
      { label: 'visits.source', word: 'visits.website' },
      { label: 'visits.page', text: 'javascript:fetch(1)' },
    ]],
    ['an advert: source, tag, via (any case), its headline, link and page as host and path', {
      source: 'wa_ad', platform_source: 'Ads', payload: 'boots-20', at: AT, referer_url: 'https://velmor.test/',
      ad: { kind: 'image', id: 'ad_1', headline: 'Boots', url: 'https://ads.velmor.test/boots?x=1' },
    }, null, [
      { label: 'visits.source', word: 'visits.wa_ad' },
      { label: 'visits.tag', text: 'boots-20' },
      { label: 'visits.via', word: 'visits.ads' },
      { label: 'visits.ad', text: 'Boots' },
      { label: 'visits.link', text: 'ads.velmor.test/boots', url: 'https://ads.velmor.test/boots?x=1' },
      { label: 'visits.page', text: 'velmor.test', url: 'https://velmor.test/' },
      { label: 'visits.when', at: AT },
    ]],
    ['a post without headline by its id; unknown source and via raw; a script address dropped', {
      source: 'partner_site', platform_source: 'constructor', ad: { kind: 'post', id: 'post_9', url: 'javascript:fetch(1)' }, referer_url: 'data:text/html,x',
    }, null, [
      { label: 'visits.source', text: 'partner_site' },
      { label: 'visits.via', text: 'constructor' },
      { label: 'visits.post', text: 'post_9' },
    ]],
  ])('%s', (_, referral, widget, rows) => {
    expect(visitRows(referral, widget)).toEqual(rows);
  });

  test('a UTM value is cut to 200 characters', () => {
    const rows = visitRows({ source: 'web_widget', referer_url: `https://velmor.test/?utm_source=${'я'.repeat(250)}` }, null);
    expect(rows).toContainEqual({ label: 'visits.utm_source', text: 'я'.repeat(200) });
  });
});

describe('visitsOf', () => {
  const first = { source: 'tg_start', message_id: 'm1' };
  const latest = { source: 'tg_start', message_id: 'm2' };
  test.each([
    ['both when they differ', first, latest, [{ key: 'visits.first', referral: first }, { key: 'visits.latest', referral: latest }]],
    ['one when they are the same visit', first, { ...first }, [{ key: null, referral: first }]],
    ['the one there is', null, latest, [{ key: null, referral: latest }]],
    ['none', null, undefined, []],
  ])('%s', (_, a, b, shown) => {
    expect(visitsOf(a, b)).toEqual(shown);
  });
});
