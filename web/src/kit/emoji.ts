// The emoji catalogue as the picker uses it: loaded once, trimmed to what the system can draw;
// search, recent emoji and the skin tone.

import { KEYS, kv, readEmojiTone, type EmojiTone } from '../core/storage';
import type { Locale } from '../core/i18n/locale';
import { EMOJI_FILE, type EmojiCatalogue, type EmojiEntry } from './emojiData';

export { EMOJI_GROUPS } from './emojiData';
export type { EmojiCatalogue, EmojiEntry, EmojiGroup } from './emojiData';

const PROBES: [number, string][] = [
  [17, '\u{1FAEA}'], [16, '\u{1FAE9}'], [15.1, '\u{1F426}\u{200D}\u{1F525}'], [15, '\u{1FAE8}'],
  [14, '\u{1FAE0}'], [13.1, '\u{1F636}\u{200D}\u{1F32B}\u{FE0F}'], [13, '\u{1F972}'], [12.1, '\u{1F9D1}\u{200D}\u{1F9B0}'],
  [12, '\u{1F971}'], [11, '\u{1F970}'],
];
const FLAG_PROBE = '\u{1F1F7}\u{1F1FA}';

interface Support {
  version: number;
  flags: boolean;
}

/** Draws an emoji on a small canvas: one colour glyph passes. Without a canvas every probe passes. */
function makeProbe(): (emoji: string) => boolean {
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  } catch {
    context = null;
  }
  if (!context) return () => true;
  const ctx = context;
  ctx.canvas.width = 64;
  ctx.canvas.height = 32;
  ctx.font = '24px "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", sans-serif';
  ctx.textBaseline = 'top';
  const grin = ctx.measureText('\u{1F600}').width;
  const pixels = (color: string, emoji: string) => {
    ctx.clearRect(0, 0, 64, 32);
    ctx.fillStyle = color;
    ctx.fillText(emoji, 0, 0);
    return ctx.getImageData(0, 0, 64, 32).data;
  };
  return (emoji) => {
    if (ctx.measureText(emoji).width > grin * 1.6) return false;
    const black = pixels('#000', emoji);
    const white = pixels('#fff', emoji);
    let drawn = false;
    for (let i = 0; i < black.length; i += 4) {
      if (black[i + 3]! === 0) continue;
      drawn = true;
      if (black[i] !== white[i] || black[i + 1] !== white[i + 1] || black[i + 2] !== white[i + 2]) return false;
    }
    return drawn;
  };
}

let support: Support | null = null;
function systemSupport(): Support {
  if (support) return support;
  const probe = makeProbe();
  const found = PROBES.find(([, emoji]) => probe(emoji));
  support = { version: found ? found[0] : 11, flags: probe(FLAG_PROBE) };
  return support;
}

/** What the system draws: newer entries and, without flag glyphs, the flags are left out. */
export function trimCatalogue(catalogue: EmojiCatalogue, { version, flags }: Support): EmojiCatalogue {
  return {
    groups: catalogue.groups
      .filter((g) => flags || g.key !== 'flags')
      .map((g) => ({ key: g.key, entries: g.entries.filter((e) => e[1] <= version) })),
  };
}

let loading: Promise<EmojiCatalogue> | null = null;

/** The catalogue, loaded once and shared; a failed load is forgotten so the next call tries again. */
export function preloadEmoji(): Promise<EmojiCatalogue> {
  loading ??= fetch(new URL(`/${EMOJI_FILE}`, location.origin))
    .then((response) => {
      if (!response.ok) throw new Error(`emoji catalogue: ${response.status}`);
      return response.json() as Promise<EmojiCatalogue>;
    })
    .then((catalogue) => trimCatalogue(catalogue, systemSupport()))
    .catch((error: unknown) => {
      loading = null;
      throw error;
    });
  return loading;
}

export function loadedEmoji(): Promise<EmojiCatalogue> | null {
  return loading;
}

/** Lower case, "ё" as "е", every run of other than letters, digits and "+" one blank. */
export function normaliseSearch(text: string): string {
  return text.toLowerCase().replace(/ё/g, 'е').replace(/[^\p{L}\p{N}+]+/gu, ' ').trim();
}

const wordsOf = (text: string) => normaliseSearch(text).split(' ').filter(Boolean);
const startsAWord = (words: readonly string[], word: string) => words.some((w) => w.startsWith(word));

/** Entries where every word starts a word of a name or keyword, best first. */
export function searchEmoji(entries: readonly EmojiEntry[], text: string, locale: Locale): EmojiEntry[] {
  const whole = normaliseSearch(text);
  const words = whole.split(' ').filter(Boolean);
  if (!words.length) return [];
  const ranks: EmojiEntry[][] = [[], [], []];
  for (const entry of entries) {
    const [, , ru, en, keywords] = entry;
    const all = [...wordsOf(ru), ...wordsOf(en), ...wordsOf(keywords)];
    if (!words.every((w) => startsAWord(all, w))) continue;
    const name = normaliseSearch(locale === 'ru' && ru ? ru : en);
    const nameWords = name.split(' ');
    const rank = name.startsWith(whole) ? 0 : words.every((w) => startsAWord(nameWords, w)) ? 1 : 2;
    ranks[rank]!.push(entry);
  }
  return ranks.flat();
}

export const RECENT_MAX = 24;
export const DEFAULT_RECENT = ['👍', '🙏', '😊', '🙂', '😉', '👌', '🤝', '✅', '❤️', '🔥', '🎉', '😂', '😍', '👏', '🤔', '😔'];

export function readRecent(raw: string | null): string[] {
  try {
    const value: unknown = raw === null ? null : JSON.parse(raw);
    if (Array.isArray(value)) return value.filter((e): e is string => typeof e === 'string').slice(0, RECENT_MAX);
  } catch {
    // Unreadable: the default list.
  }
  return [...DEFAULT_RECENT];
}

export function withRecent(recent: readonly string[], emoji: string): string[] {
  return [emoji, ...recent.filter((e) => e !== emoji)].slice(0, RECENT_MAX);
}

export function rememberEmoji(emoji: string): void {
  kv.set(KEYS.emojiRecent, JSON.stringify(withRecent(readRecent(kv.get(KEYS.emojiRecent)), emoji)));
}

export const recentEmoji = () => readRecent(kv.get(KEYS.emojiRecent));
export const emojiTone = (): EmojiTone => readEmojiTone(kv.get(KEYS.emojiTone));
export const saveEmojiTone = (tone: EmojiTone) => kv.set(KEYS.emojiTone, String(tone));

/** The entry's emoji in the skin tone (when it takes one). */
export const inTone = (entry: EmojiEntry, tone: EmojiTone) => (tone && entry[5] ? entry[5][tone - 1]! : entry[0]);
