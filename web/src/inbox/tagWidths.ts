// Widths of the rows' tag chips and "+N" labels, taken from a hidden copy styled as the rows style
// them. A guess from a name's length missed the chip's dot and padding, so a row showed a chip
// that did not fit and cut it off beside the assignee's avatar. Each text is laid out once per
// page (tag names are few); when the page's fonts arrive the widths are taken again.

/** Flat estimates for a page without layout (tests): a character, and what a chip adds to its text. */
const CHAR_PX = 6.6;
const CHIP_EXTRA_PX = 27;
const LABEL_EXTRA_PX = 8;

const widths = new Map<string, number>();
const listeners = new Set<() => void>();
let version = 0;
let host: HTMLElement | null = null;
let watching = false;

function fontsChanged() {
  widths.clear();
  version += 1;
  listeners.forEach((listener) => listener());
}

function watchFonts() {
  if (watching) return;
  watching = true;
  // Texts measured in a fallback face are wrong once the page's own faces have loaded.
  document.fonts?.addEventListener?.('loadingdone', fontsChanged);
}

function probeHost(): HTMLElement {
  if (host?.isConnected) return host;
  host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;pointer-events:none;white-space:nowrap;width:max-content';
  document.body.append(host);
  return host;
}

function measured(key: string, make: () => HTMLElement, estimate: number): number {
  const known = widths.get(key);
  if (known !== undefined) return known;
  watchFonts();
  const element = make();
  probeHost().append(element);
  const width = element.getBoundingClientRect().width;
  element.remove();
  if (!(width > 0)) return estimate;
  widths.set(key, width);
  return width;
}

function span(className: string, text?: string): HTMLElement {
  const element = document.createElement('span');
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

/** The width of a small tag chip (the kit's `TagChip`) named `name`. */
export function chipWidth(name: string): number {
  return measured(`chip:${name}`, () => {
    const chip = span('kit-tag kit-tag-sm');
    chip.append(span('kit-tag-dot'), span('kit-tag-text', name));
    return chip;
  }, Array.from(name).length * CHAR_PX + CHIP_EXTRA_PX);
}

/** The width of the "+N" label reading `text`. */
export function moreWidth(text: string): number {
  return measured(`more:${text}`, () => span('inbox-tag-more', text), Array.from(text).length * CHAR_PX + LABEL_EXTRA_PX);
}

/** For `useSyncExternalStore`: rows draw their tags again when the widths were taken anew. */
export function onTagWidths(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const tagWidthsVersion = (): number => version;
