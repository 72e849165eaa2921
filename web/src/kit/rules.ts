// The kit's exact rules: avatar initials and tones, tag colours, counters and the number input.

const COMPANY_FORMS = new Set(['ООО', 'ИП', 'АО', 'ЗАО', 'ПАО', 'LLC', 'INC', 'LTD']);
const LETTER = /\p{L}/u;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

export function initials(name: string): string {
  if (!LETTER.test(name)) return '?';
  const words = name.replace(/[«»"'()]/g, ' ').trim().split(/\s+/).filter((w) => LETTER_OR_DIGIT.test(w));
  const named = words.filter((w) => !COMPANY_FORMS.has(w.toUpperCase()));
  const kept = named.length ? named : words;
  const text = kept.slice(0, 2).map((w) => w.match(LETTER_OR_DIGIT)![0]).join('').toUpperCase();
  return text || '?';
}

const TONES = ['#DDE9F2', '#E3E9EE', '#DCEBE7', '#E9E4F6', '#F3E7DA', '#E6EDDD', '#F0E2E6', '#D9E6E8'] as const;

/** A stable background for a name: FNV-1a over its UTF-16 units. */
export function avatarTone(name: string): string {
  let hash = 2166136261;
  for (let i = 0; i < name.length; i++) hash = Math.imul(hash ^ name.charCodeAt(i), 16777619) >>> 0;
  return TONES[hash % TONES.length]!;
}

type Rgb = readonly [number, number, number];

const INK: Rgb = [26, 43, 59];
const HEX = /^#?([0-9a-f]{6})$/i;

export interface TagColors {
  bg: string;
  fg: string;
  dot: string;
}

export const NEUTRAL_TAG: TagColors = {
  bg: 'rgba(71, 88, 103, 0.12)',
  fg: 'rgb(71, 88, 103)',
  dot: 'rgb(71, 88, 103)',
};

const css = ([r, g, b]: Rgb) => `rgb(${r}, ${g}, ${b})`;
const mix = (from: Rgb, to: Rgb, factor: number): Rgb =>
  from.map((c, i) => Math.round(c + (to[i]! - c) * factor)) as unknown as Rgb;

function luminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** A tag's chip colours from its "#RRGGBB"; the neutral set for anything else. */
export function tagColors(color: string): TagColors {
  const match = HEX.exec(color.trim());
  if (!match) return NEUTRAL_TAG;
  const hex = match[1]!;
  const base: Rgb = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as unknown as Rgb;
  const bg = mix(base, [255, 255, 255], 0.84);
  let fg = base;
  // Factors 0, 0.08, … 0.96, counted in whole steps so that no rounding error adds a step.
  for (let step = 1; step <= 12 && contrastRatio(fg, bg) < 4.6; step++) fg = mix(base, INK, step * 0.08);
  return { bg: css(bg), fg: css(fg), dot: css(base) };
}

/** "99+" above the limit. */
export function counterText(value: number, max = 99): string {
  return value > max ? `${max}+` : String(value);
}

/** The number input's text as it is typed: digits, one ".", a leading "-" when negatives are allowed. */
export function cleanNumberText(raw: string, min?: number): string {
  const text = raw.replace(/\s+/g, '').replace(/[,\u066B]/g, '.').replace(/[\u2212\u2013]/g, '-');
  const negative = (min === undefined || min < 0) && text.startsWith('-');
  let seenPoint = false;
  let kept = '';
  for (const ch of text) {
    if (ch >= '0' && ch <= '9') kept += ch;
    else if (ch === '.' && !seenPoint) {
      seenPoint = true;
      kept += ch;
    }
  }
  return (negative ? '-' : '') + kept;
}

/** The value a number input reports for its cleaned text: "" unless it is a number. */
export function reportedNumber(text: string): string {
  const value = text.endsWith('.') ? text.slice(0, -1) : text;
  if (value === '' || value === '-' || value === '-.' || Number.isNaN(Number(value))) return '';
  return value;
}

const decimals = (n: number | undefined) => {
  if (n === undefined || !Number.isFinite(n)) return 0;
  const text = String(n);
  if (text.includes('e-')) return Number(text.split('e-')[1]);
  return text.includes('.') ? text.split('.')[1]!.length : 0;
};

/** Arrow Up / Down: snap to the step's grid from `min`, move one step, keep within the bounds. */
export function stepNumber(text: string, direction: 1 | -1, { min, max, step = 1 }: { min?: number; max?: number; step?: number }): string {
  const base = min ?? 0;
  const current = Number(reportedNumber(text) || base);
  const snapped = base + Math.round((current - base) / step) * step;
  let next = snapped + direction * step;
  if (min !== undefined) next = Math.max(min, next);
  if (max !== undefined) next = Math.min(max, next);
  return next.toFixed(Math.max(decimals(step), decimals(min)));
}
