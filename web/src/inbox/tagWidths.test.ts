import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fitTags } from './preview';

type Widths = typeof import('./tagWidths');

// jsdom lays nothing out: the browser's widths are played by a stub that reads what is measured.
let layout: (element: Element) => number;
let fonts: EventTarget;

async function fresh(): Promise<Widths> {
  vi.resetModules();
  return import('./tagWidths');
}

beforeEach(() => {
  fonts = new EventTarget();
  Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    return { width: layout(this) } as DOMRect;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (document as { fonts?: unknown }).fonts;
});

// Widths Chromium gives the sample's chips in Onest: a chip is its text, its dot and its padding.
const CHROMIUM: Record<string, number> = { VIP: 44.7, Wholesale: 80.45, '+2': 15.2 };
const chromium = (element: Element) => CHROMIUM[element.textContent ?? ''] ?? 0;

describe('tag widths', () => {
  test.each<[string, string[], number, ReturnType<typeof fitTags>]>([
    // A status badge and the assignee's avatar leave the tags 126 px: the second chip goes to "+1".
    ['beside a badge and the avatar', ['VIP', 'Wholesale'], 126.1, { shown: 1, squeezed: false, plus: true }],
    ['with room for both', ['VIP', 'Wholesale'], 129.2, { shown: 2, squeezed: false, plus: false }],
    ['one chip alone', ['Wholesale'], 80.3, { shown: 1, squeezed: false, plus: false }],
  ])('laid-out widths decide the fit: %s', async (_, names, available, expected) => {
    layout = chromium;
    const { chipWidth, moreWidth } = await fresh();
    expect(fitTags(names.map(chipWidth), moreWidth(`+${names.length}`), 4, available)).toEqual(expected);
  });

  test('a chip is laid out with the kit\'s chip classes, its dot and its name', async () => {
    const seen: string[] = [];
    layout = (element) => {
      seen.push(element.outerHTML);
      return 50;
    };
    const { chipWidth, moreWidth } = await fresh();
    expect(chipWidth('VIP')).toBe(50);
    expect(moreWidth('+3')).toBe(50);
    expect(seen).toEqual([
      '<span class="kit-tag kit-tag-sm"><span class="kit-tag-dot"></span><span class="kit-tag-text">VIP</span></span>',
      '<span class="inbox-tag-more">+3</span>',
    ]);
    // The copy leaves nothing behind but its hidden host.
    expect(document.querySelectorAll('.kit-tag, .inbox-tag-more')).toHaveLength(0);
  });

  test('each text is laid out once, and again when the page\'s fonts have loaded', async () => {
    let calls = 0;
    let width = 40;
    layout = () => {
      calls += 1;
      return width;
    };
    const { chipWidth, onTagWidths, tagWidthsVersion } = await fresh();
    const changed = vi.fn();
    onTagWidths(changed);
    expect([chipWidth('VIP'), chipWidth('VIP')]).toEqual([40, 40]);
    expect(calls).toBe(1);
    const before = tagWidthsVersion();
    width = 44.7;
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(changed).toHaveBeenCalledTimes(1);
    expect(tagWidthsVersion()).not.toBe(before);
    expect(chipWidth('VIP')).toBe(44.7);
    expect(calls).toBe(2);
  });

  test('without layout the widths are estimated, never kept', async () => {
    let calls = 0;
    layout = () => {
      calls += 1;
      return 0;
    };
    const { chipWidth, moreWidth } = await fresh();
    expect(chipWidth('Wholesale')).toBeCloseTo(9 * 6.6 + 27);
    expect(moreWidth('+2')).toBeCloseTo(2 * 6.6 + 8);
    chipWidth('Wholesale');
    expect(calls).toBe(3);
  });
});
